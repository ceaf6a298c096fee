/*
 * The process-wide map from class name to Class, guarded by a mutex. References it hands out stay
 * valid because the registry owns each Class and is never destroyed.
 */
#include "platform/runtime/ClassRegistry.h"

#include "platform/runtime/Fatal.h"

namespace runtime {

ClassRegistry& ClassRegistry::shared()
{
    // Never destroyed: objects may still ask for their class while the process exits.
    static ClassRegistry* registry = new ClassRegistry;
    return *registry;
}

const Class& ClassRegistry::add(std::unique_ptr<Class> cls)
{
    std::lock_guard lock(m_mutex);
    auto [position, inserted] = m_classes.try_emplace(cls->name(), std::move(cls));
    if (!inserted)
        fatalError("class " + position->first + " registered twice");
    return *position->second;
}

const Class* ClassRegistry::find(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    // std::less<> lets a string_view search the map without building a std::string.
    auto position = m_classes.find(name);
    return position == m_classes.end() ? nullptr : position->second.get();
}

} // namespace runtime
