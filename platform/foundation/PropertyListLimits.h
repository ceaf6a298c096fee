#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace foundation {

// The largest property list the reader takes. Property lists here are
// configuration (Info.plist, entitlements, user-defaults suites); these are
// far above any of them, yet low enough that what libplist and the reader
// build stays in the hundreds of megabytes.
struct PropertyListLimits {
    // Arrays and dictionaries nest at most this deep. libplist, the reader
    // and the writer all recurse once per level, so a deeper list would run
    // them out of stack.
    static constexpr size_t maximumNesting = 512;

    // Objects in the parsed tree, dictionary keys included. A binary list
    // may refer to one object from many places and libplist copies it for
    // each, so an object counts once for every path that reaches it.
    static constexpr size_t maximumObjects = 1'000'000;

    // Bytes of input, and bytes of text and data in the parsed tree (counted
    // like objects). A list never needs more text than the largest file.
    static constexpr size_t maximumBytes = size_t { 64 } << 20;

    static std::string nestingFault()
    {
        return "nested too deep (more than " + std::to_string(maximumNesting) + " levels of arrays and dictionaries)";
    }

    static std::string objectsFault(std::string_view detail = {})
    {
        return "too large (more than " + std::to_string(maximumObjects) + " objects" + std::string(detail) + ")";
    }

    static std::string bytesFault(std::string_view detail = {})
    {
        return "too large (more than " + std::to_string(maximumBytes >> 20) + " MiB of text and data" + std::string(detail) + ")";
    }

    static std::string sizeFault()
    {
        return "too large (more than " + std::to_string(maximumBytes >> 20) + " MiB)";
    }
};

} // namespace foundation
