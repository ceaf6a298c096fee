#pragma once

#include "tests/support/ShellQuoted.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#ifndef LORVANE_EXTENSION_EXECUTABLE
#error "ExtensionRun.h runs an extension; the test program must define LORVANE_EXTENSION_EXECUTABLE"
#endif

namespace lorvane::testing {

// How a test keeps the extension's standard error.
enum class StandardError {
    WithOutput,  // mixed into output, in the order written
    Apart,       // in errors, so that output is standard output alone
};

struct ExtensionRun {
    int exitStatus = -1;
    std::string output;  // standard output, and standard error too unless kept apart
    std::string errors;  // standard error, when kept apart

    // The report of a run with --json, which is all its standard output.
    nlohmann::json report() const
    {
        auto parsed = nlohmann::json::parse(output, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << output;
        return parsed;
    }
};

// Runs the test program's extension as a person would, with no terminal to ask on.
// The arguments are shell text: quote what needs it. With standard error
// apart they may end with a redirection of standard output, such as ">&-".
inline ExtensionRun runExtension(const std::string& arguments, StandardError standardError = StandardError::WithOutput)
{
    TemporaryFolder folder("lorvane-run-errors");
    const std::string errorsFile = (folder / "errors").string();
    std::string command = shellQuoted(LORVANE_EXTENSION_EXECUTABLE) + " " + arguments + " </dev/null "
        + (standardError == StandardError::Apart ? "2>" + shellQuoted(errorsFile) : std::string("2>&1"));
    ExtensionRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    while (size_t count = fread(buffer.data(), 1, buffer.size(), pipe))
        run.output.append(buffer.data(), count);
    int status = pclose(pipe);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (standardError == StandardError::Apart)
        run.errors = readFile(errorsFile);
    return run;
}

// Runs the extension with standard output a pipe that nobody reads any more,
// as after "| head -c 10" has had what it wanted: the reading end is closed
// before the extension starts. Standard error is kept apart.
inline ExtensionRun runExtensionIntoClosedPipe(const std::string& arguments)
{
    TemporaryFolder folder("lorvane-run-errors");
    const std::string errorsFile = (folder / "errors").string();
    const std::string command = shellQuoted(LORVANE_EXTENSION_EXECUTABLE) + " " + arguments + " </dev/null 2>" + shellQuoted(errorsFile);
    ExtensionRun run;
    int ends[2];
    if (::pipe(ends) != 0)
        return run;
    ::close(ends[0]);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe between fork and exec in a threaded process.
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ends[1]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return run;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.errors = readFile(errorsFile);
    return run;
}

} // namespace lorvane::testing
