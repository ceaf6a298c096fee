#pragma once

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "support/DocumentManagerAppGroup.h"
#include "tests/support/TemporaryAppGroupEnvironment.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace lorvane {

// Lets failure messages name the case rather than dump its bytes.
inline void PrintTo(DocumentManagerAppGroupError error, std::ostream* stream)
{
    *stream << (error == DocumentManagerAppGroupError::sharedDirectoryNotFound ? "sharedDirectoryNotFound" : "failedToSaveData");
}

namespace testing {

using SaveErrors = std::vector<DocumentManagerAppGroupError>;

inline std::filesystem::path sharedDirectory(const TemporaryAppGroupEnvironment& environment)
{
    return environment.container() / sharedDirectoryName;
}

// What stands where the shared directory goes before a test acts.
enum class Place {
    nothing,
    emptyDirectory,
    plainFile,
};

inline void arrange(Place place, const std::filesystem::path& path)
{
    switch (place) {
    case Place::nothing:
        std::filesystem::create_directories(path.parent_path());
        break;
    case Place::emptyDirectory:
        std::filesystem::create_directories(path);
        break;
    case Place::plainFile:
        writeFile(path, "a plain file where the folder should be");
        break;
    }
}

// The line the manager prints when the folder can't be listed: the file
// manager's own listing error, as it stands now.
inline std::string listingErrorLine(const std::filesystem::path& folder)
{
    std::shared_ptr<foundation::NSError> error;
    if (foundation::NSFileManager::defaultManager()->contentsOfDirectoryAtPath(folder, &error) || !error) {
        ADD_FAILURE() << folder << " can be listed";
        return "";
    }
    return error->localizedDescription() + "\n";
}

// Every call of a save's completion, in order.
class CompletionRecorder {
public:
    DocumentManagerAppGroup::SaveCompletion completion()
    {
        return [this](const SaveErrors& errors) { m_calls.push_back(errors); };
    }

    const std::vector<SaveErrors>& calls() const { return m_calls; }

private:
    std::vector<SaveErrors> m_calls;
};

// A saved error in a few words, so that whole lists compare at once: the
// manager's own by their case, the file manager's as "<domain>/<code>".
inline std::string describe(const SavedError& error)
{
    if (const auto* own = std::get_if<DocumentManagerAppGroupError>(&error))
        return ::testing::PrintToString(*own);
    const auto& nsError = std::get<std::shared_ptr<foundation::NSError>>(error);
    return nsError ? nsError->domain() + "/" + std::to_string(nsError->code()) : "null NSError";
}

inline std::vector<std::string> describe(const std::vector<SavedError>& errors)
{
    std::vector<std::string> descriptions;
    for (const SavedError& error : errors)
        descriptions.push_back(describe(error));
    return descriptions;
}

inline std::string describe(const std::shared_ptr<foundation::NSError>& error)
{
    return describe(SavedError(error));
}

// The names directly inside the folder; absent when there is no folder there.
inline std::optional<std::set<std::string>> entryNames(const std::filesystem::path& folder)
{
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder)))
        return std::nullopt;
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

inline SharedDataList::Items dataItems(const std::vector<foundation::NSData::Bytes>& contents)
{
    SharedDataList::Items items;
    for (const auto& bytes : contents)
        items.push_back(foundation::NSData::create(bytes));
    return items;
}

inline std::string textOf(const foundation::NSData::Bytes& bytes)
{
    return { bytes.begin(), bytes.end() };
}

// What the action wrote to standard output.
template<typename Action>
std::string printedBy(Action&& action)
{
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
}

} // namespace testing
} // namespace lorvane
