#include "platform/foundation/ItemRemoval.h"

#include "platform/foundation/DirectoryStream.h"
#include "platform/foundation/FileOperation.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace foundation {

namespace {

// Removes a tree depth first without recursing, so that a folder nested
// thousands deep (anyone who can write into the folder can make one) costs
// neither the stack nor a descriptor per level. Only the folder being
// emptied is open; the way down is kept as names, so memory grows only with
// the depth. Going back up opens the emptied folder's "..", which must be
// the very folder the walk came down from: had the emptied folder been moved
// meanwhile, ".." would lead elsewhere, and the removal stops rather than
// touch a folder outside the tree. Every other step works relative to the
// open folder and never follows a link.
class TreeRemoval {
public:
    explicit TreeRemoval(const std::filesystem::path& top)
        : m_top(top)
    {
    }

    std::shared_ptr<NSError> run()
    {
        if (!removeOrEnter(AT_FDCWD, m_top.c_str()))
            return std::move(m_failure);
        while (!m_way.empty()) {
            if (const dirent* entry = m_folder->next()) {
                if (!removeOrEnter(m_folder->descriptor(), entry->d_name))
                    return std::move(m_failure);
            } else if (errno != 0) {
                return fileOperationError(FileOperation::RemoveItem, pathOfFolder(m_way.size()), errno);
            } else if (!leaveEmptiedFolder()) {
                return std::move(m_failure);
            }
        }
        return nullptr;
    }

private:
    // A folder on the way down: its name in the folder above (the whole path
    // for the top one), and which folder it is.
    struct Folder {
        std::string name;
        dev_t device;
        ino_t inode;
    };

    // Removes the entry "name" of the folder open as parent, or, when it is
    // a folder, opens it and makes it the one being emptied. False, with the
    // failure kept, when it can do neither.
    bool removeOrEnter(int parent, const char* name)
    {
        if (::unlinkat(parent, name, 0) == 0)
            return true;
        // Linux answers EISDIR for a folder, other systems EPERM.
        const int unlinkError = errno;
        if (unlinkError != EISDIR && unlinkError != EPERM)
            return fail(pathOfEntry(name), unlinkError);
        const int descriptor = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            // Not a folder after all: the unlink's own reason is the one to tell.
            return fail(pathOfEntry(name), errno == ENOTDIR || errno == ELOOP ? unlinkError : errno);
        struct stat status {};
        if (::fstat(descriptor, &status) != 0) {
            const int statError = errno;
            ::close(descriptor);
            return fail(pathOfEntry(name), statError);
        }
        DIR* stream = ::fdopendir(descriptor);
        if (!stream) {
            const int openError = errno;
            ::close(descriptor);
            return fail(pathOfEntry(name), openError);
        }
        // The name first: it may live in the listing that is closed next.
        m_way.push_back({ name, status.st_dev, status.st_ino });
        m_folder.emplace(stream);
        return true;
    }

    // Removes the folder being emptied, now that it is, and goes on with the
    // one above it.
    bool leaveEmptiedFolder()
    {
        if (m_way.size() == 1) {
            m_folder.reset();
            if (::unlinkat(AT_FDCWD, m_top.c_str(), AT_REMOVEDIR) != 0)
                return fail(pathOfFolder(m_way.size()), errno);
            m_way.pop_back();
            return true;
        }
        const int descriptor = ::openat(m_folder->descriptor(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            return fail(pathOfFolder(m_way.size()), errno);
        struct stat status {};
        if (::fstat(descriptor, &status) != 0) {
            const int statError = errno;
            ::close(descriptor);
            return fail(pathOfFolder(m_way.size()), statError);
        }
        const Folder& above = m_way[m_way.size() - 2];
        if (status.st_dev != above.device || status.st_ino != above.inode) {
            ::close(descriptor);
            m_failure = fileOperationRefusal(FileOperation::RemoveItem, pathOfFolder(m_way.size()),
                "it was moved out of its folder while being removed");
            return false;
        }
        DIR* stream = ::fdopendir(descriptor);
        if (!stream) {
            const int openError = errno;
            ::close(descriptor);
            return fail(pathOfFolder(m_way.size()), openError);
        }
        // A new listing of the folder above starts over; what the walk has
        // removed from it is gone, so nothing is met twice.
        m_folder.emplace(stream);
        if (::unlinkat(m_folder->descriptor(), m_way.back().name.c_str(), AT_REMOVEDIR) != 0)
            return fail(pathOfFolder(m_way.size()), errno);
        m_way.pop_back();
        return true;
    }

    bool fail(const std::filesystem::path& path, int errorNumber)
    {
        m_failure = fileOperationError(FileOperation::RemoveItem, path, errorNumber);
        return false;
    }

    // The path of the first count folders on the way down, built only for an
    // error so that the walk itself holds no path longer than a name.
    std::filesystem::path pathOfFolder(size_t count) const
    {
        std::filesystem::path path;
        for (size_t index = 0; index < count; ++index)
            path /= m_way[index].name;
        return path;
    }

    std::filesystem::path pathOfEntry(const char* name) const
    {
        return m_way.empty() ? m_top : pathOfFolder(m_way.size()) / name;
    }

    const std::filesystem::path m_top;
    std::vector<Folder> m_way;
    // The listing of m_way.back(), the folder being emptied.
    std::optional<DirectoryStream> m_folder;
    std::shared_ptr<NSError> m_failure;
};

} // namespace

std::shared_ptr<NSError> removeItem(const std::filesystem::path& path)
{
    return TreeRemoval(path).run();
}

} // namespace foundation
