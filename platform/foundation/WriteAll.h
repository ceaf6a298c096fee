#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <system_error>

namespace foundation {

// Writes the whole buffer to the descriptor, going on after a short write or
// a signal; the system's error when a write fails (EFBIG past a file-size
// limit, EPIPE on a pipe no one reads, ENOSPC...). The descriptor's position
// is then somewhere inside the buffer.
[[nodiscard]] std::error_code writeAll(int descriptor, std::span<const uint8_t> data);
[[nodiscard]] std::error_code writeAll(int descriptor, std::string_view text);

} // namespace foundation
