#pragma once

#include <string>

namespace lorvane::testing {

// The text as one word of a shell command, whatever it holds.
inline std::string shellQuoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

} // namespace lorvane::testing
