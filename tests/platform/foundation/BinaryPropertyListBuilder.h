#pragma once

#include "platform/foundation/NSData.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace lorvane::testing {

// Builds binary property lists by hand, object by object, so that tests can
// write what no writer would: shared containers, cycles, bad offsets. A
// reference is four bytes unless the containers and the trailer both say
// otherwise; the offset table is written after the objects.
class BinaryPropertyListBuilder {
public:
    using Bytes = foundation::NSData::Bytes;
    static constexpr uint8_t referenceSize = 4;

    // Adds an object made by one of the functions below; gives its number.
    uint32_t add(Bytes object)
    {
        m_objects.push_back(std::move(object));
        return static_cast<uint32_t>(m_objects.size() - 1);
    }

    // The whole list, with the given top object and trailer fields. The
    // reference size must be the one the containers were made with.
    Bytes build(uint64_t topObject = 0, uint8_t offsetSize = 4, uint8_t references = referenceSize) const
    {
        Bytes data { 'b', 'p', 'l', 'i', 's', 't', '0', '0' };
        std::vector<uint64_t> offsets;
        for (const Bytes& object : m_objects) {
            offsets.push_back(data.size());
            data.insert(data.end(), object.begin(), object.end());
        }
        const uint64_t tableOffset = data.size();
        for (uint64_t offset : offsets)
            append(data, offset, offsetSize);
        data.insert(data.end(), 6, 0x00);  // unused
        data.push_back(offsetSize);
        data.push_back(references);
        append(data, m_objects.size(), 8);
        append(data, topObject, 8);
        append(data, tableOffset, 8);
        return data;
    }

    static Bytes array(const std::vector<uint32_t>& items, uint8_t size = referenceSize)
    {
        return withReferences(0xa, items.size(), items, size);
    }

    static Bytes dictionary(const std::vector<uint32_t>& keys, const std::vector<uint32_t>& values, uint8_t size = referenceSize)
    {
        std::vector<uint32_t> references = keys;
        references.insert(references.end(), values.begin(), values.end());
        return withReferences(0xd, keys.size(), references, size);
    }

    static Bytes ascii(std::string_view text)
    {
        Bytes object = marker(0x5, text.size());
        object.insert(object.end(), text.begin(), text.end());
        return object;
    }

    static Bytes utf16(std::initializer_list<uint16_t> units)
    {
        Bytes object = marker(0x6, units.size());
        for (uint16_t unit : units)
            append(object, unit, 2);
        return object;
    }

    static Bytes data(size_t length, uint8_t fill = 0x2a)
    {
        Bytes object = marker(0x4, length);
        object.insert(object.end(), length, fill);
        return object;
    }

    static Bytes integer(uint8_t value) { return { 0x10, value }; }

    static void append(Bytes& bytes, uint64_t value, int size)
    {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(value >> shift));
    }

private:
    // A type and a count; from 15 on, the count follows as an 8-byte integer.
    static Bytes marker(uint8_t type, uint64_t count)
    {
        if (count < 15)
            return { static_cast<uint8_t>(type << 4 | count) };
        Bytes bytes { static_cast<uint8_t>(type << 4 | 0x0f), 0x13 };
        append(bytes, count, 8);
        return bytes;
    }

    static Bytes withReferences(uint8_t type, uint64_t count, const std::vector<uint32_t>& references, uint8_t size)
    {
        Bytes object = marker(type, count);
        for (uint32_t reference : references)
            append(object, reference, size);
        return object;
    }

    std::vector<Bytes> m_objects;
};

} // namespace lorvane::testing
