#include "platform/foundation/NSThread.h"

#include "platform/runtime/Fatal.h"

#include <string>
#include <thread>

namespace foundation {

namespace {
// Static initialisation runs on the thread that starts the process.
const std::thread::id mainThreadId = std::this_thread::get_id();
}

bool isMainThread()
{
    return std::this_thread::get_id() == mainThreadId;
}

void assertMainThread(std::source_location location)
{
    if (!isMainThread())
        runtime::fatalError(std::string(location.function_name()) + " must be called on the main thread");
}

} // namespace foundation
