#include "platform/foundation/NSData.h"

#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/FileOperation.h"
#include "platform/foundation/NSAutoreleasePool.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/ClassBuilder.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace foundation {

namespace {

// Hands the error back to the caller, autoreleased as the platform does.
std::shared_ptr<NSData> fail(std::shared_ptr<NSError>* error, std::shared_ptr<NSError> cause)
{
    NSAutoreleasePool::autorelease(cause);
    if (error)
        *error = std::move(cause);
    return nullptr;
}

std::shared_ptr<NSData> failWithErrno(std::shared_ptr<NSError>* error, int number, const std::string& path)
{
    return fail(error, fileOperationError(FileOperation::ReadData, path, number));
}

} // namespace

const runtime::Class& NSData::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSData>("NSData", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

std::shared_ptr<NSData> NSData::create(Bytes bytes)
{
    return std::make_shared<NSData>(std::move(bytes));
}

std::shared_ptr<NSData> NSData::dataWithContentsOfURL(const NSURL& url, std::shared_ptr<NSError>* error)
{
    if (!url.isFileURL()) {
        return fail(error, NSError::create(NSCocoaErrorDomain, NSFileReadUnsupportedSchemeError,
            { { NSLocalizedDescriptionKey, "The URL \u201c" + url.absoluteString() + "\u201d couldn\u2019t be read because only file URLs are supported." } }));
    }

    std::string path = url.path();
    if (auto fault = NSFileManager::defaultManager()->injectedFault(FileOperation::ReadData, path))
        return fail(error, std::move(fault));
    // A "%00" in the URL decodes to a zero the system would stop the name at.
    if (path.find('\0') != std::string::npos)
        return failWithErrno(error, EINVAL, path);

    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return failWithErrno(error, errno, path);

    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return failWithErrno(error, errno, path);
    if (S_ISDIR(status.st_mode))
        return failWithErrno(error, EISDIR, path);

    // Sized from the file so that one read takes it all and the next meets the
    // end; files that report no size (pipes, /proc) grow as they are read.
    Bytes bytes(S_ISREG(status.st_mode) ? static_cast<size_t>(status.st_size) + 1 : 4096);
    size_t filled = 0;
    while (true) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return failWithErrno(error, errno, path);
        }
        if (count == 0)
            break;
        filled += static_cast<size_t>(count);
    }
    bytes.resize(filled);
    return create(std::move(bytes));
}

bool NSData::writeToURL(const NSURL& url, WritingOptions options, std::shared_ptr<NSError>* error) const
{
    return NSFileManager::defaultManager()->writeData(m_bytes, url, options == WritingOptions::Atomic, error);
}

RUNTIME_REGISTER_CLASS(NSData)

} // namespace foundation
