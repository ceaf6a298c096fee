#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace foundation {

// The largest property list the reader takes. Most property lists here are
// configuration (Info.plist, entitlements); these are far above any of them,
// yet low enough that what libplist and the reader build stays in the
// hundreds of megabytes. A user-defaults suite may hold images, so its
// readers and writer pass the larger byte limit for suites instead.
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
    // This is the default; the functions that read and write lists take
    // the limit as a parameter.
    static constexpr size_t maximumBytes = size_t { 64 } << 20;

    // The byte limit of a user-defaults suite. libplist measures its input
    // in 32 bits, and the binary check counts up to one past the limit in
    // 32 bits, so no limit may reach 4 GiB.
    static constexpr size_t maximumSuiteBytes = size_t { 2 } << 30;
    static constexpr size_t largestMaximumBytes = size_t { 0xffff'fffe };
    static_assert(maximumSuiteBytes <= largestMaximumBytes);

    // A limit that 32-bit lengths can carry.
    static constexpr size_t clamped(size_t bytes) { return bytes < largestMaximumBytes ? bytes : largestMaximumBytes; }

    static std::string nestingFault()
    {
        return "nested too deep (more than " + std::to_string(maximumNesting) + " levels of arrays and dictionaries)";
    }

    static std::string objectsFault(std::string_view detail = {})
    {
        return "too large (more than " + std::to_string(maximumObjects) + " objects" + std::string(detail) + ")";
    }

    static std::string bytesFault(size_t limit, std::string_view detail = {})
    {
        return "too large (more than " + std::to_string(limit >> 20) + " MiB of text and data" + std::string(detail) + ")";
    }

    static std::string sizeFault(size_t limit)
    {
        return "too large (more than " + std::to_string(limit >> 20) + " MiB)";
    }
};

} // namespace foundation
