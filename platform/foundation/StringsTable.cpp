/*
 * Turns the bytes of a strings table into a map from keys to texts. StringsTable::parse looks for
 * a byte-order mark, converts UTF-16 to UTF-8 or checks UTF-8 as it stands, and hands the text to
 * Parser, which reads "key" = "value"; entries between spaces and comments. Each stage counts
 * lines itself and stops at its first problem with a Failure, which parse wraps with the file name
 * into a StringsTableFault. readFile reads the file through readRegularFile under maximumFileSize,
 * turns a missing file into StringsTableAbsent and other read faults into whole-file faults, then
 * parses.
 */
#include "platform/foundation/StringsTable.h"

#include "platform/foundation/RegularFileReading.h"
#include "platform/foundation/UTF8.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace foundation {

namespace {

// The first problem found and the line, from 1, it was on.
struct Failure {
    size_t line;
    std::string message;
};

bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Uppercase, exactly digits long, high digits first: hexadecimal(0x1F600, 6) is "01F600" and
// hexadecimal(0xA, 4) is "000A".
std::string hexadecimal(uint32_t value, int digits)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<size_t>(digits), '0');
    for (int index = digits - 1; index >= 0; --index, value >>= 4)
        text[static_cast<size_t>(index)] = hexDigits[value & 0xF];
    return text;
}

std::string codePointName(uint32_t codePoint)
{
    // Four digits up to FFFF, six above: U+00E9, U+01F600.
    return "U+" + hexadecimal(codePoint, codePoint > 0xFFFF ? 6 : 4);
}

// The first invalid UTF-8 sequence or NUL byte in text, if any.
std::optional<Failure> checkUtf8(std::string_view text)
{
    size_t line = 1;
    for (size_t position = 0; position < text.size();) {
        // Checked before the sequence, so a NUL is refused even though it is valid UTF-8.
        if (text[position] == '\0')
            return Failure { line, "NUL byte" };
        if (text[position] == '\n')
            ++line;
        // 0 marks a byte that starts no valid sequence.
        size_t length = utf8::sequenceLength(text.substr(position));
        if (length == 0)
            return Failure { line, "invalid UTF-8" };
        position += length;
    }
    return std::nullopt;
}

// UTF-16 of the given order, without its byte-order mark, as UTF-8.
std::variant<std::string, Failure> utf16ToUtf8(std::span<const uint8_t> bytes, bool bigEndian)
{
    std::string text;
    // The output runs from half to one and a half times the input, so this is a first guess only.
    text.reserve(bytes.size());
    size_t line = 1;
    // A trailing odd byte is left out of the units and reported after the loop, so earlier
    // failures come first.
    size_t unitCount = bytes.size() / 2;
    auto unitAt = [&](size_t index) -> uint32_t {
        uint32_t first = bytes[2 * index];
        uint32_t second = bytes[2 * index + 1];
        // The byte order chooses which byte of the pair is the high one.
        return bigEndian ? (first << 8 | second) : (second << 8 | first);
    };
    for (size_t index = 0; index < unitCount; ++index) {
        uint32_t unit = unitAt(index);
        if (unit == 0)
            return Failure { line, "NUL character" };
        if (unit == '\n')
            ++line;
        // A high surrogate followed by a low one is one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (isHighSurrogate(unit) && index + 1 < unitCount && isLowSurrogate(unitAt(index + 1))) {
            utf8::append(text, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(index + 1) - 0xDC00));
            ++index;
            continue;
        }
        // Any surrogate left here has no partner, and UTF-8 can't encode it.
        if (isHighSurrogate(unit) || isLowSurrogate(unit))
            return Failure { line, "invalid UTF-16: lone surrogate " + hexadecimal(unit, 4) };
        utf8::append(text, unit);
    }
    if (bytes.size() % 2 != 0)
        return Failure { line, "invalid UTF-16: odd number of bytes" };
    return text;
}

// Shows a key or value inside a one-line message: quoted, with line breaks
// and other controls escaped, and cut short when long.
std::string shownInMessage(std::string_view text)
{
    // At most 60 characters are shown; "..." is added only when text remains past them.
    constexpr size_t longest = 60;
    std::string shown = "\"";
    size_t characters = 0;
    for (size_t position = 0; position < text.size(); ++characters) {
        if (characters == longest) {
            shown += "...";
            break;
        }
        // A byte that starts no valid sequence is stepped over alone, so the loop always advances.
        size_t length = std::max<size_t>(utf8::sequenceLength(text.substr(position)), 1);
        uint32_t codePoint = utf8::decode(text.substr(position, length));
        switch (codePoint) {
        case '"':
            shown += "\\\"";
            break;
        case '\\':
            shown += "\\\\";
            break;
        case '\n':
            shown += "\\n";
            break;
        case '\t':
            shown += "\\t";
            break;
        case '\r':
            shown += "\\r";
            break;
        default:
            // C0 and C1 controls and the Unicode line and paragraph
            // separators could break the line.
            if (codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint < 0xA0) || codePoint == 0x2028
                || codePoint == 0x2029)
                shown += "\\U" + hexadecimal(codePoint, 4);
            else
                shown += text.substr(position, length);
        }
        position += length;
    }
    return shown + "\"";
}

// Reads the table from UTF-8 text that checkUtf8 has accepted.
class Parser {
public:
    // Keeps only a view: the text must outlive parse, while the entries it returns hold their own
    // strings.
    explicit Parser(std::string_view text)
        : m_text(text)
    {
    }

    // Reads entries until the end, each a quoted key, =, a quoted value and ;, with spaces and
    // comments allowed between the parts. A key that comes again replaces the earlier value. An
    // empty text, or one of comments only, gives an empty table.
    std::variant<StringsTable::Entries, Failure> parse()
    {
        StringsTable::Entries entries;
        while (true) {
            if (!skipSpaceAndComments())
                return std::move(*m_failure);
            if (atEnd())
                return entries;
            if (current() != '"')
                return Failure { m_line, "expected a quoted key, found " + describeCurrent() };
            std::string key;
            if (!readString(key))
                return std::move(*m_failure);
            // The line of the key's closing quote, so a missing = is reported there and not at the
            // next token, which comments could put many lines later.
            size_t keyLine = m_line;

            if (!skipSpaceAndComments())
                return std::move(*m_failure);
            if (atEnd() || current() != '=')
                return Failure { keyLine, "missing '=' after the key " + shownInMessage(key) };
            ++m_position;

            if (!skipSpaceAndComments())
                return std::move(*m_failure);
            if (atEnd() || current() != '"')
                return Failure { m_line, "expected a quoted value for " + shownInMessage(key) + ", found " + describeCurrent() };
            std::string value;
            if (!readString(value))
                return std::move(*m_failure);
            size_t valueLine = m_line;

            if (!skipSpaceAndComments())
                return std::move(*m_failure);
            if (atEnd() || current() != ';')
                return Failure { valueLine, "missing ';' after the value of " + shownInMessage(key) };
            ++m_position;

            entries.insert_or_assign(std::move(key), std::move(value));
        }
    }

private:
    bool atEnd() const { return m_position >= m_text.size(); }
    char current() const { return m_text[m_position]; }
    bool startsWith(std::string_view prefix) const { return m_text.substr(m_position).starts_with(prefix); }

    // Stores the failure for parse to return, and gives false for the callers to pass on.
    bool fail(size_t line, std::string message)
    {
        m_failure = Failure { line, std::move(message) };
        return false;
    }

    // Every step forward goes through here, so m_line stays the line of the current position.
    void advanceOver(size_t count)
    {
        for (size_t end = m_position + count; m_position < end; ++m_position) {
            if (m_text[m_position] == '\n')
                ++m_line;
        }
    }

    // Printable ASCII is shown quoted; anything else, a space, a control or a non-ASCII character,
    // by its code point, e.g. a newline as U+000A. char may be signed, which sends every byte from
    // 0x80 up to the code point path.
    std::string describeCurrent() const
    {
        if (atEnd())
            return "the end of the file";
        char character = current();
        if (character > 0x20 && character < 0x7F)
            return std::string("'") + character + "'";
        std::string_view rest = m_text.substr(m_position);
        return codePointName(utf8::decode(rest.substr(0, utf8::sequenceLength(rest))));
    }

    bool skipSpaceAndComments()
    {
        while (!atEnd()) {
            char character = current();
            if (character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\v'
                || character == '\f') {
                advanceOver(1);
            } else if (startsWith("/*")) {
                size_t startLine = m_line;
                size_t end = m_text.find("*/", m_position + 2);
                if (end == std::string_view::npos)
                    return fail(startLine, "unterminated comment");
                advanceOver(end + 2 - m_position);
            } else if (startsWith("//")) {
                size_t end = m_text.find('\n', m_position);
                advanceOver((end == std::string_view::npos ? m_text.size() : end) - m_position);
            } else {
                break;
            }
        }
        return true;
    }

    // Reads the string that starts at the current double quote into out.
    bool readString(std::string& out)
    {
        // An unterminated string is reported on the line where it began.
        size_t startLine = m_line;
        advanceOver(1);
        while (true) {
            if (atEnd())
                return fail(startLine, "unterminated string");
            char character = current();
            if (character == '"') {
                advanceOver(1);
                return true;
            }
            if (character != '\\') {
                // Runs of plain text are copied whole.
                size_t end = m_text.find_first_of("\"\\", m_position);
                if (end == std::string_view::npos)
                    end = m_text.size();
                out.append(m_text.substr(m_position, end - m_position));
                advanceOver(end - m_position);
                continue;
            }
            // A backslash at the very end leaves the string unterminated.
            advanceOver(1);
            if (atEnd())
                return fail(startLine, "unterminated string");
            if (!readEscape(out))
                return false;
        }
    }

    // Reads the escape after a backslash.
    bool readEscape(std::string& out)
    {
        switch (current()) {
        case '"':
        case '\\':
            out += current();
            advanceOver(1);
            return true;
        case 'n':
            out += '\n';
            advanceOver(1);
            return true;
        case 't':
            out += '\t';
            advanceOver(1);
            return true;
        case 'r':
            out += '\r';
            advanceOver(1);
            return true;
        case 'U': {
            std::optional<uint32_t> unit = readUnitEscapeDigits();
            if (!unit)
                return false;
            if (isLowSurrogate(*unit))
                return fail(m_line, "lone surrogate in the escape '\\U" + hexadecimal(*unit, 4) + "'");
            // Texts end up in C strings (text layout among them), which a NUL would cut short.
            if (*unit == 0)
                return fail(m_line, "NUL character in the escape '\\U0000'");
            // Neither surrogate, so the unit is one whole character.
            if (!isHighSurrogate(*unit)) {
                utf8::append(out, *unit);
                return true;
            }
            // A high surrogate needs a \U low surrogate right after it: \UD83D\UDE00 gives
            // U+1F600. The failures name the high unit.
            if (!startsWith("\\U"))
                return fail(m_line, "lone surrogate in the escape '\\U" + hexadecimal(*unit, 4) + "'");
            // Steps over the backslash; readUnitEscapeDigits steps over the U.
            advanceOver(1);
            std::optional<uint32_t> low = readUnitEscapeDigits();
            if (!low)
                return false;
            if (!isLowSurrogate(*low))
                return fail(m_line, "lone surrogate in the escape '\\U" + hexadecimal(*unit, 4) + "'");
            utf8::append(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
            return true;
        }
        default:
            if (current() > 0x20 && current() < 0x7F)
                return fail(m_line, std::string("bad escape '\\") + current() + "'");
            return fail(m_line, "bad escape: '\\' followed by " + describeCurrent());
        }
    }

    // Reads the four hexadecimal digits after the U of a \U escape, which is current.
    std::optional<uint32_t> readUnitEscapeDigits()
    {
        // Exactly four digits are read; a fifth hex digit after them is left as plain text of the
        // string.
        advanceOver(1);
        uint32_t unit = 0;
        for (int digit = 0; digit < 4; ++digit) {
            // At the end, '\0' fails the digit test like any other non-digit.
            char character = atEnd() ? '\0' : current();
            uint32_t value;
            if (character >= '0' && character <= '9')
                value = static_cast<uint32_t>(character - '0');
            else if (character >= 'a' && character <= 'f')
                value = static_cast<uint32_t>(character - 'a' + 10);
            else if (character >= 'A' && character <= 'F')
                value = static_cast<uint32_t>(character - 'A' + 10);
            else {
                fail(m_line, "bad escape: '\\U' needs four hexadecimal digits");
                return std::nullopt;
            }
            unit = unit << 4 | value;
            advanceOver(1);
        }
        return unit;
    }

    std::string_view m_text;
    size_t m_position = 0;
    size_t m_line = 1;
    std::optional<Failure> m_failure;
};

StringsTableFault wholeFileFault(const std::filesystem::path& path, std::string message)
{
    return StringsTableFault { path.string(), 0, std::move(message) };
}

std::string errorText(int code)
{
    return std::generic_category().message(code);
}

} // namespace

std::string StringsTableFault::description() const
{
    if (line == 0)
        return fileName + ": " + message;
    return fileName + ":" + std::to_string(line) + ": " + message;
}

// Null when the table has no such key.
const std::string* StringsTable::textForKey(std::string_view key) const
{
    auto entry = m_entries.find(key);
    return entry == m_entries.end() ? nullptr : &entry->second;
}

StringsTableParseResult StringsTable::parse(std::span<const uint8_t> bytes, const std::string& fileNameForMessages)
{
    // True only when the bytes are at least as long as mark and begin with it.
    auto startsWith = [&](std::initializer_list<uint8_t> mark) {
        return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
    };

    std::string converted;
    std::string_view text;
    // FF FE marks little-endian UTF-16 and FE FF big-endian; without either mark the bytes are
    // taken as UTF-8.
    bool isUtf16 = startsWith({ 0xFF, 0xFE }) || startsWith({ 0xFE, 0xFF });
    if (isUtf16) {
        // The first byte tells the order; the two mark bytes are left out.
        auto utf8 = utf16ToUtf8(bytes.subspan(2), bytes[0] == 0xFE);
        if (auto* failure = std::get_if<Failure>(&utf8))
            return StringsTableFault { fileNameForMessages, failure->line, std::move(failure->message) };
        converted = std::move(std::get<std::string>(utf8));
        // converted owns the UTF-16 result and lives to the end of the function, which text and
        // the Parser rely on.
        text = converted;
    } else {
        // A UTF-8 byte-order mark is dropped so it isn't read as text before the first key.
        if (startsWith({ 0xEF, 0xBB, 0xBF }))
            bytes = bytes.subspan(3);
        text = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // UTF-16 is checked as it is converted; a NUL or a surrogate can't come
    // out of the conversion.
    if (!isUtf16) {
        if (auto failure = checkUtf8(text))
            return StringsTableFault { fileNameForMessages, failure->line, std::move(failure->message) };
    }

    auto entries = Parser(text).parse();
    if (auto* failure = std::get_if<Failure>(&entries))
        return StringsTableFault { fileNameForMessages, failure->line, std::move(failure->message) };
    return StringsTable(std::move(std::get<Entries>(entries)));
}

StringsTableReadResult StringsTable::readFile(const std::filesystem::path& path)
{
    // The size limit is enforced by readRegularFile, before any byte is read.
    auto read = readRegularFile(path, maximumFileSize);
    if (auto* fault = std::get_if<RegularFileFault>(&read)) {
        switch (fault->kind) {
        case RegularFileFault::Kind::NotRegular:
            return wholeFileFault(path, "not a regular file");
        case RegularFileFault::Kind::TooLarge:
            // The limit is shown in whole MiB, rounded down.
            return wholeFileFault(path, "larger than " + std::to_string(maximumFileSize / (1024 * 1024)) + " MiB");
        case RegularFileFault::Kind::System:
            break;
        }
        // No file at the path, or a part of the path that is no directory, counts as an absent
        // table, not a fault.
        if (fault->errorNumber == ENOENT || fault->errorNumber == ENOTDIR)
            return StringsTableAbsent {};
        // A directory is reported as not regular, like a FIFO or a device.
        if (fault->errorNumber == EISDIR)
            return wholeFileFault(path, "not a regular file");
        return wholeFileFault(path, "cannot be read: " + errorText(fault->errorNumber));
    }
    const NSData::Bytes& bytes = std::get<NSData::Bytes>(read);

    // The path's text names the file in every message.
    auto table = parse(bytes, path.string());
    if (auto* fault = std::get_if<StringsTableFault>(&table))
        return std::move(*fault);
    return std::move(std::get<StringsTable>(table));
}

} // namespace foundation
