#pragma once

#include "platform/foundation/NSData.h"
#include "platform/runtime/Forward.h"

#include <filesystem>
#include <memory>
#include <string>

namespace foundation {

class NSError;

enum class NSPropertyListFormat {
    XML,
    Binary,
};

// Converts between property-list objects (NSDictionary, NSArray, NSString,
// NSNumber, NSData) and their XML or binary form, with libplist.
//
// Property lists come from other programs (a user-defaults suite is written
// by every process of the app group), so the reader takes any bytes: input
// is checked before libplist sees it (XMLPropertyListCheck.h,
// BinaryPropertyListCheck.h) and refused past the limits of
// PropertyListLimits.h. The writer refuses what the reader would, so that
// whatever it writes reads back the same.
class NSPropertyListSerialization {
public:
    // Null, with an NSPropertyListReadCorruptError naming the fault, when the
    // bytes are no property list, hold text that is not UTF-8 or a value with
    // no object form, or exceed the limits.
    static runtime::Id propertyListWithData(const NSData::Bytes& data, std::shared_ptr<NSError>* error = nullptr);
    // Empty, with an NSPropertyListWriteInvalidError, when the object holds
    // something a property list can't or the reader would refuse.
    static NSData::Bytes dataWithPropertyList(const runtime::Id& propertyList, NSPropertyListFormat format,
        std::shared_ptr<NSError>* error = nullptr);

    // Reads and parses a property-list file; null with an error that names
    // the file when it is missing or unreadable (a file-reading code), or is
    // not a regular file, is larger than the size limit, or is malformed
    // (NSPropertyListReadCorruptError). A FIFO or a device is refused
    // without waiting on it or reading from it.
    static runtime::Id propertyListWithContentsOfFile(const std::filesystem::path& path, std::shared_ptr<NSError>* error = nullptr);
};

} // namespace foundation
