#pragma once
// Shared by the navigation tests: fixture files from tools/make_nav_files,
// a captured status log, and the tick values of the generator's default time.

#include "foundation/StatusLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace navtest {

constexpr int64_t kSecond = 10000000;
constexpr int64_t kDay = 86400 * kSecond;
// 2021-06-15 12:00:00, the generator's default UTC: 4018 days from 2010 to
// 2021 (2012, 2016 and 2020 leap), 165 days from 1 January to 15 June.
constexpr int64_t kBase = 4183 * kDay + 12 * 3600 * kSecond;

// Ticks of a text line's seconds: they pass through a float, truncated.
inline int64_t TextSecondsTicks(double seconds)
{
    return static_cast<int64_t>(static_cast<double>(static_cast<float>(seconds)) * 1e7);
}

// Runs make_nav_files KIND PATH ARGS...; fails the test when it fails.
inline void MakeNavFiles(const std::string& kind, const std::string& path, const std::vector<std::string>& args = {})
{
    std::vector<std::string> argv{testsupport::ToolPath("make_nav_files"), kind, path};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(testsupport::RunProgram(argv), 0) << "make_nav_files " << kind << " " << path;
}

// A status log whose lines are kept for the test.
class CapturedLog {
public:
    CapturedLog()
    {
        m_log.SetEchoSink([this](int level, const char* text) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back({level, text});
        });
    }
    ~CapturedLog() { m_log.Stop(); }
    StatusLog* Get() { return &m_log; }
    struct Line {
        int level;
        std::string text;
    };
    std::vector<Line> Lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    int Count(const std::string& text)
    {
        int n = 0;
        for (const Line& l : Lines())
            n += l.text.find(text) != std::string::npos;
        return n;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    StatusLog m_log{nullptr, StatusLog::Threading::Started};
    std::mutex m_mutex;
    std::vector<Line> m_lines;
};

} // namespace navtest
