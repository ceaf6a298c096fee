#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace foundation {

class NSError;

// The file-system operations of the platform, as the file manager's fault
// seam names them.
enum class FileOperation {
    ContainerURL,         // containerURLForSecurityApplicationGroupIdentifier:
    CreateDirectory,      // createDirectoryAtURL:withIntermediateDirectories:attributes:error:
    ContentsOfDirectory,  // contentsOfDirectoryAtPath:error:
    RemoveItem,           // removeItemAtPath:error:
    FileExists,           // fileExistsAtPath:isDirectory:
    WriteData,            // writeToURL:options:error:
    ReadData,             // dataWithContentsOfURL:options:error:
    AttributesOfItem,     // attributesOfItemAtPath:error:
};

// The selector of the operation, for messages.
std::string_view selectorName(FileOperation operation);

// The error an operation on the path fails with for the system error number:
// NSCocoaErrorDomain with the code that fits the operation and the number,
// the path under NSFilePathErrorKey, a description that names the path and
// the system's reason, and the POSIX error under NSUnderlyingErrorKey.
std::shared_ptr<NSError> fileOperationError(FileOperation operation, const std::filesystem::path& path, int errorNumber);

// The error an operation on the path fails with when the platform itself
// refuses it, not the system: as above, with the reason ("it is a FIFO, not
// a regular file") in place of the system's, the operation's unknown-error
// code, and no POSIX error beneath.
std::shared_ptr<NSError> fileOperationRefusal(FileOperation operation, const std::filesystem::path& path, const std::string& reason);

} // namespace foundation
