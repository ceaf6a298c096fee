#include "platform/foundation/BinaryPropertyListWriter.h"

#include "platform/foundation/BinaryPropertyListFormat.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/UTF8.h"
#include "platform/runtime/NSObject.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <type_traits>

namespace foundation {

namespace {

using namespace binary_property_list;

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
    Dictionary = 0xd0,
};

// The fewest of 1, 2, 4 or 8 bytes that hold the value unsigned.
uint8_t unsignedSize(uint64_t value)
{
    return value <= 0xff ? 1 : value <= 0xffff ? 2 : value <= 0xffff'ffff ? 4 : 8;
}

// The format reads integers of 1, 2 and 4 bytes as unsigned and of 8 as
// signed, so only a negative or a large value needs all 8.
uint8_t integerSize(int64_t value)
{
    return value < 0 ? 8 : unsignedSize(static_cast<uint64_t>(value));
}

// The bytes after the marker that give a count of 15 or more: an integer object.
uint64_t countSize(uint64_t count)
{
    return count < 15 ? 0 : 1 + unsignedSize(count);
}

bool isASCII(std::string_view text)
{
    for (char character : text) {
        if (static_cast<uint8_t>(character) >= 0x80)
            return false;
    }
    return true;
}

// UTF-16 code units of text the check found to be UTF-8: one for each
// sequence of up to three bytes, a surrogate pair for each of four.
uint64_t utf16Length(std::string_view text)
{
    uint64_t units = 0;
    for (char character : text) {
        const auto byte = static_cast<uint8_t>(character);
        if ((byte & 0xc0) != 0x80)
            units += byte >= 0xf0 ? 2 : 1;
    }
    return units;
}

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

    void bytes(std::span<const uint8_t> piece)
    {
        if (m_failed || piece.empty())
            return;
        m_position += piece.size();
        if (piece.size() >= directSize) {
            flush();
            if (!m_failed && !m_sink(piece))
                m_failed = true;
            return;
        }
        if (m_buffer.size() + piece.size() > bufferSize)
            flush();
        m_buffer.insert(m_buffer.end(), piece.begin(), piece.end());
    }

    void byte(uint8_t value) { bytes(std::span<const uint8_t>(&value, 1)); }

    // The value big-endian in `size` bytes.
    void bigEndian(uint64_t value, uint8_t size)
    {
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
        const uint8_t size = unsignedSize(count);
        byte(static_cast<uint8_t>(type | 0x0f));
        byte(static_cast<uint8_t>(Integer | std::countr_zero(size)));
        bigEndian(count, size);
    }

    bool flush()
    {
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

// Writes the objects children first and notes where each starts; an
// object's number is its place in that order.
class ObjectWriter {
public:
    ObjectWriter(Output& output, uint8_t referenceSize, uint64_t objectCount)
        : m_output(output)
        , m_referenceSize(referenceSize)
    {
        m_offsets.reserve(objectCount);
    }

    uint64_t write(const runtime::Id& object)
    {
        if (auto dictionary = std::dynamic_pointer_cast<NSDictionary>(object)) {
            std::vector<uint64_t> references;
            references.reserve(2 * dictionary->entries().size());
            for (const auto& [key, value] : dictionary->entries())
                references.push_back(writeString(key));
            for (const auto& [key, value] : dictionary->entries())
                references.push_back(write(value));
            return writeContainer(Dictionary, dictionary->entries().size(), references);
        }
        if (auto array = std::dynamic_pointer_cast<NSArray>(object)) {
            std::vector<uint64_t> references;
            references.reserve(array->count());
            for (const runtime::Id& item : array->objects())
                references.push_back(write(item));
            return writeContainer(Array, array->count(), references);
        }
        if (auto string = std::dynamic_pointer_cast<NSString>(object))
            return writeString(string->string());
        if (auto data = std::dynamic_pointer_cast<NSData>(object)) {
            const uint64_t number = begin();
            m_output.marker(Data, data->length());
            m_output.bytes(std::span<const uint8_t>(data->bytes().data(), data->length()));
            return number;
        }
        if (auto date = std::dynamic_pointer_cast<NSDate>(object)) {
            const uint64_t number = begin();
            m_output.byte(Date);
            m_output.bigEndian(std::bit_cast<uint64_t>(date->timeIntervalSinceReferenceDate()), 8);
            return number;
        }
        // The check let nothing but numbers through.
        const auto& value = std::static_pointer_cast<NSNumber>(object)->value();
        const uint64_t number = begin();
        std::visit([this](auto value) {
            using Value = decltype(value);
            if constexpr (std::is_same_v<Value, bool>) {
                m_output.byte(value ? True : False);
            } else if constexpr (std::is_same_v<Value, int64_t>) {
                const uint8_t size = integerSize(value);
                m_output.byte(static_cast<uint8_t>(Integer | std::countr_zero(size)));
                m_output.bigEndian(static_cast<uint64_t>(value), size);
            } else {
                m_output.byte(Real | 3);
                m_output.bigEndian(std::bit_cast<uint64_t>(value), 8);
            }
        },
            value);
        return number;
    }

    const std::vector<uint64_t>& offsets() const { return m_offsets; }

private:
    uint64_t begin()
    {
        m_offsets.push_back(m_output.position());
        return m_offsets.size() - 1;
    }

    uint64_t writeContainer(uint8_t type, uint64_t count, const std::vector<uint64_t>& references)
    {
        const uint64_t number = begin();
        m_output.marker(type, count);
        for (uint64_t reference : references)
            m_output.bigEndian(reference, m_referenceSize);
        return number;
    }

    // ASCII text as it is; any other as UTF-16, big-endian, converted a
    // buffer at a time.
    uint64_t writeString(std::string_view text)
    {
        const uint64_t number = begin();
        if (isASCII(text)) {
            m_output.marker(ASCIIString, text.size());
            m_output.bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
            return number;
        }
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
            if (codePoint >= 0x10000) {
                unit(0xd800 + ((codePoint - 0x10000) >> 10));
                unit(0xdc00 + ((codePoint - 0x10000) & 0x3ff));
            } else {
                unit(codePoint);
            }
            if (filled > buffer.size() - 4) {
                m_output.bytes(std::span<const uint8_t>(buffer.data(), filled));
                filled = 0;
            }
        }
        m_output.bytes(std::span<const uint8_t>(buffer.data(), filled));
        return number;
    }

    Output& m_output;
    uint8_t m_referenceSize;
    std::vector<uint64_t> m_offsets;
};

// What the objects below and including one amount to.
struct Extent {
    uint64_t objects = 0;
    uint64_t bytes = 0;       // all but the references
    uint64_t references = 0;
};

Extent stringExtent(std::string_view text)
{
    const uint64_t length = isASCII(text) ? text.size() : utf16Length(text);
    return { 1, 1 + countSize(length) + (isASCII(text) ? length : 2 * length), 0 };
}

Extent extentOf(const runtime::Id& object)
{
    if (auto dictionary = std::dynamic_pointer_cast<NSDictionary>(object)) {
        const uint64_t count = dictionary->entries().size();
        Extent extent { 1, 1 + countSize(count), 2 * count };
        for (const auto& [key, value] : dictionary->entries()) {
            for (const Extent& part : { stringExtent(key), extentOf(value) }) {
                extent.objects += part.objects;
                extent.bytes += part.bytes;
                extent.references += part.references;
            }
        }
        return extent;
    }
    if (auto array = std::dynamic_pointer_cast<NSArray>(object)) {
        Extent extent { 1, 1 + countSize(array->count()), array->count() };
        for (const runtime::Id& item : array->objects()) {
            const Extent part = extentOf(item);
            extent.objects += part.objects;
            extent.bytes += part.bytes;
            extent.references += part.references;
        }
        return extent;
    }
    if (auto string = std::dynamic_pointer_cast<NSString>(object))
        return stringExtent(string->string());
    if (auto data = std::dynamic_pointer_cast<NSData>(object))
        return { 1, 1 + countSize(data->length()) + data->length(), 0 };
    if (std::dynamic_pointer_cast<NSDate>(object))
        return { 1, 9, 0 };
    const auto& value = std::static_pointer_cast<NSNumber>(object)->value();
    if (const auto* integer = std::get_if<int64_t>(&value))
        return { 1, 1 + uint64_t { integerSize(*integer) }, 0 };
    return { 1, std::holds_alternative<double>(value) ? uint64_t { 9 } : uint64_t { 1 }, 0 };
}

// The bytes of the object itself, without those below it.
uint64_t ownBytes(const runtime::Id& object, uint8_t referenceSize)
{
    if (auto dictionary = std::dynamic_pointer_cast<NSDictionary>(object))
        return 1 + countSize(dictionary->entries().size()) + 2 * dictionary->entries().size() * referenceSize;
    if (auto array = std::dynamic_pointer_cast<NSArray>(object))
        return 1 + countSize(array->count()) + array->count() * referenceSize;
    return extentOf(object).bytes;
}

} // namespace

BinaryPropertyListWriter::BinaryPropertyListWriter(runtime::Id propertyList)
    : m_propertyList(std::move(propertyList))
{
    measure(m_propertyList);
}

void BinaryPropertyListWriter::measure(const runtime::Id& object)
{
    const Extent extent = extentOf(object);
    m_objectCount = extent.objects;
    // Object numbers run from 0 to the count less one.
    m_referenceSize = unsignedSize(m_objectCount - 1);
    m_objectBytes = extent.bytes + extent.references * m_referenceSize;
    // The top object is written last, so it starts at the largest offset.
    m_topObjectBytes = ownBytes(object, m_referenceSize);
    m_offsetSize = unsignedSize(header.size() + m_objectBytes - m_topObjectBytes);
    m_size = header.size() + m_objectBytes + m_objectCount * m_offsetSize + trailerSize;
}

bool BinaryPropertyListWriter::write(const PropertyListSink& sink) const
{
    Output output(sink);
    output.bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(header.data()), header.size()));
    ObjectWriter objects(output, m_referenceSize, m_objectCount);
    const uint64_t top = objects.write(m_propertyList);
    if (output.failed())
        return false;
    if (objects.offsets().size() != m_objectCount || output.position() != header.size() + m_objectBytes)
        brokenInvariant("the objects written differ from those measured");

    const uint64_t tableOffset = output.position();
    for (uint64_t offset : objects.offsets())
        output.bigEndian(offset, m_offsetSize);
    // Five unused bytes and a sort version, then the sizes, the count, the
    // top object and where the offset table starts.
    for (int unused = 0; unused < 6; ++unused)
        output.byte(0);
    output.byte(m_offsetSize);
    output.byte(m_referenceSize);
    output.bigEndian(m_objectCount, 8);
    output.bigEndian(top, 8);
    output.bigEndian(tableOffset, 8);
    if (!output.flush())
        return false;
    if (output.position() != m_size)
        brokenInvariant("the list written differs in size from the one measured");
    return true;
}

} // namespace foundation
