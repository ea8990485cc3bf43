// The main window over its settings file in each state an operator may leave
// it in: the read at start and the save of the close box, as the program
// runs them.

#include "MainWindowTestSupport.h"
#include "tests/support/SettingsFileStates.h"
#include "tests/support/Unprivileged.h"

#include <string>
#include <vector>

namespace {

using testsupport::SettingsFileState;

// Windows made one per state, each over a root of its own.
class WindowSettingsFileTest : public MainWindowTest {
protected:
    void SetUp() override {}

    void RunState(const SettingsFileState& state)
    {
        SCOPED_TRACE(state.name);
        testsupport::ScopedRoot stateRoot;
        const std::vector<uint8_t> bytes = testsupport::OperatorBytes(state);
        testsupport::Arrange(state, bytes);
        std::vector<std::string> lines;
        bool sawReader = false;
        {
            testsupport::PipeWatch watch(state);
            MakeWindow();
            window->OnInitDialog();
            window->OnBnClickedCancel();
            EXPECT_TRUE(window->Ended());
            lines = ListLines();
            window.reset();
            sawReader = watch.SawReader();
        }
        EXPECT_FALSE(sawReader) << "the named pipe was opened to be read";
        std::string all;
        for (const std::string& l : lines)
            all += l + "\n";
        for (const std::string& cause : state.causes) {
            size_t wanted = 0;
            size_t found = 0;
            for (const std::string& c : state.causes)
                wanted += c == cause;
            for (const std::string& l : lines)
                found += l.find(cause) != std::string::npos;
            EXPECT_GE(found, wanted) << cause << "\nlogged:\n" << all;
        }
        testsupport::ExpectKept(state, bytes, -1);
        testsupport::Unarrange(state);
    }
    // The states of the window's own file.
    void RunStates(bool unprivileged)
    {
        for (const SettingsFileState& state : testsupport::SettingsFileStates())
            if (std::string(state.file) == kConfigFileName && state.unprivileged == unprivileged)
                RunState(state);
    }
};

TEST_F(WindowSettingsFileTest, EveryStateKeepsTheOperatorsBytesAndLogsItsCause) { RunStates(false); }

// Whatever stands beside the window's settings file under a temporary's
// name is neither opened nor followed (each save writes under a name of its
// own), and the close saves.
TEST_F(WindowSettingsFileTest, LeftoverAtATemporaryNameIsNeverOpenedOrFollowed)
{
    for (const testsupport::LeftoverCase& c : testsupport::Leftovers()) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedRoot stateRoot;
        const std::string temp = HostPath(kConfigFileName) + ".part";
        const std::string outside = HostPath("C:\\KW\\Elsewhere\\precious.txt");
        testsupport::PlaceLeftover(c.leftover, temp, outside);
        MakeWindow();
        window->OnInitDialog();
        window->OnBnClickedCancel();
        EXPECT_TRUE(window->Ended());
        window.reset();
        EXPECT_EQ(testsupport::ReadAll(HostPath(kConfigFileName)).size(), ConfigRecord::kSize);
        testsupport::ExpectNoTemporaryBesideLeftover(temp, outside);
    }
}

TEST_F(WindowSettingsFileTest, ProtectedFilesAndFoldersAsAnOrdinaryUser)
{
    if (testsupport::RunsUnprivileged())
        RunStates(true);
}

} // namespace
