#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Forward.h"

#include <memory>
#include <span>
#include <string_view>

// Declares the members through which a C++ class takes part in the runtime.
// The class's source file defines staticClass() with a ClassBuilder.
#define RUNTIME_OBJECT(ClassName)                                                   \
public:                                                                             \
    static const ::runtime::Class& staticClass();                                   \
    const ::runtime::Class& objcClass() const override { return staticClass(); }   \
                                                                                    \
private:

// Registers a class with the runtime when the program starts, so that it can
// be found by name (interface files and property lists name classes).
#define RUNTIME_REGISTER_CLASS(ClassName)                                                   \
    namespace {                                                                             \
    [[maybe_unused]] const ::runtime::Class& runtimeRegistration##ClassName = ClassName::staticClass(); \
    }

namespace runtime {

// The root of every runtime object. Objects are shared and never copied; the
// runtime reaches their methods by selector through their Class.
class NSObject : public std::enable_shared_from_this<NSObject> {
public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;
    virtual ~NSObject() = default;

    static const Class& staticClass();
    virtual const Class& objcClass() const { return staticClass(); }

    bool isKindOfClass(const Class& cls) const { return objcClass().isSubclassOf(cls); }
    bool isMemberOfClass(const Class& cls) const { return &objcClass() == &cls; }
    bool respondsToSelector(std::string_view selector) const { return objcClass().instancesRespondToSelector(selector); }

    // Sends a message by selector. An unknown selector, or a count of
    // arguments that the method does not take, stops the process, as an
    // unrecognised selector does on the real runtime.
    Id performSelector(std::string_view selector);
    Id performSelector(std::string_view selector, Id object);
    Id performSelector(std::string_view selector, Id object1, Id object2);
    Id performSelectorWithArguments(std::string_view selector, std::span<const Id> arguments);

    // Key-value access through a property's getter or setter. False when the
    // class has no such property.
    bool setValueForKey(Id value, std::string_view key);
    Id valueForKey(std::string_view key);

    template<typename T>
    std::shared_ptr<T> sharedAs() { return std::dynamic_pointer_cast<T>(shared_from_this()); }
};

// The non-null answer of a method with a true boolean result; false answers null.
Id booleanResult(bool value);

// Number of arguments a type encoding declares after receiver and selector.
size_t argumentCount(std::string_view typeEncoding);

} // namespace runtime
