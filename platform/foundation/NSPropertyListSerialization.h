#pragma once

#include "platform/foundation/BinaryPropertyListWriter.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/PropertyListLimits.h"
#include "platform/foundation/PropertyListReadOptions.h"
#include "platform/runtime/Forward.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <string>

namespace foundation {

class NSError;

enum class NSPropertyListFormat {
    XML,
    Binary,
};

// Converts between property-list objects (NSDictionary, NSArray, NSString,
// NSNumber, NSData, NSDate, PropertyListUID) and their XML or binary form.
// The binary form is read by BinaryPropertyListReader and written by
// BinaryPropertyListWriter, straight between bytes and objects; XML is read
// by XMLPropertyListReader and written through libplist.
//
// Property lists come from other programs (a user-defaults suite belongs to
// the host app), so the reader takes any bytes, and keeps every value it
// reads as it was: input is checked before anything is built from it
// (XMLPropertyListCheck.h, BinaryPropertyListCheck.h) and refused past the
// limits of PropertyListLimits.h. The writer refuses what the reader would,
// so that whatever it writes reads back the same. The binary form holds
// every value the objects can; XML has no UIDs and no zero character, and
// as written here it holds integers of 64 bits and dates to the second,
// rounded down, from 1932-12-13T20:45:53Z to 2069-01-19T03:14:06Z (which
// libplist's date calls can carry); what it can't hold is refused. A date
// that is no finite time is refused in either form.
//
// Every function takes the limits as its last argument: the standard ones
// unless a caller, such as a user-defaults suite, needs more. XML is never
// written past the standard byte limit.
class NSPropertyListSerialization {
public:
    // Null, with an NSPropertyListReadCorruptError naming the fault, when the
    // bytes are no property list, hold text that is not UTF-8 or a value with
    // no object form, or exceed the limits. The options may leave values
    // of the top-level dictionary out (PropertyListReadOptions.h).
    static runtime::Id propertyListWithData(const NSData::Bytes& data, std::shared_ptr<NSError>* error = nullptr,
        const PropertyListLimits& limits = PropertyListLimits::standard(), const PropertyListReadOptions& options = {});
    // Empty, with an NSPropertyListWriteInvalidError, when the object holds
    // something a property list can't or the reader would refuse. The binary
    // form is written into a buffer of its final size, which is the only
    // copy of the blobs made.
    static NSData::Bytes dataWithPropertyList(const runtime::Id& propertyList, NSPropertyListFormat format,
        std::shared_ptr<NSError>* error = nullptr, const PropertyListLimits& limits = PropertyListLimits::standard());
    // The binary form handed to the sink piece by piece, the blobs straight
    // from the objects. A list dataWithPropertyList would refuse is refused
    // the same way before the sink has anything. False with no error when
    // the sink answered false.
    static bool writePropertyList(const runtime::Id& propertyList, const PropertyListSink& sink,
        std::shared_ptr<NSError>* error = nullptr, const PropertyListLimits& limits = PropertyListLimits::standard());

    // Reads and parses a property-list file; null with an error that names
    // the file when it is missing or unreadable (a file-reading code), or is
    // not a regular file, is larger than the size limit, or is malformed
    // (NSPropertyListReadCorruptError). A FIFO or a device is refused
    // without waiting on it or reading from it. A binary list is read a piece at a time with positioned reads, each
    // blob straight into its NSData, and the values the options leave out
    // are never read; a file cut short while it is read fails with a
    // file-reading code, as an I/O error does. Other lists are read whole,
    // and the bytes let go once the objects are built.
    static runtime::Id propertyListWithContentsOfFile(const std::filesystem::path& path, std::shared_ptr<NSError>* error = nullptr,
        const PropertyListLimits& limits = PropertyListLimits::standard(), const PropertyListReadOptions& options = {});

    // The number of elements of the array (or set) under the key of a
    // property-list file's top dictionary; nothing when the dictionary lacks
    // the key or holds something else there, and nothing with an error as
    // propertyListWithContentsOfFile gives it when the file can't be read or
    // its top is no dictionary. A binary list is read only as far as the
    // key's value needs (checkBinaryPropertyListTopValue): however large the
    // other values or the array's elements, a few small reads.
    static std::optional<uint64_t> countOfArrayUnderKeyInFile(const std::filesystem::path& path, std::string_view key,
        std::shared_ptr<NSError>* error = nullptr, const PropertyListLimits& limits = PropertyListLimits::standard());
};

} // namespace foundation
