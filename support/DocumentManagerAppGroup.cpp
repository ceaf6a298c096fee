/*
 * Implements the one process-wide manager of the app group's shared directory. Every path is built
 * from the container URL, asked for anew, plus sharedDirectoryName. The calls build on one
 * another: createSharedDirectoryIfNeeded relies on sharedDirectoryExists, which relies on
 * sharedDirectoryURL, and clearSharedDirectory relies on sharedFilePaths. saveFiles creates the
 * directory when needed and then writes each item inside its own autorelease pool. Failures of
 * clears and saves pile up in savedErrors until a clear removes every entry.
 */
#include "support/DocumentManagerAppGroup.h"

#include "platform/foundation/FileOperation.h"
#include "platform/foundation/NSAutoreleasePool.h"
#include "platform/foundation/NSThread.h"
#include "platform/runtime/ClassBuilder.h"
#include "support/ExtensionUserDefaultsManager.h"
#include "support/PrintLine.h"

#include <optional>
#include <string_view>

namespace lorvane {

namespace {

// The stem of each written file's name. Only pdf and jpeg have one; the three other types fall
// through to a fatal error that names the type's raw value.
std::string_view baseName(SharedFileType type)
{
    switch (type) {
    case SharedFileType::pdf: return "QuindleSharedPDF";
    case SharedFileType::jpeg: return "QuindleSharedJPEG";
    case SharedFileType::morvik:
    case SharedFileType::rtf:
    case SharedFileType::docx:
        break;
    }
    runtime::fatalError("This file type not supported, type: " + std::string(rawValue(type)));
}

} // namespace

// Registers the class with the runtime once, under NSObject, declaring its two instance variables;
// later calls return the same registration.
const runtime::Class& DocumentManagerAppGroup::staticClass()
{
    // No allocator: only the shared instance exists.
    static const runtime::Class& cls = runtime::ClassBuilder<DocumentManagerAppGroup>("DocumentManagerAppGroup", &runtime::NSObject::staticClass())
                                           .instanceVariable("fileManager")
                                           .instanceVariable("savedErrors")
                                           .registerClass();
    return cls;
}

// Passkey is private, so only members of this class can build the key that the public constructor
// requires; make_shared can still call that constructor.
std::shared_ptr<DocumentManagerAppGroup> DocumentManagerAppGroup::shared()
{
    // A function-local static is made exactly once; other first callers wait for it.
    static const std::shared_ptr<DocumentManagerAppGroup> manager = std::make_shared<DocumentManagerAppGroup>(Passkey {});
    return manager;
}

DocumentManagerAppGroup::DocumentManagerAppGroup(Passkey)
    : fileManager(foundation::NSFileManager::defaultManager())
{
}

std::shared_ptr<foundation::NSURL> DocumentManagerAppGroup::sharedDirectoryURL() const
{
    MAIN_THREAD_ONLY();
    // Not cached, so a container that appears later is seen on the next call.
    auto container = fileManager->containerURLForSecurityApplicationGroupIdentifier(appGroupIdentifier);
    if (!container)
        return nullptr;
    return container->URLByAppendingPathComponent(sharedDirectoryName);
}

Result<std::vector<std::string>, SavedError> DocumentManagerAppGroup::sharedFilePaths() const
{
    MAIN_THREAD_ONLY();
    auto directory = sharedDirectoryURL();
    if (!directory)
        return SavedError(DocumentManagerAppGroupError::sharedDirectoryNotFound);
    std::shared_ptr<foundation::NSError> error;
    // The listing gives bare names; on failure it returns none and fills error, which is handed
    // back as the SavedError.
    auto names = fileManager->contentsOfDirectoryAtPath(directory->path(), &error);
    if (!names)
        return SavedError(error);
    std::vector<std::string> paths;
    paths.reserve(names->size());
    for (const std::string& name : *names) {
        // An entry whose URL can't be formed is skipped, so the result can be shorter than the
        // listing.
        if (auto entry = directory->URLByAppendingPathComponent(name, false))
            paths.push_back(entry->path());
    }
    return paths;
}

bool DocumentManagerAppGroup::sharedDirectoryExists() const
{
    MAIN_THREAD_ONLY();
    auto directory = sharedDirectoryURL();
    if (!directory)
        return false;
    std::shared_ptr<foundation::NSError> error;
    // The listing is the test: a plain file in the folder's place, or a folder that can't be
    // listed, counts as absent.
    if (fileManager->contentsOfDirectoryAtPath(directory->path(), &error))
        return true;
    printLine(error->localizedDescription());
    return false;
}

Result<bool, SavedError> DocumentManagerAppGroup::createSharedDirectoryIfNeeded() const
{
    MAIN_THREAD_ONLY();
    if (sharedDirectoryExists())
        return false;
    auto directory = sharedDirectoryURL();
    if (!directory)
        return SavedError(DocumentManagerAppGroupError::sharedDirectoryNotFound);
    // A failed creation is not reported here: the writes into the directory
    // fail one by one and say so.
    fileManager->createDirectoryAtURL(*directory, true);
    return true;
}

std::shared_ptr<foundation::NSError> DocumentManagerAppGroup::clearSharedDirectory()
{
    MAIN_THREAD_ONLY();
    // Looked at before the listing, which would follow a link to a folder
    // outside the container and lead the removals there.
    std::optional<foundation::NSFileManager::FileType> type;
    std::shared_ptr<foundation::NSError> typeError;
    // Without a container, type stays empty and typeError null, so the listing below reports the
    // missing container.
    if (auto directory = sharedDirectoryURL()) {
        type = fileManager->typeOfItemAtPath(directory->path(), &typeError);
        if (type == foundation::NSFileManager::FileType::SymbolicLink) {
            auto error = foundation::fileOperationRefusal(foundation::FileOperation::ContentsOfDirectory, directory->path(),
                "it is a symbolic link, and nothing is removed or written through one");
            savedErrors.push_back(error);
            return error;
        }
    }

    auto paths = sharedFilePaths();
    if (!paths.hasValue()) {
        savedErrors.push_back(paths.error());
        // Nothing there (the first share) or no container holds nothing of
        // an earlier share; neither does a plain file in the folder's place.
        const bool nothingThere = typeError && typeError->code() == foundation::NSFileReadNoSuchFileError;
        // Worked cases: on a first share, the type lookup fails with no-such-file and null is
        // returned; with a plain file at the path, the type is not a folder and null is returned;
        // with no container, the error is the manager's own case, not a platform error, and null
        // is returned; a real folder that can't be listed returns the listing's error. Each of
        // these cases is still kept in savedErrors above.
        const bool noFolderThere = type && *type != foundation::NSFileManager::FileType::Directory;
        const auto* listingError = std::get_if<std::shared_ptr<foundation::NSError>>(&paths.error());
        if (!listingError || nothingThere || noFolderThere)
            return nullptr;
        return *listingError;
    }
    // Removals follow the listing order; entries removed before a failure stay removed.
    for (const std::string& path : paths.value()) {
        std::shared_ptr<foundation::NSError> error;
        if (!fileManager->removeItemAtPath(path, &error)) {
            savedErrors.push_back(error);
            return error;
        }
    }
    // Only a full run empties savedErrors; every early return above leaves it growing.
    savedErrors.clear();
    return nullptr;
}

void DocumentManagerAppGroup::saveFiles(const SharedDataList::Items& items, SharedFileType type, const SaveCompletion& completion)
{
    MAIN_THREAD_ONLY();
    // Both false (already there) and true (creation tried) go straight on to the writes.
    if (auto created = createSharedDirectoryIfNeeded(); !created.hasValue()) {
        // Without a container every item fails below too; the caller hears
        // of the directory first and the saving goes on.
        savedErrors.push_back(created.error());
        // When this is called, the caller gets the completion twice: now and after the loop.
        completion({ DocumentManagerAppGroupError::sharedDirectoryNotFound });
    }

    std::vector<DocumentManagerAppGroupError> errors;
    for (size_t index = 0; index < items.size(); ++index) {
        // For jpeg at index 2 the stem is QuindleSharedJPEG2, with the type's raw value as
        // extension. baseName runs per item, so an unsupported type stops the process at the first
        // item, while an empty list never reaches it and hands an empty error list to the
        // completion.
        const std::string fileName = std::string(baseName(type)) + std::to_string(index);
        std::optional<DocumentManagerAppGroupError> itemError;
        {
            // The item's temporary platform objects go when the item is done.
            foundation::NSAutoreleasePool pool;
            // The container is asked for again for each item, so each item can fail on its own.
            auto container = fileManager->containerURLForSecurityApplicationGroupIdentifier(appGroupIdentifier);
            if (!container) {
                itemError = DocumentManagerAppGroupError::sharedDirectoryNotFound;
            } else {
                auto url = container->URLByAppendingPathComponent(sharedDirectoryName)
                               ->URLByAppendingPathComponent(fileName, false)
                               ->URLByAppendingPathExtension(std::string(rawValue(type)));
                std::shared_ptr<foundation::NSError> error;
                if (!items[index]->writeToURL(*url, foundation::NSData::WritingOptions::None, &error)) {
                    printLine(error->debugDescription());
                    itemError = DocumentManagerAppGroupError::failedToSaveData;
                }
            }
        }
        // Only the kind is kept: one entry per failed item, with no index.
        if (itemError)
            errors.push_back(*itemError);
    }

    // The failures are recorded before the completion runs, so the completion already sees them in
    // savedErrors.
    savedErrors.insert(savedErrors.end(), errors.begin(), errors.end());
    completion(errors);
}

RUNTIME_REGISTER_CLASS(DocumentManagerAppGroup)

} // namespace lorvane
