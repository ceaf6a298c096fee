#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace foundation {
class NSError;
}

namespace host {

// Takes over file descriptor 1 while a run's report must be the only thing
// on standard output: whatever the process prints, with std::cout, printf or
// a plain write, goes into a pipe instead. A thread of the capture reads the
// pipe, passes each line on to standard error as soon as it is complete, and
// keeps it.
//
// The kept lines belong to the reader thread until finish() has joined it,
// and to the caller after; nothing else shares them, so they need no lock.
class StandardOutputCapture {
public:
    // Null, with an error saying why, when the pipe or the descriptors
    // cannot be had. A closed descriptor 1 is fine: it is closed again after.
    [[nodiscard]] static std::unique_ptr<StandardOutputCapture> start(std::shared_ptr<foundation::NSError>* error = nullptr);

    // Finishes if finish() was not called, dropping the lines.
    ~StandardOutputCapture();
    StandardOutputCapture(const StandardOutputCapture&) = delete;
    StandardOutputCapture& operator=(const StandardOutputCapture&) = delete;

    // Flushes what std::cout and stdio's stdout still hold into the pipe,
    // gives descriptor 1 back, and waits until the reader has passed on
    // everything. The lines printed, in order and without their line feeds;
    // a last line without a line feed counts too. Call once.
    std::vector<std::string> finish();

private:
    StandardOutputCapture(int savedOutput, int readEnd);
    void readUntilEnd();

    const int m_savedOutput;  // -1 when descriptor 1 was closed
    const int m_readEnd;
    bool m_finished = false;
    std::vector<std::string> m_lines;
    std::thread m_reader;  // last, so that it starts once the rest is set
};

} // namespace host
