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
#include "platform/foundation/PropertyListUID.h"
#include "platform/foundation/UTF8.h"
#include "platform/foundation/WideInteger.h"
#include "platform/runtime/NSObject.h"

#include <array>
#include <bit>
#include <optional>
#include <vector>

namespace foundation {

namespace {

using namespace binary_property_list;

// Builds objects from a list the check has accepted: every offset, length
// and reference lies inside the list, keys are text, nothing nests too deep
// or holds itself. Each object is built at its first reference and shared
// by the rest; stops at the first value with no object form and keeps why.
class Reader {
public:
    Reader(const BinaryPropertyListSource& source, BinaryPropertyListLayout layout, const PropertyListReadOptions& options)
        : m_source(source)
        , m_layout(std::move(layout))
        , m_options(options)
    {
        m_built.resize(m_layout.objects.size());
    }

    std::variant<runtime::Id, std::string> read()
    {
        runtime::Id top = object(m_layout.topObject, true);
        if (!top)
            return std::move(m_fault);
        return top;
    }

private:
    runtime::Id object(uint64_t index, bool top = false)
    {
        if (m_built[index])
            return m_built[index];
        runtime::Id built = build(m_layout.objects[index], top);
        // The top object is referred to only once (the check refuses a
        // list that holds itself), and a top dictionary with keys left out
        // must not stand for the whole one anyway.
        if (!top)
            m_built[index] = built;
        return built;
    }

    // The bytes of an object's contents; the check found them inside the list.
    bool bytes(uint64_t offset, std::span<uint8_t> into)
    {
        if (m_source.read(offset, into))
            return true;
        m_fault = "the property list can't be read (" + m_path.location() + ")";
        return false;
    }

    std::optional<uint64_t> unsignedAt(uint64_t offset, size_t size)
    {
        std::array<uint8_t, 8> buffer {};
        if (!bytes(offset, std::span<uint8_t>(buffer.data(), size)))
            return std::nullopt;
        return bigEndian(buffer.data(), size);
    }

    runtime::Id build(const BinaryPropertyListObject& object, bool top)
    {
        switch (object.type) {
        case 0x0:
            return NSNumber::create(object.low == 0x9);
        case 0x1: {
            // 1, 2 and 4 bytes are unsigned; from 8 on, two's complement.
            std::vector<uint8_t> value(size_t { 1 } << object.low);
            if (!bytes(object.contents, value))
                return nullptr;
            return NSNumber::create(WideInteger::fromBigEndian(value, value.size() >= 8));
        }
        case 0x2:
        case 0x3: {
            const auto bits = unsignedAt(object.contents, size_t { 1 } << object.low);
            if (!bits)
                return nullptr;
            if (object.type == 0x3)
                return NSDate::dateWithTimeIntervalSinceReferenceDate(std::bit_cast<double>(*bits));
            if (object.low == 2)
                return NSNumber::create(static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(*bits))));
            return NSNumber::create(std::bit_cast<double>(*bits));
        }
        case 0x4: {
            NSData::Bytes contents(object.length);
            if (!bytes(object.contents, contents))
                return nullptr;
            return NSData::create(std::move(contents));
        }
        case 0x5:
        case 0x6: {
            std::optional<std::string> string = text(object, "a string");
            if (!string)
                return nullptr;
            return NSString::create(std::move(*string));
        }
        case 0x8: {
            std::array<uint8_t, 16> value {};
            if (!bytes(object.contents, std::span<uint8_t>(value.data(), object.low + 1u)))
                return nullptr;
            // The check let no UID past 64 bits through.
            const size_t size = object.low + 1u;
            const size_t skipped = size > 8 ? size - 8 : 0;
            return PropertyListUID::create(bigEndian(value.data() + skipped, size - skipped));
        }
        case 0xd:
            return dictionary(object, top);
        default:
            // The check let nothing else through than arrays and sets.
            return array(object);
        }
    }

    std::optional<std::vector<uint64_t>> references(const BinaryPropertyListObject& container, uint64_t count)
    {
        const uint8_t size = m_layout.referenceSize;
        std::vector<uint8_t> bytes(count * size);
        if (!this->bytes(container.contents, bytes))
            return std::nullopt;
        std::vector<uint64_t> references(count);
        for (uint64_t position = 0; position < count; ++position)
            references[position] = bigEndian(bytes.data() + position * size, size);
        return references;
    }

    runtime::Id dictionary(const BinaryPropertyListObject& object, bool top)
    {
        const auto references = this->references(object, 2 * object.length);
        if (!references)
            return nullptr;
        NSDictionary::Entries entries;
        for (uint64_t position = 0; position < object.length; ++position) {
            std::optional<std::string> key = text(m_layout.objects[(*references)[position]], "a key");
            if (!key)
                return nullptr;
            if (top && m_options.skippedKeys.contains(*key)) {
                if (m_options.skippedKeysFound)
                    m_options.skippedKeysFound->insert(*key);
                continue;
            }
            PropertyListKeyPath::Step step(m_path, std::string_view(*key));
            runtime::Id value = this->object((*references)[object.length + position]);
            if (!value)
                return nullptr;
            // A key given twice keeps its last value.
            entries.insert_or_assign(std::move(*key), std::move(value));
        }
        return NSDictionary::create(std::move(entries));
    }

    runtime::Id array(const BinaryPropertyListObject& object)
    {
        const auto references = this->references(object, object.length);
        if (!references)
            return nullptr;
        std::vector<runtime::Id> objects;
        objects.reserve(object.length);
        for (uint64_t reference : *references) {
            PropertyListKeyPath::Step step(m_path, objects.size());
            runtime::Id value = this->object(reference);
            if (!value)
                return nullptr;
            objects.push_back(std::move(value));
        }
        return NSArray::create(std::move(objects));
    }

    // The text of an ASCII- or UTF-16-marked object in UTF-8, or nothing,
    // with the fault, when it has no UTF-8 form: ASCII-marked bytes that are
    // not UTF-8, or UTF-16 with a surrogate lacking its other half.
    std::optional<std::string> text(const BinaryPropertyListObject& object, const char* what)
    {
        if (object.type == 0x5) {
            std::string text(object.length, '\0');
            if (!bytes(object.contents, std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size())))
                return std::nullopt;
            if (!utf8::isValid(text))
                return refuseText(what, "that is not UTF-8 text", text);
            return text;
        }
        std::vector<uint8_t> units(2 * object.length);
        if (!bytes(object.contents, units))
            return std::nullopt;
        std::string text;
        text.reserve(object.length);
        auto unitAt = [&units](uint64_t index) { return static_cast<uint32_t>(units[2 * index] << 8 | units[2 * index + 1]); };
        for (uint64_t index = 0; index < object.length; ++index) {
            uint32_t unit = unitAt(index);
            if (unit >= 0xdc00 && unit < 0xe000)
                return refuseText(what, "holding an unpaired UTF-16 surrogate", {});
            if (unit >= 0xd800 && unit < 0xdc00) {
                const uint32_t next = index + 1 < object.length ? unitAt(index + 1) : 0;
                if (next < 0xdc00 || next >= 0xe000)
                    return refuseText(what, "holding an unpaired UTF-16 surrogate", {});
                unit = 0x10000 + ((unit - 0xd800) << 10) + (next - 0xdc00);
                ++index;
            }
            utf8::append(text, unit);
        }
        return text;
    }

    // A key's fault is placed at the key itself.
    std::nullopt_t refuseText(const char* what, const char* fault, const std::string& key)
    {
        const bool isKey = std::string_view(what) == "a key";
        std::optional<PropertyListKeyPath::Step> step;
        if (isKey && !key.empty())
            step.emplace(m_path, std::string_view(key));
        m_fault = std::string(what) + " " + fault + " (" + m_path.location() + ")";
        return std::nullopt;
    }

    const BinaryPropertyListSource& m_source;
    BinaryPropertyListLayout m_layout;
    const PropertyListReadOptions& m_options;
    // Each object once built, for the other references to it.
    std::vector<runtime::Id> m_built;
    PropertyListKeyPath m_path;
    std::string m_fault;
};

} // namespace

std::variant<runtime::Id, std::string> readBinaryPropertyList(const BinaryPropertyListSource& source, const PropertyListLimits& limits,
    const PropertyListReadOptions& options)
{
    auto checked = checkBinaryPropertyList(source, limits);
    if (auto* fault = std::get_if<std::string>(&checked))
        return std::move(*fault);
    return Reader(source, std::get<BinaryPropertyListLayout>(std::move(checked)), options).read();
}

std::variant<runtime::Id, std::string> readBinaryPropertyList(std::span<const uint8_t> data, const PropertyListLimits& limits,
    const PropertyListReadOptions& options)
{
    return readBinaryPropertyList(BinaryPropertyListBytes(data), limits, options);
}

} // namespace foundation
