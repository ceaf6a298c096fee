#pragma once

#include <memory>

namespace runtime {

class Class;
class ClassRegistry;
class NSObject;
struct Method;
struct Property;

// A strong reference to any runtime object, the way the runtime passes
// arguments and results around.
using Id = std::shared_ptr<NSObject>;

} // namespace runtime
