#pragma once

// clang 14 has no __builtin_source_location, so libstdc++ 12 declares no
// std::source_location there and the platform's main-thread check can't
// compile. The fuzz tree is the only one built with clang; fuzz/CMakeLists.txt
// puts this stand-in, made of the builtins clang 14 does have, in front of
// every source of that tree when the compiler needs it.

#include <cstdint>
#include <source_location>

#ifndef __cpp_lib_source_location
namespace std {

struct source_location {
    // constexpr, not consteval: clang 14 refuses a consteval call as a
    // default argument, which is how the platform takes it.
    static constexpr source_location current(const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
        uint_least32_t line = __builtin_LINE(), uint_least32_t column = __builtin_COLUMN()) noexcept
    {
        source_location location;
        location.m_file = file;
        location.m_function = function;
        location.m_line = line;
        location.m_column = column;
        return location;
    }

    constexpr source_location() noexcept = default;

    constexpr uint_least32_t line() const noexcept { return m_line; }
    constexpr uint_least32_t column() const noexcept { return m_column; }
    constexpr const char* file_name() const noexcept { return m_file; }
    constexpr const char* function_name() const noexcept { return m_function; }

private:
    const char* m_file = "";
    const char* m_function = "";
    uint_least32_t m_line = 0;
    uint_least32_t m_column = 0;
};

} // namespace std
#endif
