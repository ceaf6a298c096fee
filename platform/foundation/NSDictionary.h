#pragma once

#include "platform/runtime/NSObject.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace foundation {

class NSString;

// An immutable map from text keys to objects (the keys of property lists).
class NSDictionary final : public runtime::NSObject {
    RUNTIME_OBJECT(NSDictionary)
public:
    using Entries = std::map<std::string, runtime::Id, std::less<>>;

    static std::shared_ptr<NSDictionary> create(Entries entries);
    explicit NSDictionary(Entries entries)
        : m_entries(std::move(entries))
    {
    }

    const Entries& entries() const { return m_entries; }
    runtime::Id objectForKey(std::string_view key) const;
    // The value for a key when it is a text, else null.
    std::shared_ptr<NSString> stringForKey(std::string_view key) const;
    std::shared_ptr<NSDictionary> dictionaryForKey(std::string_view key) const;

private:
    Entries m_entries;
};

} // namespace foundation
