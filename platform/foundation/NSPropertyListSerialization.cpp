#include "platform/foundation/NSPropertyListSerialization.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/NSObject.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

namespace foundation {

namespace {

struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

std::shared_ptr<NSError> propertyListError(long code, std::string description)
{
    return NSError::create(NSCocoaErrorDomain, code, { { NSLocalizedDescriptionKey, std::move(description) } });
}

// Where a value sits in the property list, for error messages:
// "settings.recent[2]", or "the top level".
std::string location(const std::string& keyPath)
{
    return keyPath.empty() ? "at the top level" : "at " + keyPath;
}

std::string childKeyPath(const std::string& keyPath, const std::string& key)
{
    return keyPath.empty() ? key : keyPath + "." + key;
}

std::string childKeyPath(const std::string& keyPath, size_t index)
{
    return keyPath + "[" + std::to_string(index) + "]";
}

const char* nodeTypeName(plist_type type)
{
    switch (type) {
    case PLIST_DATE:
        return "a date";
    case PLIST_UID:
        return "a keyed-archive UID";
    case PLIST_KEY:
        return "a bare key";
    default:
        return "a value of unknown type";
    }
}

// Turns libplist nodes into objects; stops at the first node it can't convert
// and keeps the reason.
class ObjectReader {
public:
    runtime::Id read(plist_t node, const std::string& keyPath)
    {
        switch (plist_get_node_type(node)) {
        case PLIST_DICT:
            return readDictionary(node, keyPath);
        case PLIST_ARRAY:
            return readArray(node, keyPath);
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return NSString::create(text ? std::string(text, length) : std::string());
        }
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return NSNumber::create(value != 0);
        }
        case PLIST_UINT: {
            // libplist keeps every integer in 64 unsigned bits and writes
            // them out as signed, the range NSNumber holds.
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return NSNumber::create(static_cast<int64_t>(value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return NSNumber::create(value);
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const auto* bytes = reinterpret_cast<const uint8_t*>(plist_get_data_ptr(node, &length));
            return NSData::create(bytes ? NSData::Bytes(bytes, bytes + length) : NSData::Bytes());
        }
        default:
            m_fault = std::string(nodeTypeName(plist_get_node_type(node))) + " has no object form (" + location(keyPath) + ")";
            return nullptr;
        }
    }

    const std::string& fault() const { return m_fault; }

private:
    runtime::Id readDictionary(plist_t node, const std::string& keyPath)
    {
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        std::unique_ptr<void, FreeDeleter> iteratorOwner(iterator);

        NSDictionary::Entries entries;
        while (true) {
            char* rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &rawKey, &value);
            std::unique_ptr<char, FreeDeleter> keyOwner(rawKey);
            if (!value)
                break;
            std::string key = rawKey ? rawKey : "";
            runtime::Id object = read(value, childKeyPath(keyPath, key));
            if (!object)
                return nullptr;
            entries.insert_or_assign(std::move(key), std::move(object));
        }
        return NSDictionary::create(std::move(entries));
    }

    runtime::Id readArray(plist_t node, const std::string& keyPath)
    {
        plist_array_iter iterator = nullptr;
        plist_array_new_iter(node, &iterator);
        std::unique_ptr<void, FreeDeleter> iteratorOwner(iterator);

        std::vector<runtime::Id> objects;
        objects.reserve(plist_array_get_size(node));
        while (true) {
            plist_t item = nullptr;
            plist_array_next_item(node, iterator, &item);
            if (!item)
                break;
            runtime::Id object = read(item, childKeyPath(keyPath, objects.size()));
            if (!object)
                return nullptr;
            objects.push_back(std::move(object));
        }
        return NSArray::create(std::move(objects));
    }

    std::string m_fault;
};

// Turns objects into libplist nodes; stops at the first object a property
// list can't hold and keeps the reason.
class NodeWriter {
public:
    Node write(const runtime::Id& object, const std::string& keyPath)
    {
        if (!object) {
            m_fault = "a null object can't be stored in a property list (" + location(keyPath) + ")";
            return nullptr;
        }
        if (auto dictionary = std::dynamic_pointer_cast<NSDictionary>(object))
            return writeDictionary(*dictionary, keyPath);
        if (auto array = std::dynamic_pointer_cast<NSArray>(object))
            return writeArray(*array, keyPath);
        if (auto string = std::dynamic_pointer_cast<NSString>(object)) {
            // libplist takes C strings and would cut the text at a zero.
            if (!checkText(string->string(), "a string", keyPath))
                return nullptr;
            return Node(plist_new_string(string->string().c_str()));
        }
        if (auto number = std::dynamic_pointer_cast<NSNumber>(object)) {
            return std::visit([](auto value) {
                using Value = decltype(value);
                if constexpr (std::is_same_v<Value, bool>)
                    return Node(plist_new_bool(value ? 1 : 0));
                else if constexpr (std::is_same_v<Value, int64_t>)
                    return Node(plist_new_uint(static_cast<uint64_t>(value)));
                else
                    return Node(plist_new_real(value));
            },
                number->value());
        }
        if (auto data = std::dynamic_pointer_cast<NSData>(object)) {
            // An empty buffer has no storage; libplist copies from the pointer anyway.
            static const char empty = 0;
            const char* bytes = data->length() ? reinterpret_cast<const char*>(data->bytes().data()) : &empty;
            return Node(plist_new_data(bytes, data->length()));
        }
        m_fault = "an object of class " + object->objcClass().name() + " can't be stored in a property list (" + location(keyPath) + ")";
        return nullptr;
    }

    const std::string& fault() const { return m_fault; }

private:
    Node writeDictionary(const NSDictionary& dictionary, const std::string& keyPath)
    {
        Node node(plist_new_dict());
        for (const auto& [key, value] : dictionary.entries()) {
            std::string valuePath = childKeyPath(keyPath, key);
            if (!checkText(key, "a key", valuePath))
                return nullptr;
            Node child = write(value, valuePath);
            if (!child)
                return nullptr;
            plist_dict_set_item(node.get(), key.c_str(), child.release());
        }
        return node;
    }

    Node writeArray(const NSArray& array, const std::string& keyPath)
    {
        Node node(plist_new_array());
        for (size_t index = 0; index < array.count(); ++index) {
            Node child = write(array.objects()[index], childKeyPath(keyPath, index));
            if (!child)
                return nullptr;
            plist_array_append_item(node.get(), child.release());
        }
        return node;
    }

    bool checkText(const std::string& text, const char* what, const std::string& keyPath)
    {
        if (text.find('\0') == std::string::npos)
            return true;
        m_fault = std::string(what) + " holding a zero byte can't be stored in a property list (" + location(keyPath) + ")";
        return false;
    }

    std::string m_fault;
};

} // namespace

runtime::Id NSPropertyListSerialization::propertyListWithData(const NSData::Bytes& data, std::shared_ptr<NSError>* error)
{
    auto fail = [error](std::string description) -> runtime::Id {
        if (error)
            *error = propertyListError(NSPropertyListReadCorruptError, std::move(description));
        return nullptr;
    };

    if (data.empty())
        return fail("not a property list (no data)");
    if (data.size() > std::numeric_limits<uint32_t>::max())
        return fail("too large to be a property list");

    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size()), &root);
    Node rootOwner(root);
    if (!root)
        return fail("not a property list");

    ObjectReader reader;
    runtime::Id object = reader.read(root, "");
    if (!object)
        return fail(reader.fault());
    return object;
}

NSData::Bytes NSPropertyListSerialization::dataWithPropertyList(const runtime::Id& propertyList, NSPropertyListFormat format,
    std::shared_ptr<NSError>* error)
{
    auto fail = [error](std::string description) -> NSData::Bytes {
        if (error)
            *error = propertyListError(NSPropertyListWriteInvalidError, std::move(description));
        return {};
    };

    NodeWriter writer;
    Node root = writer.write(propertyList, "");
    if (!root)
        return fail(writer.fault());

    // libplist leaves the output alone unless it starts out null.
    char* output = nullptr;
    uint32_t length = 0;
    if (format == NSPropertyListFormat::Binary)
        plist_to_bin(root.get(), &output, &length);
    else
        plist_to_xml(root.get(), &output, &length);
    if (!output)
        return fail("libplist could not encode the property list");

    NSData::Bytes bytes(reinterpret_cast<const uint8_t*>(output), reinterpret_cast<const uint8_t*>(output) + length);
    if (format == NSPropertyListFormat::Binary)
        plist_to_bin_free(output);
    else
        plist_to_xml_free(output);
    return bytes;
}

runtime::Id NSPropertyListSerialization::propertyListWithContentsOfFile(const std::filesystem::path& path, std::shared_ptr<NSError>* error)
{
    auto fail = [error, &path](std::string domain, long code, const std::string& fault) -> runtime::Id {
        if (error)
            *error = NSError::create(std::move(domain), code,
                { { NSLocalizedDescriptionKey, path.string() + ": " + fault }, { NSFilePathErrorKey, path.string() } });
        return nullptr;
    };

    auto url = NSURL::fileURLWithPath(path);
    if (!url)
        return fail(NSCocoaErrorDomain, NSFileReadNoSuchFileError, "no such file (the current directory is gone)");

    std::shared_ptr<NSError> readError;
    auto data = NSData::dataWithContentsOfURL(*url, &readError);
    if (!data) {
        std::string fault = "could not be read";
        std::error_code ignored;
        if (readError->code() == NSFileReadNoSuchFileError)
            fault = "no such file";
        else if (readError->code() == NSFileReadNoPermissionError)
            fault = "permission denied";
        else if (std::filesystem::is_directory(path, ignored))
            fault = "is a directory";
        return fail(readError->domain(), readError->code(), fault);
    }

    std::shared_ptr<NSError> parseError;
    runtime::Id propertyList = propertyListWithData(data->bytes(), &parseError);
    if (!propertyList)
        return fail(parseError->domain(), parseError->code(), parseError->localizedDescription());
    return propertyList;
}

} // namespace foundation
