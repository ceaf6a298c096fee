#pragma once

#include "platform/runtime/Forward.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace foundation {

// The widest padding and the longest precision a conversion may ask for;
// larger ones are cut to this, so that one conversion can't make the text
// grow without bound.
inline constexpr size_t largestFormatWidth = 4096;

// Formats printf-style over a list of objects (NSString, NSNumber or null),
// with no locale: "." is the decimal point and no digits are grouped.
//
// Conversions: %@ and %s (the argument's text: an NSString's string, an
// NSNumber's decimal text, "(null)" for null, "<ClassName>" for any other
// object), %d %i %u %x %X %o %c (an integer; u x X o show it as an unsigned
// 64-bit value; c shows the Unicode character of that number), %f %F %e %E
// %g %G %a %A (a real), and %% for a percent sign. Each takes the flags
// - + space # 0, a width and a precision (digits, or * and .* taking the
// next argument, or *n$ naming one) and ignores the length modifiers
// hh h l ll q z t j L. %n$ names the argument of a conversion (n from 1).
// Widths and precisions count characters, not bytes, for texts.
//
// The format is never trusted to fit the arguments:
// - A conversion whose argument is not there (past the end of the list, or
//   a position of 0 or past the end) gives nothing at all, not even its
//   padding. Nothing past the list is ever read.
// - A number conversion given a text, null or another object formats 0.
// - %@ and %s given a number show its decimal text.
// - A * whose argument is missing or not a number counts as no width or
//   precision; a negative width asks for left alignment, a negative
//   precision counts as none.
// - %c of 0 gives nothing; of a value that is no Unicode character, U+FFFD.
// - An unknown conversion, or one left unfinished at the end of the format,
//   is copied as it stands (%n writes nothing anywhere).
// - A format that mixes numbered and sequential arguments is copied whole
//   as it stands, unformatted: guessing which argument was meant could show
//   the wrong one, and the raw format makes the mistake plain.
// - Text outside conversions, invalid UTF-8 included, passes through
//   unchanged; arguments the format doesn't use are ignored.
// - Widths and precisions are cut to largestFormatWidth.
std::string formatString(std::string_view format, std::span<const runtime::Id> arguments);

} // namespace foundation
