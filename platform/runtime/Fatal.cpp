/*
 * Prints the message to standard error, flushes it, then aborts.
 */
#include "platform/runtime/Fatal.h"

#include <cstdio>
#include <cstdlib>

namespace runtime {

void fatalError(std::string_view message)
{
    // %.*s prints exactly size bytes, because a string_view need not end in a null.
    std::fprintf(stderr, "Fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

} // namespace runtime
