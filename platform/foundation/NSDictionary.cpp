/*
 * Registers NSDictionary and looks up its entries; the typed lookups cast the found object, giving
 * null when it is missing or of another class.
 */
#include "platform/foundation/NSDictionary.h"

#include "platform/foundation/NSString.h"
#include "platform/runtime/ClassBuilder.h"

namespace foundation {

const runtime::Class& NSDictionary::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSDictionary>("NSDictionary", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

std::shared_ptr<NSDictionary> NSDictionary::create(Entries entries)
{
    return std::make_shared<NSDictionary>(std::move(entries));
}

runtime::Id NSDictionary::objectForKey(std::string_view key) const
{
    // The map's transparent comparator finds a string_view key without building a std::string.
    auto entry = m_entries.find(key);
    return entry == m_entries.end() ? nullptr : entry->second;
}

std::shared_ptr<NSString> NSDictionary::stringForKey(std::string_view key) const
{
    // A present value of another class also gives null, so null does not prove the key is absent.
    return std::dynamic_pointer_cast<NSString>(objectForKey(key));
}

std::shared_ptr<NSDictionary> NSDictionary::dictionaryForKey(std::string_view key) const
{
    return std::dynamic_pointer_cast<NSDictionary>(objectForKey(key));
}

RUNTIME_REGISTER_CLASS(NSDictionary)

} // namespace foundation
