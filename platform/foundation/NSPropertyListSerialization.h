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
class NSPropertyListSerialization {
public:
    // Null, with an error naming the fault, when the bytes are not a property list.
    static runtime::Id propertyListWithData(const NSData::Bytes& data, std::shared_ptr<NSError>* error = nullptr);
    // Empty, with an error, when the object holds something a property list can't.
    static NSData::Bytes dataWithPropertyList(const runtime::Id& propertyList, NSPropertyListFormat format,
        std::shared_ptr<NSError>* error = nullptr);

    // Reads and parses a property-list file; null with an error when it is
    // missing, unreadable or malformed.
    static runtime::Id propertyListWithContentsOfFile(const std::filesystem::path& path, std::shared_ptr<NSError>* error = nullptr);
};

} // namespace foundation
