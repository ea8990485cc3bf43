#pragma once
// A test fixture for code that takes a configuration and a status log: the
// configuration at its defaults, and a log written by hand whose lines are
// kept as "LEVEL: text" for the checks.

#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

class ConfigLogTest : public testing::Test {
protected:
    ConfigLogTest() : log(nullptr, StatusLog::Threading::Manual)
    {
        ResetConfig();
        log.SetEchoSink([this](int level, const char* text) { lines.push_back(std::to_string(level) + ": " + text); });
    }

    // Puts every setting back to its default.
    void ResetConfig()
    {
        ConfigRecord scratch;
        ConfigRecord::SetDefaults(scratch, config, false);
    }
    // True when a kept line contains the part.
    bool Logged(const std::string& part) const
    {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    // Every kept line, for a failure's message.
    std::string All() const
    {
        std::string all;
        for (const std::string& l : lines)
            all += l + "\n";
        return all;
    }

    ConfigRecord config;
    StatusLog log;
    std::vector<std::string> lines;
};

} // namespace testsupport
