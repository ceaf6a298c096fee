#pragma once

#include "platform/runtime/Forward.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// Calls a method on a receiver with object arguments. A method with no object
// result answers nullptr; a boolean result answers a non-null object for true.
using Implementation = std::function<Id(NSObject& receiver, std::span<const Id> arguments)>;

struct Method {
    using ClassGetter = const Class& (*)();

    std::string selector;
    // Type encoding: result, receiver, selector, then one code per argument.
    // "v" no result, "B" boolean, "@" object, ":" selector.
    std::string typeEncoding;
    Implementation implementation;
    // The class each object argument must be a kind of; empty when unknown.
    std::vector<ClassGetter> argumentClasses;
};

struct Property {
    std::string name;
    std::string className;   // class of the value the property holds
    std::string attributes;  // e.g. "nonatomic,strong"
    std::string instanceVariable;
    bool isOutlet = false;   // an interface file is expected to connect it
};

// What the runtime knows of one class: its qualified name, its superclass and
// the methods, properties and instance variables it declares, in declaration order.
class Class {
public:
    using Allocator = std::function<Id()>;

    Class(std::string name, const Class* superclass, Allocator allocator,
        std::vector<Method> methods, std::vector<Property> properties,
        std::vector<std::string> instanceVariables);

    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;

    const std::string& name() const { return m_name; }
    const Class* superclass() const { return m_superclass; }

    // True for this class and every class derived from it.
    bool isSubclassOf(const Class& other) const;

    // Declared by this class alone, in declaration order.
    const std::vector<Method>& methods() const { return m_methods; }
    const std::vector<Property>& properties() const { return m_properties; }
    const std::vector<std::string>& instanceVariables() const { return m_instanceVariables; }

    // Searched along the superclass chain.
    const Method* findMethod(std::string_view selector) const;
    const Property* findProperty(std::string_view name) const;
    bool instancesRespondToSelector(std::string_view selector) const { return findMethod(selector) != nullptr; }

    // Every outlet property of this class and its superclasses.
    std::vector<const Property*> outlets() const;

    // A new, uninitialised instance ("alloc"); null for abstract classes.
    Id allocate() const;
    bool canAllocate() const { return static_cast<bool>(m_allocator); }

private:
    std::string m_name;
    const Class* m_superclass;
    Allocator m_allocator;
    std::vector<Method> m_methods;
    std::vector<Property> m_properties;
    std::vector<std::string> m_instanceVariables;
};

// The setter selector the runtime derives from a property name: "viewContent"
// gives "setViewContent:".
std::string setterSelectorForProperty(std::string_view propertyName);

} // namespace runtime
