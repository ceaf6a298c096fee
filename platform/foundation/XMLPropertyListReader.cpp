/*
 * Reads XML property list text into runtime objects. readXMLPropertyList first refuses oversized
 * text, then anything xmlPropertyListFault rejects, then references to character zero, and only
 * then hands the text to pugixml. Reader then walks the element tree recursively, building
 * strings, numbers, dates, data, arrays and dictionaries. Any failure stores its message in
 * m_fault and returns null up through every level. A scoped PropertyListKeyPath step marks the
 * entry being read, so a message can name where the fault lies.
 */
#include "platform/foundation/XMLPropertyListReader.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PropertyListKeyPath.h"
#include "platform/foundation/UTF8.h"
#include "platform/foundation/WideInteger.h"
#include "platform/foundation/XMLPropertyListCheck.h"
#include "platform/runtime/NSObject.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

namespace foundation {

namespace {

constexpr std::string_view whiteSpace = " \t\r\n";

// A text that is entirely white space gives an empty view.
std::string_view trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(whiteSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(whiteSpace) - first + 1);
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day)
{
    // Shifts January and February to the end of the previous year, so the leap day falls last in
    // the computed year. For example, 1970-01-01 gives era 4, yearOfEra 369, dayOfYear 306 and
    // dayOfEra 135080. Then 4 × 146097 + 135080 − 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

bool isLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Seconds since 2001-01-01T00:00:00Z of YYYY-MM-DD[THH[:MM[:SS]]]Z.
std::optional<double> dateSeconds(std::string_view text)
{
    // A trailing Z is required, so times carrying any offset are refused.
    text = trimmed(text);
    if (!text.ends_with('Z'))
        return std::nullopt;
    text.remove_suffix(1);
    // The fields and the separator before each.
    constexpr struct {
        size_t digits;
        char before;
    } layout[] = { { 4, '\0' }, { 2, '-' }, { 2, '-' }, { 2, 'T' }, { 2, ':' }, { 2, ':' } };
    // Hour, minute and second default to zero when they are left out. At least a year, month and
    // day are always required.
    unsigned fields[6] = { 0, 1, 1, 0, 0, 0 };
    size_t position = 0;
    size_t count = 0;
    // Fields are read strictly in order, each with its separator and an exact digit count, until
    // the text runs out. For example, "2001-" fails when it finds no month digits.
    for (; count < 6 && position < text.size(); ++count) {
        if (layout[count].before) {
            if (text[position] != layout[count].before)
                return std::nullopt;
            ++position;
        }
        const std::string_view digits = text.substr(position, layout[count].digits);
        if (digits.size() != layout[count].digits || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        std::from_chars(digits.data(), digits.data() + digits.size(), fields[count]);
        position += digits.size();
    }
    // A year and a month alone name no day.
    if (position != text.size() || count < 3)
        return std::nullopt;
    const auto [year, month, day, hour, minute, second] = fields;
    constexpr unsigned monthDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // Four digits bound the year at 9999. Year 0 is refused.
    if (year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // February gets 29 days only in leap years, so 1900-02-29 is refused and 2000-02-29 is
    // accepted.
    if (day > monthDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0))
        return std::nullopt;
    // For example, "2001-01-02T03Z" gives 1 day and 3 hours, which is 86400 + 10800 = 97200
    // seconds.
    const int64_t days = daysFromCivil(year, month, day) - daysFromCivil(2001, 1, 1);
    return static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second);
}

std::optional<double> real(std::string_view text)
{
    text = trimmed(text);
    // std::from_chars takes no leading '+', so it is removed here by hand.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "1.5x" is refused. An empty text is refused too.
    // Whatever from_chars accepts as a general-format number, "inf" and "nan" included, is let
    // through.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Base64, skipping what lies outside its alphabet, up to the padding.
std::optional<NSData::Bytes> base64(std::string_view text)
{
    NSData::Bytes bytes;
    // The reserve is enough for every byte the characters can yield. Any white space only makes it
    // generous.
    bytes.reserve(text.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int bitCount = 0;
    for (char character : text) {
        int value = -1;
        if (character >= 'A' && character <= 'Z')
            value = character - 'A';
        else if (character >= 'a' && character <= 'z')
            value = character - 'a' + 26;
        else if (character >= '0' && character <= '9')
            value = character - '0' + 52;
        else if (character == '+')
            value = 62;
        else if (character == '/')
            value = 63;
        else if (character == '=')
            break;
        // Line breaks, spaces and any other characters outside the alphabet are skipped, not
        // refused.
        if (value < 0)
            continue;
        bits = bits << 6 | static_cast<uint32_t>(value);
        bitCount += 6;
        // For example, "QQ==" gives 12 bits after two characters. One byte, (16 << 6 | 16) >> 4 =
        // 65, is emitted with 4 bits left, and the '=' then stops the loop.
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(static_cast<uint8_t>(bits >> bitCount));
        }
    }
    // One character past a whole group carries no byte.
    if (bitCount == 6)
        return std::nullopt;
    return bytes;
}

class Reader {
public:
    Reader(const PropertyListLimits& limits, const PropertyListReadOptions& options)
        : m_limits(limits)
        , m_options(options)
    {
    }

    // Gives null with the message in fault() when the element, or anything inside it, is refused.
    // The top flag is true only for the root value.
    runtime::Id read(const pugi::xml_node& element, size_t depth = 0, bool top = true)
    {
        const std::string_view name = element.name();
        if (name == "dict" || name == "array") {
            // The check has bounded the nesting already; this keeps the
            // recursion bounded whatever the parser makes of the text.
            if (depth >= m_limits.nesting)
                return refuse(m_limits.nestingFault());
            // The depth passed down counts the levels of container that lie around the values
            // being read.
            return name == "dict" ? dictionary(element, depth + 1, top) : array(element, depth + 1);
        }
        // A true or false element's contents are not looked at.
        if (name == "true" || name == "false")
            return NSNumber::create(name == "true");
        // When this is null, text() has already stored the fault.
        std::optional<std::string> contents = text(element);
        if (!contents)
            return nullptr;
        if (name == "string") {
            if (!utf8::isValid(*contents))
                return refuse("a string that is not UTF-8 text (" + m_path.location() + ")");
            return NSString::create(std::move(*contents));
        }
        if (name == "integer") {
            if (auto value = WideInteger::fromText(*contents))
                return NSNumber::create(std::move(*value));
            // Only the first 40 characters of the trimmed contents are quoted, which keeps the
            // message short for any input.
            return refuse("not a property list (an integer that reads \"" + std::string(trimmed(*contents).substr(0, 40)) + "\", " + m_path.location() + ")");
        }
        if (name == "real") {
            if (auto value = real(*contents))
                return NSNumber::create(*value);
            return refuse("not a property list (a real that reads \"" + std::string(trimmed(*contents).substr(0, 40)) + "\", " + m_path.location() + ")");
        }
        if (name == "date") {
            if (auto seconds = dateSeconds(*contents))
                return NSDate::dateWithTimeIntervalSinceReferenceDate(*seconds);
            return refuse("not a property list (a date that reads \"" + std::string(trimmed(*contents).substr(0, 40)) + "\", " + m_path.location() + ")");
        }
        if (name == "data") {
            if (auto bytes = base64(*contents))
                return NSData::create(std::move(*bytes));
            return refuse("not a property list (data that is not base64, " + m_path.location() + ")");
        }
        return refuse("not a property list (an element <" + std::string(name) + ">, " + m_path.location() + ")");
    }

    // This is meaningful only after read has returned null.
    const std::string& fault() const { return m_fault; }

private:
    // The depth is that of the values.
    runtime::Id dictionary(const pugi::xml_node& element, size_t depth, bool top)
    {
        // The optional key alternates between two states: empty means a key element comes next,
        // and set means that key's value comes next.
        NSDictionary::Entries entries;
        std::optional<std::string> key;
        for (const pugi::xml_node& child : element.children()) {
            // With parse_ws_pcdata, white space between entries arrives as text nodes, so only
            // non-blank text is refused here.
            if (child.type() != pugi::node_element) {
                if (!trimmed(child.value()).empty())
                    return refuse("not a property list (text between the entries of a dictionary, " + m_path.location() + ")");
                continue;
            }
            if (!key) {
                if (std::string_view(child.name()) != "key")
                    return refuse("not a property list (a <" + std::string(child.name()) + "> where a key belongs, " + m_path.location() + ")");
                key = text(child);
                if (!key)
                    return nullptr;
                if (!utf8::isValid(*key)) {
                    // The step is set up with the bad key before the refusal, so the location
                    // names that entry.
                    PropertyListKeyPath::Step step(m_path, std::string_view(*key));
                    return refuse("a key that is not UTF-8 text (" + m_path.location() + ")");
                }
                continue;
            }
            // Only the root dictionary consults skippedKeys. A skipped value is never read, so it
            // is neither checked nor counted at any depth. It is recorded only when the caller
            // gave a set for that.
            if (top && m_options.skippedKeys.contains(*key)) {
                if (m_options.skippedKeysFound)
                    m_options.skippedKeysFound->insert(*key);
                key.reset();
                continue;
            }
            PropertyListKeyPath::Step step(m_path, std::string_view(*key));
            runtime::Id value = read(child, depth, false);
            if (!value)
                return nullptr;
            // A later entry for a key that appears twice replaces the earlier one.
            entries.insert_or_assign(std::move(*key), std::move(value));
            key.reset();
        }
        // A key at the end with no element after it is refused.
        if (key)
            return refuse("not a property list (a key with no value, " + m_path.location() + ")");
        return NSDictionary::create(std::move(entries));
    }

    runtime::Id array(const pugi::xml_node& element, size_t depth)
    {
        std::vector<runtime::Id> objects;
        for (const pugi::xml_node& child : element.children()) {
            if (child.type() != pugi::node_element) {
                if (!trimmed(child.value()).empty())
                    return refuse("not a property list (text between the items of an array, " + m_path.location() + ")");
                continue;
            }
            // The index recorded for each item is its position among the element items, not among
            // all child nodes.
            PropertyListKeyPath::Step step(m_path, objects.size());
            runtime::Id value = read(child, depth, false);
            if (!value)
                return nullptr;
            objects.push_back(std::move(value));
        }
        return NSArray::create(std::move(objects));
    }

    // The text an element holds, its character data included.
    std::optional<std::string> text(const pugi::xml_node& element)
    {
        // Joins every text and character-data child in order. An empty element gives an empty
        // string, which is valid for every type except the ones whose parsers refuse empty text.
        std::string text;
        for (const pugi::xml_node& child : element.children()) {
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
                text += child.value();
            } else {
                refuse("not a property list (an element inside <" + std::string(element.name()) + ">, " + m_path.location() + ")");
                return std::nullopt;
            }
        }
        return text;
    }

    // Stores the message and returns null, so a caller can refuse and return in one statement.
    runtime::Id refuse(std::string fault)
    {
        m_fault = std::move(fault);
        return nullptr;
    }

    // These are references, so a Reader must not outlive the limits and options it was built with.
    const PropertyListLimits& m_limits;
    const PropertyListReadOptions& m_options;
    PropertyListKeyPath m_path;
    std::string m_fault;
};

// "&#0;" and its like: XML has no character zero, and the parser would
// end the text there.
bool refersToCharacterZero(std::string_view text)
{
    // Each "&#" is followed by an optional x and then only zeros up to a ';'. So "&#0;" and
    // "&#x00;" are refused, while "&#;", "&#10;" and "&#0" without the semicolon are not.
    for (size_t position = text.find("&#"); position != std::string_view::npos; position = text.find("&#", position + 2)) {
        size_t digit = position + 2;
        const bool hex = digit < text.size() && (text[digit] == 'x' || text[digit] == 'X');
        digit += hex ? 1 : 0;
        const size_t end = text.find_first_not_of('0', digit);
        if (end != std::string_view::npos && end > digit && text[end] == ';')
            return true;
    }
    return false;
}

} // namespace

std::variant<runtime::Id, std::string> readXMLPropertyList(std::string_view text, const PropertyListLimits& limits,
    const PropertyListReadOptions& options)
{
    // The size is checked first, so the byte scans that follow never run over oversized text.
    if (text.size() > limits.bytes)
        return limits.sizeFault();
    // The structural check runs before pugixml sees the text, so nesting and object counts are
    // bounded before any tree is built.
    if (auto fault = xmlPropertyListFault(text, limits))
        return std::move(*fault);
    if (refersToCharacterZero(text))
        return std::string("not a property list (a reference to character zero)");

    pugi::xml_document document;
    // White space inside text is text; between elements it is skipped.
    const pugi::xml_parse_result parsed
        = document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    // The parser's message and byte offset are passed on unchanged inside the refusal.
    if (!parsed)
        return "not a property list (" + std::string(parsed.description()) + " at byte " + std::to_string(parsed.offset) + ")";
    pugi::xml_node root = document.document_element();
    if (!root)
        return std::string("not a property list (no element)");
    // A plist root must hold exactly one element and no non-blank text. Any other root element is
    // read directly as the value.
    if (std::string_view(root.name()) == "plist") {
        pugi::xml_node value;
        for (const pugi::xml_node& child : root.children()) {
            if (child.type() == pugi::node_element) {
                if (value)
                    return std::string("not a property list (more than one value in <plist>)");
                value = child;
            } else if (!trimmed(child.value()).empty()) {
                return std::string("not a property list (text in <plist>)");
            }
        }
        if (!value)
            return std::string("not a property list (an empty <plist>)");
        root = value;
    }
    Reader reader(limits, options);
    runtime::Id object = reader.read(root);
    // The object is null only when some step refused, and in that case the fault holds the
    // message.
    if (!object)
        return reader.fault();
    return object;
}

} // namespace foundation
