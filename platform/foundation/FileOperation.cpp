/*
 * Turns a failed file-system operation into an NSError in NSCocoaErrorDomain. kindOf sorts each
 * operation as a read, a write or a removal, and cocoaCode picks the Cocoa code from that kind and
 * the errno value. sentence builds the description around the quoted path. fileOperationError adds
 * the system's reason and a POSIX underlying error, while fileOperationRefusal takes a caller's
 * reason and uses only the kind's unknown-error code.
 */
#include "platform/foundation/FileOperation.h"

#include "platform/foundation/NSError.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace foundation {

namespace {

enum class Kind {
    Read,
    Write,
    Remove,
};

// Operations that only look at the file system count as reads and removal as its own kind; the
// rest, and any value the switch does not name, count as writes.
Kind kindOf(FileOperation operation)
{
    switch (operation) {
    case FileOperation::ContentsOfDirectory:
    case FileOperation::FileExists:
    case FileOperation::ReadData:
    case FileOperation::AttributesOfItem:
        return Kind::Read;
    case FileOperation::RemoveItem:
        return Kind::Remove;
    case FileOperation::ContainerURL:
    case FileOperation::CreateDirectory:
    case FileOperation::WriteData:
        break;
    }
    return Kind::Write;
}

// Every choice here is only "Read or not", so removal gets the write codes: ENOENT under
// RemoveItem gives NSFileNoSuchFileError, under ReadData NSFileReadNoSuchFileError.
long cocoaCode(Kind kind, int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
        return kind == Kind::Read ? NSFileReadNoSuchFileError : NSFileNoSuchFileError;
    case EACCES:
    case EPERM:
        return kind == Kind::Read ? NSFileReadNoPermissionError : NSFileWriteNoPermissionError;
    case ENAMETOOLONG:
        return kind == Kind::Read ? NSFileReadInvalidFileNameError : NSFileWriteInvalidFileNameError;
    // Reads have no code of their own for these conditions, so they fall back to the read unknown
    // error.
    case EEXIST:
        return kind == Kind::Read ? NSFileReadUnknownError : NSFileWriteFileExistsError;
    case ENOSPC:
    case EDQUOT:
        return kind == Kind::Read ? NSFileReadUnknownError : NSFileWriteOutOfSpaceError;
    case EROFS:
        return kind == Kind::Read ? NSFileReadUnknownError : NSFileWriteVolumeReadOnlyError;
    default:
        return kind == Kind::Read ? NSFileReadUnknownError : NSFileWriteUnknownError;
    }
}

// The path arrives already quoted; ReadData and any unnamed value fall through to the final read
// sentence.
std::string sentence(FileOperation operation, const std::string& quotedPath)
{
    switch (operation) {
    case FileOperation::ContainerURL: return "The app-group container " + quotedPath + " couldn\u2019t be made";
    case FileOperation::CreateDirectory: return "The folder " + quotedPath + " couldn\u2019t be created";
    case FileOperation::ContentsOfDirectory: return "The folder " + quotedPath + " couldn\u2019t be listed";
    case FileOperation::RemoveItem: return quotedPath + " couldn\u2019t be removed";
    case FileOperation::FileExists: return quotedPath + " couldn\u2019t be looked at";
    case FileOperation::WriteData: return "The file " + quotedPath + " couldn\u2019t be saved";
    case FileOperation::AttributesOfItem: return "The attributes of " + quotedPath + " couldn\u2019t be read";
    case FileOperation::ReadData: break;
    }
    return "The file " + quotedPath + " couldn\u2019t be read";
}

} // namespace

std::string_view selectorName(FileOperation operation)
{
    switch (operation) {
    case FileOperation::ContainerURL: return "containerURLForSecurityApplicationGroupIdentifier:";
    case FileOperation::CreateDirectory: return "createDirectoryAtURL:withIntermediateDirectories:attributes:error:";
    case FileOperation::ContentsOfDirectory: return "contentsOfDirectoryAtPath:error:";
    case FileOperation::RemoveItem: return "removeItemAtPath:error:";
    case FileOperation::FileExists: return "fileExistsAtPath:isDirectory:";
    case FileOperation::WriteData: return "writeToURL:options:error:";
    case FileOperation::AttributesOfItem: return "attributesOfItemAtPath:error:";
    case FileOperation::ReadData: break;
    }
    return "dataWithContentsOfURL:options:error:";
}

std::shared_ptr<NSError> fileOperationError(FileOperation operation, const std::filesystem::path& path, int errorNumber)
{
    // The system's text for the number, used both in the description and in the underlying POSIX
    // error.
    const std::string reason = std::generic_category().message(errorNumber);
    // The underlying error is stored as its debug description string, not as an NSError object.
    const std::string underlying = NSError::create(NSPOSIXErrorDomain, errorNumber, { { NSLocalizedDescriptionKey, reason } })->debugDescription();
    // For ReadData on /a/b with ENOENT the description reads: The file “/a/b” couldn’t be read: No
    // such file or directory.
    return NSError::create(NSCocoaErrorDomain, cocoaCode(kindOf(operation), errorNumber),
        { { NSLocalizedDescriptionKey, sentence(operation, "\u201c" + path.string() + "\u201d") + ": " + reason + "." },
            { NSFilePathErrorKey, path.string() },
            { NSUnderlyingErrorKey, underlying } });
}

std::shared_ptr<NSError> fileOperationRefusal(FileOperation operation, const std::filesystem::path& path, const std::string& reason)
{
    return NSError::create(NSCocoaErrorDomain, kindOf(operation) == Kind::Read ? NSFileReadUnknownError : NSFileWriteUnknownError,
        { { NSLocalizedDescriptionKey, sentence(operation, "\u201c" + path.string() + "\u201d") + ": " + reason + "." },
            { NSFilePathErrorKey, path.string() } });
}

} // namespace foundation
