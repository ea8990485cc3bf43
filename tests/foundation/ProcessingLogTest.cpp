/*
 * Tests the processing log that a StatusLog owns. Each entry goes to a per-day file under
 * C:\KW\LOG and holds the settings dump, a "Processing Started" line, every status line logged
 * while the entry is open, and an "Ended" line, all ending in "\r\n". The fixture sets TZ to UTC
 * and installs a FixedClock before any log exists, so every timestamp is predictable. A ScopedRoot
 * keeps the log folder inside a temporary root.
 */
#include "foundation/ProcessingLog.h"
#include "foundation/OutputPaths.h"
#include "foundation/StatusLog.h"
#include "platform/BinaryFile.h"
#include "platform/Clock.h"
#include "platform/HostPath.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds a time point from UTC fields through UtcToUnixSeconds; At(2024, 3, 5, 14, 7, 9) is the
// clock's starting time in every test.
std::chrono::system_clock::time_point At(int y, int mo, int d, int h, int mi, int s)
{
    return std::chrono::system_clock::from_time_t(static_cast<time_t>(UtcToUnixSeconds(y, mo, d, h, mi, s)));
}

// A fixed UTC clock and a temporary root with the log folder.
class ProcessingLogTest : public ::testing::Test {
protected:
    ProcessingLogTest()
    {
        // With TZ set to "UTC0" and tzset() called, any local-time conversion of the clock equals
        // UTC, so the "2024-03-05 14:07:09" stamps and the "20240305" file name do not depend on
        // the host's zone.
        setenv("TZ", "UTC0", 1);
        tzset();
        // The clock must be installed before a test creates a log. The destructor clears it again,
        // so no later test reads a clock that has been destroyed.
        SetClock(&m_clock);
    }
    ~ProcessingLogTest() override { SetClock(nullptr); }

    // Takes the day as "yyyymmdd" and reads that file's bytes through HostPath, which maps the
    // Windows-style path onto the host.
    std::string LogText(const char* day)
    {
        return testsupport::ReadText(HostPath(std::string("C:\\KW\\LOG\\ProcessingLog_") + day + ".txt"));
    }

    testsupport::ScopedRoot m_root;
    FixedClock m_clock{At(2024, 3, 5, 14, 7, 9)};
};

TEST_F(ProcessingLogTest, EntryGoldenBytes)
{
    StatusLog log(nullptr, StatusLog::Threading::Manual);
    log.Log("before the entry");
    // The expected bytes show each "\n" of the dump written as "\r\n". A "\r\r\n" line follows,
    // then the Started line with the input path.
    log.Processing().Start("DUMP_A = 1\nDUMP_B = 2\n", "C:\\in\\a.raw");
    EXPECT_TRUE(log.Processing().IsOpen());
    m_clock.Set(At(2024, 3, 5, 15, 0, 0)); // lines keep the start time
    log.Log("hello %d", 1);
    // Level 3 gets the "CGUI: " prefix. The line feed in "x\ny" becomes a blank and adds an empty
    // line, which still carries its timestamp.
    log.LogLevel(3, "gui");
    log.LogLevel(2, "x\ny");
    log.Processing().End();
    EXPECT_FALSE(log.Processing().IsOpen());
    // Lines logged before Start or after End, here and above, must not appear in the file.
    log.Log("after the entry");
    // The Started and Ended lines are padded to the same 20-character lead ("Processing Started, "
    // and 11 spaces plus "Ended,   "), so the paths line up.
    EXPECT_EQ(LogText("20240305"), "DUMP_A = 1\r\nDUMP_B = 2\r\n\r\r\n"
                                   "Processing Started, C:\\in\\a.raw, 2024-03-05 14:07:09\r\n"
                                   "2024-03-05 14:07:09 - hello 1\r\n"
                                   "2024-03-05 14:07:09 - CGUI: gui\r\n"
                                   "2024-03-05 14:07:09 - x y\r\n"
                                   "2024-03-05 14:07:09 - \r\n"
                                   "           Ended,   C:\\in\\a.raw, 2024-03-05 14:07:09\r\n");
}

TEST_F(ProcessingLogTest, TwoFilesOneDayAppendToOneFile)
{
    StatusLog log(nullptr, StatusLog::Threading::Manual);
    log.Processing().Start("D\n", "a.raw");
    log.Log("one");
    log.Processing().End();
    m_clock.Set(At(2024, 3, 5, 23, 59, 59));
    log.Processing().Start("D\n", "b.raw");
    m_clock.Set(At(2024, 3, 6, 0, 0, 30)); // past midnight: the entry stays in its day's file
    log.Log("two");
    log.Processing().End();
    EXPECT_EQ(LogText("20240305"), "D\r\n\r\r\n"
                                   "Processing Started, a.raw, 2024-03-05 14:07:09\r\n"
                                   "2024-03-05 14:07:09 - one\r\n"
                                   "           Ended,   a.raw, 2024-03-05 14:07:09\r\n"
                                   "D\r\n\r\r\n"
                                   "Processing Started, b.raw, 2024-03-05 23:59:59\r\n"
                                   "2024-03-05 23:59:59 - two\r\n"
                                   "           Ended,   b.raw, 2024-03-05 23:59:59\r\n");
    // The entry started on 5 March is not split at midnight, so no file for the 6th may be
    // created.
    EXPECT_FALSE(FileExists("C:\\KW\\LOG\\ProcessingLog_20240306.txt"));
}

TEST_F(ProcessingLogTest, StartWhileOpenDropsTheEndLine)
{
    StatusLog log(nullptr, StatusLog::Threading::Manual);
    // Open and close counts are taken as differences from here, because other code may already
    // have opened files.
    int opens = FileOpenCount, closes = FileCloseCount;
    log.Processing().Start("H\n", "a.raw");
    // Starting again while an entry is open closes the first file without an Ended line for a.raw.
    // That accounts for two opens and two closes in total; the second End adds nothing.
    log.Processing().Start("H\n", "b.raw");
    log.Processing().End();
    log.Processing().End(); // closed: nothing
    EXPECT_EQ(FileOpenCount - opens, 2);
    EXPECT_EQ(FileCloseCount - closes, 2);
    EXPECT_EQ(LogText("20240305"), "H\r\n\r\r\n"
                                   "Processing Started, a.raw, 2024-03-05 14:07:09\r\n"
                                   "H\r\n\r\r\n"
                                   "Processing Started, b.raw, 2024-03-05 14:07:09\r\n"
                                   "           Ended,   b.raw, 2024-03-05 14:07:09\r\n");
}

TEST_F(ProcessingLogTest, StopEndsAnOpenEntry)
{
    {
        StatusLog log(nullptr, StatusLog::Threading::Manual);
        log.Processing().Start("H\n", "a.raw");
        // Stop writes the Ended line of the open entry. A Log call after Stop reaches neither the
        // status list nor the file.
        log.Stop();
        log.Log("after stop");
    }
    EXPECT_EQ(LogText("20240305"), "H\r\n\r\r\n"
                                   "Processing Started, a.raw, 2024-03-05 14:07:09\r\n"
                                   "           Ended,   a.raw, 2024-03-05 14:07:09\r\n");
}

// Threads log while entries open and close: every line reaches the file
// whole, never cut by a close or mixed with another line.
TEST_F(ProcessingLogTest, ConcurrentLinesStayWholeAcrossStartAndEnd)
{
    StatusLog log; // with its status thread, headless
    std::atomic<bool> go{true};
    std::atomic<int> logged{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&log, &go, &logged, t] {
            // Paced well below what the status thread drains, so no line is
            // dropped for a full ring.
            for (int i = 0; go; ++i) {
                log.Log("t%d line %d with some text", t, i);
                ++logged;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // Runs 20 entries. Each stays open until at least 8 more lines have been logged, with a
    // 10-second deadline so a stalled writer cannot hang the test.
    for (int e = 0; e < 20; ++e) {
        log.Processing().Start("H\n", "f.raw");
        // Keep the entry open until lines were logged wholly inside it.
        int before = logged;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (logged < before + 8 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        log.Processing().End();
    }
    go = false;
    for (auto& w : writers)
        w.join();
    log.Stop();

    std::string text = LogText("20240305");
    size_t pos = 0, statusLines = 0, started = 0, ended = 0;
    // Splits the file on "\r\n". The dump's "\r\r\n" therefore yields a line holding only "\r",
    // which is skipped together with the "H" dump line.
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos) << "unterminated line at " << pos;
        std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        if (line == "H" || line == "\r")
            continue;
        if (line == "Processing Started, f.raw, 2024-03-05 14:07:09") {
            ++started;
            continue;
        }
        if (line == "           Ended,   f.raw, 2024-03-05 14:07:09") {
            ++ended;
            continue;
        }
        int t = -1, i = -1;
        char tail[32] = {};
        // All three conversions must match and the tail must be exactly "text", so a line cut
        // short or merged with another fails here.
        ASSERT_EQ(std::sscanf(line.c_str(), "2024-03-05 14:07:09 - t%d line %d with some %31s", &t, &i, tail), 3)
            << line;
        EXPECT_STREQ(tail, "text") << line;
        ++statusLines;
    }
    // Each Start must write exactly one Started line and each End exactly one Ended line, whatever
    // the writers were doing.
    EXPECT_EQ(started, 20u);
    EXPECT_EQ(ended, 20u);
    // A starved status thread may drop lines for a full ring, but some reach the file.
    EXPECT_GT(statusLines, 0u);
}

TEST_F(ProcessingLogTest, FolderThatCannotBeMadeLeavesLogClosed)
{
    // A file where the log folder would be made.
    ASSERT_TRUE(CreateFolderPath("C:\\KW\\"));
    // A plain file sits where the LOG folder would be created, so Start cannot create the folder.
    // The log stays closed, and WriteLine and End then write nothing.
    testsupport::WriteAll(HostPath("C:\\KW\\LOG"), {'x'});
    ProcessingLog plog;
    plog.Start("H\n", "a.raw");
    EXPECT_FALSE(plog.IsOpen());
    plog.WriteLine("nothing");
    plog.End();
    EXPECT_FALSE(FileExists("C:\\KW\\LOG\\ProcessingLog_20240305.txt"));
    // Year 124 in the since-1900 form and year 2024 in the full form name the same day file.
    EXPECT_EQ(ProcessingLog::PathFor(CalendarTime{124, 11, 31, 0, 0, 0, 0, 0}),
              "C:\\KW\\LOG\\ProcessingLog_20241231.txt");
    EXPECT_EQ(ProcessingLog::PathFor(CalendarTime{2024, 11, 31, 0, 0, 0, 0, 0}),
              "C:\\KW\\LOG\\ProcessingLog_20241231.txt");
}

} // namespace
