#pragma once

#include "platform/runtime/Forward.h"

#include <vector>

namespace foundation {

// A scope for temporary platform objects. An object handed to autorelease()
// stays alive until the innermost pool of its thread drains, which happens
// when that pool goes out of scope. Pools nest per thread and must end in the
// reverse order of their start, as scopes do. Without a pool on the thread,
// nothing is kept: the caller's own reference is all there is.
//
// The platform autoreleases the errors it hands back through error
// parameters, so a long loop that opens a pool per turn keeps them from
// piling up.
class NSAutoreleasePool {
public:
    NSAutoreleasePool();
    ~NSAutoreleasePool();
    NSAutoreleasePool(const NSAutoreleasePool&) = delete;
    NSAutoreleasePool& operator=(const NSAutoreleasePool&) = delete;

    // Keeps the object until the innermost pool of this thread drains.
    static void autorelease(runtime::Id object);

    // The objects this pool keeps now.
    size_t count() const { return m_objects.size(); }

private:
    NSAutoreleasePool* m_enclosing;
    std::vector<runtime::Id> m_objects;
};

} // namespace foundation
