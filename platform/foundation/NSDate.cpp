/*
 * Registers NSDate with the runtime and makes dates from a count of seconds since the reference
 * date, kept as given with no range check.
 */
#include "platform/foundation/NSDate.h"

#include "platform/runtime/ClassBuilder.h"

namespace foundation {

const runtime::Class& NSDate::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSDate>("NSDate", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

std::shared_ptr<NSDate> NSDate::dateWithTimeIntervalSinceReferenceDate(double seconds)
{
    return std::make_shared<NSDate>(seconds);
}

RUNTIME_REGISTER_CLASS(NSDate)

} // namespace foundation
