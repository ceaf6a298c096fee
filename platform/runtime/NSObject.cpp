/*
 * NSObject's registration and message sending. Each performSelector overload packs its arguments
 * into a span, looks the selector up along the class chain, checks the count against the type
 * encoding, and then calls the implementation. Key-value access finds a property by name and sends
 * its getter or setter.
 */
#include "platform/runtime/NSObject.h"

#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Fatal.h"

#include <string>

namespace runtime {

const Class& NSObject::staticClass()
{
    // This static is built on the first call only. Later calls return the same Class, which avoids
    // a second registration, since that would stop the process.
    static const Class& cls = ClassBuilder<NSObject>("NSObject", nullptr)
                                  .allocator([] { return std::make_shared<NSObject>(); })
                                  .registerClass();
    return cls;
}

Id NSObject::performSelector(std::string_view selector)
{
    return performSelectorWithArguments(selector, {});
}

Id NSObject::performSelector(std::string_view selector, Id object)
{
    // The array lives until the call returns, so the span passed on stays valid.
    Id arguments[] = { std::move(object) };
    return performSelectorWithArguments(selector, arguments);
}

Id NSObject::performSelector(std::string_view selector, Id object1, Id object2)
{
    Id arguments[] = { std::move(object1), std::move(object2) };
    return performSelectorWithArguments(selector, arguments);
}

Id NSObject::performSelectorWithArguments(std::string_view selector, std::span<const Id> arguments)
{
    const Method* method = objcClass().findMethod(selector);
    if (!method)
        fatalError("-[" + objcClass().name() + " " + std::string(selector) + "]: unrecognized selector sent to instance");
    // For example, "v@:@" declares one argument, so a call with none or two stops the process.
    if (argumentCount(method->typeEncoding) != arguments.size())
        fatalError("-[" + objcClass().name() + " " + std::string(selector) + "]: sent with "
            + std::to_string(arguments.size()) + " arguments");
    return method->implementation(*this, arguments);
}

bool NSObject::setValueForKey(Id value, std::string_view key)
{
    const Property* property = objcClass().findProperty(key);
    if (!property)
        return false;
    // Once the property is found, a missing setter method stops the process inside performSelector
    // instead of returning false.
    performSelector(setterSelectorForProperty(property->name), std::move(value));
    return true;
}

Id NSObject::valueForKey(std::string_view key)
{
    const Property* property = objcClass().findProperty(key);
    if (!property)
        return nullptr;
    // The getter selector is the property name itself.
    return performSelector(property->name);
}

Id booleanResult(bool value)
{
    // One immortal object stands for every true answer, like a non-zero register.
    static const Id yes = std::make_shared<NSObject>();
    return value ? yes : nullptr;
}

size_t argumentCount(std::string_view typeEncoding)
{
    // Result, receiver and selector come first.
    return typeEncoding.size() >= 3 ? typeEncoding.size() - 3 : 0;
}

// Forces NSObject to register at program start.
RUNTIME_REGISTER_CLASS(NSObject)

} // namespace runtime
