#pragma once

#include "platform/runtime/NSObject.h"

#include <memory>

namespace foundation {

// An immutable point in time: seconds, fractions included, since the
// reference date 2001-01-01 00:00:00 UTC, which is also the epoch of
// property-list dates. Earlier times are negative.
class NSDate final : public runtime::NSObject {
    RUNTIME_OBJECT(NSDate)
public:
    static std::shared_ptr<NSDate> dateWithTimeIntervalSinceReferenceDate(double seconds);
    explicit NSDate(double seconds)
        : m_seconds(seconds)
    {
    }

    double timeIntervalSinceReferenceDate() const { return m_seconds; }

private:
    double m_seconds;
};

} // namespace foundation
