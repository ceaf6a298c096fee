#pragma once

#include "platform/foundation/PropertyListLimits.h"

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// Why XML text must not reach the XML parser, or nothing: text that does not
// start with markup (after white space and a byte-order mark), arrays and
// dictionaries nested deeper than the limit (the reader recurses once per
// level), more objects than the limit, a zero byte, or markup whose end
// another reader could place elsewhere (a document type with an internal
// subset, a quoted '<' or '>', a construct left open), which could hide
// nesting from this check. Text that is merely no sound property list is
// left for the reader to refuse.
std::optional<std::string> xmlPropertyListFault(std::string_view text,
    const PropertyListLimits& limits = PropertyListLimits::standard());

} // namespace foundation
