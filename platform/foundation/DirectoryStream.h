#pragma once

#include <cerrno>
#include <dirent.h>
#include <string_view>

namespace foundation {

// An open folder listing, closed (with its descriptor) when this goes; may
// hold nothing when opening failed.
class DirectoryStream {
public:
    explicit DirectoryStream(DIR* directory)
        : m_directory(directory)
    {
    }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream()
    {
        if (m_directory)
            ::closedir(m_directory);
    }

    DIR* get() const { return m_directory; }
    int descriptor() const { return ::dirfd(m_directory); }

    // The next entry other than "." and ".."; null at the end or on an error,
    // which errno then tells apart (zero at the end).
    const dirent* next()
    {
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(m_directory);
            if (!entry)
                return nullptr;
            std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                return entry;
        }
    }

private:
    DIR* m_directory;
};

} // namespace foundation
