#pragma once
// Environment of the programs an end-to-end test runs: variables set for the
// test's runs and put back afterwards, and the failing file system
// (tests/support/FaultFs.cpp) preloaded into them.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    void Set(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        m_old.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name)
    {
        const char* old = std::getenv(name.c_str());
        m_old.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        ::unsetenv(name.c_str());
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_old.rbegin(); it != m_old.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_old;
};

// The failing file system for the next runs: files matching `pattern` fail
// after `after` bytes, on writes (BRINEMAP_FAULT_WRITE) or on reads
// (BRINEMAP_FAULT_READ).
inline void PreloadFaults(ScopedEnvironment& env, const std::string& variable, const std::string& pattern, int after)
{
    env.Set("LD_PRELOAD", BRINEMAP_FAULTFS_PATH);
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.Set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    env.Set(variable, pattern);
    env.Set(variable + "_AFTER", std::to_string(after));
}

} // namespace e2e
