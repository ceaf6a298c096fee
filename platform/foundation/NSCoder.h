#pragma once

#include "platform/runtime/NSObject.h"

namespace foundation {

// An archive that objects initialise themselves from (initWithCoder:).
class NSCoder : public runtime::NSObject {
    RUNTIME_OBJECT(NSCoder)
};

} // namespace foundation
