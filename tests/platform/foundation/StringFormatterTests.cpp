/*
 * Tests NSString::initWithFormat against printf-style formats given as tables of cases, each
 * holding a format, its object arguments and the exact text expected. expectFormats runs every
 * case under a SCOPED_TRACE naming the case, so a failure shows which row broke. The groups cover
 * texts and percent signs, numeric flags, widths and precisions, numbered arguments, formats that
 * don't match their arguments, and widths or precisions cut to foundation::largestFormatWidth.
 * Arguments are built by small helpers, and the overload each helper calls decides whether a
 * number is stored as an integer, a real or a boolean.
 */
#include "platform/foundation/StringFormatter.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using foundation::NSNumber;
using foundation::NSString;

// Each helper fixes the NSNumber kind through the create overload it calls. The "numbers convert
// between kinds" cases depend on that: real(3.9) gives 3 under %d and boolean(true) gives 1.
runtime::Id text(std::string value) { return NSString::create(std::move(value)); }
runtime::Id number(int64_t value) { return NSNumber::create(value); }
runtime::Id real(double value) { return NSNumber::create(value); }
runtime::Id boolean(bool value) { return NSNumber::create(value); }

// One row of a table: a name for the trace, the format, the arguments in order (null entries
// allowed), and the exact output expected.
struct FormatCase {
    const char* name;
    std::string format;
    std::vector<runtime::Id> arguments;
    std::string expected;
};

void expectFormats(const std::vector<FormatCase>& cases)
{
    for (const FormatCase& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.name) + ": " + testCase.format);

        auto formatted = NSString::initWithFormat(testCase.format, testCase.arguments);

        // ASSERT_NE returns from expectFormats, so after a null result the remaining cases of that
        // table are not run.
        ASSERT_NE(formatted, nullptr);
        EXPECT_EQ(formatted->string(), testCase.expected);
    }
}

// In the invalid UTF-8 case the expected literal is split after "\xFF", because a hex escape would
// otherwise swallow the following 1 as another hex digit. Length modifiers such as l, hh, q and L
// are parsed and skipped, so %Lf still prints real(9) as 9.000000.
TEST(StringFormatterTest, FormatsTextsAndPercentSigns)
{
    expectFormats({
        { "plain text", "Share to Lorvane", {}, "Share to Lorvane" },
        { "texts in order", "%@ and %@", { text("one"), text("two") }, "one and two" },
        { "an argument's % signs stay as they are", "[%@]", { text("100% %d %@ %%") }, "[100% %d %@ %%]" },
        { "%%", "100%% done, %%d", {}, "100% done, %d" },
        { "%s takes a text", "%s!", { text("hi") }, "hi!" },
        { "null", "%@ %s", { nullptr, nullptr }, "(null) (null)" },
        { "other objects show their class", "%@", { foundation::NSDictionary::create({}) }, "<NSDictionary>" },
        { "invalid UTF-8 in the format passes through", "\xFF%d\xC3", { number(1) }, "\xFF" "1\xC3" },
        { "length modifiers are ignored", "%ld %lld %hhd %hd %qd %zu %td %jd %Lf %l@",
            { number(1), number(2), number(3), number(4), number(5), number(6), number(7), number(8), real(9),
                text("x") },
            "1 2 3 4 5 6 7 8 9.000000 x" },
    });
}

// Worked examples: number(-1) under %u is read as 64-bit unsigned, giving 2^64-1; %+.3d on 7 pads
// to three digits and then adds the sign, giving +007. In "%*.*f" the values 7 and 1 are the width
// and precision for 2.25. Under %c, 0xD800 and -1 give the same three bytes, and 0 gives nothing
// at all.
TEST(StringFormatterTest, FormatsNumbersWithFlagsWidthsAndPrecisions)
{
    expectFormats({
        { "integers", "%d %i %u %x %X %o", { number(-42), number(7), number(42), number(255), number(255), number(8) },
            "-42 7 42 ff FF 10" },
        { "unsigned shows 64 bits", "%u %x", { number(-1), number(-1) }, "18446744073709551615 ffffffffffffffff" },
        { "extreme integers", "%d %d", { number(std::numeric_limits<int64_t>::min()), number(std::numeric_limits<int64_t>::max()) },
            "-9223372036854775808 9223372036854775807" },
        { "reals", "%f %.2f %e %E %g %G %a %F",
            { real(3.5), real(3.14159), real(12345.678), real(0.5), real(0.0001), real(1e-10), real(1.0),
                real(std::numeric_limits<double>::infinity()) },
            "3.500000 3.14 1.234568e+04 5.000000E-01 0.0001 1E-10 0x1p+0 INF" },
        { "numbers convert between kinds", "%d %d %f %x", { real(3.9), boolean(true), number(2), real(-1.5) },
            "3 1 2.000000 ffffffffffffffff" },
        { "characters", "%c%c%c|%c|%c|%c|", { number('A'), number(0xE9), number(0x1F600), number(0xD800), number(-1), number(0) },
            "A\xC3\xA9\xF0\x9F\x98\x80|\xEF\xBF\xBD|\xEF\xBF\xBD||" },
        { "width and alignment", "[%5d][%-5d][%05d][%+d][% d][%+.3d]",
            { number(42), number(42), number(42), number(42), number(42), number(7) }, "[   42][42   ][00042][+42][ 42][+007]" },
        { "alternate forms", "%#x %#o %#.0f %#d", { number(255), number(8), real(3), number(5) }, "0xff 010 3. 5" },
        { "+ and space are for signed conversions", "%+u % x", { number(5), number(255) }, "5 ff" },
        { "real width and precision", "[%8.3f][%-8.3f][%08.2f][%.0e]", { real(3.14159), real(3.14159), real(-2.5), real(15) },
            "[   3.142][3.142   ][-0002.50][2e+01]" },
        { "star width and precision", "[%*d][%-*d][%.*f][%*.*f]",
            { number(5), number(42), number(4), number(42), number(2), real(3.14159), number(7), number(1), real(2.25) },
            "[   42][42  ][3.14][    2.2]" },
        { "a negative star width aligns left", "[%*d]", { number(-4), number(42) }, "[42  ]" },
        { "a negative star precision counts as none", "[%.*f]", { number(-1), real(3.5) }, "[3.500000]" },
        { "text width and precision", "[%5@][%-5@][%.2@][%.0s]", { text("ab"), text("ab"), text("abcdef"), text("gone") },
            "[   ab][ab   ][ab][]" },
        // Texts are measured in characters, and cut between them, never inside.
        { "text width in characters", "[%4@]", { text("\xC3\xA9\xC3\xA8") }, "[  \xC3\xA9\xC3\xA8]" },
        { "text precision in characters", "[%.2@]", { text("\xC3\xA9\xF0\x9F\x98\x80x") }, "[\xC3\xA9\xF0\x9F\x98\x80]" },
        { "an invalid byte counts as one character", "[%.1@]", { text("\xF0\x9F\xFFx") }, "[\xF0]" },
    });
}

// A numbered directive reads only its own argument. In "%2$05d" the null first argument is never
// touched, and "%3$@" skips the two arguments before it.
TEST(StringFormatterTest, TakesNumberedArguments)
{
    expectFormats({
        { "in any order", "%2$@ %1$@", { text("world"), text("hello") }, "hello world" },
        { "more than once", "%1$@%1$@, %2$d", { text("ab"), number(3) }, "abab, 3" },
        { "numbered stars", "[%1$*2$d][%1$-*2$d][%3$.*2$f]", { number(7), number(3), real(1.23456) }, "[  7][7  ][1.235]" },
        { "flags after the number", "%2$05d", { nullptr, number(42) }, "00042" },
        { "unused arguments in between", "%3$@", { text("a"), text("b"), text("c") }, "c" },
    });
}

// A directive whose argument is missing prints nothing, even with a width, and formatting goes on.
// Once numbered and sequential directives are mixed, the whole format is copied unchanged, so even
// "%%" stays doubled. For unknown conversions, "%5%d" is copied as "%5" and the second % starts a
// new "%d", which takes the 3 after "%d" took the 7. %n and %p take no argument.
TEST(StringFormatterTest, FormatsThatDoNotFitTheirArgumentsStaySafe)
{
    expectFormats({
        { "missing arguments give nothing", "%@ and %@.", { text("one") }, "one and ." },
        { "no arguments at all", "[%d][%5d][%@][%f][%c]", {}, "[][][][][]" },
        { "a star with no value after it", "[%*d]", { number(5) }, "[]" },
        { "a number past the end", "[%3$@]", { text("a"), text("b") }, "[]" },
        { "number 0", "[%0$@]", { text("a") }, "[]" },
        { "a number too large to hold", "[%99999999999999999999$@][%1$@]", { text("a") }, "[][a]" },
        { "a star number past the end", "[%1$*5$d]", { number(42) }, "[42]" },
        { "extra arguments are ignored", "%@", { text("a"), text("b"), number(3) }, "a" },
        { "number conversions of texts give 0", "%d %x %f %c|", { text("12"), text("ff"), text("1.5"), text("A") },
            "0 0 0.000000 |" },
        { "number conversions of null give 0", "%d %e", { nullptr, nullptr }, "0 0.000000e+00" },
        { "text conversions of numbers give decimal text", "%@ %s %@ %@ %@ %@ %@",
            { number(-42), real(3.5), boolean(true), real(0.1), real(1e20), real(100), number(0) },
            "-42 3.5 1 0.1 1e+20 100 0" },
        { "a star given a text counts as no width", "[%*d]", { text("9"), number(42) }, "[42]" },
        { "a star given null counts as no precision", "[%.*f]", { nullptr, real(1.5) }, "[1.500000]" },
        { "numbered and sequential mixed: copied as it stands", "%1$@ %@ 100%%", { text("a"), text("b") },
            "%1$@ %@ 100%%" },
        { "mixed through a star", "%1$*d", { number(5), number(42) }, "%1$*d" },
        { "mixed through a numbered star", "%*1$d", { number(5), number(42) }, "%*1$d" },
        { "unknown conversions are copied", "%y %n%d %p %'d %5%d|%k", { number(7), number(3) }, "%y %n7 %p %'d %53|%k" },
        { "unfinished at the end: a lone %", "abc %", { number(1) }, "abc %" },
        { "unfinished at the end: flags and width", "abc %-05.3l", { number(1) }, "abc %-05.3l" },
        { "unfinished at the end: a number", "abc %1$", { number(1) }, "abc %1$" },
        { "unfinished at the end: a star", "%.*", { number(1) }, "%.*" },
    });
}

// Widths and precisions above largestFormatWidth are cut to it. A width of 100000 on "1" therefore
// gives largest-1 spaces plus one digit, and %.100000f gives exactly largest zeros after the
// point. The int64 minimum as a star width counts as negative, so it aligns left and is still cut
// to largest.
TEST(StringFormatterTest, HugeWidthsAndPrecisionsAreCut)
{
    const size_t largest = foundation::largestFormatWidth;
    const std::string spaces(largest - 1, ' ');
    expectFormats({
        { "width", "%100000d|", { number(1) }, spaces + "1|" },
        { "left-aligned text width", "%-999999999999@|", { text("a") }, "a" + spaces + "|" },
        { "star width", "%*d", { number(1'000'000'000'000), number(1) }, spaces + "1" },
        { "the smallest star width", "%*d|", { number(std::numeric_limits<int64_t>::min()), number(1) }, "1" + spaces + "|" },
        { "precision", "%.100000f", { real(1) }, "1." + std::string(largest, '0') },
        { "star precision", "%.*d", { number(1'000'000), number(1) }, std::string(largest - 1, '0') + "1" },
        { "text precision beyond the text", "%.99999@", { text("abc") }, "abc" },
    });
}

} // namespace
