#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// What the check, the reader and the writer of binary property lists agree on.

namespace foundation::binary_property_list {

inline constexpr std::string_view header = "bplist00";
inline constexpr size_t headerSize = header.size();
// Unused bytes, the offset and reference sizes, then the object count, the
// top object and the offset table's place, 8 bytes each.
inline constexpr size_t trailerSize = 32;

// An unsigned number stored in `count` bytes, most significant first.
inline uint64_t bigEndian(const uint8_t* bytes, size_t count)
{
    uint64_t value = 0;
    for (size_t index = 0; index < count; ++index)
        value = (value << 8) | bytes[index];
    return value;
}

} // namespace foundation::binary_property_list
