#pragma once

#include <string_view>

namespace lorvane {

// Writes the text and a line feed to standard output and flushes, so that a
// diagnostic is out before whatever happens next.
void printLine(std::string_view text);

} // namespace lorvane
