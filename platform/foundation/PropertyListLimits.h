#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace foundation {

// The largest property list the readers take, and the writers write. Most
// property lists here are configuration (Info.plist, entitlements); the
// standard limits are far above any of them, yet low enough that what the
// reader builds stays in the hundreds of megabytes. A user-defaults suite
// belongs to the host app and may hold images, so its readers and writer
// take suite(), whose limits no suite a host app writes comes near.
// Every reading and writing function takes the limits as a parameter, so
// that tests can meet each boundary at a small size.
struct PropertyListLimits {
    // Arrays and dictionaries nest at most this deep. The reader and the
    // writer recurse once per level, so a deeper list would run them out of
    // stack.
    size_t nesting = 512;

    // Objects in the list, dictionary keys included. A binary list may refer
    // to one object from many places; it is read once and shared, so it
    // counts once.
    size_t objects = 1'000'000;

    // Bytes of input, and bytes of text and data in the list, each object
    // counted once.
    size_t bytes = size_t { 64 } << 20;

    static constexpr PropertyListLimits standard() { return {}; }
    static constexpr PropertyListLimits suite() { return { 512, 10'000'000, size_t { 2 } << 30 }; }

    std::string nestingFault() const
    {
        return "nested too deep (more than " + std::to_string(nesting) + " levels of arrays and dictionaries)";
    }

    std::string objectsFault() const { return "too large (more than " + std::to_string(objects) + " objects)"; }

    std::string bytesFault() const { return "too large (more than " + sizeText() + " of text and data)"; }

    std::string sizeFault() const { return "too large (more than " + sizeText() + ")"; }

    // The byte limit in MiB or KiB when it is a whole number of them, else in bytes.
    std::string sizeText() const
    {
        if (bytes % (size_t { 1 } << 20) == 0)
            return std::to_string(bytes >> 20) + " MiB";
        if (bytes % 1024 == 0)
            return std::to_string(bytes >> 10) + " KiB";
        return std::to_string(bytes) + " bytes";
    }
};

} // namespace foundation
