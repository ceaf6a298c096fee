#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/ClassRegistry.h"
#include "platform/runtime/Fatal.h"
#include "platform/runtime/NSObject.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace runtime {

namespace detail {

template<typename T>
struct IsSharedPointer : std::false_type { };
template<typename T>
struct IsSharedPointer<std::shared_ptr<T>> : std::true_type {
    using Element = T;
};

template<typename Result>
constexpr char encodingOf()
{
    if constexpr (std::is_void_v<Result>)
        return 'v';
    else if constexpr (std::is_same_v<Result, bool>)
        return 'B';
    else {
        static_assert(IsSharedPointer<Result>::value, "runtime methods take and return objects or booleans");
        return '@';
    }
}

// Converts one runtime argument to the parameter type of a C++ member. The
// result is a value even for a reference parameter, which binds to it for the call.
template<typename Parameter>
std::decay_t<Parameter> argumentAs(const Id& argument, const std::string& selector)
{
    using Pointer = std::decay_t<Parameter>;
    static_assert(IsSharedPointer<Pointer>::value, "runtime methods take objects");
    using Element = typename IsSharedPointer<Pointer>::Element;
    if (!argument)
        return nullptr;
    auto converted = std::dynamic_pointer_cast<Element>(argument);
    if (!converted)
        fatalError(selector + ": argument of class " + argument->objcClass().name() + " has the wrong type");
    return converted;
}

template<typename Result>
Id resultAsObject(Result&& result)
{
    if constexpr (std::is_same_v<std::decay_t<Result>, bool>)
        return booleanResult(result);
    else
        return std::static_pointer_cast<NSObject>(std::forward<Result>(result));
}

} // namespace detail

// Describes one class to the runtime, next to the C++ class it stands for:
//
//     ClassBuilder<UIView>("UIView", &UIResponder::staticClass())
//         .allocator(...)
//         .method("layoutSubviews", &UIView::layoutSubviews)
//         .registerClass();
//
// Outlet getters come first among the methods, then outlet setters, then the
// other methods in the order they were added.
template<typename T>
class ClassBuilder {
public:
    ClassBuilder(std::string name, const Class* superclass)
        : m_name(std::move(name))
        , m_superclass(superclass)
    {
    }

    ClassBuilder& allocator(Class::Allocator allocator)
    {
        m_allocator = std::move(allocator);
        return *this;
    }

    ClassBuilder& method(std::string selector, std::string typeEncoding, Implementation implementation,
        std::vector<Method::ClassGetter> argumentClasses = {})
    {
        m_methods.push_back({ std::move(selector), std::move(typeEncoding), std::move(implementation), std::move(argumentClasses) });
        return *this;
    }

    // A C++ member function whose parameters are objects and whose result is
    // nothing, a boolean or an object.
    template<typename Result, typename... Parameters>
    ClassBuilder& method(std::string selector, Result (T::*function)(Parameters...))
    {
        std::string encoding { detail::encodingOf<Result>(), '@', ':' };
        (encoding.push_back(detail::encodingOf<std::decay_t<Parameters>>()), ...);
        Implementation implementation = [function, selector](NSObject& receiver, std::span<const Id> arguments) -> Id {
            T& self = static_cast<T&>(receiver);
            return invoke(self, function, selector, arguments, std::index_sequence_for<Parameters...> {});
        };
        // Getters, not classes: a method may take an object of the very class being registered.
        std::vector<Method::ClassGetter> argumentClasses { &detail::IsSharedPointer<std::decay_t<Parameters>>::Element::staticClass... };
        return method(std::move(selector), std::move(encoding), std::move(implementation), std::move(argumentClasses));
    }

    // A strong, nonatomic property held in a member of the same name, which an
    // interface file connects: getter "name", setter "setName:".
    template<typename View>
    ClassBuilder& outlet(std::string name, std::shared_ptr<View> T::*member)
    {
        std::string getter = name;
        std::string setter = setterSelectorForProperty(name);
        m_outletGetters.push_back({ getter, "@@:", [member](NSObject& receiver, std::span<const Id>) -> Id {
                                       return static_cast<T&>(receiver).*member;
                                   },
            {} });
        m_outletSetters.push_back({ setter, "v@:@",
            [member, setter](NSObject& receiver, std::span<const Id> arguments) -> Id {
                static_cast<T&>(receiver).*member = detail::argumentAs<std::shared_ptr<View>>(arguments[0], setter);
                return nullptr;
            },
            { &View::staticClass } });
        m_properties.push_back({ name, View::staticClass().name(), "nonatomic,strong", name, true });
        m_instanceVariables.push_back(std::move(name));
        return *this;
    }

    // An instance variable the runtime lists but offers no accessors for.
    ClassBuilder& instanceVariable(std::string name)
    {
        m_instanceVariables.push_back(std::move(name));
        return *this;
    }

    const Class& registerClass()
    {
        std::vector<Method> methods = std::move(m_outletGetters);
        methods.insert(methods.end(), std::make_move_iterator(m_outletSetters.begin()), std::make_move_iterator(m_outletSetters.end()));
        methods.insert(methods.end(), std::make_move_iterator(m_methods.begin()), std::make_move_iterator(m_methods.end()));
        return ClassRegistry::shared().add(std::make_unique<Class>(std::move(m_name), m_superclass, std::move(m_allocator),
            std::move(methods), std::move(m_properties), std::move(m_instanceVariables)));
    }

private:
    template<typename Result, typename... Parameters, size_t... Index>
    static Id invoke(T& self, Result (T::*function)(Parameters...), const std::string& selector,
        std::span<const Id> arguments, std::index_sequence<Index...>)
    {
        if constexpr (std::is_void_v<Result>) {
            (self.*function)(detail::argumentAs<Parameters>(arguments[Index], selector)...);
            return nullptr;
        } else {
            return detail::resultAsObject((self.*function)(detail::argumentAs<Parameters>(arguments[Index], selector)...));
        }
    }

    std::string m_name;
    const Class* m_superclass;
    Class::Allocator m_allocator;
    std::vector<Method> m_outletGetters;
    std::vector<Method> m_outletSetters;
    std::vector<Method> m_methods;
    std::vector<Property> m_properties;
    std::vector<std::string> m_instanceVariables;
};

} // namespace runtime
