#pragma once

// The way binary property lists were read before the platform built objects
// straight from the bytes: the structural check, then libplist's tree, then
// objects from the tree. Kept for the tests and the fuzzer to compare the
// platform's reader against; it links libplist itself.

#include "platform/foundation/BinaryPropertyListCheck.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PropertyListLimits.h"
#include "platform/foundation/UTF8.h"
#include "platform/runtime/NSObject.h"

#include <plist/plist.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace lorvane::testing {

namespace libplistReference {

struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};

// The seconds of a date node exactly as libplist read them. libplist 2.2
// keeps the real it read but hands it out only as 32-bit seconds and
// unsigned microseconds; its binary form of the node carries the real
// itself: "bplist00", then the date's marker and eight bytes.
inline double dateSeconds(plist_t node)
{
    std::unique_ptr<void, NodeDeleter> copy(plist_copy(node));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(copy.get(), &bytes, &length);
    std::unique_ptr<char, decltype(&std::free)> owner(bytes, &std::free);
    if (!bytes || length < 17 || static_cast<uint8_t>(bytes[8]) != 0x33)
        std::abort();
    uint64_t bits = 0;
    for (size_t index = 9; index < 17; ++index)
        bits = bits << 8 | static_cast<uint8_t>(bytes[index]);
    return std::bit_cast<double>(bits);
}

// The converter from libplist's nodes as the platform had it, with its
// messages, its key path and its nesting limit.
class Converter {
public:
    runtime::Id read(plist_t node, size_t depth = 0)
    {
        const plist_type type = plist_get_node_type(node);
        if ((type == PLIST_DICT || type == PLIST_ARRAY) && depth >= foundation::PropertyListLimits::standard().nesting) {
            m_fault = foundation::PropertyListLimits::standard().nestingFault();
            return nullptr;
        }
        switch (type) {
        case PLIST_DICT:
            return dictionary(node, depth + 1);
        case PLIST_ARRAY:
            return array(node, depth + 1);
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            std::string string = text ? std::string(text, length) : std::string();
            if (!foundation::utf8::isValid(string))
                return refuse("a string that is not UTF-8 text");
            return foundation::NSString::create(std::move(string));
        }
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return foundation::NSNumber::create(value != 0);
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return foundation::NSNumber::create(static_cast<int64_t>(value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return foundation::NSNumber::create(value);
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const auto* bytes = reinterpret_cast<const uint8_t*>(plist_get_data_ptr(node, &length));
            return foundation::NSData::create(bytes ? foundation::NSData::Bytes(bytes, bytes + length) : foundation::NSData::Bytes());
        }
        case PLIST_DATE:
            return foundation::NSDate::dateWithTimeIntervalSinceReferenceDate(dateSeconds(node));
        case PLIST_UID:
            return refuse("a keyed-archive UID has no object form");
        case PLIST_KEY:
            return refuse("a bare key has no object form");
        default:
            return refuse("a value of unknown type has no object form");
        }
    }

    const std::string& fault() const { return m_fault; }

private:
    runtime::Id dictionary(plist_t node, size_t depth)
    {
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
        foundation::NSDictionary::Entries entries;
        while (true) {
            char* rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &rawKey, &value);
            std::unique_ptr<char, decltype(&std::free)> keyOwner(rawKey, &std::free);
            if (!value)
                break;
            std::string key = rawKey ? rawKey : "";
            m_path.push_back({ key, 0 });
            if (!foundation::utf8::isValid(key))
                return refuse("a key that is not UTF-8 text");
            runtime::Id object = read(value, depth);
            if (!object)
                return nullptr;
            m_path.pop_back();
            entries.insert_or_assign(std::move(key), std::move(object));
        }
        return foundation::NSDictionary::create(std::move(entries));
    }

    runtime::Id array(plist_t node, size_t depth)
    {
        plist_array_iter iterator = nullptr;
        plist_array_new_iter(node, &iterator);
        std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
        std::vector<runtime::Id> objects;
        while (true) {
            plist_t item = nullptr;
            plist_array_next_item(node, iterator, &item);
            if (!item)
                break;
            m_path.push_back({ {}, objects.size() });
            runtime::Id object = read(item, depth);
            if (!object)
                return nullptr;
            m_path.pop_back();
            objects.push_back(std::move(object));
        }
        return foundation::NSArray::create(std::move(objects));
    }

    runtime::Id refuse(const std::string& fault)
    {
        std::string location = m_path.empty() ? "at the top level" : "at ";
        for (const auto& [key, index] : m_path) {
            if (key)
                location.append(location.size() > 3 ? "." : "").append(*key);
            else
                location += "[" + std::to_string(index) + "]";
        }
        m_fault = fault + " (" + location + ")";
        return nullptr;
    }

    // A key, or else an index.
    struct Step {
        std::optional<std::string> key;
        size_t index;
    };
    std::vector<Step> m_path;
    std::string m_fault;
};

} // namespace libplistReference

// The objects of a binary property list as the check and libplist give
// them, or the fault that refuses it. libplist copies shared objects (so
// give it none that expand far), drops unpaired UTF-16 surrogates silently,
// cuts text at a zero character and keeps integers in 64 bits.
inline std::variant<runtime::Id, std::string> readWithLibplist(std::span<const uint8_t> data,
    const foundation::PropertyListLimits& limits = foundation::PropertyListLimits::standard())
{
    if (auto fault = foundation::binaryPropertyListFault(data, limits))
        return *fault;
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size()), &root);
    if (!root)
        return std::string("not a property list");
    std::unique_ptr<void, libplistReference::NodeDeleter> owner(root);
    libplistReference::Converter converter;
    runtime::Id object = converter.read(root);
    if (!object)
        return converter.fault();
    return object;
}

} // namespace lorvane::testing
