#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// Why XML text must not reach libplist, or nothing: text that does not start
// with markup (after white space and a byte-order mark), arrays and dictionaries
// nested deeper than libplist's recursion can take, more objects than the
// reader's limit, a zero byte, or markup whose end another reader could
// place elsewhere (a document type with an internal subset, a quoted '<' or
// '>', a construct left open), which could hide nesting from this check.
// Text that is merely no sound property list is left for libplist to refuse.
std::optional<std::string> xmlPropertyListFault(std::string_view text);

} // namespace foundation
