#pragma once

#include <string_view>

namespace runtime {

// Stops the process for a broken invariant, after printing the message on
// standard error as "Fatal error: <message>".
[[noreturn]] void fatalError(std::string_view message);

} // namespace runtime
