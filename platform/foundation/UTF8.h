#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Small UTF-8 helpers shared by the table reader and the formatter.
namespace foundation::utf8 {

// The length of the well-formed sequence at the start of text, or 0 when
// there is none there (an empty text, a stray or missing continuation byte,
// an overlong form, a surrogate, a value past U+10FFFF).
size_t sequenceLength(std::string_view text);

// The code point of a sequence that sequenceLength accepted whole.
uint32_t decode(std::string_view sequence);

// Appends a Unicode scalar value (not a surrogate, at most U+10FFFF).
void append(std::string& text, uint32_t codePoint);

bool isValid(std::string_view text);

} // namespace foundation::utf8
