#pragma once

#include <filesystem>
#include <string_view>

namespace lorvane::bench {

// A fresh folder under the system's temporary directory ($TMPDIR, else /tmp),
// removed with everything in it when the object goes.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string_view prefix);
    ~TemporaryFolder();

    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace lorvane::bench
