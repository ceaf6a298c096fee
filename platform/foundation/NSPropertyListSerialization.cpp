#include "platform/foundation/NSPropertyListSerialization.h"

#include "platform/foundation/BinaryPropertyListCheck.h"
#include "platform/foundation/BinaryPropertyListFile.h"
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
#include "platform/foundation/PropertyListUID.h"
#include "platform/foundation/UTF8.h"
#include "platform/foundation/WideInteger.h"
#include "platform/foundation/XMLPropertyListReader.h"
#include "platform/runtime/NSObject.h"

#include <plist/plist.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace foundation {

namespace {

struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

std::shared_ptr<NSError> propertyListError(long code, std::string description)
{
    return NSError::create(NSCocoaErrorDomain, code, { { NSLocalizedDescriptionKey, std::move(description) } });
}

// libplist 2.2, which writes XML, takes dates as 32-bit seconds since 2001
// and clamps those past either end, so only those in between carry over.
constexpr double earliestXMLDate = -2147483647.0;
constexpr double latestXMLDate = 2147483646.0;
constexpr std::string_view xmlDateRange = "before 1932-12-13T20:45:53Z or after 2069-01-19T03:14:06Z";

// Checks a list before it is written, for objects a property list can't
// hold and for anything the reader would refuse, so that nothing is written
// that could not be read back, and a list too large costs a walk through it
// rather than a million nodes. The binary form writes an object met in
// several places once, and the reader reads it once, so it is checked and
// counted once; text is counted once for each distinct text, as the writer
// writes it. XML has no sharing, so there every place counts.
class ListCheck {
public:
    ListCheck(NSPropertyListFormat format, const PropertyListLimits& limits)
        : m_format(format)
        , m_limits(limits)
    {
    }

    // Whether the list can be written.
    bool check(const runtime::Id& propertyList) { return check(propertyList, 0).has_value(); }

    const std::string& fault() const { return m_fault; }

private:
    // The depth is the number of arrays and dictionaries around the object.
    // Gives the containers on the object's deepest path, itself included.
    // Stops at the first fault, so it recurses no deeper than the limit and
    // visits no more objects than the reader takes.
    std::optional<size_t> check(const runtime::Id& object, size_t depth)
    {
        if (!object)
            return refuse("a null object can't be stored in a property list (" + m_path.location() + ")");
        auto dictionary = std::dynamic_pointer_cast<NSDictionary>(object);
        auto array = std::dynamic_pointer_cast<NSArray>(object);
        if (auto string = std::dynamic_pointer_cast<NSString>(object))
            return checkText(string->string(), "a string") ? std::optional<size_t>(0) : std::nullopt;
        // An object with one owner appears in one place only; only the
        // others need remembering.
        const bool remembered = m_format == NSPropertyListFormat::Binary && object.use_count() > 1;
        if (remembered) {
            if (auto found = m_heights.find(object.get()); found != m_heights.end()) {
                if (depth + found->second > m_limits.nesting)
                    return refuse(m_limits.nestingFault());
                return found->second;
            }
        }
        if (!count(1, 0))
            return std::nullopt;
        size_t height = 0;
        if ((dictionary || array) && depth >= m_limits.nesting)
            return refuse(m_limits.nestingFault());
        if (dictionary) {
            for (const auto& [key, value] : dictionary->entries()) {
                PropertyListKeyPath::Step step(m_path, std::string_view(key));
                if (!checkText(key, "a key"))
                    return std::nullopt;
                auto below = check(value, depth + 1);
                if (!below)
                    return std::nullopt;
                height = std::max(height, *below);
            }
            ++height;
        } else if (array) {
            for (size_t index = 0; index < array->count(); ++index) {
                PropertyListKeyPath::Step step(m_path, index);
                auto below = check(array->objects()[index], depth + 1);
                if (!below)
                    return std::nullopt;
                height = std::max(height, *below);
            }
            ++height;
        } else if (auto data = std::dynamic_pointer_cast<NSData>(object)) {
            if (!count(0, data->length()))
                return std::nullopt;
        } else if (auto number = std::dynamic_pointer_cast<NSNumber>(object)) {
            if (m_format == NSPropertyListFormat::XML && std::holds_alternative<WideInteger>(number->value()))
                return refuse("an integer past 64 bits can't be written as XML (" + m_path.location() + ")");
        } else if (auto date = std::dynamic_pointer_cast<NSDate>(object)) {
            if (!checkDate(date->timeIntervalSinceReferenceDate()))
                return std::nullopt;
        } else if (std::dynamic_pointer_cast<PropertyListUID>(object)) {
            if (m_format == NSPropertyListFormat::XML)
                return refuse("a keyed-archive UID can't be written as XML (" + m_path.location() + ")");
        } else {
            return refuse("an object of class " + object->objcClass().name() + " can't be stored in a property list (" + m_path.location() + ")");
        }
        if (remembered)
            m_heights.emplace(object.get(), height);
        return height;
    }

    // The reader refuses text it could not hand back unchanged; XML has no
    // zero character.
    bool checkText(const std::string& text, const char* what)
    {
        if (m_format == NSPropertyListFormat::XML && text.find('\0') != std::string::npos)
            return refuse(std::string(what) + " holding a zero byte can't be written as XML (" + m_path.location() + ")").has_value();
        // XML 1.0 has no other control characters but tab, line feed and
        // carriage return, and a reader turns a carriage return that
        // libplist writes as it is into a line feed.
        if (m_format == NSPropertyListFormat::XML && std::any_of(text.begin(), text.end(), [](char character) {
                return static_cast<uint8_t>(character) < 0x20 && character != '\t' && character != '\n';
            }))
            return refuse(std::string(what) + " holding a control character can't be written as XML (" + m_path.location() + ")").has_value();
        if (!utf8::isValid(text))
            return refuse(std::string(what) + " that is not UTF-8 text can't be stored in a property list (" + m_path.location() + ")").has_value();
        if (m_format == NSPropertyListFormat::Binary && !m_texts.insert(text).second)
            return true;
        return count(1, text.size());
    }

    // The reader refuses dates that are no finite time; XML holds whole
    // seconds, in the range libplist writes.
    bool checkDate(double seconds)
    {
        if (!std::isfinite(seconds))
            return refuse("a date that is not a finite number can't be stored in a property list (" + m_path.location() + ")").has_value();
        if (m_format == NSPropertyListFormat::XML && (seconds < earliestXMLDate || std::floor(seconds) > latestXMLDate))
            return refuse("a date " + std::string(xmlDateRange) + " can't be written as XML (" + m_path.location() + ")").has_value();
        return true;
    }

    // Adds to the objects and the bytes of text and data met so far.
    bool count(size_t objects, size_t bytes)
    {
        m_objects += objects;
        m_bytes += bytes;
        if (m_objects > m_limits.objects)
            return refuse(m_limits.objectsFault()).has_value();
        if (m_bytes > m_limits.bytes)
            return refuse(m_limits.bytesFault()).has_value();
        return true;
    }

    std::optional<size_t> refuse(std::string fault)
    {
        m_fault = std::move(fault);
        return std::nullopt;
    }

    NSPropertyListFormat m_format;
    const PropertyListLimits& m_limits;
    PropertyListKeyPath m_path;
    size_t m_objects = 0;
    size_t m_bytes = 0;
    // Binary only: the objects checked, with the containers on their
    // deepest path, and the distinct texts counted.
    std::unordered_map<const runtime::NSObject*, size_t> m_heights;
    std::unordered_set<std::string_view> m_texts;
    std::string m_fault;
};

// The libplist nodes of a list the check has accepted, for XML.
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
        return std::visit([](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, bool>)
                return Node(plist_new_bool(value ? 1 : 0));
            else if constexpr (std::is_same_v<Value, double>)
                return Node(plist_new_real(value));
            else if constexpr (std::is_same_v<Value, int64_t>)
                return Node(plist_new_uint(static_cast<uint64_t>(value)));
            else
                return Node(nullptr); // the check refused wide integers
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

FileFault tooLargeFault(const PropertyListLimits& limits)
{
    return { NSCocoaErrorDomain, NSPropertyListReadCorruptError, "is larger than " + limits.sizeText() + ", too large for a property list" };
}

FileFault regularFileFault(const std::string& path, const RegularFileFault& fault, const PropertyListLimits& limits)
{
    switch (fault.kind) {
    case RegularFileFault::Kind::NotRegular:
        return FileFault { NSCocoaErrorDomain, NSPropertyListReadCorruptError, fault.description(limits.bytes) };
    case RegularFileFault::Kind::TooLarge:
        return tooLargeFault(limits);
    case RegularFileFault::Kind::System:
        break;
    }
    return systemFault(path, fault.errorNumber);
}

// A read that failed part-way: the file may be a good list, so this is no
// corruption.
FileFault partReadFault(const std::string& reason)
{
    return { NSCocoaErrorDomain, NSFileReadUnknownError, readFault(NSFileReadUnknownError, reason) };
}

// The error of a fault of the file, naming it.
std::shared_ptr<NSError> fileFaultError(const std::filesystem::path& path, const FileFault& fault)
{
    return NSError::create(fault.domain, fault.code,
        { { NSLocalizedDescriptionKey, path.string() + ": " + fault.fault }, { NSFilePathErrorKey, path.string() } });
}

// A property-list file no larger than a property list may be, opened so
// that a FIFO, a device or a huge file costs neither time nor memory: a
// binary list as a source read a piece at a time, anything else whole.
std::variant<std::unique_ptr<BinaryPropertyListFile>, NSData::Bytes, FileFault> openPropertyListFile(const std::filesystem::path& given,
    const PropertyListLimits& limits)
{
    auto url = NSURL::fileURLWithPath(given);
    if (!url)
        return FileFault { NSCocoaErrorDomain, NSFileReadNoSuchFileError, "no such file (the current directory is gone)" };
    const std::string path = url->path();
    if (auto fault = NSFileManager::defaultManager()->injectedFault(FileOperation::ReadData, path))
        return FileFault { fault->domain(), fault->code(), readFault(fault->code(), "a fault injected for a test") };
    auto opened = openRegularFile(path, limits.bytes);
    if (auto* fault = std::get_if<RegularFileFault>(&opened))
        return regularFileFault(path, *fault, limits);
    auto file = std::make_unique<BinaryPropertyListFile>(path, std::get<OpenRegularFile>(std::move(opened)));
    std::array<uint8_t, binary_property_list::headerSize> header {};
    if (file->size() >= header.size()) {
        if (!file->read(0, header))
            return partReadFault(file->readFault());
        if (std::equal(header.begin(), header.end(), binary_property_list::header.begin()))
            return file;
    }
    auto bytes = readOpenRegularFile(file->file(), limits.bytes);
    if (auto* fault = std::get_if<RegularFileFault>(&bytes))
        return regularFileFault(path, *fault, limits);
    return std::move(std::get<NSData::Bytes>(bytes));
}

// The objects of a property list, binary or XML, or why there are none.
std::variant<runtime::Id, std::string> readObjects(std::span<const uint8_t> data, const PropertyListLimits& limits,
    const PropertyListReadOptions& options)
{
    if (data.empty())
        return std::string("not a property list (no data)");
    if (data.size() > limits.bytes)
        return limits.sizeFault();

    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (text.starts_with(binary_property_list::header))
        return readBinaryPropertyList(data, limits, options);
    return readXMLPropertyList(text, limits, options);
}

// Writes the binary form of a list the checks accept. False with the fault
// when the list is refused, before anything is written; false with no
// fault when the sink stopped the writing. Told the size before writing.
bool writeBinary(const runtime::Id& propertyList, const PropertyListSink& sink, const PropertyListLimits& limits,
    const std::function<void(uint64_t)>& sizeKnown, std::string& fault)
{
    ListCheck check(NSPropertyListFormat::Binary, limits);
    if (!check.check(propertyList)) {
        fault = check.fault();
        return false;
    }
    const BinaryPropertyListWriter writer(propertyList);
    // The reader takes no larger input.
    if (writer.size() > limits.bytes) {
        fault = limits.sizeFault();
        return false;
    }
    if (sizeKnown)
        sizeKnown(writer.size());
    return writer.write(sink);
}

} // namespace

runtime::Id NSPropertyListSerialization::propertyListWithData(const NSData::Bytes& data, std::shared_ptr<NSError>* error,
    const PropertyListLimits& limits, const PropertyListReadOptions& options)
{
    auto read = readObjects(data, limits, options);
    if (auto* fault = std::get_if<std::string>(&read)) {
        if (error)
            *error = propertyListError(NSPropertyListReadCorruptError, std::move(*fault));
        return nullptr;
    }
    return std::get<runtime::Id>(std::move(read));
}

NSData::Bytes NSPropertyListSerialization::dataWithPropertyList(const runtime::Id& propertyList, NSPropertyListFormat format,
    std::shared_ptr<NSError>* error, const PropertyListLimits& limits)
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
        if (!writeBinary(propertyList, append, limits, [&bytes](uint64_t size) { bytes.reserve(size); }, fault))
            return fail(std::move(fault));
        return bytes;
    }

    // libplist's XML writer measures its output in 32 bits, and escaping
    // can make text five times longer, so XML keeps the standard byte limit.
    PropertyListLimits xmlLimits = limits;
    xmlLimits.bytes = std::min(limits.bytes, PropertyListLimits::standard().bytes);
    ListCheck check(NSPropertyListFormat::XML, xmlLimits);
    if (!check.check(propertyList))
        return fail(check.fault());
    Node root = build(propertyList);

    // libplist leaves the output alone unless it starts out null.
    char* output = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &output, &length);
    if (!output)
        return fail("libplist could not encode the property list");
    root.reset();

    NSData::Bytes bytes(reinterpret_cast<const uint8_t*>(output), reinterpret_cast<const uint8_t*>(output) + length);
    plist_to_xml_free(output);
    if (bytes.size() > xmlLimits.bytes)
        return fail(xmlLimits.sizeFault());
    return bytes;
}

bool NSPropertyListSerialization::writePropertyList(const runtime::Id& propertyList, const PropertyListSink& sink,
    std::shared_ptr<NSError>* error, const PropertyListLimits& limits)
{
    std::string fault;
    if (writeBinary(propertyList, sink, limits, nullptr, fault))
        return true;
    if (error && !fault.empty())
        *error = propertyListError(NSPropertyListWriteInvalidError, std::move(fault));
    return false;
}

runtime::Id NSPropertyListSerialization::propertyListWithContentsOfFile(const std::filesystem::path& path, std::shared_ptr<NSError>* error,
    const PropertyListLimits& limits, const PropertyListReadOptions& options)
{
    auto fail = [error, &path](const FileFault& fault) -> runtime::Id {
        if (error)
            *error = fileFaultError(path, fault);
        return nullptr;
    };

    auto file = openPropertyListFile(path, limits);
    if (auto* fault = std::get_if<FileFault>(&file))
        return fail(*fault);

    std::variant<runtime::Id, std::string> read;
    if (auto* source = std::get_if<std::unique_ptr<BinaryPropertyListFile>>(&file)) {
        read = readBinaryPropertyList(**source, limits, options);
        if (std::holds_alternative<std::string>(read) && !(*source)->readFault().empty())
            return fail(partReadFault((*source)->readFault()));
    } else {
        // The file's bytes go as soon as its objects are built.
        NSData::Bytes bytes = std::move(std::get<NSData::Bytes>(file));
        read = readObjects(bytes, limits, options);
    }
    if (auto* fault = std::get_if<std::string>(&read))
        return fail({ NSCocoaErrorDomain, NSPropertyListReadCorruptError, *fault });
    return std::get<runtime::Id>(std::move(read));
}

std::optional<uint64_t> NSPropertyListSerialization::countOfArrayUnderKeyInFile(const std::filesystem::path& path, std::string_view key,
    std::shared_ptr<NSError>* error, const PropertyListLimits& limits)
{
    auto fail = [error, &path](const FileFault& fault) -> std::optional<uint64_t> {
        if (error)
            *error = fileFaultError(path, fault);
        return std::nullopt;
    };

    auto file = openPropertyListFile(path, limits);
    if (auto* fault = std::get_if<FileFault>(&file))
        return fail(*fault);

    if (auto* bytes = std::get_if<NSData::Bytes>(&file)) {
        // Only a binary list can be read in part; anything else is built whole.
        auto read = readObjects(*bytes, limits, {});
        if (auto* fault = std::get_if<std::string>(&read))
            return fail({ NSCocoaErrorDomain, NSPropertyListReadCorruptError, *fault });
        auto dictionary = std::dynamic_pointer_cast<NSDictionary>(std::get<runtime::Id>(read));
        if (!dictionary)
            return fail({ NSCocoaErrorDomain, NSPropertyListReadCorruptError, "the top object is no dictionary" });
        auto array = std::dynamic_pointer_cast<NSArray>(dictionary->objectForKey(key));
        return array ? std::optional<uint64_t>(array->count()) : std::nullopt;
    }

    const auto& source = std::get<std::unique_ptr<BinaryPropertyListFile>>(file);
    auto value = checkBinaryPropertyListTopValue(*source, key, limits);
    if (auto* fault = std::get_if<std::string>(&value)) {
        if (!source->readFault().empty())
            return fail(partReadFault(source->readFault()));
        return fail({ NSCocoaErrorDomain, NSPropertyListReadCorruptError, *fault });
    }
    const auto& object = std::get<std::optional<BinaryPropertyListObject>>(value);
    // A set reads as an array.
    if (!object || (object->type != 0xa && object->type != 0xc))
        return std::nullopt;
    return object->length;
}

} // namespace foundation
