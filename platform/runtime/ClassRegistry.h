#pragma once

#include "platform/runtime/Class.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace runtime {

// Every class the runtime knows, by qualified name. Classes register once, as
// the program starts, and live until it ends.
class ClassRegistry {
public:
    static ClassRegistry& shared();

    // Stops the process when a class of that name is already registered.
    const Class& add(std::unique_ptr<Class> cls);
    const Class* find(std::string_view name) const;

private:
    ClassRegistry() = default;

    mutable std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<Class>, std::less<>> m_classes;
};

} // namespace runtime
