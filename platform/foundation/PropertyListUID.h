#pragma once

#include "platform/runtime/NSObject.h"

#include <cstdint>
#include <memory>

namespace foundation {

// A keyed archive's reference to one of its objects, a kind of value of
// the binary property-list form. It has no meaning outside an archive, but
// a list that holds one is kept as it is, so a change to a suite gives it
// back unchanged. XML has no form for it.
class PropertyListUID final : public runtime::NSObject {
    RUNTIME_OBJECT(PropertyListUID)
public:
    static std::shared_ptr<PropertyListUID> create(uint64_t value);
    explicit PropertyListUID(uint64_t value)
        : m_value(value)
    {
    }

    uint64_t value() const { return m_value; }

private:
    uint64_t m_value;
};

} // namespace foundation
