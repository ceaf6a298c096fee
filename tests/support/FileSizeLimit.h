#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace lorvane::testing {

// Lowers this process's file-size limit (as "ulimit -f" does) while it lives;
// the programs it starts meanwhile inherit the limit. The test itself must
// write no file beyond the limit until this goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_saved), 0);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved {};
};

} // namespace lorvane::testing
