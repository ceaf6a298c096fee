/*
 * Loops write(2) until every byte of the buffer is written or a failure other than an interrupted
 * call occurs. The string_view overload reinterprets the text's characters as bytes and forwards
 * to the span overload.
 */
#include "platform/foundation/WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace foundation {

std::error_code writeAll(int descriptor, std::span<const uint8_t> data)
{
    size_t written = 0;
    while (written < data.size()) {
        ssize_t count = ::write(descriptor, data.data() + written, data.size() - written);
        // An interrupted write has written nothing, so the same request is simply issued again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return { errno, std::generic_category() };
        // Only a zero-length request may write nothing; anything else would loop for ever.
        if (count == 0)
            return std::make_error_code(std::errc::io_error);
        // After a short write, the next request starts just past the bytes already written.
        written += static_cast<size_t>(count);
    }
    return {};
}

std::error_code writeAll(int descriptor, std::string_view text)
{
    return writeAll(descriptor, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

} // namespace foundation
