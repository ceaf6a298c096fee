#pragma once

#include "platform/foundation/PropertyListLimits.h"
#include "platform/foundation/PropertyListReadOptions.h"
#include "platform/runtime/Forward.h"

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace foundation {

// The objects (NSDictionary, NSArray, NSString, NSNumber, NSData, NSDate) of a
// binary property list, built straight from its bytes, or why there are
// none. The bytes must first pass binaryPropertyListFault with the same
// byte limit, which this calls; whatever that refuses is refused with its
// fault. Then, with the fault's place in the list:
// - text must convert to UTF-8: ASCII-marked text must already be UTF-8,
//   and UTF-16 text must pair its surrogates (libplist dropped unpaired
//   ones, and characters around them) and, as libplist had it, must not be
//   empty;
// - keyed-archive UIDs have no object form.
// A set reads as an array, integers of 16 bytes as their low 8 bytes, and
// of a key given twice in one dictionary the last value wins.
//
// An object referred to from many places is built once and shared, which
// immutable objects allow; the check has bounded what it would amount to
// as copies. Each blob is copied once, from the bytes into its NSData, so
// the caller may let the bytes go as soon as this returns.
std::variant<runtime::Id, std::string> readBinaryPropertyList(std::span<const uint8_t> data,
    size_t maximumBytes = PropertyListLimits::maximumBytes, const PropertyListReadOptions& options = {});

} // namespace foundation
