#include "support/AttachmentLoading.h"

#include "platform/foundation/UTType.h"

namespace lorvane {

const std::string& imageTypeIdentifier()
{
    // A function-local static is made exactly once; other first callers wait for it.
    static const std::string identifier = foundation::kUTTypeImage;
    return identifier;
}

} // namespace lorvane
