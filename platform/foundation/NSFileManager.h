#pragma once

#include "platform/foundation/FileOperation.h"
#include "platform/foundation/NSData.h"
#include "platform/runtime/NSObject.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

class NSError;
class NSURL;

// The file manager over the real file system, and the keeper of app-group
// containers: one folder per app group, named by the group identifier, under
// a common root. Safe to use from any thread.
class NSFileManager final : public runtime::NSObject {
    RUNTIME_OBJECT(NSFileManager)
public:
    // Lets tests make file operations fail, since permissions can't when the
    // tests run as root. Each operation first asks the injector, with the
    // operation and the path it works on; an error makes the call fail with it.
    // Reading data (NSData) asks the default manager's injector too.
    class FaultInjector {
    public:
        virtual ~FaultInjector() = default;
        virtual std::shared_ptr<NSError> faultFor(FileOperation operation, const std::filesystem::path& path) = 0;
        // Asked before each positioned read of a file already open (a
        // property list read a piece at a time), with the piece: an error
        // fails that read as an I/O error would. A test may also count the
        // bytes here, or change the file under the reader.
        virtual std::shared_ptr<NSError> faultForReadAt(const std::filesystem::path&, uint64_t /*offset*/, uint64_t /*count*/)
        {
            return nullptr;
        }
    };

    // The process's one file manager; it lives until the process ends.
    static std::shared_ptr<NSFileManager> defaultManager();

    // LORVANE_APP_GROUP_ROOT when set, else $XDG_DATA_HOME/lorvane/app-groups,
    // else <home>/.local/share/lorvane/app-groups. Always absolute: a relative
    // LORVANE_APP_GROUP_ROOT is taken against the current folder, and with no
    // absolute home folder the root is empty, which gives no containers.
    static std::filesystem::path defaultApplicationGroupContainersRoot();
    // A relative root is made absolute against the current folder; an empty
    // one gives no containers.
    void setApplicationGroupContainersRoot(std::filesystem::path root);
    std::filesystem::path applicationGroupContainersRoot() const;

    void setFaultInjector(std::shared_ptr<FaultInjector> injector);
    // The injector's answer for the operation; null without an injector.
    std::shared_ptr<NSError> injectedFault(FileOperation operation, const std::filesystem::path& path) const;
    // The injector's answer for a positioned read; null without an injector.
    std::shared_ptr<NSError> injectedReadAtFault(const std::filesystem::path& path, uint64_t offset, uint64_t count) const;

    // A directory URL of the app group's container, made (with the root) when
    // missing. Null when the main bundle doesn't list the group among its
    // application groups, when the identifier can't name a folder, or when
    // the folder can't be made; the error, when asked for, says which.
    std::shared_ptr<NSURL> containerURLForSecurityApplicationGroupIdentifier(const std::string& groupIdentifier,
        std::shared_ptr<NSError>* error = nullptr);

    // Without intermediate directories the parent must exist and the folder
    // must not; with them, an existing folder is a success.
    bool createDirectoryAtURL(const NSURL& url, bool withIntermediateDirectories, std::shared_ptr<NSError>* error = nullptr);
    // The names of the entries directly inside the folder, hidden ones too,
    // never "." or "..", in the order the file system gives them. A link to a
    // folder is followed; absent when the folder can't be listed.
    std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::filesystem::path& path,
        std::shared_ptr<NSError>* error = nullptr);
    // Removes a file, a link (by itself, never what it points to) or a folder
    // with everything in it. Links met inside a folder are never followed, so
    // nothing outside the folder is touched. Stops at the first entry that
    // can't be removed; the error names it.
    bool removeItemAtPath(const std::filesystem::path& path, std::shared_ptr<NSError>* error = nullptr);
    // Follows symbolic links.
    bool fileExistsAtPath(const std::filesystem::path& path, bool* isDirectory = nullptr);

    enum class FileType {
        Regular,
        Directory,
        SymbolicLink,
        Other,  // a FIFO, a device, a socket
    };
    // What stands at the path itself: a symbolic link is not followed.
    // Absent when nothing is there (NSFileReadNoSuchFileError) or it can't
    // be looked at.
    [[nodiscard]] std::optional<FileType> typeOfItemAtPath(const std::filesystem::path& path,
        std::shared_ptr<NSError>* error = nullptr);

    // Writes only into a regular file or a new name: a link, a FIFO or a
    // device in the target's place is refused, never followed or replaced.
    // Atomically: into a temporary file in the same folder, then renamed over
    // the target, so readers see the old contents or the new, never a part;
    // a replaced file's permissions pass to the new one. Otherwise in place:
    // the file is made or cut to nothing, then written; a file it made is
    // removed again when a write fails.
    [[nodiscard]] bool writeData(const NSData::Bytes& data, const NSURL& url, bool atomically,
        std::shared_ptr<NSError>* error = nullptr);

    // Writes a piece of a file's contents; false once the file can't take
    // more, and the write's error is then the one reported.
    using ContentsWriter = std::function<bool(std::span<const uint8_t>)>;
    // Writes the whole contents through the writer it is given, in order.
    // Answers null when done, or an error to give up on the file.
    using ContentsProducer = std::function<std::shared_ptr<NSError>(const ContentsWriter&)>;
    // As writeData atomically, with contents made while they are written
    // rather than held whole first, for private data such as a preferences
    // file: a new file is readable and writable by its owner alone, a
    // replaced regular file keeps its permissions, and whatever else stands
    // at the name (a link, say) is replaced itself, never written through.
    // The temporary file is made new (never through a link) next to the
    // target; when the producer gives up (its error is reported) or a write
    // fails, it is removed and the target is left as it was. Fails as
    // writeData does (FileOperation::WriteData).
    [[nodiscard]] bool writeAtomically(const NSURL& url, const ContentsProducer& produce,
        std::shared_ptr<NSError>* error = nullptr);

private:
    NSFileManager();

    // Why the operation must not go on with the path: the injected fault, or
    // a zero byte the system would cut the path short at; null when it may.
    std::shared_ptr<NSError> refusalOf(FileOperation operation, const std::filesystem::path& path) const;

    mutable std::mutex m_mutex;
    std::filesystem::path m_applicationGroupContainersRoot;
    std::shared_ptr<FaultInjector> m_faultInjector;
};

} // namespace foundation
