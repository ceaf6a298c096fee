#pragma once

#include "platform/runtime/NSObject.h"

#include <cstdint>
#include <memory>
#include <variant>

namespace foundation {

// A boxed boolean, integer or real number.
class NSNumber final : public runtime::NSObject {
    RUNTIME_OBJECT(NSNumber)
public:
    using Value = std::variant<bool, int64_t, double>;

    static std::shared_ptr<NSNumber> create(Value value);
    explicit NSNumber(Value value)
        : m_value(value)
    {
    }

    const Value& value() const { return m_value; }
    bool boolValue() const;
    int64_t integerValue() const;
    double doubleValue() const;

private:
    Value m_value;
};

} // namespace foundation
