#pragma once

#include "platform/foundation/Forward.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/PropertyListLimits.h"
#include "platform/runtime/NSObject.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// A user-defaults suite shared through an app group. It is kept in the group's
// container as a binary property list at Library/Preferences/<suite>.plist,
// where the other members of the group read and change it. The file is the
// suite: every read reads it, and every change rewrites it from its current
// contents, so that suites opened by other objects or processes keep each
// other's keys. Changes are made under an advisory lock on
// Library/Preferences/<suite>.plist.lock, which every writer of the suite
// takes; a link or anything but a regular file in the lock's place is not
// followed, and refuses every change. A change waits for the lock only so
// long (lockTimeout()), so that a member of the group that holds it can't
// stall this one for ever. Safe to use from any thread.
//
// A suite may hold large values (images as NSData) up to
// PropertyListLimits::suite() in all. The file is read a piece at a time
// with positioned reads, and a change writes it straight from the objects,
// so storing blobs costs little memory beyond the blobs themselves and the
// values the change keeps; of the value it replaces only the structure
// (markers and references) is read, never its blobs. Counting an array
// (countOfArrayForKey) reads a few hundred bytes of any suite.
class NSUserDefaults final : public runtime::NSObject {
    RUNTIME_OBJECT(NSUserDefaults)
public:
    // Null when the main bundle is not entitled to the app group named by the
    // suite, or when the file manager gives no container for it. Opening
    // writes nothing.
    static std::shared_ptr<NSUserDefaults> initWithSuiteName(const std::string& suiteName);

    const std::string& suiteName() const { return m_suiteName; }
    const std::filesystem::path& filePath() const { return m_filePath; }

    // Reads go to the file; one that is missing, unreadable or not a
    // dictionary reads as an empty suite, and is left where it is.
    runtime::Id objectForKey(std::string_view key) const;
    // The number of elements of the array under the key, read from the
    // file's structure alone (never the elements themselves); nothing when
    // the key holds no array, or the file is missing, unreadable or no
    // dictionary.
    std::optional<uint64_t> countOfArrayForKey(std::string_view key) const;
    // Replaces the value of a key in the file. The value must be a
    // property-list object (NSDictionary, NSArray, NSString, NSNumber, NSData);
    // any other value is refused, leaving the file as it was. Null removes the
    // key. A change that can't be written is reported on stderr and lost.
    // A file that exists but can't be read as a dictionary (malformed, too
    // large, not a regular file) is not overwritten: a change moves it aside
    // to <suite>.plist.unreadable-<UTC time>[-<n>], never replacing anything,
    // says so on stderr and writes a suite holding just the change. When it
    // can't be moved, the change is refused and reported.
    void setObject(runtime::Id value, std::string_view key);
    // The same change, for a caller that must know whether it reached the
    // file: false when it did not (the lock could not be taken in time, the
    // file could not be read, moved aside or replaced, or the value is no
    // property list), with the reason in *error when error is not null. The
    // file is then as it was, and nothing is printed.
    [[nodiscard]] bool setObject(runtime::Id value, std::string_view key, std::shared_ptr<NSError>* error);
    void removeObjectForKey(std::string_view key);
    // Every key and value of the suite.
    std::shared_ptr<NSDictionary> dictionaryRepresentation() const;

    // How long a change waits while another writer holds the suite's lock
    // before it fails; zero tries once.
    static constexpr std::chrono::milliseconds defaultLockTimeout { std::chrono::seconds(10) };
    std::chrono::milliseconds lockTimeout() const { return std::chrono::milliseconds(m_lockTimeout.load()); }
    void setLockTimeout(std::chrono::milliseconds timeout) { m_lockTimeout.store(timeout.count()); }

    // The limits are the suite's unless a test meets them at small sizes.
    NSUserDefaults(std::string suiteName, std::filesystem::path filePath, PropertyListLimits limits = PropertyListLimits::suite());

private:
    // Reads the file, lets the change edit its entries and writes the result
    // back, all under the suite's lock. The entries lack the key, whose old
    // value the change replaces or removes, so it is never built; the change
    // is told whether the file held it, and answers false to leave the file
    // alone. A failed change leaves the file as it was and answers why.
    [[nodiscard]] std::shared_ptr<NSError> change(
        std::string_view key, const std::function<bool(NSDictionary::Entries&, bool holdsKey)>& edit);
    // Says on stderr that a change was lost, and why.
    void logFailure(const NSError& error) const;
    std::shared_ptr<NSDictionary> readContents() const;

    std::string m_suiteName;
    std::filesystem::path m_filePath;
    std::filesystem::path m_lockPath;
    PropertyListLimits m_limits;
    // Orders this object's changes; the file lock orders them with everyone else's.
    std::mutex m_mutex;
    // Atomic rather than under m_mutex, so that setting it never waits for a change.
    std::atomic<std::chrono::milliseconds::rep> m_lockTimeout { defaultLockTimeout.count() };
};

} // namespace foundation
