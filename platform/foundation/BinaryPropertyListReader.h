#pragma once

#include "platform/foundation/BinaryPropertyListSource.h"
#include "platform/foundation/PropertyListLimits.h"
#include "platform/foundation/PropertyListReadOptions.h"
#include "platform/runtime/Forward.h"

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace foundation {

// The objects (NSDictionary, NSArray, NSString, NSNumber, NSData, NSDate,
// PropertyListUID) of a binary property list, built from its bytes, or why
// there are none. Every value keeps its kind and its value: integers of
// any width (past 64 bits as a WideInteger), UIDs, text with zero
// characters and empty text. What checkBinaryPropertyList refuses is
// refused with its fault; then, with the fault's place in the list, text
// must convert to UTF-8: ASCII-marked text must be UTF-8, and UTF-16 text
// must pair its surrogates. A set reads as an array, and of a key given
// twice in one dictionary the last value wins.
//
// An object referred to from many places is built once and shared, which
// immutable objects allow. Each blob is copied once, from the source into
// its NSData, so the caller may let the bytes go as soon as this returns.
std::variant<runtime::Id, std::string> readBinaryPropertyList(const BinaryPropertyListSource& source,
    const PropertyListLimits& limits = PropertyListLimits::standard(), const PropertyListReadOptions& options = {});

std::variant<runtime::Id, std::string> readBinaryPropertyList(std::span<const uint8_t> data,
    const PropertyListLimits& limits = PropertyListLimits::standard(), const PropertyListReadOptions& options = {});

} // namespace foundation
