#include "platform/foundation/NSPropertyListSerialization.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/NSObject.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Arrays and dictionaries nest at most this deep. libplist, this reader and
// this writer all recurse once per level, so a deeper list would run them
// out of stack.
constexpr size_t maximumNesting = 512;

std::string nestingFault()
{
    return "nested too deep (more than " + std::to_string(maximumNesting) + " levels of arrays and dictionaries)";
}

// Whether XML text opens arrays and dictionaries deeper than the limit,
// checked before libplist builds a tree it would free by recursion. Only tags count: comments, character data, processing
// instructions and declarations are skipped. Text that is no sound XML is left
// for libplist to refuse.
bool xmlNestsTooDeep(std::string_view text)
{
    auto skipPast = [&text](size_t from, std::string_view end) {
        size_t found = text.find(end, from);
        return found == std::string_view::npos ? text.size() : found + end.size();
    };
    size_t depth = 0;
    size_t position = 0;
    while ((position = text.find('<', position)) != std::string_view::npos) {
        std::string_view rest = text.substr(position);
        if (rest.starts_with("<!--")) {
            position = skipPast(position + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            position = skipPast(position + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            position = skipPast(position + 2, "?>");
        } else if (rest.starts_with("<!")) {
            // A document type declaration; its internal subset, in brackets, may hold '>'.
            size_t brackets = 0;
            for (++position; position < text.size(); ++position) {
                if (text[position] == '[')
                    ++brackets;
                else if (text[position] == ']' && brackets > 0)
                    --brackets;
                else if (text[position] == '>' && brackets == 0)
                    break;
            }
        } else {
            bool closing = rest.starts_with("</");
            size_t nameStart = position + (closing ? 2 : 1);
            size_t nameEnd = text.find_first_of(" \t\r\n/>", nameStart);
            if (nameEnd == std::string_view::npos)
                return false;
            std::string_view name = text.substr(nameStart, nameEnd - nameStart);
            // The tag's end, past any quoted attribute values.
            char quote = 0;
            for (position = nameEnd; position < text.size(); ++position) {
                char character = text[position];
                if (quote) {
                    if (character == quote)
                        quote = 0;
                } else if (character == '"' || character == '\'') {
                    quote = character;
                } else if (character == '>') {
                    break;
                }
            }
            if (position >= text.size())
                return false;
            bool container = name == "array" || name == "dict";
            bool empty = text[position - 1] == '/';
            if (container && closing && depth > 0)
                --depth;
            else if (container && !closing && !empty && ++depth > maximumNesting)
                return true;
        }
    }
    return false;
}

// Whether a binary property list holds arrays, sets or dictionaries deeper
// than the limit, checked before libplist parses it by recursion. Objects
// may be shared, so each one's height (the containers on its deepest path,
// itself included) is worked out once; a container that holds itself is
// nested without end. A list whose structure can't be read is left for
// libplist to refuse.
bool binaryNestsTooDeep(const uint8_t* data, size_t size)
{
    constexpr size_t headerSize = 8;
    constexpr size_t trailerSize = 32;
    if (size < headerSize + trailerSize)
        return false;
    auto bigEndian = [](const uint8_t* bytes, size_t count) {
        uint64_t value = 0;
        for (size_t index = 0; index < count; ++index)
            value = (value << 8) | bytes[index];
        return value;
    };
    const uint8_t* trailer = data + size - trailerSize;
    const size_t offsetSize = trailer[6];
    const size_t referenceSize = trailer[7];
    const uint64_t objectCount = bigEndian(trailer + 8, 8);
    const uint64_t topObject = bigEndian(trailer + 16, 8);
    const uint64_t tableOffset = bigEndian(trailer + 24, 8);
    const size_t objectsEnd = size - trailerSize;
    if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8 || topObject >= objectCount
        || tableOffset < headerSize || tableOffset >= objectsEnd || objectCount > (objectsEnd - tableOffset) / offsetSize)
        return false;

    struct Container {
        const uint8_t* references = nullptr;
        uint64_t referenceCount = 0;
    };
    // The container an object is, if it is one and can be read.
    auto containerAt = [&](uint64_t object) -> std::optional<Container> {
        uint64_t offset = bigEndian(data + tableOffset + object * offsetSize, offsetSize);
        if (offset < headerSize || offset >= objectsEnd)
            return std::nullopt;
        uint8_t marker = data[offset];
        uint8_t type = marker >> 4;
        if (type != 0xa && type != 0xc && type != 0xd)
            return std::nullopt;
        uint64_t count = marker & 0x0f;
        uint64_t position = offset + 1;
        if (count == 0x0f) {
            // The count follows as an integer object of 2^n bytes.
            if (position >= objectsEnd || data[position] >> 4 != 0x1)
                return std::nullopt;
            size_t countSize = size_t { 1 } << (data[position] & 0x0f);
            if (countSize > 8 || objectsEnd - position - 1 < countSize)
                return std::nullopt;
            count = bigEndian(data + position + 1, countSize);
            position += 1 + countSize;
        }
        // A dictionary lists its keys' references, then its values'.
        uint64_t referenceCount = type == 0xd ? count * 2 : count;
        if ((type == 0xd && count > UINT64_MAX / 2) || referenceCount > (objectsEnd - position) / referenceSize)
            return std::nullopt;
        return Container { data + position, referenceCount };
    };

    constexpr uint32_t unknown = UINT32_MAX;
    constexpr uint32_t inProgress = UINT32_MAX - 1;
    std::vector<uint32_t> heights(objectCount, unknown);
    struct Frame {
        uint64_t object;
        Container container;
        uint64_t next = 0;
        uint32_t deepestChild = 0;
    };
    std::vector<Frame> path;
    auto top = containerAt(topObject);
    if (!top)
        return false;
    path.push_back({ topObject, *top });
    heights[topObject] = inProgress;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == frame.container.referenceCount) {
            uint32_t height = frame.deepestChild + 1;
            heights[frame.object] = height;
            path.pop_back();
            if (!path.empty())
                path.back().deepestChild = std::max(path.back().deepestChild, height);
            continue;
        }
        uint64_t child = bigEndian(frame.container.references + frame.next * referenceSize, referenceSize);
        ++frame.next;
        if (child >= objectCount)
            continue;
        if (heights[child] == inProgress)
            return true;
        if (heights[child] == unknown) {
            auto container = containerAt(child);
            if (!container) {
                heights[child] = 0;
                continue;
            }
            if (path.size() + 1 > maximumNesting)
                return true;
            heights[child] = inProgress;
            path.push_back({ child, *container });
            continue;
        }
        if (path.size() + heights[child] > maximumNesting)
            return true;
        frame.deepestChild = std::max(frame.deepestChild, heights[child]);
    }
    return false;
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
    // The depth is the number of arrays and dictionaries around the node.
    runtime::Id read(plist_t node, const std::string& keyPath, size_t depth = 0)
    {
        plist_type type = plist_get_node_type(node);
        if ((type == PLIST_DICT || type == PLIST_ARRAY) && depth >= maximumNesting) {
            m_fault = nestingFault();
            return nullptr;
        }
        switch (type) {
        case PLIST_DICT:
            return readDictionary(node, keyPath, depth + 1);
        case PLIST_ARRAY:
            return readArray(node, keyPath, depth + 1);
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
    // The depth is that of the dictionary's values.
    runtime::Id readDictionary(plist_t node, const std::string& keyPath, size_t depth)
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
            runtime::Id object = read(value, childKeyPath(keyPath, key), depth);
            if (!object)
                return nullptr;
            entries.insert_or_assign(std::move(key), std::move(object));
        }
        return NSDictionary::create(std::move(entries));
    }

    runtime::Id readArray(plist_t node, const std::string& keyPath, size_t depth)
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
            runtime::Id object = read(item, childKeyPath(keyPath, objects.size()), depth);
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
    // The depth is the number of arrays and dictionaries around the object.
    Node write(const runtime::Id& object, const std::string& keyPath, size_t depth = 0)
    {
        if (!object) {
            m_fault = "a null object can't be stored in a property list (" + location(keyPath) + ")";
            return nullptr;
        }
        auto dictionary = std::dynamic_pointer_cast<NSDictionary>(object);
        auto array = std::dynamic_pointer_cast<NSArray>(object);
        if ((dictionary || array) && depth >= maximumNesting) {
            m_fault = nestingFault();
            return nullptr;
        }
        if (dictionary)
            return writeDictionary(*dictionary, keyPath, depth + 1);
        if (array)
            return writeArray(*array, keyPath, depth + 1);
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
    // The depth is that of the dictionary's values.
    Node writeDictionary(const NSDictionary& dictionary, const std::string& keyPath, size_t depth)
    {
        Node node(plist_new_dict());
        for (const auto& [key, value] : dictionary.entries()) {
            std::string valuePath = childKeyPath(keyPath, key);
            if (!checkText(key, "a key", valuePath))
                return nullptr;
            Node child = write(value, valuePath, depth);
            if (!child)
                return nullptr;
            plist_dict_set_item(node.get(), key.c_str(), child.release());
        }
        return node;
    }

    Node writeArray(const NSArray& array, const std::string& keyPath, size_t depth)
    {
        Node node(plist_new_array());
        for (size_t index = 0; index < array.count(); ++index) {
            Node child = write(array.objects()[index], childKeyPath(keyPath, index), depth);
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

    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    bool binary = text.starts_with("bplist00");
    if (binary ? binaryNestsTooDeep(data.data(), data.size()) : xmlNestsTooDeep(text))
        return fail(nestingFault());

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
