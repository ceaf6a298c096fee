#pragma once

#include "platform/foundation/PropertyListLimits.h"
#include "platform/foundation/PropertyListReadOptions.h"
#include "platform/runtime/Forward.h"

#include <string>
#include <string_view>
#include <variant>

namespace foundation {

// The objects of an XML property list, or why there are none. The text
// passes xmlPropertyListFault first. Values keep what the text says:
// integers of any width (past 64 bits as a WideInteger, decimal or "0x"
// hexadecimal), dates of any year from 1 to 9999 (to the second, as XML
// writes them), reals as written (including inf and nan), data in base64
// (characters outside its alphabet are skipped). The top element may be
// <plist> around one value, or the value itself.
std::variant<runtime::Id, std::string> readXMLPropertyList(std::string_view text,
    const PropertyListLimits& limits = PropertyListLimits::standard(), const PropertyListReadOptions& options = {});

} // namespace foundation
