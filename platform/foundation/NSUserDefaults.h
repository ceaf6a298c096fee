#pragma once

#include "platform/runtime/NSObject.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace foundation {

class NSDictionary;

// A user-defaults suite shared through an app group. It is kept in the group's
// container as a binary property list at Library/Preferences/<suite>.plist,
// where the other members of the group read it. Safe to use from any thread.
class NSUserDefaults final : public runtime::NSObject {
    RUNTIME_OBJECT(NSUserDefaults)
public:
    // Null when the main bundle is not entitled to the app group named by the
    // suite, or when the file manager gives no container for it. Opening reads
    // the suite's file when there is one; it writes nothing.
    static std::shared_ptr<NSUserDefaults> initWithSuiteName(const std::string& suiteName);

    const std::string& suiteName() const { return m_suiteName; }
    const std::filesystem::path& filePath() const { return m_filePath; }

    runtime::Id objectForKey(std::string_view key) const;
    // Replaces the value of a key and writes the suite out. The value must be
    // a property-list object (NSDictionary, NSArray, NSString, NSNumber, NSData);
    // any other value is refused, leaving the suite as it was. Null removes the key.
    void setObject(runtime::Id value, std::string_view key);
    void removeObjectForKey(std::string_view key);
    // Every key and value of the suite.
    std::shared_ptr<NSDictionary> dictionaryRepresentation() const;

    NSUserDefaults(std::string suiteName, std::filesystem::path filePath, std::shared_ptr<NSDictionary> contents);

private:
    // Makes the new contents the suite's and writes them out; contents that
    // are no property list are refused and the suite is left as it was.
    void writeOut(std::shared_ptr<NSDictionary> contents);

    std::string m_suiteName;
    std::filesystem::path m_filePath;
    mutable std::mutex m_mutex;
    std::shared_ptr<NSDictionary> m_contents;
};

} // namespace foundation
