/*
 * Makes a uniquely named folder with mkdtemp under the temporary directory and removes it with all
 * its contents in the destructor. Failing to create it throws BenchmarkStopped, while failing to
 * remove it only prints to standard error.
 */
#include "bench/TemporaryFolder.h"

#include "bench/BenchmarkStopped.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdlib.h>
#include <string>
#include <system_error>
#include <vector>

namespace lorvane::bench {

TemporaryFolder::TemporaryFolder(std::string_view prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp rewrites the six X's in place, so it needs a writable, NUL-terminated copy; the
    // final name is read from that copy afterwards.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw BenchmarkStopped("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
    m_path = buffer.data();
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code error;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(m_path, error);
    // A destructor cannot stop the program, but a folder left behind must not go unnoticed.
    if (error)
        std::cerr << "could not remove " << m_path.string() << ": " << error.message() << '\n';
}

} // namespace lorvane::bench
