/*
 * Changes environment variables for one object's lifetime: set records each variable's earlier
 * value or its absence, then sets or unsets it, and the destructor restores those records newest
 * first.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lorvane::testing {

// Sets environment variables for a scope, then puts back what was there.
class EnvironmentOverride {
public:
    void set(const char* name, const char* value)
    {
        const char* previous = std::getenv(name);
        m_saved.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

    ~EnvironmentOverride()
    {
        // Restoring in reverse means a variable set twice ends with the value it had before the
        // first set call.
        for (auto saved = m_saved.rbegin(); saved != m_saved.rend(); ++saved) {
            if (saved->second)
                ::setenv(saved->first.c_str(), saved->second->c_str(), 1);
            else
                ::unsetenv(saved->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace lorvane::testing
