/*
 * Class metadata for the runtime: lookups walk from the receiving class up through each superclass
 * until the chain ends at a null superclass. The first match wins, so a method or property
 * declared by a subclass hides one of the same name further up. Allocation is handed to the stored
 * allocator. Setter selectors are derived from property names by a fixed spelling rule.
 */
#include "platform/runtime/Class.h"

#include "platform/runtime/NSObject.h"

#include <cctype>

namespace runtime {

Class::Class(std::string name, const Class* superclass, Allocator allocator,
    std::vector<Method> methods, std::vector<Property> properties,
    std::vector<std::string> instanceVariables)
    : m_name(std::move(name))
    , m_superclass(superclass)
    , m_allocator(std::move(allocator))
    , m_methods(std::move(methods))
    , m_properties(std::move(properties))
    , m_instanceVariables(std::move(instanceVariables))
{
}

bool Class::isSubclassOf(const Class& other) const
{
    // Compares addresses, not names, and starts at this, so a class counts as a subclass of
    // itself.
    for (const Class* current = this; current; current = current->m_superclass) {
        if (current == &other)
            return true;
    }
    return false;
}

const Method* Class::findMethod(std::string_view selector) const
{
    // Within one class the search follows declaration order; across classes, the subclass is
    // searched before its superclass.
    for (const Class* current = this; current; current = current->m_superclass) {
        for (const Method& method : current->m_methods) {
            if (method.selector == selector)
                return &method;
        }
    }
    return nullptr;
}

const Property* Class::findProperty(std::string_view name) const
{
    for (const Class* current = this; current; current = current->m_superclass) {
        for (const Property& property : current->m_properties) {
            if (property.name == name)
                return &property;
        }
    }
    return nullptr;
}

std::vector<const Property*> Class::outlets() const
{
    std::vector<const Property*> result;
    // Results are this class's outlets first, then each superclass's. A name declared again by a
    // subclass appears once for each declaration.
    for (const Class* current = this; current; current = current->m_superclass) {
        for (const Property& property : current->m_properties) {
            if (property.isOutlet)
                result.push_back(&property);
        }
    }
    return result;
}

Id Class::allocate() const
{
    // A class built without an allocator is abstract and yields null instead of calling an empty
    // function.
    if (!m_allocator)
        return nullptr;
    return m_allocator();
}

std::string setterSelectorForProperty(std::string_view propertyName)
{
    std::string selector = "set";
    selector += propertyName;
    // Only the first letter of the name is raised. An empty name skips this step and gives "set:".
    // The unsigned char cast keeps std::toupper defined for negative chars.
    if (selector.size() > 3)
        selector[3] = static_cast<char>(std::toupper(static_cast<unsigned char>(selector[3])));
    selector += ':';
    return selector;
}

} // namespace runtime
