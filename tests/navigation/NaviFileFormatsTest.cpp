/*
 * Checks how NaviFile reads navigation files that make_nav_files builds: binary XPF files in each
 * payload layout, and NAV and INS text files. Each file test follows the same order of calls:
 * OpenNavFile, then ReadChannelHeader, then ParseUTC for the first and last records, and
 * ReadBookEndNavRecords for the records around a time. Corrupt packets, far-off times and bad
 * footers come from the generator's corrupt options, and the CapturedLog line counts show what was
 * reported and how often. The text line parsers are also driven directly with tables of lines that
 * are accepted or refused.
 */
#include "navigation/NaviFile.h"

#include "NavTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

using navtest::CapturedLog;
using navtest::kBase;
using navtest::kDay;
using navtest::kSecond;
using navtest::MakeNavFiles;

// Record i of these files: time 12:00:00.5 + 0.2 i s, latitude 59.9 + 0.001 i,
// longitude 10.7 + 0.002 i, altitude -20 - i, heading 90 + i, roll 1 + 0.5 i,
// pitch 2 - 0.25 i.
const std::vector<std::string> kFiveRecords{"count=5", "start=0.5",  "step=0.2",  "dlat=0.001",  "dlon=0.002",
                                            "dalt=-1", "dheading=1", "droll=0.5", "dpitch=-0.25"};

// Compares a record with the kFiveRecords formula for index i. Latitude and longitude are doubles
// held to 1e-12, and the float fields use EXPECT_FLOAT_EQ. For example, i = 4 gives latitude
// 59.904, altitude -24, roll 3 and pitch 1.
void ExpectRecord(const NavRecord& r, int i)
{
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_NEAR(r.latitude, 59.9 + 0.001 * i, 1e-12);
    EXPECT_NEAR(r.longitude, 10.7 + 0.002 * i, 1e-12);
    EXPECT_FLOAT_EQ(r.altitude, -20.0f - i);
    EXPECT_FLOAT_EQ(r.heading, 90.0f + i);
    EXPECT_FLOAT_EQ(r.roll, 1.0f + 0.5f * i);
    EXPECT_FLOAT_EQ(r.pitch, 2.0f - 0.25f * i);
}

// One text line and whether the reader takes it.
struct LineCase {
    const char* name;
    std::string line;
    bool accepted;
};

// Builds a fresh UtcRecord and NavRecord for every line, so a refused line is judged on its own
// and not on fields left over from an earlier line. Only the accept or refuse result is compared.
void ExpectLinesTaken(NaviFile& nav, const std::vector<LineCase>& cases)
{
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        UtcRecord utc;
        NavRecord r;
        EXPECT_EQ(nav.ParseNavAsciiLine(c.line, utc, r), c.accepted);
    }
}

// fileTimeOfFirst counts from 2000, while FirstNavTime counts from the kBase scale. The two differ
// by 7836 - 4183 = 3653 days, which is 2000 to 2010 with three leap years.
TEST(NaviFileXpf, EveryPayloadLayout)
{
    // 2000-01-01 to 2021-06-15: 7671 days (six leap years) plus 165.
    const int64_t fileTimeOfFirst = 7836 * kDay + 12 * 3600 * kSecond + kSecond / 2;
    // layout is the generator's argument, expected is what Layout() must report, and warning says
    // whether the packet-size line must appear exactly once.
    struct Case {
        const char* layout;
        xpf::NavLayout expected;
        bool warning;
    } cases[] = {
        {"108", xpf::NavLayout::Primary108, false},
        {"112", xpf::NavLayout::Primary112, false},
        {"120", xpf::NavLayout::Unknown, true}, // read with the 112-byte offsets
        {"insnav", xpf::NavLayout::Unknown, false}, // one fixed layout, no size check
    };
    // One temporary folder serves every case, and each layout writes a file of its own name.
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        const std::string path = dir.File(std::string("nav_") + c.layout + ".xpf");
        std::vector<std::string> args = kFiveRecords;
        args.push_back(std::string("layout=") + c.layout);
        MakeNavFiles("xpf", path, args);

        // A new log for each case keeps the Count checks from seeing lines written by earlier
        // cases.
        CapturedLog log;
        NaviFile nav(nullptr, log.Get());
        ASSERT_TRUE(nav.OpenNavFile(path));
        EXPECT_EQ(nav.Kind(), NaviFile::FileKind::Xpf);
        EXPECT_FALSE(nav.IsTextFile());
        ASSERT_TRUE(nav.ReadChannelHeader());
        EXPECT_EQ(nav.NavChannel(), 7);
        // Only the 120-byte payload, which is neither 108 nor 112 bytes, draws the warning. The
        // insnav layout is read without a size check, so it draws none.
        EXPECT_EQ(log.Count("ReadChannelHeader found the Navigation packet size is off, define it?"),
                  c.warning ? 1 : 0);
        EXPECT_EQ(nav.Layout(), c.expected);

        NavRecord first, last;
        ASSERT_TRUE(nav.ParseUTC(&first, &last));
        EXPECT_EQ(first.time, fileTimeOfFirst);
        // The last record is record 4, which is 4 × 0.2 s = 8000000 ticks after the first.
        EXPECT_EQ(last.time, fileTimeOfFirst + 4 * 2000000);
        ExpectRecord(first, 0);
        ExpectRecord(last, 4);
        // For record 0 this is kBase + 5000000, on a different scale from first.time above.
        EXPECT_EQ(nav.FirstNavTime(), kBase + kSecond / 2);
        EXPECT_EQ(nav.LastNavTime(), kBase + kSecond / 2 + 8000000);
        EXPECT_EQ(nav.Utc().year, 2021);
        EXPECT_EQ(nav.Utc().month, 6);
        EXPECT_EQ(nav.Utc().day, 15);
        EXPECT_EQ(nav.Utc().hour, 12);
        EXPECT_EQ(nav.UtcTicks(), kBase);
        EXPECT_EQ(log.Count("footer error"), 0);
    }
}

TEST(NaviFileXpf, UtcYearsOf2000OrLessGiveNoFirstRecord)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("old.xpf");
    MakeNavFiles("xpf", path, {"utcyear=2000"});
    NaviFile nav(nullptr, nullptr);
    ASSERT_TRUE(nav.OpenNavFile(path));
    ASSERT_TRUE(nav.ReadChannelHeader());
    // With no record pointers passed, ParseUTC reports only through its result and FirstNavTime,
    // which stays 0 here.
    EXPECT_FALSE(nav.ParseUTC());
    EXPECT_EQ(nav.FirstNavTime(), 0);
}

// With zerotime=1 in the insnav layout, first and last are still records 0 and 4, and FirstNavTime
// is record 0's time. A record whose time is zero therefore never fills either end.
TEST(NaviFileXpf, InsNavRecordsWithTimeZeroAreNotFirstOrLast)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("zero.xpf");
    std::vector<std::string> args = kFiveRecords;
    args.insert(args.end(), {"layout=insnav", "zerotime=1"});
    MakeNavFiles("xpf", path, args);
    NaviFile nav(nullptr, nullptr);
    ASSERT_TRUE(nav.OpenNavFile(path));
    ASSERT_TRUE(nav.ReadChannelHeader());
    NavRecord first, last;
    ASSERT_TRUE(nav.ParseUTC(&first, &last));
    ExpectRecord(first, 0);
    ExpectRecord(last, 4);
    EXPECT_EQ(nav.FirstNavTime(), kBase + kSecond / 2);
}

TEST(NaviFileXpf, RefusedHeaders)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // A null message means only the refusal is checked, and the log is not searched.
        const char* message;
    } cases[] = {
        {"no navigation channel", {"navchannel=0"}, nullptr},
        {"navigation channel past the definitions", {"channelsbefore=3"}, "has no packet definition"},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("refused.xpf");
        MakeNavFiles("xpf", path, c.args);
        CapturedLog log;
        NaviFile nav(nullptr, log.Get());
        ASSERT_TRUE(nav.OpenNavFile(path));
        EXPECT_FALSE(nav.ReadChannelHeader());
        if (c.message) {
            EXPECT_EQ(log.Count(c.message), 1);
        }
    }
}

// OpenNavFile still succeeds on the 200-byte file. Only ReadChannelHeader, which reads the channel
// table, sees the cut.
TEST(NaviFileXpf, TruncatedHeaderIsRefused)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("short.xpf");
    MakeNavFiles("xpf", path);
    std::vector<uint8_t> bytes = testsupport::ReadAll(path);
    bytes.resize(200); // inside the channel table
    testsupport::WriteAll(path, bytes);
    NaviFile nav(nullptr, nullptr);
    ASSERT_TRUE(nav.OpenNavFile(path));
    EXPECT_FALSE(nav.ReadChannelHeader());
}

TEST(NaviFileXpf, CorruptPacketLengthsEndTheWalk)
{
    // Data packet 6 (the second navigation packet) carries a length of 0 or
    // one past the end of the file: a walk stops there instead of looping or
    // seeking outside the file, and the file is named once in the log.
    struct Case {
        // Packet 6 is record 1's navigation packet, using the 3 + 3 i numbering.
        const char* corrupt;
    } cases[] = {{"zerolength"}, {"hugelength"}};
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corrupt);
        const std::string path = dir.File(std::string(c.corrupt) + ".xpf");
        std::vector<std::string> args = kFiveRecords;
        args.insert(args.end(), {std::string("corrupt=") + c.corrupt, "corruptat=6"});
        MakeNavFiles("xpf", path, args);
        CapturedLog log;
        NaviFile nav(nullptr, log.Get());
        ASSERT_TRUE(nav.OpenNavFile(path));
        ASSERT_TRUE(nav.ReadChannelHeader());
        NavRecord first, last;
        // The first record comes before the bad packet; the backward walk
        // by the footers finds the last one.
        EXPECT_TRUE(nav.ParseUTC(&first, &last));
        ExpectRecord(first, 0);
        ExpectRecord(last, 4);
        // Reading forward meets the bad length after the first record.
        EXPECT_FALSE(nav.ReadBookEndNavRecords(kBase + kSecond));
        // Even 1000 ticks after record 0, the reader must reach record 1 in packet 6, so the call
        // fails as well.
        EXPECT_FALSE(nav.ReadBookEndNavRecords(kBase + kSecond / 2 + 1000));
        // The file name differs per case, so summing both counts gives this case's count. The
        // total must be 1 across ParseUTC and both forward reads.
        EXPECT_EQ(log.Count("zerolength.xpf: packet length") + log.Count("hugelength.xpf: packet length"), 1);
        EXPECT_EQ(log.Count("is out of range, rest of file skipped"), 1);
    }
}

TEST(NaviFileXpf, CorruptFirstNavigationPacketLeavesNoFirstRecord)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("bad.xpf");
    MakeNavFiles("xpf", path, {"corrupt=hugelength", "corruptat=3"});
    NaviFile nav(nullptr, nullptr);
    ASSERT_TRUE(nav.OpenNavFile(path));
    ASSERT_TRUE(nav.ReadChannelHeader());
    EXPECT_FALSE(nav.ParseUTC());
}

TEST(NaviFileXpf, NavigationTimeFarFromTheUtcReferenceIsSkipped)
{
    // One navigation packet's time is 2^63 - 1000 ticks before or after
    // 2000, centuries from the file's UTC date: that record is skipped with
    // an error naming the file, and its neighbours take its place as first,
    // last or book end.
    struct Case {
        const char* corrupt;
        // Packets 3, 9 and 15 hold records 0, 2 and 4. For example, earlytime at packet 15 removes
        // record 4, which leaves record 3 as the last.
        int packet; // data packet of record i's navigation: 3 + 3 i
        int first, last;
        const char* time;
    } cases[] = {{"earlytime", 3, 1, 4, "-9223372036854774808"},
                 {"earlytime", 15, 0, 3, "-9223372036854774808"},
                 {"latetime", 3, 1, 4, "9223372036854774808"},
                 {"latetime", 9, 0, 4, "9223372036854774808"},
                 {"latetime", 15, 0, 3, "9223372036854774808"}};
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        const std::string name = std::string(c.corrupt) + std::to_string(c.packet) + ".xpf";
        SCOPED_TRACE(name);
        std::vector<std::string> args = kFiveRecords;
        args.insert(args.end(), {std::string("corrupt=") + c.corrupt, "corruptat=" + std::to_string(c.packet)});
        MakeNavFiles("xpf", dir.File(name), args);
        CapturedLog log;
        NaviFile nav(nullptr, log.Get());
        ASSERT_TRUE(nav.OpenNavFile(dir.File(name)));
        ASSERT_TRUE(nav.ReadChannelHeader());
        NavRecord first, last;
        ASSERT_TRUE(nav.ParseUTC(&first, &last));
        ExpectRecord(first, c.first);
        ExpectRecord(last, c.last);
        // kSecond / 5 is 0.2 s, so first = 1 gives kBase + 5000000 + 2000000.
        EXPECT_EQ(nav.FirstNavTime(), kBase + kSecond / 2 + c.first * kSecond / 5);
        EXPECT_EQ(nav.LastNavTime(), kBase + kSecond / 2 + c.last * kSecond / 5);
        // Between records 1 and 2 (2 is passed over when it is the bad one).
        ASSERT_TRUE(nav.ReadBookEndNavRecords(kBase + kSecond / 2 + 3 * kSecond / 10));
        ExpectRecord(nav.RecordA(), 1);
        // Packet 9 holds record 2, so in that case B moves on to record 3.
        ExpectRecord(nav.RecordB(), c.packet == 9 ? 3 : 2);
        // The message prints the raw tick value, which is ±(2^63 - 1000), and names the file
        // without its folder.
        EXPECT_EQ(log.Count("ERROR " + name + ": navigation time " + c.time + " is too far from the reference time"),
                  1);
    }
}

TEST(NaviFileXpf, BadFooterIsOnlyReported)
{
    // Data packet 3 is the first navigation packet; its footer lacks "!!".
    testsupport::TempDir dir;
    const std::string path = dir.File("footer.xpf");
    std::vector<std::string> args = kFiveRecords;
    args.push_back("corrupt=footer");
    MakeNavFiles("xpf", path, args);
    CapturedLog log;
    NaviFile nav(nullptr, log.Get());
    ASSERT_TRUE(nav.OpenNavFile(path));
    ASSERT_TRUE(nav.ReadChannelHeader());
    NavRecord first;
    // Passing null for the last record is allowed. Only the first is asked for.
    ASSERT_TRUE(nav.ParseUTC(&first, nullptr));
    ExpectRecord(first, 0);
    // The bad footer does not stop ParseUTC. It is logged once under the ParseUTC tag.
    EXPECT_EQ(log.Count("XPF footer error ParseUTC 2, check sizes!"), 1);
    // 1000 ticks after record 0 puts A on record 0. The forward read also meets the footer and
    // logs it under its own tag.
    ASSERT_TRUE(nav.ReadBookEndNavRecords(kBase + kSecond / 2 + 1000));
    EXPECT_EQ(log.Count("XPF footer error ReadBookEndNavRecords, check sizes!"), 1);
    EXPECT_EQ(nav.TimeA(), kBase + kSecond / 2);
    ExpectRecord(nav.RecordA(), 0);
}

TEST(NaviFileText, NavFileWithCrLfLines)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("survey.NAV");
    MakeNavFiles("nav", path, kFiveRecords);
    NaviFile nav(nullptr, nullptr);
    ASSERT_TRUE(nav.OpenNavFile(path));
    EXPECT_EQ(nav.Kind(), NaviFile::FileKind::Nav);
    EXPECT_TRUE(nav.IsTextFile());
    // CurrentName is the file name without its folder.
    EXPECT_EQ(nav.CurrentName(), "survey.NAV");
    ASSERT_TRUE(nav.ReadChannelHeader());
    NavRecord first, last;
    ASSERT_TRUE(nav.ParseUTC(&first, &last));
    ExpectRecord(first, 0);
    ExpectRecord(last, 4);
    // Text lines carry clock time on the 2021-06-15 date, so 12:00 is kBase and each record adds
    // its seconds field.
    const int64_t minute = kBase;
    EXPECT_EQ(first.time, minute + navtest::TextSecondsTicks(0.5));
    // Record 4 is at 0.5 + 4 × 0.2 = 1.3 s. The float truncation in TextSecondsTicks must be
    // repeated here to match the reader exactly.
    EXPECT_EQ(last.time, minute + navtest::TextSecondsTicks(1.3));
    // Unlike XPF, a text record's time is already on the FirstNavTime scale.
    EXPECT_EQ(nav.FirstNavTime(), first.time);
    EXPECT_EQ(nav.LastNavTime(), last.time);
}

TEST(NaviFileText, InsFileWithExtraFields)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("survey.ins");
    std::vector<std::string> args = kFiveRecords;
    // extra=7 on top of the 13 fields an INS line needs gives 20.
    args.push_back("extra=7"); // 20 fields a line
    MakeNavFiles("ins", path, args);
    NaviFile nav(nullptr, nullptr);
    ASSERT_TRUE(nav.OpenNavFile(path));
    EXPECT_EQ(nav.Kind(), NaviFile::FileKind::Ins);
    ASSERT_TRUE(nav.ReadChannelHeader());
    NavRecord first, last;
    ASSERT_TRUE(nav.ParseUTC(&first, &last));
    ExpectRecord(first, 0);
    ExpectRecord(last, 4);
    EXPECT_EQ(last.time, kBase + navtest::TextSecondsTicks(1.3));
}

TEST(NaviFileText, NavLines)
{
    // There are 14 comma fields: yyyymmdd date, hour, minute, seconds, then the remaining values.
    // The cases show that years 2010 to 2099 are taken, seconds up to 61.0 are taken, and only
    // exactly 14 fields are accepted.
    const std::string good = "20210615,12,30,15.250,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5";
    const std::vector<LineCase> cases = {
        {"sound line", good, true},
        {"CRLF end", good + "\r\n", true},
        {"year 2009", "20091231,12,30,15.250,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", false},
        {"year 2010", "20100101,00,00,00.000,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", true},
        {"year 2016", "20160615,12,30,15.250,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", true},
        {"year 2025", "20250615,12,30,15.250,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", true},
        {"year 2030", "20301231,23,59,59.000,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", true},
        {"year 2031", "20310101,00,00,00.000,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", true},
        {"year 2041", "20410615,12,30,15.250,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", true},
        {"year 2099", "20991231,23,59,59.000,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", true},
        {"year 2100", "21000101,00,00,00.000,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", false},
        {"month 13", "20211315,12,30,15.250,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", false},
        {"month 0", "20210015,12,30,15.250,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", false},
        {"day 0", "20210600,12,30,15.250,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", false},
        {"hour 24", "20210615,24,30,15.250,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", false},
        {"minute 60", "20210615,12,60,15.250,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", false},
        {"seconds 61", "20210615,12,30,61.0,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", true},
        {"seconds 61.5", "20210615,12,30,61.5,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", false},
        {"negative seconds", "20210615,12,30,-1,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", false},
        {"15 fields", good + ",9", false},
        {"13 fields", "20210615,12,30,15.250,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5", false},
        {"short date", "2021,12,30,15.250,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", false},
        {"empty", "", false},
    };
    NaviFile nav(nullptr, nullptr);
    ExpectLinesTaken(nav, cases);
    UtcRecord utc;
    NavRecord r;
    ASSERT_TRUE(nav.ParseNavAsciiLine(good, utc, r));
    // 12:30:15.25 is kBase + 1800 s + 15.25 s. The value 15.25 is exact in a float.
    EXPECT_EQ(r.time, kBase + 30 * 60 * kSecond + navtest::TextSecondsTicks(15.25));
    EXPECT_EQ(utc.date, r.time);
    EXPECT_EQ(utc.year, 2021);
    EXPECT_EQ(utc.minute, 30);
    EXPECT_FLOAT_EQ(utc.seconds, 15.25f);
    EXPECT_DOUBLE_EQ(r.latitude, 59.5);
    EXPECT_DOUBLE_EQ(r.longitude, 10.25);
    EXPECT_FLOAT_EQ(r.altitude, -13.0f); // minus both depth terms
    EXPECT_FLOAT_EQ(r.heading, 350.0f);
    EXPECT_FLOAT_EQ(r.roll, 1.5f);
    EXPECT_FLOAT_EQ(r.pitch, -2.5f); // the file's pitch is down positive
    // Past the 21-year table: 11323 days to 2041, 165 more to 15 June.
    ASSERT_TRUE(nav.ParseNavAsciiLine("20410615,12,30,15.250,0,59.5,10.25,12.5,0.5,350.0,0,0,1.5,2.5", utc, r));
    // 11323 days is 31 × 365 + 8 leap days (2012 to 2040), and 12:30 is 750 minutes.
    EXPECT_EQ(r.time, (11323LL + 165) * 24 * 3600 * kSecond + (12 * 60 + 30) * 60 * kSecond +
                          navtest::TextSecondsTicks(15.25));
}

TEST(NaviFileText, NotANumberReadsAsZeroAndLocaleIsIgnored)
{
    // A comma-decimal locale must not change how numbers are read.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The text setlocale returns may be overwritten by the next setlocale call, so it is copied
    // before switching.
    const std::string saved = previous ? previous : "C";
    const bool french = std::setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr;
    NaviFile nav(nullptr, nullptr);
    UtcRecord utc;
    NavRecord r;
    const bool ok = nav.ParseNavAsciiLine("20210615,12,30,15.5,0,abc,10.75,1.25,0,x,0,0,0.5,0.25", utc, r);
    // The locale is put back before any ASSERT, so a failed check cannot leave the process in the
    // comma locale.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(ok);
    // "abc" in the latitude field and "x" in the heading field both read as 0.
    EXPECT_EQ(r.latitude, 0.0);
    EXPECT_DOUBLE_EQ(r.longitude, 10.75);
    EXPECT_FLOAT_EQ(r.altitude, -1.25f);
    EXPECT_EQ(r.heading, 0.0f);
    // 15.5 s is exact in a float, which gives 155000000 ticks.
    EXPECT_EQ(r.time, kBase + 30 * 60 * kSecond + 155000000);
    // The checks above run in whichever locale is active. The skip only marks that the
    // comma-decimal case was not tried.
    if (!french)
        GTEST_SKIP() << "fr_FR.UTF-8 locale not installed";
}

TEST(NaviFileText, InsLines)
{
    // This line has 12 tab-separated fields: the date as yyyy/mm/dd, the time, three unused
    // fields, latitude, longitude, altitude, pitch, heading, roll, and one more. A line needs at
    // least 13.
    const std::string base = "2021/06/15\t12:30:15.25\ta\tb\tc\t59.5\t10.25\t-12.5\t2.5\t350\t1.5\td";
    const std::vector<LineCase> cases = {
        {"12 fields", base, false},
        {"13 fields", base + "\te", true},
        {"20 fields", base + "\te\tf\tg\th\ti\tj\tk", true},
        {"year 2031", "2031/06/15\t12:30:15.25\ta\tb\tc\t59.5\t10.25\t-12.5\t2.5\t350\t1.5\td\te", true},
        {"year 2100", "2100/06/15\t12:30:15.25\ta\tb\tc\t59.5\t10.25\t-12.5\t2.5\t350\t1.5\td\te", false},
        {"hour 25", "2021/06/15\t25:30:15.25\ta\tb\tc\t59.5\t10.25\t-12.5\t2.5\t350\t1.5\td\te", false},
    };
    testsupport::TempDir dir;
    const std::string path = dir.File("kind.ins");
    MakeNavFiles("ins", path, {"count=1"});
    NaviFile nav(nullptr, nullptr);
    ASSERT_TRUE(nav.OpenNavFile(path)); // INS lines are parsed when an INS file is open
    ExpectLinesTaken(nav, cases);
    UtcRecord utc;
    NavRecord r;
    // Unlike a NAV line, altitude and pitch are taken as written. Here -12.5 and 2.5 come through
    // unchanged.
    ASSERT_TRUE(nav.ParseInsAsciiLine(base + "\te", utc, r));
    EXPECT_EQ(r.time, kBase + 30 * 60 * kSecond + navtest::TextSecondsTicks(15.25));
    EXPECT_FLOAT_EQ(r.altitude, -12.5f);
    EXPECT_FLOAT_EQ(r.pitch, 2.5f);
    EXPECT_FLOAT_EQ(r.heading, 350.0f);
    EXPECT_FLOAT_EQ(r.roll, 1.5f);
}

TEST(NaviFileOpen, MissingFileAndNames)
{
    testsupport::TempDir dir;
    CapturedLog log;
    NaviFile nav(nullptr, log.Get());
    EXPECT_FALSE(nav.OpenNavFile(dir.File("missing.xpf")));
    EXPECT_EQ(log.Count("ERROR opening XPF or NAV file: "), 1);
    EXPECT_EQ(nav.CurrentName(), "None");

    const std::string path = dir.File("a.nav");
    MakeNavFiles("nav", path);
    // The counters are read just before the open, so opens and closes made elsewhere do not affect
    // the differences.
    const int32_t opened = FileOpenCount.load();
    const int32_t closed = FileCloseCount.load();
    ASSERT_TRUE(nav.OpenNavFile(path));
    EXPECT_EQ(nav.CurrentName(), "a.nav");
    EXPECT_EQ(FileOpenCount.load(), opened + 1);
    nav.CloseFile();
    // CloseFile adds exactly one close and resets the name to "None", as a failed open does.
    EXPECT_EQ(FileCloseCount.load(), closed + 1);
    EXPECT_EQ(nav.CurrentName(), "None");
}

} // namespace
