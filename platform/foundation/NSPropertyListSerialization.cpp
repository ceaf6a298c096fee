#include "platform/foundation/NSPropertyListSerialization.h"

#include "platform/foundation/BinaryPropertyListFormat.h"
#include "platform/foundation/BinaryPropertyListReader.h"
#include "platform/foundation/BinaryPropertyListWriter.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/FileOperation.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/PropertyListKeyPath.h"
#include "platform/foundation/PropertyListLimits.h"
#include "platform/foundation/RegularFileReading.h"
#include "platform/foundation/XMLPropertyListCheck.h"
#include "platform/runtime/NSObject.h"

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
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

// Whether the bytes are UTF-8 as NSString holds it: no stray or truncated
// sequence, no overlong form, no surrogate, nothing past U+10FFFF.
bool isUTF8(std::string_view text)
{
    size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<uint8_t>(text[index]);
        if (lead < 0x80) {
            ++index;
            continue;
        }
        size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
        if (length == 0 || text.size() - index < length)
            return false;
        // The second byte's range depends on the first; the rest are 80 to BF.
        const auto second = static_cast<uint8_t>(text[index + 1]);
        uint8_t low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
        uint8_t high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
        if (second < low || second > high)
            return false;
        for (size_t next = 2; next < length; ++next) {
            if ((static_cast<uint8_t>(text[index + next]) & 0xc0) != 0x80)
                return false;
        }
        index += length;
    }
    return true;
}

// libplist 2.2 hands dates in and out as 32-bit seconds since 2001 and
// clamps those past either end, so the seconds at the ends stand for any
// date beyond them and only those in between carry over.
constexpr double earliestXMLDate = -2147483647.0;
constexpr double latestXMLDate = 2147483646.0;
constexpr std::string_view xmlDateRange = "before 1932-12-13T20:45:53Z or after 2069-01-19T03:14:06Z";

const char* nodeTypeName(plist_type type)
{
    switch (type) {
    case PLIST_UID:
        return "a keyed-archive UID";
    case PLIST_KEY:
        return "a bare key";
    default:
        return "a value of unknown type";
    }
}

// Turns libplist nodes of an XML list into objects; stops at the first node
// it can't convert and keeps the reason.
class ObjectReader {
public:
    explicit ObjectReader(const PropertyListReadOptions& options)
        : m_options(options)
    {
    }

    // The depth is the number of arrays and dictionaries around the node.
    runtime::Id read(plist_t node, size_t depth = 0)
    {
        plist_type type = plist_get_node_type(node);
        if ((type == PLIST_DICT || type == PLIST_ARRAY) && depth >= PropertyListLimits::maximumNesting) {
            m_fault = PropertyListLimits::nestingFault();
            return nullptr;
        }
        switch (type) {
        case PLIST_DICT:
            return readDictionary(node, depth + 1, depth == 0);
        case PLIST_ARRAY:
            return readArray(node, depth + 1);
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            std::string string = text ? std::string(text, length) : std::string();
            // libplist passes any bytes on; text that isn't UTF-8 could
            // not be written back unchanged.
            if (!isUTF8(string))
                return refuse("a string that is not UTF-8 text");
            return NSString::create(std::move(string));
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
            auto data = NSData::create(bytes ? NSData::Bytes(bytes, bytes + length) : NSData::Bytes());
            // The node's copy goes as soon as the object has its own, so
            // that a list of large blobs is not held twice over while the
            // rest is read. The tree is the reader's and is read only once.
            static const char empty = 0;
            if (length > 0)
                plist_set_data_val(node, &empty, 0);
            return data;
        }
        case PLIST_DATE: {
            // XML dates are whole seconds: libplist drops any fraction.
            int32_t seconds = 0;
            int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            if (seconds < earliestXMLDate || seconds > latestXMLDate)
                return refuse("a date " + std::string(xmlDateRange) + " can't be read from XML");
            return NSDate::dateWithTimeIntervalSinceReferenceDate(seconds);
        }
        default:
            return refuse(std::string(nodeTypeName(type)) + " has no object form");
        }
    }

    const std::string& fault() const { return m_fault; }

private:
    // The depth is that of the dictionary's values.
    runtime::Id readDictionary(plist_t node, size_t depth, bool top)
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
            PropertyListKeyPath::Step step(m_path, std::string_view(key));
            if (!isUTF8(key))
                return refuse("a key that is not UTF-8 text");
            if (top && m_options.skippedKeys.contains(key)) {
                if (m_options.skippedKeysFound)
                    m_options.skippedKeysFound->insert(key);
                continue;
            }
            runtime::Id object = read(value, depth);
            if (!object)
                return nullptr;
            entries.insert_or_assign(std::move(key), std::move(object));
        }
        return NSDictionary::create(std::move(entries));
    }

    runtime::Id readArray(plist_t node, size_t depth)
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
            PropertyListKeyPath::Step step(m_path, objects.size());
            runtime::Id object = read(item, depth);
            if (!object)
                return nullptr;
            objects.push_back(std::move(object));
        }
        return NSArray::create(std::move(objects));
    }

    runtime::Id refuse(const std::string& fault)
    {
        m_fault = fault + " (" + m_path.location() + ")";
        return nullptr;
    }

    const PropertyListReadOptions& m_options;
    PropertyListKeyPath m_path;
    std::string m_fault;
};

// Turns objects into libplist nodes. The whole list is checked first, for
// objects a property list can't hold and for anything the reader would
// refuse, so that nothing is written that could not be read back, and a list
// too large costs a walk through it rather than a million nodes.
class NodeWriter {
public:
    NodeWriter(NSPropertyListFormat format, size_t maximumBytes)
        : m_format(format)
        , m_maximumBytes(maximumBytes)
    {
    }

    // Null, with the fault, when the list can't be written.
    Node write(const runtime::Id& propertyList)
    {
        if (!check(propertyList))
            return nullptr;
        return build(propertyList);
    }

    // Whether the list can be written; the binary writer asks this too, so
    // that both forms refuse the same lists.
    bool check(const runtime::Id& propertyList) { return check(propertyList, 0); }

    const std::string& fault() const { return m_fault; }

private:
    // The depth is the number of arrays and dictionaries around the object.
    // Stops at the first fault, so it recurses no deeper than the limit and
    // visits no more objects than the reader takes.
    bool check(const runtime::Id& object, size_t depth)
    {
        if (!object)
            return refuse("a null object can't be stored in a property list (" + m_path.location() + ")");
        if (!count(1, 0))
            return false;
        auto dictionary = std::dynamic_pointer_cast<NSDictionary>(object);
        auto array = std::dynamic_pointer_cast<NSArray>(object);
        if ((dictionary || array) && depth >= PropertyListLimits::maximumNesting)
            return refuse(PropertyListLimits::nestingFault());
        if (dictionary) {
            for (const auto& [key, value] : dictionary->entries()) {
                PropertyListKeyPath::Step step(m_path, std::string_view(key));
                // libplist makes a node of every key, as the reader counts them.
                if (!checkText(key, "a key") || !count(1, key.size()) || !check(value, depth + 1))
                    return false;
            }
            return true;
        }
        if (array) {
            for (size_t index = 0; index < array->count(); ++index) {
                PropertyListKeyPath::Step step(m_path, index);
                if (!check(array->objects()[index], depth + 1))
                    return false;
            }
            return true;
        }
        if (auto string = std::dynamic_pointer_cast<NSString>(object))
            return checkText(string->string(), "a string") && count(0, string->string().size());
        if (auto data = std::dynamic_pointer_cast<NSData>(object))
            return count(0, data->length());
        if (std::dynamic_pointer_cast<NSNumber>(object))
            return true;
        if (auto date = std::dynamic_pointer_cast<NSDate>(object))
            return checkDate(date->timeIntervalSinceReferenceDate());
        return refuse("an object of class " + object->objcClass().name() + " can't be stored in a property list (" + m_path.location() + ")");
    }

    // libplist takes C strings, which would end at a zero; the reader
    // refuses text it could not hand back unchanged.
    bool checkText(const std::string& text, const char* what)
    {
        if (text.find('\0') != std::string::npos)
            return refuse(std::string(what) + " holding a zero byte can't be stored in a property list (" + m_path.location() + ")");
        if (!isUTF8(text))
            return refuse(std::string(what) + " that is not UTF-8 text can't be stored in a property list (" + m_path.location() + ")");
        return true;
    }

    // The reader refuses dates that are no finite time; XML holds whole
    // seconds, in the range libplist carries.
    bool checkDate(double seconds)
    {
        if (!std::isfinite(seconds))
            return refuse("a date that is not a finite number can't be stored in a property list (" + m_path.location() + ")");
        if (m_format == NSPropertyListFormat::XML && (seconds < earliestXMLDate || std::floor(seconds) > latestXMLDate))
            return refuse("a date " + std::string(xmlDateRange) + " can't be written as XML (" + m_path.location() + ")");
        return true;
    }

    // Adds to the objects and the bytes of text and data met so far, shared
    // objects once for each reference, as the reader counts them.
    bool count(size_t objects, size_t bytes)
    {
        m_objects += objects;
        m_bytes += bytes;
        if (m_objects > PropertyListLimits::maximumObjects)
            return refuse(PropertyListLimits::objectsFault());
        if (m_bytes > m_maximumBytes)
            return refuse(PropertyListLimits::bytesFault(m_maximumBytes));
        return true;
    }

    bool refuse(std::string fault)
    {
        m_fault = std::move(fault);
        return false;
    }

    // Builds the nodes of a checked object.
    Node build(const runtime::Id& object)
    {
        if (auto dictionary = std::dynamic_pointer_cast<NSDictionary>(object)) {
            Node node(plist_new_dict());
            for (const auto& [key, value] : dictionary->entries())
                plist_dict_set_item(node.get(), key.c_str(), build(value).release());
            return node;
        }
        if (auto array = std::dynamic_pointer_cast<NSArray>(object)) {
            Node node(plist_new_array());
            for (const runtime::Id& item : array->objects())
                plist_array_append_item(node.get(), build(item).release());
            return node;
        }
        if (auto string = std::dynamic_pointer_cast<NSString>(object))
            return Node(plist_new_string(string->string().c_str()));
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
        // Rounded down, so that a time before 2001 keeps the second it falls in.
        if (auto date = std::dynamic_pointer_cast<NSDate>(object))
            return Node(plist_new_date(static_cast<int32_t>(std::floor(date->timeIntervalSinceReferenceDate())), 0));
        // The check let nothing else through.
        const auto data = std::static_pointer_cast<NSData>(object);
        // An empty buffer has no storage; libplist copies from the pointer anyway.
        static const char empty = 0;
        const char* bytes = data->length() ? reinterpret_cast<const char*>(data->bytes().data()) : &empty;
        return Node(plist_new_data(bytes, data->length()));
    }

    NSPropertyListFormat m_format;
    size_t m_maximumBytes;
    PropertyListKeyPath m_path;
    size_t m_objects = 0;
    size_t m_bytes = 0;
    std::string m_fault;
};

// Why a file could not be read, as its error will say.
struct FileFault {
    std::string domain;
    long code;
    std::string fault;
};

// A file-reading error's code in words, as the description says it.
std::string readFault(long code, const std::string& reason)
{
    if (code == NSFileReadNoSuchFileError)
        return "no such file";
    if (code == NSFileReadNoPermissionError)
        return "permission denied";
    return "could not be read (" + reason + ")";
}

FileFault systemFault(const std::string& path, int errorNumber)
{
    long code = fileOperationError(FileOperation::ReadData, path, errorNumber)->code();
    return { NSCocoaErrorDomain, code, errorNumber == EISDIR ? "is a directory" : readFault(code, std::generic_category().message(errorNumber)) };
}

FileFault tooLargeFault(size_t maximumBytes)
{
    return { NSCocoaErrorDomain, NSPropertyListReadCorruptError,
        "is larger than " + std::to_string(maximumBytes >> 20) + " MiB, too large for a property list" };
}

// The whole of a regular file no larger than a property list may be, so
// that a FIFO, a device or a huge file costs neither time nor memory.
std::variant<NSData::Bytes, FileFault> readPropertyListFile(const std::string& path, size_t maximumBytes)
{
    if (auto fault = NSFileManager::defaultManager()->injectedFault(FileOperation::ReadData, path))
        return FileFault { fault->domain(), fault->code(), readFault(fault->code(), "a fault injected for a test") };
    auto read = readRegularFile(path, maximumBytes);
    if (auto* fault = std::get_if<RegularFileFault>(&read)) {
        switch (fault->kind) {
        case RegularFileFault::Kind::NotRegular:
            return FileFault { NSCocoaErrorDomain, NSPropertyListReadCorruptError, fault->description(maximumBytes) };
        case RegularFileFault::Kind::TooLarge:
            return tooLargeFault(maximumBytes);
        case RegularFileFault::Kind::System:
            break;
        }
        return systemFault(path, fault->errorNumber);
    }
    return std::move(std::get<NSData::Bytes>(read));
}

// The objects of a property list, or why there are none. A binary list is
// read straight into objects; XML goes through libplist's tree, which is
// given nothing the check refuses (libplist would recurse without bound).
// `parsed` is told once the bytes are no longer needed, so that a caller
// holding them can let them go before the objects are made from the tree.
std::variant<runtime::Id, std::string> readObjects(std::span<const uint8_t> data, size_t maximumBytes,
    const PropertyListReadOptions& options, const std::function<void()>& parsed = nullptr)
{
    if (data.empty())
        return std::string("not a property list (no data)");
    if (data.size() > maximumBytes)
        return PropertyListLimits::sizeFault(maximumBytes);

    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (text.starts_with(binary_property_list::header))
        return readBinaryPropertyList(data, maximumBytes, options);
    if (auto fault = xmlPropertyListFault(text))
        return std::move(*fault);

    plist_t rawRoot = nullptr;
    plist_from_memory(text.data(), static_cast<uint32_t>(text.size()), &rawRoot);
    Node root(rawRoot);
    if (parsed)
        parsed();
    if (!root)
        return std::string("not a property list");
    // Takes the blobs out of the tree as it goes.
    ObjectReader reader(options);
    runtime::Id object = reader.read(root.get());
    if (!object)
        return reader.fault();
    return object;
}

// Writes the binary form of a list the checks accept. False with the fault
// when the list is refused, before anything is written; false with no
// fault when the sink stopped the writing. Told the size before writing.
bool writeBinary(const runtime::Id& propertyList, const PropertyListSink& sink, size_t maximumBytes,
    const std::function<void(uint64_t)>& sizeKnown, std::string& fault)
{
    maximumBytes = PropertyListLimits::clamped(maximumBytes);
    NodeWriter check(NSPropertyListFormat::Binary, maximumBytes);
    if (!check.check(propertyList)) {
        fault = check.fault();
        return false;
    }
    const BinaryPropertyListWriter writer(propertyList);
    // The reader takes no larger input.
    if (writer.size() > maximumBytes) {
        fault = PropertyListLimits::sizeFault(maximumBytes);
        return false;
    }
    if (sizeKnown)
        sizeKnown(writer.size());
    return writer.write(sink);
}

} // namespace

runtime::Id NSPropertyListSerialization::propertyListWithData(const NSData::Bytes& data, std::shared_ptr<NSError>* error,
    size_t maximumBytes, const PropertyListReadOptions& options)
{
    auto read = readObjects(data, PropertyListLimits::clamped(maximumBytes), options);
    if (auto* fault = std::get_if<std::string>(&read)) {
        if (error)
            *error = propertyListError(NSPropertyListReadCorruptError, std::move(*fault));
        return nullptr;
    }
    return std::get<runtime::Id>(std::move(read));
}

NSData::Bytes NSPropertyListSerialization::dataWithPropertyList(const runtime::Id& propertyList, NSPropertyListFormat format,
    std::shared_ptr<NSError>* error, size_t maximumBytes)
{
    auto fail = [error](std::string description) -> NSData::Bytes {
        if (error)
            *error = propertyListError(NSPropertyListWriteInvalidError, std::move(description));
        return {};
    };

    if (format == NSPropertyListFormat::Binary) {
        NSData::Bytes bytes;
        std::string fault;
        auto append = [&bytes](std::span<const uint8_t> piece) {
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            return true;
        };
        // The buffer is given its final size once, rather than grown.
        if (!writeBinary(propertyList, append, maximumBytes, [&bytes](uint64_t size) { bytes.reserve(size); }, fault))
            return fail(std::move(fault));
        return bytes;
    }

    // libplist's XML writer measures its output in 32 bits, and escaping
    // can make text five times longer, so XML keeps the default limit.
    maximumBytes = std::min(maximumBytes, PropertyListLimits::maximumBytes);
    NodeWriter writer(NSPropertyListFormat::XML, maximumBytes);
    Node root = writer.write(propertyList);
    if (!root)
        return fail(writer.fault());

    // libplist leaves the output alone unless it starts out null.
    char* output = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &output, &length);
    if (!output)
        return fail("libplist could not encode the property list");
    root.reset();

    NSData::Bytes bytes(reinterpret_cast<const uint8_t*>(output), reinterpret_cast<const uint8_t*>(output) + length);
    plist_to_xml_free(output);
    if (bytes.size() > maximumBytes)
        return fail(PropertyListLimits::sizeFault(maximumBytes));
    return bytes;
}

bool NSPropertyListSerialization::writePropertyList(const runtime::Id& propertyList, const PropertyListSink& sink,
    std::shared_ptr<NSError>* error, size_t maximumBytes)
{
    std::string fault;
    if (writeBinary(propertyList, sink, maximumBytes, nullptr, fault))
        return true;
    if (error && !fault.empty())
        *error = propertyListError(NSPropertyListWriteInvalidError, std::move(fault));
    return false;
}

runtime::Id NSPropertyListSerialization::propertyListWithContentsOfFile(const std::filesystem::path& path, std::shared_ptr<NSError>* error,
    size_t maximumBytes, const PropertyListReadOptions& options)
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

    maximumBytes = PropertyListLimits::clamped(maximumBytes);
    auto file = readPropertyListFile(url->path(), maximumBytes);
    if (auto* fault = std::get_if<FileFault>(&file))
        return fail(fault->domain, fault->code, fault->fault);

    // The file's bytes go as soon as they are read: a binary list's once
    // its objects are built, an XML list's once libplist has its tree.
    NSData::Bytes bytes = std::move(std::get<NSData::Bytes>(file));
    auto read = readObjects(bytes, maximumBytes, options, [&bytes] { NSData::Bytes().swap(bytes); });
    NSData::Bytes().swap(bytes);
    if (auto* fault = std::get_if<std::string>(&read))
        return fail(NSCocoaErrorDomain, NSPropertyListReadCorruptError, *fault);
    return std::get<runtime::Id>(std::move(read));
}

} // namespace foundation
