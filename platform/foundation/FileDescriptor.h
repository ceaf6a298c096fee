/*
 * Owns one POSIX descriptor and closes it on destruction; a move hands ownership over and leaves
 * the source at -1, so only one owner closes it.
 */
#pragma once

#include <unistd.h>
#include <utility>

namespace foundation {

// An open file descriptor, closed when this goes; -1 holds nothing.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1))
    {
    }
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor()
    {
        // Negative values, such as a moved-from -1, own nothing and are not closed.
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

} // namespace foundation
