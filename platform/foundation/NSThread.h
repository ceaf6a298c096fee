#pragma once

#include <source_location>

namespace foundation {

// True on the thread that started the process, which serves the main queue.
bool isMainThread();

// Stops the process when called off the main thread, naming the caller.
void assertMainThread(std::source_location location = std::source_location::current());

} // namespace foundation

// Marks a function that UIKit and the extension runtime call on the main thread only.
#define MAIN_THREAD_ONLY() ::foundation::assertMainThread()
