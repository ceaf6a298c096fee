#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace lorvane::testing {

// Lowers how many files this process may hold open at once (as "ulimit -n"
// does) while it lives. Descriptors already open stay open; a new one past
// the limit fails with EMFILE.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t descriptors)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &m_saved), 0);
        rlimit lowered = m_saved;
        lowered.rlim_cur = descriptors;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

private:
    rlimit m_saved {};
};

} // namespace lorvane::testing
