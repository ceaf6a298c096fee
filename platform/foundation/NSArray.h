/*
 * Declares NSArray, a runtime object holding a fixed vector of object references, moved in at
 * construction and exposed read-only.
 */
#pragma once

#include "platform/runtime/NSObject.h"

#include <memory>
#include <vector>

namespace foundation {

// An immutable ordered list of objects.
class NSArray final : public runtime::NSObject {
    RUNTIME_OBJECT(NSArray)
public:
    static std::shared_ptr<NSArray> create(std::vector<runtime::Id> objects);
    // The vector is taken by value and moved in, so a caller passing an rvalue avoids a copy.
    explicit NSArray(std::vector<runtime::Id> objects)
        : m_objects(std::move(objects))
    {
    }

    const std::vector<runtime::Id>& objects() const { return m_objects; }
    size_t count() const { return m_objects.size(); }

private:
    std::vector<runtime::Id> m_objects;
};

} // namespace foundation
