#include "platform/foundation/NSFileManager.h"

#include "platform/foundation/DirectoryStream.h"
#include "platform/foundation/ItemRemoval.h"
#include "platform/foundation/NSAutoreleasePool.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/RegularFileReading.h"
#include "platform/foundation/WriteAll.h"
#include "platform/runtime/ClassBuilder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <span>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace foundation {

namespace {

std::error_code lastError()
{
    return { errno, std::generic_category() };
}

std::shared_ptr<NSError> unsupportedSchemeError(const NSURL& url)
{
    return NSError::create(NSCocoaErrorDomain, NSFileWriteUnsupportedSchemeError,
        { { NSLocalizedDescriptionKey, url.absoluteString() + ": not a file URL" } });
}

// Hands the error back to the caller, autoreleased as the platform does.
bool fail(std::shared_ptr<NSError>* error, std::shared_ptr<NSError> cause)
{
    NSAutoreleasePool::autorelease(cause);
    if (error)
        *error = std::move(cause);
    return false;
}

bool fail(std::shared_ptr<NSError>* error, FileOperation operation, const std::filesystem::path& path, std::error_code code)
{
    return fail(error, fileOperationError(operation, path, code.value()));
}

// The system would end the name at a zero byte (a "%00" in a URL decodes to
// one) and act on another path than the one asked for.
bool holdsZeroByte(const std::filesystem::path& path)
{
    return path.native().find('\0') != std::string::npos;
}

// The identifier becomes a folder name under the root, so it must not be able
// to name the root itself, its parent or anything below another folder.
bool isSafeFolderName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The user's home folder; empty when neither HOME nor the password database
// names an absolute one.
std::filesystem::path homeFolder()
{
    if (std::filesystem::path home = environmentValue("HOME"); home.is_absolute())
        return home;
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        if (std::filesystem::path home = found->pw_dir; home.is_absolute())
            return home;
    }
    return {};
}

// A relative root would follow the process from folder to folder; it is fixed
// against the current folder once. Empty stays empty (no root), as does a
// path whose current folder is gone.
std::filesystem::path absoluteRoot(const std::filesystem::path& root)
{
    if (root.empty() || root.is_absolute())
        return root;
    std::error_code code;
    std::filesystem::path absolute = std::filesystem::absolute(root, code);
    return code ? std::filesystem::path() : absolute;
}

std::shared_ptr<NSError> writeError(const std::filesystem::path& path, std::error_code code)
{
    return fileOperationError(FileOperation::WriteData, path, code.value());
}

std::shared_ptr<NSError> notRegularRefusal(const std::filesystem::path& path, mode_t mode)
{
    return fileOperationRefusal(FileOperation::WriteData, path, "it is " + kindOfFile(mode) + ", not a regular file");
}

// The refusal to write at the path when something other than a regular file
// or a folder stands there (a folder keeps the system's own EISDIR); null
// when nothing is there or it can't be looked at.
std::shared_ptr<NSError> refusalOfSpecialFile(const std::filesystem::path& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return notRegularRefusal(path, status.st_mode);
    return nullptr;
}

// Writes into the regular file at the path, made when missing and cut to the
// new contents when present. A link at the last component is never followed,
// so that a name planted in a shared folder can't send the bytes elsewhere,
// and a FIFO or a device is refused; the open doesn't wait, so that a FIFO
// with no reader can't hold the write. A file this write made is removed
// again when the write fails, so that no part of one is left behind; a file
// it was to replace stays cut short, as a write in place must leave it.
std::shared_ptr<NSError> writeInPlace(const NSData::Bytes& data, const std::filesystem::path& path)
{
    // Not waiting changes nothing for a regular file once it is open.
    constexpr int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool made = true;
    int descriptor = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (descriptor < 0 && errno == EEXIST) {
        made = false;
        descriptor = ::open(path.c_str(), flags);
    }
    if (descriptor < 0) {
        // ELOOP for a link, ENXIO for a FIFO: saying what stands there is clearer.
        const std::error_code openError = lastError();
        if (auto refusal = refusalOfSpecialFile(path))
            return refusal;
        return writeError(path, openError);
    }

    std::error_code code;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        code = lastError();
    } else if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return notRegularRefusal(path, status.st_mode);
    }
    if (!code && !made && ::ftruncate(descriptor, 0) != 0)
        code = lastError();
    if (!code)
        code = writeAll(descriptor, data);
    if (::close(descriptor) != 0 && !code)
        code = lastError();
    if (code && made)
        ::unlink(path.c_str());
    return code ? writeError(path, code) : nullptr;
}

// Opens a new, uniquely named file next to the target; O_EXCL makes sure it is
// ours even when another process picks the same name, and that a link
// planted under the name is not followed.
int openTemporaryFile(const std::filesystem::path& path, mode_t mode, std::filesystem::path& temporaryPath)
{
    static std::atomic<unsigned> counter { 0 };
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(1, '.');
        name += path.filename().string();
        name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        temporaryPath = path.parent_path() / name;
        int descriptor = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    errno = EEXIST;
    return -1;
}

// How an atomic write treats the file it makes and the one it replaces.
struct AtomicWritePolicy {
    mode_t newFileMode;              // before the umask; a replaced file's mode wins
    bool replacesOnlyRegularFiles;   // else a link or a FIFO in the way goes (itself, never its target)
};

// Gives the temporary file the mode of the regular file it is to replace;
// refuses, when the policy says so, to replace anything else.
std::shared_ptr<NSError> prepareReplacement(int descriptor, const std::filesystem::path& path, const AtomicWritePolicy& policy)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return nullptr;  // a new name, or one the rename will report on
    if (S_ISREG(status.st_mode)) {
        // Only the permission bits: a set-user-ID bit must not pass to new contents.
        if (::fchmod(descriptor, status.st_mode & 0777) != 0)
            return writeError(path, lastError());
        return nullptr;
    }
    if (policy.replacesOnlyRegularFiles && !S_ISDIR(status.st_mode))
        return notRegularRefusal(path, status.st_mode);
    return nullptr;
}

// Fills a temporary file with what the producer writes, then renames it
// over the target. When the producer gives up (its error is the one
// answered), a write fails or the target may not be replaced, the temporary
// file goes and the target is left as it was.
std::shared_ptr<NSError> writeThroughTemporaryFile(const std::filesystem::path& path,
    const NSFileManager::ContentsProducer& produce, const AtomicWritePolicy& policy)
{
    std::filesystem::path temporaryPath;
    int descriptor = openTemporaryFile(path, policy.newFileMode, temporaryPath);
    if (descriptor < 0)
        return writeError(path, lastError());
    std::error_code code;
    std::shared_ptr<NSError> failure = produce([descriptor, &code](std::span<const uint8_t> piece) {
        if (!code)
            code = writeAll(descriptor, piece);
        return !code;
    });
    // A failed write is the reason the producer stopped, if it did.
    if (code)
        failure = nullptr;
    if (!code && !failure)
        failure = prepareReplacement(descriptor, path, policy);
    // Flushed before the rename, so that a crash can't leave the new name on
    // contents that never reached the disk.
    if (!code && !failure && ::fsync(descriptor) != 0)
        code = lastError();
    if (::close(descriptor) != 0 && !code)
        code = lastError();
    if (!code && !failure && ::rename(temporaryPath.c_str(), path.c_str()) != 0)
        code = lastError();
    if (code)
        failure = writeError(path, code);
    if (failure)
        ::unlink(temporaryPath.c_str());
    return failure;
}

} // namespace

const runtime::Class& NSFileManager::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSFileManager>("NSFileManager", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

NSFileManager::NSFileManager()
    : m_applicationGroupContainersRoot(defaultApplicationGroupContainersRoot())
{
}

std::shared_ptr<NSFileManager> NSFileManager::defaultManager()
{
    // Never destroyed: code running while the process exits may still use it.
    static const auto* manager = new std::shared_ptr<NSFileManager>(new NSFileManager);
    return *manager;
}

std::filesystem::path NSFileManager::defaultApplicationGroupContainersRoot()
{
    if (std::string root = environmentValue("LORVANE_APP_GROUP_ROOT"); !root.empty())
        return absoluteRoot(root);
    // A relative XDG_DATA_HOME is invalid, and the base directory rules say to ignore it.
    std::filesystem::path dataHome = environmentValue("XDG_DATA_HOME");
    if (dataHome.empty() || dataHome.is_relative()) {
        std::filesystem::path home = homeFolder();
        if (home.empty())
            return {};
        dataHome = home / ".local" / "share";
    }
    return dataHome / "lorvane" / "app-groups";
}

void NSFileManager::setApplicationGroupContainersRoot(std::filesystem::path root)
{
    root = absoluteRoot(root);
    std::lock_guard lock(m_mutex);
    m_applicationGroupContainersRoot = std::move(root);
}

std::filesystem::path NSFileManager::applicationGroupContainersRoot() const
{
    std::lock_guard lock(m_mutex);
    return m_applicationGroupContainersRoot;
}

void NSFileManager::setFaultInjector(std::shared_ptr<FaultInjector> injector)
{
    std::lock_guard lock(m_mutex);
    m_faultInjector = std::move(injector);
}

std::shared_ptr<NSError> NSFileManager::injectedFault(FileOperation operation, const std::filesystem::path& path) const
{
    std::shared_ptr<FaultInjector> injector;
    {
        std::lock_guard lock(m_mutex);
        injector = m_faultInjector;
    }
    // Asked without the lock held, so that an injector may use the file manager.
    return injector ? injector->faultFor(operation, path) : nullptr;
}

std::shared_ptr<NSError> NSFileManager::injectedReadAtFault(const std::filesystem::path& path, uint64_t offset, uint64_t count) const
{
    std::shared_ptr<FaultInjector> injector;
    {
        std::lock_guard lock(m_mutex);
        injector = m_faultInjector;
    }
    return injector ? injector->faultForReadAt(path, offset, count) : nullptr;
}

std::shared_ptr<NSError> NSFileManager::refusalOf(FileOperation operation, const std::filesystem::path& path) const
{
    if (auto fault = injectedFault(operation, path))
        return fault;
    if (holdsZeroByte(path))
        return fileOperationError(operation, path, EINVAL);
    return nullptr;
}

std::shared_ptr<NSURL> NSFileManager::containerURLForSecurityApplicationGroupIdentifier(const std::string& groupIdentifier,
    std::shared_ptr<NSError>* error)
{
    auto noContainer = [error](long code, std::string reason) -> std::shared_ptr<NSURL> {
        fail(error, NSError::create(NSCocoaErrorDomain, code, { { NSLocalizedDescriptionKey, std::move(reason) } }));
        return nullptr;
    };
    std::filesystem::path root = applicationGroupContainersRoot();
    if (root.empty())
        return noContainer(NSFileNoSuchFileError, "There is no folder for app-group containers: no home folder is known.");
    if (!isSafeFolderName(groupIdentifier))
        return noContainer(NSFileReadInvalidFileNameError, "The app-group identifier \u201c" + groupIdentifier + "\u201d can\u2019t name a folder.");
    std::filesystem::path container = root / groupIdentifier;
    if (auto fault = injectedFault(FileOperation::ContainerURL, container)) {
        fail(error, std::move(fault));
        return nullptr;
    }

    auto bundle = NSBundle::mainBundle();
    if (!bundle)
        return noContainer(NSFileReadNoPermissionError, "There is no main bundle to entitle the app group \u201c" + groupIdentifier + "\u201d.");
    const std::vector<std::string>& groups = bundle->applicationGroups();
    if (std::find(groups.begin(), groups.end(), groupIdentifier) == groups.end())
        return noContainer(NSFileReadNoPermissionError, "The bundle is not entitled to the app group \u201c" + groupIdentifier + "\u201d.");

    std::error_code code;
    std::filesystem::create_directories(container, code);
    if (!code && !std::filesystem::is_directory(container, code) && !code)
        code = std::make_error_code(std::errc::not_a_directory);
    if (code) {
        fail(error, FileOperation::ContainerURL, container, code);
        return nullptr;
    }
    return NSURL::fileURLWithPath(container, true);
}

bool NSFileManager::createDirectoryAtURL(const NSURL& url, bool withIntermediateDirectories, std::shared_ptr<NSError>* error)
{
    if (!url.isFileURL())
        return fail(error, unsupportedSchemeError(url));
    std::filesystem::path path = url.path();
    if (auto refusal = refusalOf(FileOperation::CreateDirectory, path))
        return fail(error, std::move(refusal));

    std::error_code code;
    if (withIntermediateDirectories) {
        std::filesystem::create_directories(path, code);
        if (!code && !std::filesystem::is_directory(path, code) && !code)
            code = std::make_error_code(std::errc::file_exists);
    } else if (::mkdir(path.c_str(), 0777) != 0) {
        code = lastError();
    }
    if (code)
        return fail(error, FileOperation::CreateDirectory, path, code);
    return true;
}

std::optional<std::vector<std::string>> NSFileManager::contentsOfDirectoryAtPath(const std::filesystem::path& path,
    std::shared_ptr<NSError>* error)
{
    if (auto refusal = refusalOf(FileOperation::ContentsOfDirectory, path)) {
        fail(error, std::move(refusal));
        return std::nullopt;
    }
    DirectoryStream directory(::opendir(path.c_str()));
    if (!directory.get()) {
        fail(error, FileOperation::ContentsOfDirectory, path, lastError());
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = directory.next())
        names.emplace_back(entry->d_name);
    if (errno != 0) {
        fail(error, FileOperation::ContentsOfDirectory, path, lastError());
        return std::nullopt;
    }
    return names;
}

bool NSFileManager::removeItemAtPath(const std::filesystem::path& path, std::shared_ptr<NSError>* error)
{
    if (auto refusal = refusalOf(FileOperation::RemoveItem, path))
        return fail(error, std::move(refusal));
    // Trailing slashes name the same entry; without them, the last component
    // is the one that goes. One that is "." or ".." (or none, for "/") names
    // a folder the system won't remove by that name: refused before its
    // contents go, rather than after.
    std::string target = path.native();
    while (target.size() > 1 && target.ends_with('/'))
        target.pop_back();
    const std::filesystem::path last = std::filesystem::path(target).filename();
    if (path.empty() || target == "/" || last == "." || last == "..")
        return fail(error, FileOperation::RemoveItem, path, std::make_error_code(std::errc::invalid_argument));
    if (auto failure = removeItem(target))
        return fail(error, std::move(failure));
    return true;
}

bool NSFileManager::fileExistsAtPath(const std::filesystem::path& path, bool* isDirectory)
{
    if (isDirectory)
        *isDirectory = false;
    if (refusalOf(FileOperation::FileExists, path))
        return false;
    std::error_code code;
    std::filesystem::file_status status = std::filesystem::status(path, code);
    if (code || !std::filesystem::exists(status))
        return false;
    if (isDirectory)
        *isDirectory = std::filesystem::is_directory(status);
    return true;
}

std::optional<NSFileManager::FileType> NSFileManager::typeOfItemAtPath(const std::filesystem::path& path,
    std::shared_ptr<NSError>* error)
{
    if (auto refusal = refusalOf(FileOperation::AttributesOfItem, path)) {
        fail(error, std::move(refusal));
        return std::nullopt;
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        fail(error, FileOperation::AttributesOfItem, path, lastError());
        return std::nullopt;
    }
    if (S_ISREG(status.st_mode))
        return FileType::Regular;
    if (S_ISDIR(status.st_mode))
        return FileType::Directory;
    if (S_ISLNK(status.st_mode))
        return FileType::SymbolicLink;
    return FileType::Other;
}

bool NSFileManager::writeData(const NSData::Bytes& data, const NSURL& url, bool atomically, std::shared_ptr<NSError>* error)
{
    if (!url.isFileURL())
        return fail(error, unsupportedSchemeError(url));
    std::filesystem::path path = url.path();
    if (auto refusal = refusalOf(FileOperation::WriteData, path))
        return fail(error, std::move(refusal));

    std::shared_ptr<NSError> failure;
    if (atomically) {
        failure = writeThroughTemporaryFile(path, [&data](const ContentsWriter& write) {
            write(data);
            return std::shared_ptr<NSError>();
        }, AtomicWritePolicy { 0666, true });
    } else {
        failure = writeInPlace(data, path);
    }
    if (failure)
        return fail(error, std::move(failure));
    return true;
}

bool NSFileManager::writeAtomically(const NSURL& url, const ContentsProducer& produce, std::shared_ptr<NSError>* error)
{
    if (!url.isFileURL())
        return fail(error, unsupportedSchemeError(url));
    std::filesystem::path path = url.path();
    if (auto refusal = refusalOf(FileOperation::WriteData, path))
        return fail(error, std::move(refusal));

    if (auto failure = writeThroughTemporaryFile(path, produce, AtomicWritePolicy { 0600, false }))
        return fail(error, std::move(failure));
    return true;
}

RUNTIME_REGISTER_CLASS(NSFileManager)

} // namespace foundation
