#pragma once

#include "platform/foundation/PropertyListLimits.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace foundation {

// Why a binary property list must not reach libplist, or nothing. Every
// object reachable from the top is read as libplist would read it: its
// offset, its extent and its references must lie inside the data, its type
// must be one the format defines, a dictionary's keys must be strings, no
// string may hold a zero character (libplist stops at a zero key), and a
// date must be a finite number of seconds.
// Objects may be shared, so the tree libplist would build is measured with
// each object counted once per path to it: a container that holds itself,
// nesting deeper than the limit, or an expansion beyond the object and byte
// limits are refused before libplist copies anything. The byte limit may be
// raised (for a user-defaults suite) but not past
// PropertyListLimits::largestMaximumBytes; a larger one counts as that.
std::optional<std::string> binaryPropertyListFault(std::span<const uint8_t> data,
    size_t maximumBytes = PropertyListLimits::maximumBytes);

} // namespace foundation
