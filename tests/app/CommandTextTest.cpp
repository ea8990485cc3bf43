// The texts of the main window's timers and commands, as tables of literals.

#include "app/CommandText.h"

#include <gtest/gtest.h>

#include <string>

using namespace CommandText;

TEST(CommandTextTest, TimesInSecondsMinutesAndHours)
{
    const struct {
        double minutes;
        const char* total;
        const char* remaining;
        const char* allFiles;
    } cases[] = {
        {0.0, "total: 0 sec", "remaining: 0 sec", "total remaining all files: 0 sec"},
        {0.5, "total: 30 sec", "remaining: 30 sec", "total remaining all files: 30 sec"},
        // 0.99 min is 59.4 s: the total cuts it, the remaining time rounds it.
        {0.99, "total: 59 sec", "remaining: 59 sec", "total remaining all files: 59 sec"},
        {1.0, "total: 1 min", "remaining: 1 min", "total remaining all files: 1 min"},
        {2.5, "total: 3 min", "remaining: 3 min", "total remaining all files: 3 min"},
        {59.4, "total: 59 min", "remaining: 59 min", "total remaining all files: 59 min"},
        {61.0, "total: 61 min", "remaining: 61 min", "total remaining all files: 1 hr 1 min"},
        {125.9, "total: 126 min", "remaining: 126 min", "total remaining all files: 2 hr 5 min"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        EXPECT_EQ(TotalTimeText(c.minutes), c.total);
        EXPECT_EQ(RemainingTimeText(c.minutes), c.remaining);
        EXPECT_EQ(RemainingAllFilesText(c.minutes), c.allFiles);
    }
}

// Below 1000 the rate is whole bytes, right-aligned in four places ("   0", " 999"). From 1000 it
// is kilobytes with two decimals in six places. 999999 still reads 1000.00 KBytes because only
// 1000000 and above switch to megabytes, where 12345678 rounds to 12.35.
TEST(CommandTextTest, RatesInBytesKilobytesAndMegabytes)
{
    const struct {
        const char* prefix;
        float rate;
        const char* text;
    } cases[] = {
        {"Tlm", 0.0f, "Tlm Baud:    0 Bytes/s"},
        {"Tlm", 999.0f, "Tlm Baud:  999 Bytes/s"},
        {"Cmd", 1000.0f, "Cmd Baud:   1.00 KBytes/s"},
        {"Tlm", 1500.0f, "Tlm Baud:   1.50 KBytes/s"},
        {"Cmd", 999999.0f, "Cmd Baud: 1000.00 KBytes/s"},
        {"Cmd", 1000000.0f, "Cmd Baud:   1.00 MBytes/s"},
        {"Tlm", 12345678.0f, "Tlm Baud:  12.35 MBytes/s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RateText(c.prefix, c.rate), c.text);
    }
}

// The counter texts are exact literals, line break and padding spaces included. The percent is
// cut, not rounded: 2 of 3 gives 66 and 1 of 3 gives 33. 0 of 0 gives 0 rather than a division by
// zero.
TEST(CommandTextTest, CountersAndTransferPercent)
{
    EXPECT_EQ(FileCountersText(12, 11), "File Open  12\n      Close  11");
    EXPECT_EQ(FileCountText(3, 7), "File Count 3 of 7");
    const struct {
        int done, total, percent;
    } cases[] = {{0, 0, 0}, {3, 3, 100}, {1, 3, 33}, {2, 3, 66}, {0, 5, 0}, {4, 5, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
        EXPECT_EQ(TransferPercent(c.done, c.total), c.percent);
    }
}

// Between files the processing bar says how much of the files found is
// processed: full once none is left waiting, empty before any was found.
TEST(CommandTextTest, ProcessedPercentOfTheFilesFound)
{
    // The percent is (found - waiting) / found, cut: 3 found with 2 waiting gives 33. With more
    // waiting than found (4 and 9) it stays at 0 rather than going negative.
    const struct {
        int found, waiting, percent;
    } cases[] = {{0, 0, 0}, {2, 0, 100}, {2, 1, 50}, {3, 2, 33}, {3, 3, 0}, {4, 9, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.waiting) + " of " + std::to_string(c.found) + " waiting");
        EXPECT_EQ(ProcessedPercent(c.found, c.waiting), c.percent);
    }
}

// The lamp takes a 0 from either side first, then a 1, then a 4, whichever state it comes from.
// With none of those it shows the lower of the two states, as 2 and 3 give 2.
TEST(CommandTextTest, MastersLampFromBothStates)
{
    const struct {
        int peer, own, lamp;
    } cases[] = {{0, 3, 0}, {2, 0, 0}, {1, 3, 1}, {3, 1, 1}, {4, 2, 4}, {2, 4, 4}, {2, 3, 2}, {3, 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.peer) + "/" + std::to_string(c.own));
        EXPECT_EQ(LinkLedState(c.peer, c.own), c.lamp);
    }
}

// Only a whole path element named CRIAAT is taken out of the source, at the end or in the middle.
// The target is that remote source with CRIAAT appended. CRIAAT2 is another name and stays in
// both. The separator follows the path's own style, backslash or slash.
TEST(CommandTextTest, RemoteFoldersTakeOutWholeCriaatFolders)
{
    const struct {
        const char* source;
        const char* remoteSource;
        const char* remoteTarget;
    } cases[] = {
        {"D:\\scan\\CRIAAT", "D:\\scan", "D:\\scan\\CRIAAT"},
        {"D:\\scan", "D:\\scan", "D:\\scan\\CRIAAT"},
        {"D:\\scan\\CRIAAT\\day1", "D:\\scan\\day1", "D:\\scan\\day1\\CRIAAT"},
        {"D:\\scan\\CRIAAT2", "D:\\scan\\CRIAAT2", "D:\\scan\\CRIAAT2\\CRIAAT"},
        {"/data/scan/CRIAAT", "/data/scan", "/data/scan/CRIAAT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const RemoteFolders folders = RemoteFoldersFromSource(c.source);
        EXPECT_EQ(folders.source, c.remoteSource);
        EXPECT_EQ(folders.target, c.remoteTarget);
    }
}

// The file name carries the version, and a trailing slash on the folder is not doubled.
TEST(CommandTextTest, ManualIsNamedAfterTheVersion)
{
    EXPECT_EQ(ManualFileName(), "Brinemap v7_01_02.pdf");
    EXPECT_EQ(ManualPath("/opt/doc"), "/opt/doc/Brinemap v7_01_02.pdf");
    EXPECT_EQ(ManualPath("/opt/doc/"), "/opt/doc/Brinemap v7_01_02.pdf");
}
