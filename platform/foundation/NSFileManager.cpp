#include "platform/foundation/NSFileManager.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/ClassBuilder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace foundation {

namespace {

constexpr const char* containerSelector = "containerURLForSecurityApplicationGroupIdentifier:";
constexpr const char* createDirectorySelector = "createDirectoryAtURL:withIntermediateDirectories:attributes:error:";
constexpr const char* writeSelector = "writeToURL:options:error:";
constexpr const char* fileExistsSelector = "fileExistsAtPath:";

std::error_code lastError()
{
    return { errno, std::generic_category() };
}

std::shared_ptr<NSError> posixError(const std::string& action, const std::filesystem::path& path, std::error_code code)
{
    return NSError::create(NSPOSIXErrorDomain, code.value(),
        { { NSLocalizedDescriptionKey, action + " " + path.string() + ": " + code.message() },
            { NSFilePathErrorKey, path.string() } });
}

std::shared_ptr<NSError> unsupportedSchemeError(const NSURL& url)
{
    return NSError::create(NSCocoaErrorDomain, NSFileWriteUnsupportedSchemeError,
        { { NSLocalizedDescriptionKey, url.absoluteString() + ": not a file URL" } });
}

bool fail(std::shared_ptr<NSError>* error, std::shared_ptr<NSError> cause)
{
    if (error)
        *error = std::move(cause);
    return false;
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

std::error_code writeAll(int descriptor, const NSData::Bytes& data)
{
    size_t written = 0;
    while (written < data.size()) {
        ssize_t count = ::write(descriptor, data.data() + written, data.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        written += static_cast<size_t>(count);
    }
    return {};
}

std::error_code writeInPlace(const NSData::Bytes& data, const std::filesystem::path& path)
{
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return lastError();
    std::error_code code = writeAll(descriptor, data);
    if (::close(descriptor) != 0 && !code)
        code = lastError();
    return code;
}

// Opens a new, uniquely named file next to the target; O_EXCL makes sure it is
// ours even when another process picks the same name.
int openTemporaryFile(const std::filesystem::path& path, std::filesystem::path& temporaryPath)
{
    static std::atomic<unsigned> counter { 0 };
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = path.parent_path()
            / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        int descriptor = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    errno = EEXIST;
    return -1;
}

std::error_code writeAtomically(const NSData::Bytes& data, const std::filesystem::path& path)
{
    std::filesystem::path temporaryPath;
    int descriptor = openTemporaryFile(path, temporaryPath);
    if (descriptor < 0)
        return lastError();
    std::error_code code = writeAll(descriptor, data);
    // Flushed before the rename, so that a crash can't leave the new name on
    // contents that never reached the disk.
    if (!code && ::fsync(descriptor) != 0)
        code = lastError();
    if (::close(descriptor) != 0 && !code)
        code = lastError();
    if (!code && ::rename(temporaryPath.c_str(), path.c_str()) != 0)
        code = lastError();
    if (code)
        ::unlink(temporaryPath.c_str());
    return code;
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

std::shared_ptr<NSError> NSFileManager::faultFor(std::string_view selector, const std::filesystem::path& path) const
{
    std::shared_ptr<FaultInjector> injector;
    {
        std::lock_guard lock(m_mutex);
        injector = m_faultInjector;
    }
    // Asked without the lock held, so that an injector may use the file manager.
    return injector ? injector->faultFor(selector, path) : nullptr;
}

std::shared_ptr<NSURL> NSFileManager::containerURLForSecurityApplicationGroupIdentifier(const std::string& groupIdentifier)
{
    std::filesystem::path root = applicationGroupContainersRoot();
    if (root.empty() || !isSafeFolderName(groupIdentifier))
        return nullptr;
    std::filesystem::path container = root / groupIdentifier;
    if (faultFor(containerSelector, container))
        return nullptr;

    auto bundle = NSBundle::mainBundle();
    if (!bundle)
        return nullptr;
    const std::vector<std::string>& groups = bundle->applicationGroups();
    if (std::find(groups.begin(), groups.end(), groupIdentifier) == groups.end())
        return nullptr;

    std::error_code code;
    std::filesystem::create_directories(container, code);
    if (code || !std::filesystem::is_directory(container, code))
        return nullptr;
    return NSURL::fileURLWithPath(container, true);
}

bool NSFileManager::createDirectoryAtURL(const NSURL& url, bool withIntermediateDirectories, std::shared_ptr<NSError>* error)
{
    if (!url.isFileURL())
        return fail(error, unsupportedSchemeError(url));
    std::filesystem::path path = url.path();
    if (auto fault = faultFor(createDirectorySelector, path))
        return fail(error, std::move(fault));

    std::error_code code;
    if (withIntermediateDirectories) {
        std::filesystem::create_directories(path, code);
        if (!code && !std::filesystem::is_directory(path, code) && !code)
            code = std::make_error_code(std::errc::file_exists);
    } else if (::mkdir(path.c_str(), 0777) != 0) {
        code = lastError();
    }
    if (code)
        return fail(error, posixError("cannot create directory", path, code));
    return true;
}

bool NSFileManager::fileExistsAtPath(const std::filesystem::path& path, bool* isDirectory)
{
    if (isDirectory)
        *isDirectory = false;
    if (faultFor(fileExistsSelector, path))
        return false;
    std::error_code code;
    std::filesystem::file_status status = std::filesystem::status(path, code);
    if (code || !std::filesystem::exists(status))
        return false;
    if (isDirectory)
        *isDirectory = std::filesystem::is_directory(status);
    return true;
}

bool NSFileManager::writeData(const NSData::Bytes& data, const NSURL& url, bool atomically, std::shared_ptr<NSError>* error)
{
    if (!url.isFileURL())
        return fail(error, unsupportedSchemeError(url));
    std::filesystem::path path = url.path();
    if (auto fault = faultFor(writeSelector, path))
        return fail(error, std::move(fault));

    std::error_code code = atomically ? writeAtomically(data, path) : writeInPlace(data, path);
    if (code)
        return fail(error, posixError("cannot write", path, code));
    return true;
}

RUNTIME_REGISTER_CLASS(NSFileManager)

} // namespace foundation
