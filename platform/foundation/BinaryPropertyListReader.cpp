#include "platform/foundation/BinaryPropertyListReader.h"

#include "platform/foundation/BinaryPropertyListCheck.h"
#include "platform/foundation/BinaryPropertyListFormat.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PropertyListKeyPath.h"
#include "platform/foundation/UTF8.h"
#include "platform/runtime/NSObject.h"

#include <bit>
#include <cstring>
#include <optional>
#include <vector>

namespace foundation {

namespace {

using namespace binary_property_list;

// One object's marker and where its contents lie.
struct Extent {
    uint8_t type = 0;
    uint8_t low = 0;
    const uint8_t* contents = nullptr;
    uint64_t length = 0;   // the count a length-carrying marker gives, else low
};

// Builds objects from a list the check has accepted: every offset, length
// and reference lies inside the data, keys are text, nothing nests too deep
// or holds itself. Each object is built at its first reference and shared
// by the rest; stops at the first value with no object form and keeps why.
class Reader {
public:
    Reader(std::span<const uint8_t> data, const PropertyListReadOptions& options)
        : m_data(data)
        , m_options(options)
    {
        const uint8_t* trailer = data.data() + data.size() - trailerSize;
        m_offsetSize = trailer[6];
        m_referenceSize = trailer[7];
        m_built.resize(bigEndian(trailer + 8, 8));
        m_topObject = bigEndian(trailer + 16, 8);
        m_table = data.data() + bigEndian(trailer + 24, 8);
    }

    std::variant<runtime::Id, std::string> read()
    {
        runtime::Id top = object(m_topObject, 0, true);
        if (!top)
            return std::move(m_fault);
        return top;
    }

private:
    Extent extentAt(uint64_t index) const
    {
        const uint8_t* position = m_data.data() + bigEndian(m_table + index * m_offsetSize, m_offsetSize);
        Extent extent { static_cast<uint8_t>(*position >> 4), static_cast<uint8_t>(*position & 0x0f), position + 1, 0 };
        extent.length = extent.low;
        // A count of 15 or more follows the marker as an integer object.
        const bool hasLength = extent.type == 0x4 || extent.type == 0x5 || extent.type == 0x6 || extent.type == 0xa
            || extent.type == 0xc || extent.type == 0xd;
        if (hasLength && extent.low == 0x0f) {
            const size_t lengthSize = size_t { 1 } << (extent.contents[0] & 0x0f);
            extent.length = bigEndian(extent.contents + 1, lengthSize);
            extent.contents += 1 + lengthSize;
        }
        return extent;
    }

    uint64_t reference(const Extent& container, uint64_t position) const
    {
        return bigEndian(container.contents + position * m_referenceSize, m_referenceSize);
    }

    // The depth is the number of arrays and dictionaries around the object.
    runtime::Id object(uint64_t index, size_t depth, bool top = false)
    {
        if (m_built[index])
            return m_built[index];
        runtime::Id built = build(extentAt(index), depth, top);
        // The top object is referred to only once (the check refuses a
        // list that holds itself), and a top dictionary with keys left out
        // must not stand for the whole one anyway.
        if (!top)
            m_built[index] = built;
        return built;
    }

    runtime::Id build(const Extent& extent, size_t depth, bool top)
    {
        switch (extent.type) {
        case 0x0:
            return NSNumber::create(extent.low == 0x9);
        case 0x1: {
            // 1, 2 and 4 bytes are unsigned, 8 are the bits of a signed
            // integer; of 16, the low 8 bytes count, as libplist took them.
            const size_t size = size_t { 1 } << extent.low;
            const uint64_t value = size == 16 ? bigEndian(extent.contents + 8, 8) : bigEndian(extent.contents, size);
            return NSNumber::create(static_cast<int64_t>(value));
        }
        case 0x2:
            if (extent.low == 2)
                return NSNumber::create(static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bigEndian(extent.contents, 4)))));
            return NSNumber::create(std::bit_cast<double>(bigEndian(extent.contents, 8)));
        case 0x3:
            return NSDate::dateWithTimeIntervalSinceReferenceDate(std::bit_cast<double>(bigEndian(extent.contents, 8)));
        case 0x4:
            return NSData::create(NSData::Bytes(extent.contents, extent.contents + extent.length));
        case 0x5:
        case 0x6: {
            if (isEmptyUTF16(extent))
                return refuseEmptyUTF16();
            std::optional<std::string> string = text(extent);
            if (!string)
                return refuse("a string holding an unpaired UTF-16 surrogate");
            // ASCII-marked text passes any bytes on; text that isn't UTF-8
            // could not be written back unchanged.
            if (!utf8::isValid(*string))
                return refuse("a string that is not UTF-8 text");
            return NSString::create(std::move(*string));
        }
        case 0x8:
            return refuse("a keyed-archive UID has no object form");
        case 0xa:
        case 0xc:
        case 0xd:
            if (depth >= PropertyListLimits::maximumNesting) {
                m_fault = PropertyListLimits::nestingFault();
                return nullptr;
            }
            return extent.type == 0xd ? dictionary(extent, depth + 1, top) : array(extent, depth + 1);
        default:
            // The check lets no other type through.
            return refuse("not a property list (an object of unknown type)");
        }
    }

    // The depth is that of the values.
    runtime::Id dictionary(const Extent& extent, size_t depth, bool top)
    {
        NSDictionary::Entries entries;
        for (uint64_t position = 0; position < extent.length; ++position) {
            const Extent keyExtent = extentAt(reference(extent, position));
            if (isEmptyUTF16(keyExtent))
                return refuseEmptyUTF16();
            std::optional<std::string> key = text(keyExtent);
            if (!key)
                return refuse("a key holding an unpaired UTF-16 surrogate");
            PropertyListKeyPath::Step step(m_path, std::string_view(*key));
            if (!utf8::isValid(*key))
                return refuse("a key that is not UTF-8 text");
            if (top && m_options.skippedKeys.contains(*key)) {
                if (m_options.skippedKeysFound)
                    m_options.skippedKeysFound->insert(*key);
                continue;
            }
            runtime::Id value = object(reference(extent, extent.length + position), depth);
            if (!value)
                return nullptr;
            // A key given twice keeps its last value.
            entries.insert_or_assign(std::move(*key), std::move(value));
        }
        return NSDictionary::create(std::move(entries));
    }

    runtime::Id array(const Extent& extent, size_t depth)
    {
        std::vector<runtime::Id> objects;
        objects.reserve(extent.length);
        for (uint64_t position = 0; position < extent.length; ++position) {
            PropertyListKeyPath::Step step(m_path, objects.size());
            runtime::Id value = object(reference(extent, position), depth);
            if (!value)
                return nullptr;
            objects.push_back(std::move(value));
        }
        return NSArray::create(std::move(objects));
    }

    // The text of an ASCII- or UTF-16-marked object in UTF-8, or nothing
    // when UTF-16 holds a surrogate without its other half, which no UTF-8
    // can carry.
    static std::optional<std::string> text(const Extent& extent)
    {
        const auto* contents = reinterpret_cast<const char*>(extent.contents);
        if (extent.type == 0x5)
            return std::string(contents, extent.length);
        std::string text;
        text.reserve(extent.length);
        auto unitAt = [&extent](uint64_t index) {
            return static_cast<uint32_t>(extent.contents[2 * index] << 8 | extent.contents[2 * index + 1]);
        };
        for (uint64_t index = 0; index < extent.length; ++index) {
            uint32_t unit = unitAt(index);
            if (unit >= 0xdc00 && unit < 0xe000)
                return std::nullopt;
            if (unit >= 0xd800 && unit < 0xdc00) {
                const uint32_t next = index + 1 < extent.length ? unitAt(index + 1) : 0;
                if (next < 0xdc00 || next >= 0xe000)
                    return std::nullopt;
                unit = 0x10000 + ((unit - 0xd800) << 10) + (next - 0xdc00);
                ++index;
            }
            utf8::append(text, unit);
        }
        return text;
    }

    // libplist refused a list holding UTF-16 text of no characters, and so
    // does this, rather than read what no writer makes.
    static bool isEmptyUTF16(const Extent& extent) { return extent.type == 0x6 && extent.length == 0; }

    runtime::Id refuseEmptyUTF16()
    {
        m_fault = "not a property list (empty UTF-16 text, " + m_path.location() + ")";
        return nullptr;
    }

    runtime::Id refuse(const std::string& fault)
    {
        m_fault = fault + " (" + m_path.location() + ")";
        return nullptr;
    }

    std::span<const uint8_t> m_data;
    const PropertyListReadOptions& m_options;
    size_t m_offsetSize = 0;
    size_t m_referenceSize = 0;
    uint64_t m_topObject = 0;
    const uint8_t* m_table = nullptr;
    // Each object once built, for the other references to it.
    std::vector<runtime::Id> m_built;
    PropertyListKeyPath m_path;
    std::string m_fault;
};

} // namespace

std::variant<runtime::Id, std::string> readBinaryPropertyList(std::span<const uint8_t> data, size_t maximumBytes,
    const PropertyListReadOptions& options)
{
    if (auto fault = binaryPropertyListFault(data, maximumBytes))
        return std::move(*fault);
    return Reader(data, options).read();
}

} // namespace foundation
