#pragma once

#include "platform/foundation/BinaryPropertyListSource.h"
#include "platform/foundation/PropertyListLimits.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace foundation {

// One object of a checked binary property list: its marker and where what
// follows the marker (and the count, when the marker carries one) starts.
struct BinaryPropertyListObject {
    uint8_t type = 0;        // the marker's high four bits
    uint8_t low = 0;         // its low four bits
    uint64_t contents = 0;   // the offset of its contents
    uint64_t length = 0;     // the count a length-carrying marker gives, else `low`
};

// Where a checked list's objects lie, for the reader.
struct BinaryPropertyListLayout {
    uint8_t referenceSize = 1;
    uint64_t topObject = 0;
    // By object number; an object the top does not reach is left empty.
    std::vector<BinaryPropertyListObject> objects;
};

// Checks every object reachable from the top, each once however many
// references reach it: its offset, its extent and its references lie
// inside the list, its type is one the format defines (booleans, integers
// of 1 to 32768 bytes, reals of 4 and 8, dates, data, ASCII and UTF-16
// text, UIDs of up to 64 bits, arrays, sets and dictionaries), a
// dictionary's keys are text, a date is a finite number of seconds, no
// container holds itself, and containers nest no deeper than the limit.
// The list may hold no more objects and bytes than the limits. An object
// shared by many references counts once: it is read once and shared.
// Text is not decoded here; the reader refuses what isn't text.
std::variant<BinaryPropertyListLayout, std::string> checkBinaryPropertyList(const BinaryPropertyListSource& source,
    const PropertyListLimits& limits = PropertyListLimits::standard());

// The value under the key of the top dictionary, checked as far as its own
// header (its marker, its count and that its contents lie inside the
// list), with the list's trailer, its limits, the top dictionary and its
// keys; nothing when the dictionary lacks the key. Reads nothing else: not
// the other values, nor what the value holds. A fault when the top object
// is no dictionary or what was read is malformed.
std::variant<std::optional<BinaryPropertyListObject>, std::string> checkBinaryPropertyListTopValue(const BinaryPropertyListSource& source,
    std::string_view key, const PropertyListLimits& limits = PropertyListLimits::standard());

// Why the bytes are no binary property list the reader takes, or nothing.
std::optional<std::string> binaryPropertyListFault(std::span<const uint8_t> data,
    const PropertyListLimits& limits = PropertyListLimits::standard());

} // namespace foundation
