// The settings file in each state an operator may leave it in, read at start
// and saved at exit as the main window does (the main file), or saved as
// the remote settings dialog and a puppet do (the remote settings file).

#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"

#include "platform/Notifier.h"
#include "tests/support/SettingsFileStates.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::SettingsFileState;

constexpr int32_t kSavedSnr = 4321;

class QuietNotifier : public Notifier {
public:
    void ShowMessage(const std::string&, const std::string&) override {}
};

// Counts the lines that contain a part.
size_t CountLines(const std::vector<std::string>& lines, const std::string& part)
{
    size_t n = 0;
    for (const std::string& l : lines)
        n += l.find(part) != std::string::npos;
    return n;
}

void RunState(const SettingsFileState& state)
{
    SCOPED_TRACE(state.name);
    testsupport::ScopedRoot root;
    QuietNotifier notifier;
    SetNotifier(&notifier);
    std::vector<std::string> lines;
    StatusLog log(nullptr, StatusLog::Threading::Manual);
    log.SetEchoSink([&lines](int level, const char* text) { lines.push_back(std::to_string(level) + ": " + text); });

    const std::vector<uint8_t> bytes = testsupport::OperatorBytes(state);
    testsupport::Arrange(state, bytes);
    const bool mainFile = std::string(state.file) == kConfigFileName;
    bool saved = false;
    bool sawReader = false;
    {
        testsupport::PipeWatch watch(state);
        ConfigRecord record;
        record.m_pLog = &log;
        ConfigRecord scratch;
        if (mainFile) {
            const bool taken = ConfigRecord::ReadConfigFile(record);
            EXPECT_EQ(taken, state.readTaken);
            if (!taken)
                ConfigRecord::SetDefaults(scratch, record, false);
        } else {
            ConfigRecord::SetDefaults(scratch, record, true);
        }
        record.SNR = kSavedSnr;
        saved = ConfigRecord::WriteConfigFile(record);
        sawReader = watch.SawReader();
    }
    SetNotifier(nullptr);

    EXPECT_FALSE(sawReader) << "the named pipe was opened to be read";
    EXPECT_EQ(saved, state.saved);
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    for (const std::string& cause : state.causes) {
        size_t wanted = 0;
        for (const std::string& c : state.causes)
            wanted += c == cause;
        EXPECT_GE(CountLines(lines, cause), wanted) << cause << "\nlogged:\n" << all;
    }
    testsupport::ExpectKept(state, bytes, kSavedSnr);
    testsupport::Unarrange(state);
}

// States in which the superuser would pass the permission checks run in the
// next test, as a user they bind.
TEST(ConfigFileStatesTest, EveryStateKeepsTheOperatorsBytesAndLogsItsCause)
{
    for (const SettingsFileState& state : testsupport::SettingsFileStates())
        if (!state.unprivileged)
            RunState(state);
}

TEST(ConfigFileStatesTest, ProtectedFilesAndFoldersAsAnOrdinaryUser)
{
    if (!testsupport::RunsUnprivileged())
        return;
    for (const SettingsFileState& state : testsupport::SettingsFileStates())
        if (state.unprivileged)
            RunState(state);
}

} // namespace
