#pragma once

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/NSObject.h"
#include "support/DocumentManagerAppGroupError.h"
#include "support/Result.h"
#include "support/SharedDataList.h"
#include "support/SharedFileType.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace lorvane {

// The shared directory's name, at the top of the app group's container.
inline constexpr const char* sharedDirectoryName = "QuindleSharedFilesViaExtensions";

// A failure kept in savedErrors: one of the manager's own, or the file
// manager's error as it came.
using SavedError = std::variant<DocumentManagerAppGroupError, std::shared_ptr<foundation::NSError>>;

// Knows the shared directory through which the share extension hands files
// to the host app: finds, lists, tests, creates and empties it, and writes
// the collected items into it as numbered files. Main thread only; there is
// one instance per process.
class DocumentManagerAppGroup final : public runtime::NSObject {
    RUNTIME_OBJECT(DocumentManagerAppGroup)
public:
    using SaveCompletion = std::function<void(const std::vector<DocumentManagerAppGroupError>& errors)>;

    // Made on first use, from whichever thread comes first; lives until the
    // process ends.
    static std::shared_ptr<DocumentManagerAppGroup> shared();

    // Every file-system call goes through it.
    const std::shared_ptr<foundation::NSFileManager> fileManager;
    // Failures of the clears and saves since the last clean clear. Nothing
    // reads it; it is kept for whoever looks at the manager in a debugger or test.
    std::vector<SavedError> savedErrors;

    // Absent when the app group has no container. The container is asked
    // for anew each time.
    std::shared_ptr<foundation::NSURL> sharedDirectoryURL() const;
    // The full path of each entry directly inside the directory, in the
    // order the file system lists them.
    Result<std::vector<std::string>, SavedError> sharedFilePaths() const;
    // True when the directory can be listed; otherwise prints the listing's
    // error, unless there is no container at all.
    bool sharedDirectoryExists() const;
    // True when the directory wasn't there and its creation was tried,
    // whether or not it worked; false when it was there.
    Result<bool, SavedError> createSharedDirectoryIfNeeded() const;
    // Removes every entry, stopping at the first failure, which it keeps in
    // savedErrors; a clean run empties savedErrors. Nothing is removed
    // through a link: a shared directory that is one is a failure of its own.
    // Answers why entries of an earlier share may still be there (the
    // directory is a link, or it exists and can't be listed, or a removal
    // failed); null when it is empty now, was never made, or there is no
    // container (the save then fails on its own).
    [[nodiscard]] std::shared_ptr<foundation::NSError> clearSharedDirectory();
    // Writes each item as "<base><index>.<extension>", in list order, and
    // hands the failures to the completion before returning: once at the
    // end, and once before the writes when there is no container. Only pdf
    // and jpeg can be written; another type stops the process.
    void saveFiles(const SharedDataList::Items& items, SharedFileType type, const SaveCompletion& completion);

private:
    struct Passkey { };

public:
    explicit DocumentManagerAppGroup(Passkey);
};

} // namespace lorvane
