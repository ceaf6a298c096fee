#include "bench/Interruption.h"

#include "bench/BenchmarkStopped.h"

#include <csignal>

namespace lorvane::bench {

namespace {

volatile std::sig_atomic_t requested = 0;

extern "C" void noteInterruption(int)
{
    requested = 1;
}

} // namespace

void installInterruptionHandlers()
{
    struct sigaction action {};
    action.sa_handler = noteInterruption;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for a child returns early so that it can pass the signal on.
    action.sa_flags = 0;
    for (int signalNumber : { SIGINT, SIGTERM, SIGHUP })
        sigaction(signalNumber, &action, nullptr);
}

bool interruptionRequested()
{
    return requested != 0;
}

void stopIfInterrupted()
{
    if (interruptionRequested())
        throw BenchmarkStopped("interrupted");
}

} // namespace lorvane::bench
