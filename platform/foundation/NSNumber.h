#pragma once

#include "platform/foundation/WideInteger.h"
#include "platform/runtime/NSObject.h"

#include <cstdint>
#include <memory>
#include <variant>

namespace foundation {

// A boxed boolean, integer or real number. An integer that 64 signed bits
// hold is an int64_t; only one past them is a WideInteger, so that each
// value has one form.
class NSNumber final : public runtime::NSObject {
    RUNTIME_OBJECT(NSNumber)
public:
    using Value = std::variant<bool, int64_t, double, WideInteger>;

    static std::shared_ptr<NSNumber> create(Value value);
    explicit NSNumber(Value value);

    const Value& value() const { return m_value; }
    bool boolValue() const;
    // An integer past 64 bits gives the integer at the end it lies beyond.
    int64_t integerValue() const;
    double doubleValue() const;

private:
    Value m_value;
};

} // namespace foundation
