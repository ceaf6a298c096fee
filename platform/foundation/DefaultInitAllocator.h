#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace foundation {

// Leaves new elements of a byte buffer uninitialised where a plain vector
// would zero them: a buffer about to be filled by a read need not be cleared
// first, and for large files that clearing is a pass over every byte.
template<typename T>
struct DefaultInitAllocator : std::allocator<T> {
    template<typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    DefaultInitAllocator() = default;
    template<typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept
    {
    }

    template<typename U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(place)) U;
    }
    template<typename U, typename... Arguments>
    void construct(U* place, Arguments&&... arguments)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
};

} // namespace foundation
