#include "host/StandardOutputCapture.h"

#include "platform/foundation/NSError.h"
#include "platform/foundation/WriteAll.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace host {

namespace {

std::shared_ptr<foundation::NSError> captureError(int errorNumber)
{
    return foundation::NSError::create(foundation::NSPOSIXErrorDomain, errorNumber,
        { { foundation::NSLocalizedDescriptionKey,
            "Standard output couldn\u2019t be captured: " + std::generic_category().message(errorNumber) + "." } });
}

void closeDescriptor(int descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
}

// A copy of the descriptor numbered above standard input, output and error,
// closed on exec; the original stays open. -1, with errno set, on failure.
int copyAboveStandardDescriptors(int descriptor)
{
    return ::fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

// With a standard descriptor closed, a new one may take its number. Moves the
// descriptor above them, so that handing a pipe end to descriptor 1 cannot
// close the other end.
bool moveAboveStandardDescriptors(int& descriptor)
{
    if (descriptor > STDERR_FILENO)
        return true;
    int moved = copyAboveStandardDescriptors(descriptor);
    int saved = errno;
    ::close(descriptor);
    descriptor = moved;
    errno = saved;
    return moved >= 0;
}

// Writes it all to standard error. A failure is dropped: there is nowhere
// left to say it, and the line is kept for the report anyway.
void passOn(const char* text, size_t size)
{
    (void)foundation::writeAll(STDERR_FILENO, std::string_view(text, size));
}

void flushStandardOutput()
{
    std::cout.flush();
    std::fflush(stdout);
}

} // namespace

std::unique_ptr<StandardOutputCapture> StandardOutputCapture::start(std::shared_ptr<foundation::NSError>* error)
{
    auto fail = [error](int errorNumber) -> std::unique_ptr<StandardOutputCapture> {
        if (error)
            *error = captureError(errorNumber);
        return nullptr;
    };

    // What was printed before belongs where descriptor 1 went until now.
    flushStandardOutput();
    int savedOutput = copyAboveStandardDescriptors(STDOUT_FILENO);
    if (savedOutput < 0 && errno != EBADF)
        return fail(errno);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        int reason = errno;
        closeDescriptor(savedOutput);
        return fail(reason);
    }
    if (!moveAboveStandardDescriptors(ends[0]) || !moveAboveStandardDescriptors(ends[1]) || ::dup2(ends[1], STDOUT_FILENO) < 0) {
        int reason = errno;
        closeDescriptor(ends[0]);
        closeDescriptor(ends[1]);
        closeDescriptor(savedOutput);
        return fail(reason);
    }
    // Descriptor 1 is now the pipe's only writing end, so the reader meets
    // the pipe's end as soon as descriptor 1 is given back.
    ::close(ends[1]);

    // stdio buffers a pipe in blocks; by the line, each printed line reaches
    // the reader as it is printed. Standard C allows the change only before
    // the first output; glibc allows it any time, and the buffer is empty now.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    return std::unique_ptr<StandardOutputCapture>(new StandardOutputCapture(savedOutput, ends[0]));
}

StandardOutputCapture::StandardOutputCapture(int savedOutput, int readEnd)
    : m_savedOutput(savedOutput)
    , m_readEnd(readEnd)
    , m_reader([this] { readUntilEnd(); })
{
}

StandardOutputCapture::~StandardOutputCapture()
{
    if (!m_finished)
        finish();
}

std::vector<std::string> StandardOutputCapture::finish()
{
    m_finished = true;
    flushStandardOutput();
    // Should giving back fail, descriptor 1 is closed all the same: the
    // reader must see the pipe end, and a report then fails loudly.
    if (m_savedOutput < 0 || ::dup2(m_savedOutput, STDOUT_FILENO) < 0)
        ::close(STDOUT_FILENO);
    closeDescriptor(m_savedOutput);
    // Back to stdio's own choice for what descriptor 1 is again; the buffer
    // is empty, flushed above.
    std::setvbuf(stdout, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, 0);
    m_reader.join();
    ::close(m_readEnd);
    return std::move(m_lines);
}

void StandardOutputCapture::readUntilEnd()
{
    std::string pending;
    char buffer[4096];
    while (true) {
        ssize_t count = ::read(m_readEnd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(count));
        size_t lineStart = 0;
        for (size_t lineFeed; (lineFeed = pending.find('\n', lineStart)) != std::string::npos; lineStart = lineFeed + 1) {
            passOn(pending.data() + lineStart, lineFeed + 1 - lineStart);
            m_lines.emplace_back(pending, lineStart, lineFeed - lineStart);
        }
        pending.erase(0, lineStart);
    }
    if (!pending.empty()) {
        // Ended here so that what standard error shows next starts a line of its own.
        pending += '\n';
        passOn(pending.data(), pending.size());
        pending.pop_back();
        m_lines.push_back(std::move(pending));
    }
}

} // namespace host
