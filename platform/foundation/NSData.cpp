#include "platform/foundation/NSData.h"

#include "platform/foundation/NSError.h"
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

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

std::shared_ptr<NSData> fail(std::shared_ptr<NSError>* error, long code, const std::string& path, const std::string& reason)
{
    if (error) {
        std::string name = std::filesystem::path(path).filename().string();
        if (name.empty())
            name = path;
        *error = NSError::create(NSCocoaErrorDomain, code,
            { { NSLocalizedDescriptionKey, "The file \u201c" + name + "\u201d couldn\u2019t be opened " + reason + "." },
                { NSFilePathErrorKey, path } });
    }
    return nullptr;
}

std::shared_ptr<NSData> failWithErrno(std::shared_ptr<NSError>* error, int number, const std::string& path)
{
    switch (number) {
    case ENOENT:
    case ENOTDIR:
        return fail(error, NSFileReadNoSuchFileError, path, "because there is no such file");
    case EACCES:
    case EPERM:
        return fail(error, NSFileReadNoPermissionError, path, "because you don\u2019t have permission to view it");
    case ENAMETOOLONG:
        return fail(error, NSFileReadInvalidFileNameError, path, "because its name is too long");
    case EISDIR:
        return fail(error, NSFileReadUnknownError, path, "because it is a directory");
    default:
        return fail(error, NSFileReadUnknownError, path, "(" + std::generic_category().message(number) + ")");
    }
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
        if (error)
            *error = NSError::create(NSCocoaErrorDomain, NSFileReadUnsupportedSchemeError,
                { { NSLocalizedDescriptionKey, "The URL \u201c" + url.absoluteString() + "\u201d couldn\u2019t be read because only file URLs are supported." } });
        return nullptr;
    }

    std::string path = url.path();
    // A "%00" in the URL decodes to a zero the system would stop the name at.
    if (path.find('\0') != std::string::npos)
        return fail(error, NSFileReadInvalidFileNameError, path, "because its name holds a zero byte");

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

RUNTIME_REGISTER_CLASS(NSData)

} // namespace foundation
