#pragma once

namespace lorvane::bench {

// Ctrl-C, a hang-up or a termination request only sets a flag; the benchmark
// checks it between steps and stops through BenchmarkStopped, so that the
// temporary folder is still removed. A running child gets Ctrl-C from the
// terminal itself (it shares the process group); for the other signals the
// wait for the child passes them on.
void installInterruptionHandlers();
bool interruptionRequested();
void stopIfInterrupted();

} // namespace lorvane::bench
