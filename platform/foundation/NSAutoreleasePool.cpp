#include "platform/foundation/NSAutoreleasePool.h"

#include "platform/runtime/Fatal.h"
#include "platform/runtime/NSObject.h"

#include <utility>

namespace foundation {

namespace {

thread_local NSAutoreleasePool* innermostPool = nullptr;

} // namespace

NSAutoreleasePool::NSAutoreleasePool()
    : m_enclosing(innermostPool)
{
    innermostPool = this;
}

NSAutoreleasePool::~NSAutoreleasePool()
{
    if (innermostPool != this)
        runtime::fatalError("NSAutoreleasePool: pools drained out of order");
    innermostPool = m_enclosing;
    // Released after the pool is unlinked, so that a destructor that
    // autoreleases lands in the enclosing pool rather than in this dying one.
    std::vector<runtime::Id> objects = std::move(m_objects);
    objects.clear();
}

void NSAutoreleasePool::autorelease(runtime::Id object)
{
    if (innermostPool && object)
        innermostPool->m_objects.push_back(std::move(object));
}

} // namespace foundation
