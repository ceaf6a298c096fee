/*
 * Writes a property list in the binary format in two passes. The writer's constructor numbers
 * every object children first through number, numberOfText and add, recording each entry, its
 * references and its byte count, and from those totals picks the reference and offset sizes and
 * the exact size. write then walks the entries in that same order through EntryWriter, whose
 * markers and contents go to the sink through Output's buffer, and appends the offset table and
 * the trailer. Each writing helper has a measuring twin that must give the same count, and a
 * mismatch aborts the process.
 */
#include "platform/foundation/BinaryPropertyListWriter.h"

#include "platform/foundation/BinaryPropertyListFormat.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PropertyListUID.h"
#include "platform/foundation/WideInteger.h"
#include "platform/foundation/UTF8.h"
#include "platform/runtime/NSObject.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <type_traits>

namespace foundation {

namespace {

using namespace binary_property_list;

// The high nibble is the type and the low one holds a count or size; Date and Real take 3 for 8
// bytes, two to the third.
enum Marker : uint8_t {
    False = 0x08,
    True = 0x09,
    Integer = 0x10,
    Real = 0x20,
    Date = 0x33,
    Data = 0x40,
    ASCIIString = 0x50,
    UTF16String = 0x60,
    Array = 0xa0,
    UID = 0x80,
    Dictionary = 0xd0,
};

// The fewest of 1, 2, 4 or 8 bytes that hold the value unsigned.
uint8_t unsignedSize(uint64_t value)
{
    // For example 300 takes 2 bytes and 70000 takes 4.
    return value <= 0xff ? 1 : value <= 0xffff ? 2 : value <= 0xffff'ffff ? 4 : 8;
}

// The format reads integers of 1, 2 and 4 bytes as unsigned and of 8 as
// signed, so only a negative or a large value needs all 8.
uint8_t integerSize(int64_t value)
{
    // A value of 200 fits one byte, but -1 takes eight bytes of 0xff, since a 1-byte 0xff would
    // read back as 255.
    return value < 0 ? 8 : unsignedSize(static_cast<uint64_t>(value));
}

// The bytes after the marker that give a count of 15 or more: an integer object.
uint64_t countSize(uint64_t count)
{
    // This must match what Output::marker writes: a count of 20 adds 2 bytes (0x10, 0x14) and 300
    // adds 3.
    return count < 15 ? 0 : 1 + unsignedSize(count);
}

// Empty text counts as ASCII, so it is written with the ASCII marker.
bool isASCII(std::string_view text)
{
    for (char character : text) {
        if (static_cast<uint8_t>(character) >= 0x80)
            return false;
    }
    return true;
}

// The bytes a wide integer is written in: 16, the size readers of unsigned
// 64-bit values know, or the power of two that holds a wider one.
size_t wideIntegerSize(const WideInteger& value)
{
    // The result is a power of two of at least 16, so its trailing zeros give the marker's size
    // nibble: 16 gives 4.
    return std::max<size_t>(16, std::bit_ceil(value.width()));
}

// UTF-16 code units of text the check found to be UTF-8: one for each
// sequence of up to three bytes, a surrogate pair for each of four.
uint64_t utf16Length(std::string_view text)
{
    // Continuation bytes (10xxxxxx) are skipped, so each sequence is counted at its lead byte;
    // "é😀" is c3 a9 f0 9f 98 80, giving 1 + 2 = 3 units.
    uint64_t units = 0;
    for (char character : text) {
        const auto byte = static_cast<uint8_t>(character);
        if ((byte & 0xc0) != 0x80)
            units += byte >= 0xf0 ? 2 : 1;
    }
    return units;
}

// Reached only when the measuring and the writing disagree; writing on would leave a list whose
// trailer lies.
[[noreturn]] void brokenInvariant(const char* what)
{
    std::fprintf(stderr, "BinaryPropertyListWriter: %s\n", what);
    std::abort();
}

// Hands bytes to the sink: small pieces gathered in a buffer, large ones
// (the contents of data and text) passed on where they lie.
class Output {
public:
    explicit Output(const PropertyListSink& sink)
        : m_sink(sink)
    {
        m_buffer.reserve(bufferSize);
    }

    // The position counts each byte accepted, before the sink sees it, so entry offsets can be
    // taken from it at once.
    void bytes(std::span<const uint8_t> piece)
    {
        if (m_failed || piece.empty())
            return;
        m_position += piece.size();
        // The buffer is flushed first so that the direct piece still follows the bytes before it.
        if (piece.size() >= directSize) {
            flush();
            if (!m_failed && !m_sink(piece))
                m_failed = true;
            return;
        }
        // Flushing before inserting keeps the buffer within bufferSize, the room reserved for it.
        if (m_buffer.size() + piece.size() > bufferSize)
            flush();
        m_buffer.insert(m_buffer.end(), piece.begin(), piece.end());
    }

    void byte(uint8_t value) { bytes(std::span<const uint8_t>(&value, 1)); }

    // The value big-endian in `size` bytes.
    void bigEndian(uint64_t value, uint8_t size)
    {
        // Only the low `size` bytes are kept: 0x1234 with size 2 gives 12 34.
        std::array<uint8_t, 8> bytes {};
        for (uint8_t index = 0; index < size; ++index)
            bytes[index] = static_cast<uint8_t>(value >> (8 * (size - 1 - index)));
        this->bytes(std::span<const uint8_t>(bytes.data(), size));
    }

    // A marker with its count, the count following as an integer from 15 on.
    void marker(uint8_t type, uint64_t count)
    {
        if (count < 15) {
            byte(static_cast<uint8_t>(type | count));
            return;
        }
        // A count of 300 is written 0x?f, 0x11, 01 2c: the integer's low nibble is log2 of its
        // size in bytes.
        const uint8_t size = unsignedSize(count);
        byte(static_cast<uint8_t>(type | 0x0f));
        byte(static_cast<uint8_t>(Integer | std::countr_zero(size)));
        bigEndian(count, size);
    }

    bool flush()
    {
        // After a refusal the sink is never called again, and the buffer is dropped either way.
        if (!m_failed && !m_buffer.empty() && !m_sink(std::span<const uint8_t>(m_buffer)))
            m_failed = true;
        m_buffer.clear();
        return !m_failed;
    }

    uint64_t position() const { return m_position; }
    bool failed() const { return m_failed; }

private:
    static constexpr size_t bufferSize = 64 * 1024;
    static constexpr size_t directSize = 16 * 1024;

    const PropertyListSink& m_sink;
    std::vector<uint8_t> m_buffer;
    uint64_t m_position = 0;
    bool m_failed = false;
};

// Writes the entries in order and notes where each starts.
class EntryWriter {
public:
    EntryWriter(Output& output, uint8_t referenceSize, size_t count)
        : m_output(output)
        , m_referenceSize(referenceSize)
    {
        m_offsets.reserve(count);
    }

    const std::vector<uint64_t>& offsets() const { return m_offsets; }

    // Called before each entry's first byte, so the offsets, in entry order, form the offset
    // table.
    void begin() { m_offsets.push_back(m_output.position()); }

    void container(uint8_t type, uint64_t count, std::span<const uint64_t> references)
    {
        // A dictionary's span holds all its key references and then all its value references, 2 *
        // count in all.
        m_output.marker(type, count);
        for (uint64_t reference : references)
            m_output.bigEndian(reference, m_referenceSize);
    }

    // ASCII text as it is; any other as UTF-16, big-endian, converted a
    // buffer at a time.
    void text(std::string_view text)
    {
        if (isASCII(text)) {
            m_output.marker(ASCIIString, text.size());
            m_output.bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
            return;
        }
        // The marker's count must equal the units written below, which is why utf16Length counts
        // four-byte sequences twice.
        m_output.marker(UTF16String, utf16Length(text));
        std::array<uint8_t, 4096> buffer;
        size_t filled = 0;
        auto unit = [&](uint32_t value) {
            buffer[filled++] = static_cast<uint8_t>(value >> 8);
            buffer[filled++] = static_cast<uint8_t>(value);
        };
        while (!text.empty()) {
            const size_t length = utf8::sequenceLength(text);
            if (length == 0)
                brokenInvariant("text that is not UTF-8 reached the writer");
            const uint32_t codePoint = utf8::decode(text.substr(0, length));
            text.remove_prefix(length);
            // U+1F600 gives (0xF600 >> 10) = 0x3D and 0xF600 & 0x3FF = 0x200, hence d83d de00.
            if (codePoint >= 0x10000) {
                unit(0xd800 + ((codePoint - 0x10000) >> 10));
                unit(0xdc00 + ((codePoint - 0x10000) & 0x3ff));
            } else {
                unit(codePoint);
            }
            // One code point may need 4 bytes, a surrogate pair, so the buffer is emptied while 4
            // or more are left.
            if (filled > buffer.size() - 4) {
                m_output.bytes(std::span<const uint8_t>(buffer.data(), filled));
                filled = 0;
            }
        }
        m_output.bytes(std::span<const uint8_t>(buffer.data(), filled));
    }

    void scalar(const runtime::NSObject& object)
    {
        if (const auto* data = dynamic_cast<const NSData*>(&object)) {
            m_output.marker(Data, data->length());
            // The blob's bytes are handed on where they lie; from 16 KiB on Output passes them
            // straight to the sink.
            m_output.bytes(std::span<const uint8_t>(data->bytes().data(), data->length()));
        } else if (const auto* date = dynamic_cast<const NSDate*>(&object)) {
            m_output.byte(Date);
            m_output.bigEndian(std::bit_cast<uint64_t>(date->timeIntervalSinceReferenceDate()), 8);
        } else if (const auto* uid = dynamic_cast<const PropertyListUID*>(&object)) {
            const uint8_t size = unsignedSize(uid->value());
            // The low nibble is the size less one (1, 2, 4, 8 give 0, 1, 3, 7), as the reader
            // reads low + 1 bytes.
            m_output.byte(static_cast<uint8_t>(UID | (size - 1)));
            m_output.bigEndian(uid->value(), size);
        } else {
            // The check let nothing but numbers through.
            number(static_cast<const NSNumber&>(object).value());
        }
    }

private:
    void number(const NSNumber::Value& value)
    {
        std::visit([this](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, bool>) {
                // A boolean is the marker byte alone, with no contents.
                m_output.byte(value ? True : False);
            } else if constexpr (std::is_same_v<Value, int64_t>) {
                const uint8_t size = integerSize(value);
                // A size of 8 gives 0x13; -5 is written as its two's complement in those 8 bytes.
                m_output.byte(static_cast<uint8_t>(Integer | std::countr_zero(size)));
                m_output.bigEndian(static_cast<uint64_t>(value), size);
            } else if constexpr (std::is_same_v<Value, WideInteger>) {
                const size_t size = wideIntegerSize(value);
                m_output.byte(static_cast<uint8_t>(Integer | std::countr_zero(size)));
                const std::vector<uint8_t> bytes = value.bigEndian(size);
                m_output.bytes(bytes);
            } else {
                // The remaining alternative is written as an 8-byte real, marker 0x23.
                m_output.byte(Real | 3);
                m_output.bigEndian(std::bit_cast<uint64_t>(value), 8);
            }
        },
            value);
    }

    Output& m_output;
    uint8_t m_referenceSize;
    std::vector<uint64_t> m_offsets;
};

uint64_t textBytes(std::string_view text)
{
    // Must equal the bytes EntryWriter::text writes: "héllo" is not ASCII, has 5 units, and takes
    // 1 + 0 + 10 = 11 bytes.
    const uint64_t length = isASCII(text) ? text.size() : utf16Length(text);
    return 1 + countSize(length) + (isASCII(text) ? length : 2 * length);
}

// The bytes of a scalar object.
uint64_t scalarBytes(const runtime::NSObject& object)
{
    // Each case mirrors EntryWriter::scalar; a date is the marker and 8 bytes, a boolean the
    // marker alone.
    if (const auto* data = dynamic_cast<const NSData*>(&object))
        return 1 + countSize(data->length()) + data->length();
    if (dynamic_cast<const NSDate*>(&object))
        return 9;
    if (const auto* uid = dynamic_cast<const PropertyListUID*>(&object))
        return 1 + uint64_t { unsignedSize(uid->value()) };
    const auto& value = static_cast<const NSNumber&>(object).value();
    if (const auto* integer = std::get_if<int64_t>(&value))
        return 1 + uint64_t { integerSize(*integer) };
    if (const auto* wide = std::get_if<WideInteger>(&value))
        return 1 + uint64_t { wideIntegerSize(*wide) };
    return std::holds_alternative<double>(value) ? 9 : 1;
}

} // namespace

BinaryPropertyListWriter::BinaryPropertyListWriter(runtime::Id propertyList)
    : m_propertyList(std::move(propertyList))
{
    // Numbers every object; as children come first, the top object is added last and
    // m_topObjectBytes and m_topReferences end up describing it.
    number(m_propertyList);
    // Object numbers run from 0 to the count less one.
    m_referenceSize = unsignedSize(m_entries.size() - 1);
    // For {"a": 1} the entries are "a" (2 bytes), 1 (2 bytes) and the dictionary (1 byte plus 2
    // one-byte references), so 7 bytes; the top starts at 8 + 7 - 1 - 2 = 12.
    const uint64_t objectBytes = m_objectBytes + m_references.size() * m_referenceSize;
    // The top object is written last, so it starts at the largest offset.
    m_offsetSize = unsignedSize(header.size() + objectBytes - m_topObjectBytes - m_topReferences * m_referenceSize);
    // Continuing the example: 8 + 7 + 3 one-byte offsets + 32 = 50 bytes.
    m_size = header.size() + objectBytes + m_entries.size() * m_offsetSize + trailerSize;
}

uint64_t BinaryPropertyListWriter::add(std::variant<const runtime::NSObject*, std::string_view> object, uint64_t bytes,
    std::span<const uint64_t> references)
{
    // The entry's references begin where the shared list ends now, which write relies on to slice
    // them out again.
    m_entries.push_back({ object, m_references.size() });
    m_references.insert(m_references.end(), references.begin(), references.end());
    m_objectBytes += bytes;
    // The last one added is the top.
    m_topObjectBytes = bytes;
    m_topReferences = references.size();
    return m_entries.size() - 1;
}

uint64_t BinaryPropertyListWriter::numberOfText(std::string_view text)
{
    // Text is matched by value, so equal keys and string values in different places share one
    // entry.
    if (auto found = m_textNumbers.find(text); found != m_textNumbers.end())
        return found->second;
    const uint64_t number = add(text, textBytes(text), {});
    m_textNumbers.emplace(text, number);
    return number;
}

uint64_t BinaryPropertyListWriter::number(const runtime::Id& object)
{
    // A string is numbered by its text, never by identity, and is never put in m_objectNumbers.
    if (auto string = std::dynamic_pointer_cast<NSString>(object))
        return numberOfText(string->string());
    // An object with one owner appears in one place only; only the others
    // need looking up.
    const bool mayBeShared = object.use_count() > 1;
    if (mayBeShared) {
        if (auto found = m_objectNumbers.find(object.get()); found != m_objectNumbers.end())
            return found->second;
    }
    uint64_t number = 0;
    // Keys are numbered before values, so key texts precede value objects in the entries, and the
    // dictionary itself comes after all of them.
    if (auto dictionary = std::dynamic_pointer_cast<NSDictionary>(object)) {
        std::vector<uint64_t> references;
        references.reserve(2 * dictionary->entries().size());
        for (const auto& [key, value] : dictionary->entries())
            references.push_back(numberOfText(key));
        for (const auto& [key, value] : dictionary->entries())
            references.push_back(this->number(value));
        number = add(object.get(), 1 + countSize(dictionary->entries().size()), references);
    } else if (auto array = std::dynamic_pointer_cast<NSArray>(object)) {
        std::vector<uint64_t> references;
        references.reserve(array->count());
        for (const runtime::Id& item : array->objects())
            references.push_back(this->number(item));
        number = add(object.get(), 1 + countSize(array->count()), references);
    } else {
        number = add(object.get(), scalarBytes(*object), {});
    }
    // Recorded only after its children are numbered; the check refuses a list that holds itself,
    // so no lookup meets a half-numbered container.
    if (mayBeShared)
        m_objectNumbers.emplace(object.get(), number);
    return number;
}

bool BinaryPropertyListWriter::write(const PropertyListSink& sink) const
{
    Output output(sink);
    output.bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(header.data()), header.size()));
    EntryWriter writer(output, m_referenceSize, m_entries.size());
    for (const Entry& entry : m_entries) {
        writer.begin();
        // The references were stored in entry order, so each container's slice starts at its
        // firstReference.
        const std::span<const uint64_t> allReferences(m_references);
        if (const auto* text = std::get_if<std::string_view>(&entry.object)) {
            writer.text(*text);
        } else if (const auto* dictionary = dynamic_cast<const NSDictionary*>(std::get<const runtime::NSObject*>(entry.object))) {
            const size_t count = dictionary->entries().size();
            writer.container(Dictionary, count, allReferences.subspan(entry.firstReference, 2 * count));
        } else if (const auto* array = dynamic_cast<const NSArray*>(std::get<const runtime::NSObject*>(entry.object))) {
            writer.container(Array, array->count(), allReferences.subspan(entry.firstReference, array->count()));
        } else {
            writer.scalar(*std::get<const runtime::NSObject*>(entry.object));
        }
        // Stops after the entry during which the sink refused; the sink has had part of the list.
        if (output.failed())
            return false;
    }
    const uint64_t tableOffset = output.position();
    // The offset table must start where the constructor measured, or offsets in it would be wrong.
    if (tableOffset != m_size - m_entries.size() * m_offsetSize - trailerSize)
        brokenInvariant("the objects written differ from those measured");

    for (uint64_t offset : writer.offsets())
        output.bigEndian(offset, m_offsetSize);
    // Five unused bytes and a sort version, then the sizes, the count, the
    // top object and where the offset table starts.
    for (int unused = 0; unused < 6; ++unused)
        output.byte(0);
    output.byte(m_offsetSize);
    output.byte(m_referenceSize);
    // The object count, then the top object's number, which is the last entry's, since it was
    // added last.
    output.bigEndian(m_entries.size(), 8);
    output.bigEndian(m_entries.size() - 1, 8);
    output.bigEndian(tableOffset, 8);
    // Sends what is still buffered; the trailer goes out in this final flush.
    if (!output.flush())
        return false;
    if (output.position() != m_size)
        brokenInvariant("the list written differs in size from the one measured");
    return true;
}

} // namespace foundation
