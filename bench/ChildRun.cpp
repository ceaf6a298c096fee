/*
 * Starts a child with posix_spawnp, its standard streams redirected as ChildOutputFiles asks,
 * waits for it, and returns a ChildRun saying how it ended, how long it took and how much memory
 * it used at its peak.
 */
#include "bench/ChildRun.h"

#include "bench/BenchmarkStopped.h"
#include "bench/Interruption.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lorvane::bench {

namespace {

// Pairs the init and destroy calls for the spawn file actions; copying is deleted so that no copy
// destroys the same actions twice.
class SpawnFileActions {
public:
    SpawnFileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&m_actions); }

    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

} // namespace

std::string ChildRun::endDescription() const
{
    if (status >= 0)
        return "exit status " + std::to_string(status);
    // A negative status holds the signal's number negated, so -15 prints as "signal 15" followed
    // by its name from strsignal.
    return "signal " + std::to_string(-status) + " (" + strsignal(-status) + ")";
}

ChildRun runChild(const std::vector<std::string>& arguments, const ChildOutputFiles& output)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnFileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // O_TRUNC empties the files at each run, so they hold only the latest child's output.
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, output.standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, output.standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno, hence strerror(error).
    if (int error = posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ); error != 0)
        throw BenchmarkStopped("cannot start " + arguments[0] + ": " + std::strerror(error));

    int waitStatus = 0;
    rusage usage {};
    // wait4 on this pid fills usage with this child's resources alone. A signal to the benchmark
    // interrupts the wait with EINTR, and that is when the interruption is checked.
    while (::wait4(pid, &waitStatus, 0, &usage) < 0) {
        if (errno != EINTR)
            throw BenchmarkStopped("cannot wait for " + arguments[0] + ": " + std::strerror(errno));
        // Keep waiting after passing the signal on, so that no child outlives the benchmark.
        if (interruptionRequested())
            ::kill(pid, SIGTERM);
    }
    const auto end = std::chrono::steady_clock::now();

    ChildRun run;
    // With no options, wait4 reports only a child that has ended, so it either exited or was
    // killed by a signal.
    run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -WTERMSIG(waitStatus);
    run.wallSeconds = std::chrono::duration<double>(end - start).count();
    // Linux counts ru_maxrss in kibibytes.
    run.peakResidentBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    return run;
}

} // namespace lorvane::bench
