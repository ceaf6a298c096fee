/*
 * Formats a printf-style string over a list of objects in two passes: FormatReader splits the
 * format into literal text and parsed Conversion records, then Renderer writes each conversion
 * from the argument it refers to. Between the passes, formatString checks that the format doesn't
 * mix numbered and sequential references. Renderer keeps the one cursor for sequential arguments,
 * so each conversion takes its width, precision and value in that order, left to right. Numbers go
 * through snprintf with a format rebuilt from the parsed fields; texts are padded here, counting
 * UTF-8 characters.
 */
#include "platform/foundation/StringFormatter.h"

#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/UTF8.h"
#include "platform/runtime/NSObject.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace foundation {

namespace {

// Numbers written in a format stop growing here, well past any width or
// argument position that could be meant, so that reading them can't overflow.
constexpr size_t largestWrittenNumber = 1'000'000'000;

// Any other character where the conversion character should be fails the conversion, and its %
// stays text.
constexpr std::string_view conversionCharacters = "@diuxXocsfFeEgGaA";
constexpr std::string_view flagCharacters = "-+ #0";

// Where a conversion, a * width or a * precision takes its argument from.
struct ArgumentReference {
    enum class Kind { Next, Numbered };
    Kind kind = Kind::Next;
    size_t number = 0;  // from 1; 0 is out of range
};

// width and precision hold numbers written in the format; when a * stood there, widthArgument or
// precisionArgument is set instead, and Renderer fills width and precision from that argument.
struct Conversion {
    ArgumentReference argument;
    bool leftAlign = false;
    bool showPlus = false;
    bool showSpace = false;
    bool alternate = false;
    bool zeroPad = false;
    std::optional<size_t> width;
    std::optional<ArgumentReference> widthArgument;
    std::optional<size_t> precision;
    std::optional<ArgumentReference> precisionArgument;
    char character = '\0';
};

// A format is a run of pieces: text copied as it is, or a conversion.
using Piece = std::variant<std::string_view, Conversion>;

bool isDigit(char character) { return character >= '0' && character <= '9'; }

// All the read helpers share m_position and leave it just past what they consumed.
class FormatReader {
public:
    explicit FormatReader(std::string_view format)
        : m_format(format)
    {
    }

    // literalStart marks the first byte not yet in a piece, so plain text, the first % of a %% and
    // any % that didn't parse all land in literal pieces. A literal always closes the list, even
    // when empty: "%d" gives an empty literal, the conversion, then an empty literal.
    std::vector<Piece> read()
    {
        std::vector<Piece> pieces;
        size_t literalStart = 0;
        while (m_position < m_format.size()) {
            size_t percent = m_format.find('%', m_position);
            if (percent == std::string_view::npos)
                break;
            m_position = percent + 1;
            if (m_position < m_format.size() && m_format[m_position] == '%') {
                // The first % of the pair is kept as text; the second is skipped.
                pieces.emplace_back(m_format.substr(literalStart, m_position - literalStart));
                literalStart = ++m_position;
                continue;
            }
            // A failed read leaves the position on the character that didn't fit, and the search
            // for % resumes there: in "%5%d" the "%5" stays text and its second % begins a %d.
            std::optional<Conversion> conversion = readConversion();
            if (!conversion)
                continue;  // unknown or unfinished: stays part of the text
            pieces.emplace_back(m_format.substr(literalStart, percent - literalStart));
            pieces.emplace_back(*conversion);
            literalStart = m_position;
        }
        pieces.emplace_back(m_format.substr(literalStart));
        return pieces;
    }

private:
    bool atEnd() const { return m_position >= m_format.size(); }
    char current() const { return m_format[m_position]; }

    // Digits at the current position, saturating; none when there are none.
    std::optional<size_t> readNumber()
    {
        // Each digit is folded in and the result capped, so 99999999999 reads as
        // largestWrittenNumber; the whole run of digits is consumed either way.
        if (atEnd() || !isDigit(current()))
            return std::nullopt;
        size_t number = 0;
        for (; !atEnd() && isDigit(current()); ++m_position)
            number = std::min(number * 10 + static_cast<size_t>(current() - '0'), largestWrittenNumber);
        return number;
    }

    // "n$" at the current position, consumed when it is there.
    std::optional<size_t> readArgumentNumber()
    {
        // Digits without a $ are a width, as in "%12d", so the position is put back for the width
        // to read them again.
        size_t start = m_position;
        std::optional<size_t> number = readNumber();
        if (number && !atEnd() && current() == '$') {
            ++m_position;
            return number;
        }
        m_position = start;
        return std::nullopt;
    }

    // The argument of a *, whose star is current.
    ArgumentReference readStarArgument()
    {
        ++m_position;
        if (std::optional<size_t> number = readArgumentNumber())
            return { ArgumentReference::Kind::Numbered, *number };
        return {};
    }

    // Reads what follows a %; null, with the position on the character that
    // doesn't fit, when it is no known conversion.
    std::optional<Conversion> readConversion()
    {
        // The parts are read only in C's order: position, flags, width, precision, length,
        // character; any other order fails at the final check.
        Conversion conversion;
        if (std::optional<size_t> number = readArgumentNumber())
            conversion.argument = { ArgumentReference::Kind::Numbered, *number };

        for (; !atEnd() && flagCharacters.find(current()) != std::string_view::npos; ++m_position) {
            switch (current()) {
            case '-':
                conversion.leftAlign = true;
                break;
            case '+':
                conversion.showPlus = true;
                break;
            case ' ':
                conversion.showSpace = true;
                break;
            case '#':
                conversion.alternate = true;
                break;
            default:
                conversion.zeroPad = true;
            }
        }

        // A written width over largestFormatWidth is cut here; a * width is cut later, in
        // Renderer.
        if (!atEnd() && current() == '*')
            conversion.widthArgument = readStarArgument();
        else if (std::optional<size_t> width = readNumber())
            conversion.width = std::min(*width, largestFormatWidth);

        // A . with no digits after it means precision 0, as in C: %.f prints no fractional digits.
        if (!atEnd() && current() == '.') {
            ++m_position;
            if (!atEnd() && current() == '*')
                conversion.precisionArgument = readStarArgument();
            else
                conversion.precision = std::min(readNumber().value_or(0), largestFormatWidth);
        }

        skipLengthModifier();

        if (atEnd() || conversionCharacters.find(current()) == std::string_view::npos)
            return std::nullopt;
        conversion.character = current();
        ++m_position;
        return conversion;
    }

    void skipLengthModifier()
    {
        // hh and ll are tried before the single letters, else ll would leave an l where the
        // conversion character must be.
        std::string_view rest = m_format.substr(m_position);
        if (rest.starts_with("hh") || rest.starts_with("ll"))
            m_position += 2;
        else if (!rest.empty() && std::string_view("hlqztjL").find(rest[0]) != std::string_view::npos)
            m_position += 1;
    }

    std::string_view m_format;
    size_t m_position = 0;
};

// A * counts as a reference too, so "%1$*d", a numbered value with a sequential width, mixes.
bool mixesNumberedAndSequentialArguments(const std::vector<Piece>& pieces)
{
    bool numbered = false;
    bool sequential = false;
    auto note = [&](const ArgumentReference& reference) {
        (reference.kind == ArgumentReference::Kind::Numbered ? numbered : sequential) = true;
    };
    for (const Piece& piece : pieces) {
        if (const auto* conversion = std::get_if<Conversion>(&piece)) {
            note(conversion->argument);
            if (conversion->widthArgument)
                note(*conversion->widthArgument);
            if (conversion->precisionArgument)
                note(*conversion->precisionArgument);
        }
    }
    return numbered && sequential;
}

// bool shows as 1 or 0, int64_t through std::to_string, WideInteger through its decimal text, and
// any other alternative as a real.
std::string decimalText(const NSNumber& number)
{
    return std::visit([](auto value) -> std::string {
        if constexpr (std::is_same_v<decltype(value), bool>) {
            return value ? "1" : "0";
        } else if constexpr (std::is_same_v<decltype(value), int64_t>) {
            return std::to_string(value);
        } else if constexpr (std::is_same_v<decltype(value), WideInteger>) {
            return value.decimal();
        } else {
            // The shortest text that reads back as the same real.
            char buffer[64];
            // to_chars with no format picks the shortest form that reads back the same, e.g.
            // "0.1".
            auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
            return std::string(buffer, result.ptr);
        }
    },
        number.value());
}

std::string textOf(const runtime::Id& argument)
{
    if (!argument)
        return "(null)";
    if (auto* text = dynamic_cast<const NSString*>(argument.get()))
        return text->string();
    if (auto* number = dynamic_cast<const NSNumber*>(argument.get()))
        return decimalText(*number);
    return "<" + argument->objcClass().name() + ">";
}

const NSNumber* numberIn(const runtime::Id& argument)
{
    return dynamic_cast<const NSNumber*>(argument.get());
}

// Steps over one character of text; a byte that starts no valid UTF-8
// sequence counts as a character of its own.
size_t characterLength(std::string_view text)
{
    return std::max<size_t>(utf8::sequenceLength(text), 1);
}

// Byte prefix holding at most the given number of characters, e.g. 2 of "héllo" is "hé", three
// bytes; asking for more than there are gives the whole text.
std::string prefixOfCharacters(std::string_view text, size_t characters)
{
    size_t position = 0;
    for (size_t count = 0; count < characters && position < text.size(); ++count)
        position += characterLength(text.substr(position));
    return std::string(text.substr(0, position));
}

size_t countCharacters(std::string_view text)
{
    size_t count = 0;
    for (size_t position = 0; position < text.size(); ++count)
        position += characterLength(text.substr(position));
    return count;
}

// Pads with spaces only, counting characters: width 5 and "hé" adds three spaces; text already
// that wide or wider is returned as it is.
std::string padded(std::string text, size_t width, bool leftAlign)
{
    size_t characters = countCharacters(text);
    if (characters >= width)
        return text;
    std::string padding(width - characters, ' ');
    return leftAlign ? text + padding : padding + text;
}

std::string characterText(int64_t number)
{
    if (number == 0)
        return {};
    std::string text;
    // Surrogates D800 to DFFF and values outside 1 to 10FFFF are no scalar values, and UTF-8 can't
    // carry them.
    bool isScalar = number > 0 && number <= 0x10FFFF && !(number >= 0xD800 && number <= 0xDFFF);
    utf8::append(text, isScalar ? static_cast<uint32_t>(number) : 0xFFFD);
    return text;
}

// Measures with a null buffer first, then writes into a buffer one byte longer for the terminating
// NUL, which the resize drops. A negative length (an encoding error) or zero gives empty text.
template<typename Value>
std::string printed(const std::string& format, Value value)
{
    int length = std::snprintf(nullptr, 0, format.c_str(), value);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), value);
    text.resize(static_cast<size_t>(length));
    return text;
}

// m_nextArgument runs across all conversions of one render, so a Renderer serves one rendering of
// one format.
class Renderer {
public:
    explicit Renderer(std::span<const runtime::Id> arguments)
        : m_arguments(arguments)
    {
    }

    std::string render(const std::vector<Piece>& pieces)
    {
        std::string text;
        for (const Piece& piece : pieces) {
            if (const auto* literal = std::get_if<std::string_view>(&piece))
                text += *literal;
            else
                text += render(std::get<Conversion>(piece));
        }
        return text;
    }

private:
    // The argument referred to, or null when the list has none there.
    const runtime::Id* take(const ArgumentReference& reference)
    {
        // A sequential reference uses up its slot even past the end, so with two arguments "%d %d
        // %d" shows two and the third gives nothing; a numbered one leaves the cursor alone, and
        // position 0 names nothing rather than wrapping below the list.
        size_t index;
        if (reference.kind == ArgumentReference::Kind::Next) {
            index = m_nextArgument++;
        } else {
            if (reference.number == 0)
                return nullptr;
            index = reference.number - 1;
        }
        return index < m_arguments.size() ? &m_arguments[index] : nullptr;
    }

    // The number a * takes, if there is one.
    std::optional<int64_t> starValue(const ArgumentReference& reference)
    {
        const runtime::Id* argument = take(reference);
        const NSNumber* number = argument ? numberIn(*argument) : nullptr;
        if (!number)
            return std::nullopt;
        return number->integerValue();
    }

    std::string render(Conversion conversion)
    {
        // In the order C takes them: width, precision, then the value.
        if (conversion.widthArgument) {
            // E.g. a * given -8 sets left alignment and width 8; the smallest int64_t gives 2^63,
            // cut to largestFormatWidth.
            if (std::optional<int64_t> width = starValue(*conversion.widthArgument)) {
                if (*width < 0)
                    conversion.leftAlign = true;
                // Negated as unsigned, so that the smallest integer doesn't overflow.
                uint64_t magnitude = *width < 0 ? 0 - static_cast<uint64_t>(*width) : static_cast<uint64_t>(*width);
                conversion.width = static_cast<size_t>(std::min<uint64_t>(magnitude, largestFormatWidth));
            }
        }
        if (conversion.precisionArgument) {
            // A negative * precision leaves precision empty; no written precision can be there,
            // since .* sets precisionArgument instead.
            if (std::optional<int64_t> precision = starValue(*conversion.precisionArgument); precision && *precision >= 0)
                conversion.precision = static_cast<size_t>(std::min<int64_t>(*precision, largestFormatWidth));
        }
        const runtime::Id* argument = take(conversion.argument);
        if (!argument)
            return {};

        size_t width = conversion.width.value_or(0);
        switch (conversion.character) {
        case '@':
        case 's': {
            // The precision cuts characters before the width pads.
            std::string text = textOf(*argument);
            if (conversion.precision)
                text = prefixOfCharacters(text, *conversion.precision);
            return padded(std::move(text), width, conversion.leftAlign);
        }
        case 'c':
            return padded(characterText(integerOf(*argument)), width, conversion.leftAlign);
        case 'd':
        case 'i':
            // Passed as long long with ll, so the rebuilt format matches the argument whatever
            // modifier the caller wrote.
            return printed(printfFormat(conversion, "ll"), static_cast<long long>(integerOf(*argument)));
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            // + and space are for signed conversions only.
            conversion.showPlus = conversion.showSpace = false;
            // The value is reinterpreted as unsigned: -1 shows as ffffffffffffffff under %x.
            return printed(printfFormat(conversion, "ll"), static_cast<unsigned long long>(integerOf(*argument)));
        // What remains is f F e E g G a A, all taking a double with no length modifier; a
        // non-number gives 0.0.
        default: {
            const NSNumber* number = numberIn(*argument);
            return printed(printfFormat(conversion, ""), number ? number->doubleValue() : 0.0);
        }
        }
    }

    static int64_t integerOf(const runtime::Id& argument)
    {
        const NSNumber* number = numberIn(argument);
        return number ? number->integerValue() : 0;
    }

    // A printf format for one conversion, rebuilt from what was read so
    // that nothing of the caller's format reaches printf itself.
    static std::string printfFormat(const Conversion& conversion, std::string_view length)
    {
        // Width and precision here are already cut to largestFormatWidth, so printf's padding
        // stays bounded.
        std::string format = "%";
        if (conversion.leftAlign)
            format += '-';
        if (conversion.showPlus)
            format += '+';
        if (conversion.showSpace)
            format += ' ';
        // # has no meaning, and no defined behaviour, for d, i and u.
        if (conversion.alternate && std::string_view("diu").find(conversion.character) == std::string_view::npos)
            format += '#';
        if (conversion.zeroPad)
            format += '0';
        if (conversion.width)
            format += std::to_string(*conversion.width);
        if (conversion.precision)
            format.append(".").append(std::to_string(*conversion.precision));
        format += length;
        format += conversion.character;
        return format;
    }

    std::span<const runtime::Id> m_arguments;
    size_t m_nextArgument = 0;
};

} // namespace

std::string formatString(std::string_view format, std::span<const runtime::Id> arguments)
{
    std::vector<Piece> pieces = FormatReader(format).read();
    // Checked before rendering, so nothing is taken from the list for a format returned
    // unformatted.
    if (mixesNumberedAndSequentialArguments(pieces))
        return std::string(format);
    return Renderer(arguments).render(pieces);
}

} // namespace foundation
