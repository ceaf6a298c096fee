/*
 * Writes the text to standard output as one line and flushes it at once.
 */
#include "support/PrintLine.h"

#include <iostream>

namespace lorvane {

void printLine(std::string_view text)
{
    std::cout << text << '\n' << std::flush;
}

} // namespace lorvane
