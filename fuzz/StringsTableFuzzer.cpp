// Feeds arbitrary bytes to the localization table parser. Beyond not
// crashing, a table it accepts must hold valid UTF-8 and read back the same
// when written out again, in UTF-8 or either order of UTF-16.
#include "platform/foundation/StringsTable.h"
#include "platform/foundation/UTF8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

namespace {

// Wraps the text in quotes, escaping only quote and backslash; every other byte, newlines
// included, is copied as it is.
std::string quotedForTable(const std::string& text)
{
    std::string quoted = "\"";
    for (char character : text) {
        switch (character) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        default:
            quoted += character;
        }
    }
    return quoted + "\"";
}

// Writes a byte-order mark, then one 16-bit unit per code point, or a surrogate pair above 0xFFFF:
// U+1F600 gives 0xF600, hence 0xD83D then 0xDE00. The text must be valid UTF-8, which the caller
// checks first.
std::vector<uint8_t> asUtf16(const std::string& text, bool bigEndian)
{
    std::vector<uint8_t> bytes;
    auto put = [&](uint32_t unit) {
        uint8_t high = static_cast<uint8_t>(unit >> 8);
        uint8_t low = static_cast<uint8_t>(unit & 0xFF);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    };
    // The mark is the only sign of which byte order the parser gets.
    put(0xFEFF);
    for (size_t position = 0; position < text.size();) {
        size_t length = foundation::utf8::sequenceLength(std::string_view(text).substr(position));
        uint32_t codePoint = foundation::utf8::decode(std::string_view(text).substr(position, length));
        position += length;
        if (codePoint >= 0x10000) {
            put(0xD800 + ((codePoint - 0x10000) >> 10));
            put(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        } else {
            put(codePoint);
        }
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto result = foundation::StringsTable::parse({ data, size }, "fuzz.strings");
    auto* table = std::get_if<foundation::StringsTable>(&result);
    if (!table) {
        auto& fault = std::get<foundation::StringsTableFault>(result);
        // A refusal must name a line, counted from 1, and describe itself on a single line.
        if (fault.line == 0 || fault.description().find('\n') != std::string::npos)
            std::abort();
        return 0;
    }

    std::string written;
    for (const auto& [key, value] : table->entries()) {
        // Only valid entries are written out, which asUtf16 needs in order to decode them.
        if (!foundation::utf8::isValid(key) || !foundation::utf8::isValid(value))
            std::abort();
        written += quotedForTable(key) + " = " + quotedForTable(value) + ";\n";
    }
    std::vector<uint8_t> bytes;
    // The input's size picks the form, so each is exercised: remainder 0 gives UTF-8, 1
    // little-endian UTF-16 and 2 big-endian.
    switch (size % 3) {
    case 0:
        bytes.assign(written.begin(), written.end());
        break;
    default:
        bytes = asUtf16(written, size % 3 == 2);
    }
    auto reread = foundation::StringsTable::parse(bytes, "written.strings");
    auto* again = std::get_if<foundation::StringsTable>(&reread);
    // Refusing the written table, or reading any entry otherwise, aborts.
    if (!again || again->entries() != table->entries())
        std::abort();
    return 0;
}
