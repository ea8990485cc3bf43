#include "foundation/StatusLog.h"
#include "platform/BinaryFile.h"
#include "tests/foundation/FakeListBox.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Texts = std::vector<std::string>;

// The processing log makes its log folder: keep it below a temporary root.
class StatusLogTest : public ::testing::Test {
    testsupport::ScopedRoot m_root;
};

// A program that ends before it processes a file (one refused the root's
// lock) leaves no log folder behind: the first processing-log entry makes it.
TEST_F(StatusLogTest, LogFolderIsMadeByTheFirstProcessingEntry)
{
    StatusLog log(nullptr, StatusLog::Threading::Started);
    log.Log("a line");
    EXPECT_FALSE(FolderExists("C:\\KW\\LOG"));
    log.Processing().Start("settings\n", "a.raw");
    EXPECT_TRUE(FolderExists("C:\\KW\\LOG"));
    EXPECT_TRUE(log.Processing().IsOpen());
}

TEST_F(StatusLogTest, LineFeedsBecomeBlanksFollowedByEmptyLine)
{
    FakeListBox box;
    StatusLog log(&box, StatusLog::Threading::Manual);
    log.Log("a\nb");
    EXPECT_EQ(log.DrainOnce(), 2);
    EXPECT_EQ(box.Texts(), (Texts{"a b", ""}));
    log.Log("x\n\ny");
    log.DrainOnce();
    EXPECT_EQ(box.Texts(), (Texts{"a b", "", "x  y", ""}));
}

TEST_F(StatusLogTest, AppendJoinsToLineShownBefore)
{
    struct Case {
        const char* name;
        bool drainBetween;
    } cases[] = {{"queued together", false}, {"shown before", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeListBox box;
        StatusLog log(&box, StatusLog::Threading::Manual);
        log.Log("first");
        log.Log("y");
        if (c.drainBetween)
            log.DrainOnce();
        log.LogAppend("x");
        log.LogAppend("%d", 7);
        log.DrainOnce();
        EXPECT_EQ(box.Texts(), (Texts{"first", "y x 7"}));
    }
}

// A warning or an error logged between a line and its joined end (the
// source folder that cannot be read, between "Building File List ..." and
// " No valid files found for processing.") keeps its own row and colour;
// the end then has a row of its own.
TEST_F(StatusLogTest, AppendAfterAWarningOrAnErrorHasItsOwnRow)
{
    struct Case {
        int level;
        StatusColour colour;
    } cases[] = {{1, StatusLog::kWarningColour}, {2, StatusLog::kErrorColour}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        FakeListBox box;
        StatusLog log(&box, StatusLog::Threading::Manual);
        log.Log("Building File List ... ");
        log.LogLevel(c.level, "ERROR: the source folder /s cannot be read (Permission denied)");
        log.LogAppend(" No valid files found for processing.");
        log.DrainOnce();
        const auto lines = box.Lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].text, "Building File List ... ");
        EXPECT_EQ(lines[0].colour, StatusLog::kNormalColour);
        EXPECT_EQ(lines[1].text, "ERROR: the source folder /s cannot be read (Permission denied)");
        EXPECT_EQ(lines[1].colour, c.colour);
        EXPECT_EQ(lines[2].text, "No valid files found for processing.");
        EXPECT_EQ(lines[2].colour, StatusLog::kNormalColour);
    }
}

TEST_F(StatusLogTest, AppendWithNothingShownStandsAlone)
{
    FakeListBox box;
    StatusLog log(&box, StatusLog::Threading::Manual);
    log.LogAppend("x");
    log.DrainOnce();
    EXPECT_EQ(box.Texts(), (Texts{"x"}));
}

// A line longer than 255 characters loses its middle ("…", 3 bytes) and
// keeps its start and its end: what a line ends with (a joined "Processing
// Complete!", the file a failure names) is never cut off.
TEST_F(StatusLogTest, JoinedLineKeepsItsEnd)
{
    FakeListBox box;
    StatusLog log(&box, StatusLog::Threading::Manual);
    std::string a(200, 'a'), b(100, 'b');
    log.Log("%s", a.c_str());
    log.LogAppend("%s", b.c_str());
    log.DrainOnce();
    EXPECT_EQ(box.Texts(), (Texts{std::string(126, 'a') + "\u2026" + std::string(25, 'a') + " " + b}));
}

TEST_F(StatusLogTest, LongLinesKeepStartAndEndAndHighLevelsPrefixed)
{
    const std::string longText = std::string(150, 's') + std::string(150, 'e');
    const std::string kept = std::string(126, 's') + "\u2026" + std::string(126, 'e');
    const std::string keptAfterPrefix = std::string(123, 's') + "\u2026" + std::string(123, 'e');
    struct Case {
        int level;
        std::string expected;
    } cases[] = {
        {0, kept}, {1, kept}, {2, kept}, {3, "CGUI: " + keptAfterPrefix}, {7, "CGUI: " + keptAfterPrefix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        FakeListBox box;
        StatusLog log(&box, StatusLog::Threading::Manual);
        log.LogLevel(c.level, "%s", longText.c_str());
        log.LogLevel(c.level, "short %d", 5);
        log.DrainOnce();
        Texts expected{c.expected, c.level >= 3 ? "CGUI: short 5" : "short 5"};
        EXPECT_EQ(box.Texts(), expected);
        EXPECT_EQ(box.Texts()[0].size(), 255u);
    }
}

// A text longer than the format buffer is formatted whole: its end (here a
// line feed, which also brings the empty line after it) is kept.
TEST_F(StatusLogTest, OverlongFormatKeepsItsEndNotOverrun)
{
    FakeListBox box;
    StatusLog log(&box, StatusLog::Threading::Manual);
    std::string huge = std::string(2500, 'h') + std::string(2500, 't');
    log.Log("%s\n", huge.c_str()); // the line feed lies beyond the format buffer
    log.DrainOnce();
    EXPECT_EQ(box.Texts(), (Texts{std::string(126, 'h') + "\u2026" + std::string(125, 't') + " ", ""}));
}

// A refusal whose paths are long keeps its reason and both names: the
// paths lose their middle folders, not the words between them.
TEST_F(StatusLogTest, LongPathsLoseTheirMiddleFoldersNotTheReason)
{
    std::vector<std::string> echoed;
    StatusLog log(nullptr, StatusLog::Threading::Manual);
    log.SetEchoSink([&](int, const char* text) { echoed.emplace_back(text); });
    const std::string folder = "/data/" + std::string(60, 'p') + "/" + std::string(60, 'q') + "/survey/source";
    log.LogLevel(2,
                 "ERROR: %s/s.riaat: not processed, its output %s is also the output of %s/s_f.riaat, which keeps it: "
                 "rename one of the two inputs",
                 folder.c_str(), "s_f.e57", folder.c_str());
    ASSERT_EQ(echoed.size(), 1u);
    const std::string& line = echoed[0];
    EXPECT_LE(line.size(), 255u);
    EXPECT_EQ(line.rfind("ERROR: /data/", 0), 0u) << line;
    for (const char* kept : {"/source/s.riaat: not processed, its output s_f.e57 is also the output of ",
                             "/source/s_f.riaat, which keeps it: rename one of the two inputs"})
        EXPECT_NE(line.find(kept), std::string::npos) << kept << "\n" << line;
}

TEST_F(StatusLogTest, LevelColours)
{
    struct Case {
        int level;
        StatusColour colour;
    } cases[] = {
        {0, 0x000000}, {1, 0xFF8787}, {2, 0x0000FF}, {3, 0x000000}, {9, 0x000000}, {-1, 0x000000},
    };
    FakeListBox box;
    StatusLog log(&box, StatusLog::Threading::Manual);
    for (const auto& c : cases)
        log.LogLevel(c.level, "level %d", c.level);
    log.DrainOnce();
    auto lines = box.Lines();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].level);
        EXPECT_EQ(lines[i].colour, cases[i].colour);
    }
    EXPECT_EQ(StatusLog::kWarningColour, MakeStatusColour(135, 135, 255));
    EXPECT_EQ(StatusLog::kErrorColour, MakeStatusColour(255, 0, 0));
}

TEST_F(StatusLogTest, ViewFollowsNewestLines)
{
    FakeListBox box;
    StatusLog log(&box, StatusLog::Threading::Manual);
    for (int i = 0; i < 3; ++i)
        log.Log("l%d", i);
    log.DrainOnce();
    EXPECT_EQ(box.Top(), 0);
    for (int i = 3; i < 20; ++i)
        log.Log("l%d", i);
    log.DrainOnce();
    EXPECT_EQ(box.Top(), 19 - 7); // 19 lines before the last was added
    EXPECT_EQ(box.Extent(), 500);
    EXPECT_EQ(box.Refreshes(), 20);
}

TEST_F(StatusLogTest, FullRingDropsNewLinesThenRecovers)
{
    FakeListBox box;
    StatusLog log(&box, StatusLog::Threading::Manual);
    for (int i = 0; i < 1000; ++i)
        log.Log("line %d", i);
    log.Log("dropped");
    log.Log("dropped too");
    EXPECT_EQ(log.DrainOnce(), 1000);
    auto texts = box.Texts();
    ASSERT_EQ(texts.size(), 1000u);
    EXPECT_EQ(texts.front(), "line 0");
    EXPECT_EQ(texts.back(), "line 999");
    log.Log("after");
    EXPECT_EQ(log.DrainOnce(), 1);
    EXPECT_EQ(box.Texts().back(), "after");
}

TEST_F(StatusLogTest, LineFeedInFullRingLosesOnlyTheEmptyLine)
{
    FakeListBox box;
    StatusLog log(&box, StatusLog::Threading::Manual);
    for (int i = 0; i < 999; ++i)
        log.Log("line %d", i);
    log.Log("last\nline");
    EXPECT_EQ(log.DrainOnce(), 1000);
    EXPECT_EQ(box.Texts().back(), "last line");
}

TEST_F(StatusLogTest, ListKeeps4096Lines)
{
    FakeListBox box;
    StatusLog log(&box, StatusLog::Threading::Manual);
    for (int i = 0; i < 4100; ++i) {
        log.Log("n%d", i);
        if (i % 500 == 0)
            log.DrainOnce();
    }
    log.DrainOnce();
    auto texts = box.Texts();
    ASSERT_EQ(texts.size(), 4096u);
    EXPECT_EQ(texts.front(), "n4");
    EXPECT_EQ(texts.back(), "n4099");
}

TEST_F(StatusLogTest, RefusedLineRemovesFirstLine)
{
    FakeListBox box;
    StatusLog log(&box, StatusLog::Threading::Manual);
    log.Log("a");
    log.Log("b");
    log.DrainOnce();
    box.RefuseNext();
    log.Log("refused");
    log.Log("c");
    log.DrainOnce();
    EXPECT_EQ(box.Texts(), (Texts{"b", "c"}));
}

TEST_F(StatusLogTest, EchoSinkAndHeadlessDrain)
{
    std::vector<std::pair<int, std::string>> echoed;
    StatusLog log(nullptr, StatusLog::Threading::Manual);
    log.SetEchoSink([&](int level, const char* text) { echoed.emplace_back(level, text); });
    log.LogLevel(4, "x%c", 'y');
    log.Log("p\nq");
    EXPECT_EQ(echoed, (std::vector<std::pair<int, std::string>>{{4, "CGUI: xy"}, {0, "p q"}, {0, ""}}));
    EXPECT_EQ(log.DrainOnce(), 3); // without a list box the lines are discarded
    for (int i = 0; i < 1500; ++i)
        log.Log("%d", i);
    EXPECT_EQ(log.DrainOnce(), 1000);
}

TEST_F(StatusLogTest, StoppedLogDropsLines)
{
    FakeListBox box;
    StatusLog log(&box, StatusLog::Threading::Manual);
    log.Log("before");
    log.Stop();
    log.Log("after");
    log.Stop();
    EXPECT_EQ(log.DrainOnce(), 1);
    EXPECT_EQ(box.Texts(), (Texts{"before"}));
}

// Many threads log at once while the status thread moves lines: every line
// arrives once, and each thread's lines in the order it wrote them.
TEST_F(StatusLogTest, ConcurrentWritersEachLineOnceInOrder)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 120; // 960 in all: never more than the ring holds
    FakeListBox box;
    StatusLog log(&box);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                log.Log("t%d %d", t, i);
                if (i % 20 == 0)
                    std::this_thread::sleep_for(1ms);
            }
        });
    }
    for (auto& w : writers)
        w.join();
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (box.GetCount() < kThreads * kLines && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    log.ClearRunFlag();
    log.Stop();

    auto texts = box.Texts();
    ASSERT_EQ(texts.size(), static_cast<size_t>(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    for (const auto& text : texts) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(text.c_str(), "t%d %d", &t, &i), 2) << text;
        ASSERT_TRUE(t >= 0 && t < kThreads) << text;
        EXPECT_EQ(i, next[t]) << text;
        next[t] = i + 1;
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kLines);
}

TEST_F(StatusLogTest, StatusThreadMovesLines)
{
    FakeListBox box;
    StatusLog log(&box);
    log.LogLevel(2, "error %s", "here");
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (box.GetCount() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    log.Stop();
    ASSERT_EQ(box.Lines().size(), 1u);
    EXPECT_EQ(box.Lines()[0].text, "error here");
    EXPECT_EQ(box.Lines()[0].colour, 0x0000FFu);
}

} // namespace
