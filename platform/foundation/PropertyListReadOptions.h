#pragma once

#include <functional>
#include <set>
#include <string>

namespace foundation {

// What a property-list read may leave out. A user-defaults change replaces
// one key's value: building the old value, which may be hundreds of
// megabytes of image data, would only be thrown away.
struct PropertyListReadOptions {
    using Keys = std::set<std::string, std::less<>>;

    // Keys of a top-level dictionary whose values are not built; the
    // dictionary read lacks them. Their values still pass the structural
    // checks, but one that has no object form no longer refuses the list.
    // Keys of nested dictionaries, or of a list that is no dictionary, are
    // unaffected.
    Keys skippedKeys;
    // When given, receives the skipped keys that the top-level dictionary
    // held, so that a caller can tell a removal from a no-op.
    Keys* skippedKeysFound = nullptr;
};

} // namespace foundation
