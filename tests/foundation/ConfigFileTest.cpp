/*
 * Exercises ConfigRecord's file reading and writing under a temporary root, where HostPath maps
 * the Windows-style configuration path onto it. The fixture captures every status-log line through
 * an echo sink and every message box through RecordingNotifier, so tests check what was reported
 * as well as the bytes on disk. Images come from DistinctConfigImage or a defaults record and are
 * patched at literal byte offsets with the le:: helpers. They are then written out and read back
 * through ReadConfigFile, with the read tests driven by the ReadCase table. SetUp installs the
 * notifier and creates the folder, and TearDown removes the notifier and any fixed clock so later
 * tests see neither.
 */
#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"

#include "platform/Clock.h"
#include "platform/Endian.h"
#include "platform/HostPath.h"
#include "platform/Notifier.h"
#include "tests/foundation/DistinctConfigImage.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// ReadConfigFile always opens this path, whatever CFG_FILE_NAME holds, and it is one of the names
// WriteConfigFile accepts.
constexpr const char* kConfigPath = "C:\\KW\\CFG\\Brinemap.bin";

// One captured status-log entry. The tests look for level 1 for the verify notice and level 2 for
// open and write failures.
struct LogLine {
    int level;
    std::string text;
};

// Keeps each message-box text in order and drops the caption, so a test can check that exactly one
// box with a given text was shown.
class RecordingNotifier : public Notifier {
public:
    void ShowMessage(const std::string& text, const std::string&) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

// A temporary root with the status log and message boxes captured.
class ConfigFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each echoed log line is stored with its level for Logged to search. The lambda captures
        // this, so the sink is only valid while the fixture lives.
        log.SetEchoSink([this](int level, const char* text) { lines.push_back({level, text}); });
        SetNotifier(&notifier);
        // Both files and the Archive backup live under this folder. Tests that need the folder
        // missing or blocked remove it themselves.
        std::filesystem::create_directories(HostPath("C:\\KW\\CFG"));
    }
    void TearDown() override
    {
        // Clearing the global notifier and clock keeps later tests from reaching this fixture's
        // objects or a frozen time.
        SetNotifier(nullptr);
        SetClock(nullptr);
    }

    // Returns true when any captured line at the given level begins with start. rfind(start, 0)
    // can only match at position 0, so this is a prefix test.
    bool Logged(int level, const std::string& start) const
    {
        for (const LogLine& l : lines)
            if (l.level == level && l.text.rfind(start, 0) == 0)
                return true;
        return false;
    }

    // Passes the record as both the copy and the source, and false selects the normal rather than
    // the remote defaults. The log is attached afterwards so failures reach the captured lines.
    ConfigRecord Defaults()
    {
        ConfigRecord r;
        ConfigRecord::SetDefaults(r, r, false);
        r.m_pLog = &log;
        return r;
    }

    testsupport::ScopedRoot root;
    StatusLog log{nullptr, StatusLog::Threading::Manual};
    std::vector<LogLine> lines;
    RecordingNotifier notifier;
};

// Copies text with its terminator to offset. The caller must ensure that offset plus strlen + 1
// fits inside bytes.
void PutText(std::vector<uint8_t>& bytes, size_t offset, const char* text)
{
    std::memcpy(bytes.data() + offset, text, std::strlen(text) + 1);
}

// The distinct record made valid for the reader: its own file name, and
// values inside every repaired range (at the layout's literal offsets).
std::vector<uint8_t> ValidDistinctImage()
{
    std::vector<uint8_t> b = DistinctConfigImage();
    // The file name must be the main path, or WriteConfigFile refuses the record.
    PutText(b, 2132, kConfigPath);
    // Each value below lies inside the range the reader repairs to (see ReadCases), so a read of
    // this image changes nothing but FILE_TX_CLIENT.
    b[20] = 2; // CLUTTER_LVL
    le::PutI32(b.data(), 23, 50); // CLUSTER_MIN_SIZE
    le::PutI32(b.data(), 27, 7); // CLUTTER_BIN
    le::PutI32(b.data(), 31, 2); // CLUTTER_HOOD
    le::PutI32(b.data(), 35, 10); // CLUTTER_NEXT
    le::PutI32(b.data(), 39, 20); // CLUTTER_PTCNT
    le::PutF32(b.data(), 43, 0.125f); // CLUTTER_RANGE_M
    b[56] = 3; // POINTS_PER_PULSE
    // Zero here lets the read-back show FILE_TX_CLIENT forced to 1.
    b[83] = 0; // FILE_TX_CLIENT
    b[2742] = 0; // ROTATION_ZERO: the rotation is not zero
    le::PutI32(b.data(), 2759, 3); // DIRECTION_SEL
    le::PutU16(b.data(), 3386, 500); // MILLIS_PER_PACKET
    return b;
}

// Builds a time point from local calendar fields. tm_isdst -1 lets mktime decide daylight saving,
// so the dated backup shows these wall-clock digits in any time zone.
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// Writing a parsed record must reproduce its input image exactly and leave no .part file. Reading
// it back must give the same image apart from byte 83, with no message box and no log line.
TEST_F(ConfigFileTest, WrittenRecordReadsBackByteForByte)
{
    const std::vector<uint8_t> bytes = ValidDistinctImage();
    ConfigRecord record;
    record.Parse(bytes.data());
    record.m_pLog = &log;
    ASSERT_TRUE(ConfigRecord::WriteConfigFile(record));
    EXPECT_EQ(testsupport::ReadAll(HostPath(kConfigPath)), bytes);
    EXPECT_FALSE(FileExists(std::string(kConfigPath) + ".part"));

    ConfigRecord back;
    back.m_pLog = &log;
    ASSERT_TRUE(ConfigRecord::ReadConfigFile(back));
    std::vector<uint8_t> expected = bytes;
    expected[83] = 1; // the reader is always the master
    ConfigRecord::Image image = back.ToImage();
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()), expected);
    EXPECT_TRUE(notifier.messages.empty());
    EXPECT_TRUE(lines.empty());
}

// Writing clamps POINTS_PER_PULSE into 1..5 and sets ROTATION_ZERO from the rotation entries, both
// in the record and in the file at offsets 56 and 2742. For example, {9, 1.0} writes 5 with flag 0
// because one entry is nonzero, and {0, 0.0} writes 1 with flag 1.
TEST_F(ConfigFileTest, WriteSetsTheRotationFlagAndClampsReturnsPerPulse)
{
    struct Case {
        uint8_t points;
        float rotation;
        uint8_t expectedPoints;
        uint8_t expectedZero;
    } cases[] = {{0, 0.0f, 1, 1}, {9, 1.0f, 5, 0}, {5, 0.0f, 5, 1}, {1, 0.5f, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.points));
        ConfigRecord r = Defaults();
        r.POINTS_PER_PULSE = c.points;
        // The default rotation has nonzero entries only at X1Z, X2X and X3Y. Zeroing the other two
        // leaves c.rotation as the sole entry that decides the flag.
        r.INS_FACTORY_R_X1Z = c.rotation;
        r.INS_FACTORY_R_X2X = 0.0f;
        r.INS_FACTORY_R_X3Y = 0.0f;
        ASSERT_TRUE(ConfigRecord::WriteConfigFile(r));
        EXPECT_EQ(r.POINTS_PER_PULSE, c.expectedPoints);
        EXPECT_EQ(r.ROTATION_ZERO, c.expectedZero);
        std::vector<uint8_t> file = testsupport::ReadAll(HostPath(kConfigPath));
        // 3430 bytes is the full record size that every write produces.
        ASSERT_EQ(file.size(), 3430u);
        EXPECT_EQ(file[56], c.expectedPoints);
        EXPECT_EQ(file[2742], c.expectedZero);
    }
}

// Each write also leaves a copy named with the clock's local time as YYYYMMDD_HHMMSS. For the main
// file the copy goes into the Archive subfolder.
TEST_F(ConfigFileTest, EveryWriteLeavesADatedCopy)
{
    FixedClock clock(LocalTime(2025, 2, 3, 14, 5, 9));
    // The fixed clock makes the backup name predictable, and TearDown removes it again.
    SetClock(&clock);
    struct Case {
        const char* file;
        const char* backup;
    } cases[] = {
        {"C:\\KW\\CFG\\Brinemap.bin", "C:\\KW\\CFG\\Archive\\Brinemap_20250203_140509.bin"},
        {"C:\\KW\\CFG\\BrinemapRemote.bin", "C:\\KW\\CFG\\BrinemapRemote.binBrinemap_20250203_140509.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ConfigRecord r = Defaults();
        std::strcpy(r.CFG_FILE_NAME, c.file);
        r.SNR = 1234;
        ASSERT_TRUE(ConfigRecord::WriteConfigFile(r));
        std::vector<uint8_t> written = testsupport::ReadAll(HostPath(c.file));
        ASSERT_EQ(written.size(), 3430u);
        // Offset 48 holds SNR as a little-endian 32-bit integer, so this shows the record's own
        // value was written rather than a default.
        EXPECT_EQ(le::GetI32(written.data(), 48), 1234);
        EXPECT_EQ(testsupport::ReadAll(HostPath(c.backup)), written);
    }
}

// The name is matched exactly, so the accepted path written in another case is refused, and so is
// a path that reaches the folder through "..". Each refusal logs at level 2, and neither the file
// nor the Archive folder is created.
TEST_F(ConfigFileTest, WriteRefusesAnyOtherFile)
{
    const char* names[] = {"C:\\Windows\\system.ini", "C:\\KW\\CFG\\..\\..\\x\\Brinemap.bin", "/etc/passwd",
                           "c:\\kw\\cfg\\brinemap.bin", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Clearing the captured lines makes each Logged check see only its own case's output.
        lines.clear();
        ConfigRecord r = Defaults();
        std::strcpy(r.CFG_FILE_NAME, name);
        EXPECT_FALSE(ConfigRecord::WriteConfigFile(r));
        EXPECT_TRUE(Logged(2, "Cannot write configuration to '"));
    }
    EXPECT_FALSE(FileExists(kConfigPath));
    EXPECT_FALSE(FolderExists("C:\\KW\\CFG\\Archive"));
}

// A plain file in place of the folder makes the open fail with ENOTDIR. The logged line carries
// the path and the system's error text.
TEST_F(ConfigFileTest, WriteThatCannotOpenReportsTheSystemError)
{
    std::filesystem::remove_all(HostPath("C:\\KW\\CFG"));
    testsupport::WriteText(HostPath("C:\\KW\\CFG"), "a file where the folder should be");
    ConfigRecord r = Defaults();
    EXPECT_FALSE(ConfigRecord::WriteConfigFile(r));
    EXPECT_TRUE(Logged(2, "Cannot open file 'C:\\KW\\CFG\\Brinemap.bin': Not a directory"));
}

TEST_F(ConfigFileTest, WriteCreatesTheConfigurationFolder)
{
    // Removing the whole tree shows that WriteConfigFile creates the missing folders before it
    // opens the file.
    std::filesystem::remove_all(HostPath("C:\\KW"));
    ConfigRecord r = Defaults();
    EXPECT_TRUE(ConfigRecord::WriteConfigFile(r));
    EXPECT_EQ(testsupport::ReadAll(HostPath(kConfigPath)).size(), 3430u);
}

// A defaults record with marks in the fields the foreign-file rule keeps.
std::vector<uint8_t> MarkedDefaultsImage()
{
    ConfigRecord r;
    ConfigRecord::SetDefaults(r, r, false);
    ConfigRecord::Image image = r.ToImage();
    std::vector<uint8_t> b(image.begin(), image.end());
    // Each mark differs from its default, so a read case can tell whether the reader kept the
    // file's value or replaced it.
    b[0] = 1; // ENABLE_CRIAAT
    le::PutI32(b.data(), 52, 999); // SNR_MAX
    le::PutI32(b.data(), 57, 2); // INPUT_FILE_MODE
    b[81] = 1; // OUT_FOLDERS
    b[82] = 2; // FILTER_UNITS
    le::PutI32(b.data(), 7, 1); // DATA_TYPE
    b[3388] = 1; // ENABLE_PCP
    PutText(b, 84, "D:\\in"); // SOURCE
    PutText(b, 2784, "10.1.1.1"); // SERVER_IP_ADDRESS
    le::PutF32(b.data(), 3394, 90); // END_ANGLE_DEG
    return b;
}

// One read scenario. The marked image is patched, then truncated or padded to size, written and
// read, and the remaining fields give the expected return value, box, verify line and field
// checks.
struct ReadCase {
    const char* name;
    // The final file length. Bytes beyond the 3430-byte image are filled with 0x33.
    size_t size;
    std::function<void(std::vector<uint8_t>&)> patch;
    bool result;
    const char* message; // the message box, or nullptr
    bool verifyLine; // "Verify configuration, some defaults in file ..."
    std::function<void(const ConfigRecord&)> check;
};

// kEmptyBox is shown for a file too short to use, after which the record is all zero. kSizeBox is
// shown for any other size mismatch, after which the record keeps what the file holds.
const char* const kEmptyBox = "Config file does not match, continue with empty settings.\nPlease reset the parameters.";
const char* const kSizeBox = "Config file does not match\nPlease verify the parameters and save.";

// The values a clutter reset restores, expected for a short file or an out-of-range clutter level.
// A file that is too long keeps its clutter values.
void ExpectClutterReset(const ConfigRecord& r)
{
    EXPECT_EQ(r.ENABLE_CLUTTER, 0);
    EXPECT_EQ(r.CLUTTER_LVL, 0);
    EXPECT_EQ(r.AUTO_RANGE, 0);
    EXPECT_EQ(r.AUTO_INTENSITY, 0);
    EXPECT_EQ(r.CLUSTER_MIN_SIZE, 25);
    EXPECT_EQ(r.CLUTTER_BIN, 1);
    EXPECT_EQ(r.CLUTTER_HOOD, 2);
    EXPECT_EQ(r.CLUTTER_NEXT, 3);
    EXPECT_EQ(r.CLUTTER_PTCNT, 3);
    EXPECT_EQ(r.CLUTTER_RANGE_M, 0.02f);
    EXPECT_EQ(r.ENABLE_PCP, 0);
}

// Makes every clutter field nonzero and away from its default so a reset is visible. Level 2 is
// kept and level 5 triggers the reset.
void SetClutter(std::vector<uint8_t>& b, uint8_t level)
{
    b[19] = 1; // ENABLE_CLUTTER
    b[20] = level; // CLUTTER_LVL
    b[21] = 1; // AUTO_RANGE
    le::PutI32(b.data(), 23, 60);
    le::PutF32(b.data(), 43, 0.3f);
}

// Returns a patch that writes value at offset, with the width chosen from T: one byte, a
// little-endian 16-bit word, a float, or otherwise a 32-bit integer. The float test precedes the
// fallback because float and int32_t are both four bytes.
template <class T> std::function<void(std::vector<uint8_t>&)> PutAt(size_t offset, T value)
{
    return [offset, value](std::vector<uint8_t>& b) {
        if constexpr (sizeof(T) == 1)
            b[offset] = static_cast<uint8_t>(value);
        else if constexpr (sizeof(T) == 2)
            le::PutU16(b.data(), offset, static_cast<uint16_t>(value));
        else if constexpr (std::is_same_v<T, float>)
            le::PutF32(b.data(), offset, value);
        else
            le::PutI32(b.data(), offset, static_cast<int32_t>(value));
    };
}

std::vector<ReadCase> ReadCases()
{
    auto none = [](std::vector<uint8_t>&) {};
    // Size rules: 2753 bytes fails. From 2754 up to a full record the file is read as far as it
    // goes, defaults fill the rest, and clutter is reset with the verify line logged. Exactly 3430
    // is silent, and longer files get only the size box.
    return {
        {"2753 bytes", 2753, none, false, kEmptyBox, false,
         [](const ConfigRecord& r) {
             // The too-short file leaves every image byte zero, not defaults, and the stale TARGET
             // bytes are gone too.
             ConfigRecord::Image image = r.ToImage();
             for (size_t i = 0; i < image.size(); ++i)
                 ASSERT_EQ(image[i], 0) << i;
         }},
        {"2754 bytes", 2754, none, true, kSizeBox, true,
         [](const ConfigRecord& r) {
             // SNR_MAX at offset 52 lies inside the 2754 bytes, so the file's mark survives.
             EXPECT_EQ(r.SNR_MAX, 999);
             EXPECT_STREQ(r.SERVER_IP_ADDRESS, "127.0.0.1"); // beyond the file: default
             EXPECT_EQ(r.END_ANGLE_DEG, 360.0f);
             ExpectClutterReset(r);
         }},
        {"3000 bytes", 3000, none, true, kSizeBox, true,
         [](const ConfigRecord& r) {
             // At 3000 bytes the address at 2784 is inside the file and kept. END_ANGLE_DEG at
             // 3394 and the packet pause at 3386 lie beyond it and take defaults.
             EXPECT_STREQ(r.SERVER_IP_ADDRESS, "10.1.1.1");
             EXPECT_EQ(r.END_ANGLE_DEG, 360.0f);
             EXPECT_EQ(r.MILLIS_PER_PACKET, 150);
             ExpectClutterReset(r);
         }},
        {"3430 bytes", 3430, [](std::vector<uint8_t>& b) { SetClutter(b, 2); }, true, nullptr, false,
         [](const ConfigRecord& r) {
             // An exact-size file keeps every value, the clutter block included.
             EXPECT_EQ(r.END_ANGLE_DEG, 90.0f);
             EXPECT_EQ(r.ENABLE_CLUTTER, 1);
             EXPECT_EQ(r.CLUTTER_LVL, 2);
             EXPECT_EQ(r.CLUSTER_MIN_SIZE, 60);
             EXPECT_EQ(r.CLUTTER_RANGE_M, 0.3f);
             EXPECT_EQ(r.ENABLE_PCP, 1);
             EXPECT_EQ(r.DATA_TYPE, 1);
         }},
        {"3431 bytes", 3431, [](std::vector<uint8_t>& b) { SetClutter(b, 2); }, true, kSizeBox, false,
         [](const ConfigRecord& r) {
             // A longer file shows the size box but keeps its values and logs no verify line.
             EXPECT_EQ(r.END_ANGLE_DEG, 90.0f);
             EXPECT_EQ(r.CLUTTER_LVL, 2);
         }},
        {"clutter level 5", 3430, [](std::vector<uint8_t>& b) { SetClutter(b, 5); }, true, nullptr, true,
         ExpectClutterReset},
        {"millis 4", 3430, PutAt<uint16_t>(3386, 4), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.MILLIS_PER_PACKET, 150); }},
        {"millis 5", 3430, PutAt<uint16_t>(3386, 5), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.MILLIS_PER_PACKET, 5); }},
        {"millis 10000", 3430, PutAt<uint16_t>(3386, 10000), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.MILLIS_PER_PACKET, 10000); }},
        {"millis 10001", 3430, PutAt<uint16_t>(3386, 10001), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.MILLIS_PER_PACKET, 150); }},
        {"cluster size -5", 3430, PutAt<int32_t>(23, -5), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.CLUSTER_MIN_SIZE, 1); }},
        {"cluster size 0", 3430, PutAt<int32_t>(23, 0), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.CLUSTER_MIN_SIZE, 0); }},
        {"cluster size 101", 3430, PutAt<int32_t>(23, 101), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.CLUSTER_MIN_SIZE, 100); }},
        {"bin 0", 3430, PutAt<int32_t>(27, 0), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.CLUTTER_BIN, 1); }},
        {"bin 101", 3430, PutAt<int32_t>(27, 101), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.CLUTTER_BIN, 100); }},
        {"hood 0", 3430, PutAt<int32_t>(31, 0), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.CLUTTER_HOOD, 1); }},
        {"hood 4", 3430, PutAt<int32_t>(31, 4), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.CLUTTER_HOOD, 3); }},
        {"next -1", 3430, PutAt<int32_t>(35, -1), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.CLUTTER_NEXT, 1); }},
        {"next 50", 3430, PutAt<int32_t>(35, 50), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.CLUTTER_NEXT, 49); }},
        {"point count 2", 3430, PutAt<int32_t>(39, 2), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.CLUTTER_PTCNT, 3); }},
        {"point count 40", 3430, PutAt<int32_t>(39, 40), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.CLUTTER_PTCNT, 40); }},
        {"point count 41", 3430, PutAt<int32_t>(39, 41), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.CLUTTER_PTCNT, 3); }},
        {"clutter range 0.0005", 3430, PutAt<float>(43, 0.0005f), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.CLUTTER_RANGE_M, 0.001f); }},
        {"clutter range 0.6", 3430, PutAt<float>(43, 0.6f), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.CLUTTER_RANGE_M, 0.5f); }},
        {"direction 0", 3430, PutAt<int32_t>(2759, 0), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.DIRECTION_SEL, 6); }},
        {"points 0", 3430, PutAt<uint8_t>(56, 0), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.POINTS_PER_PULSE, 1); }},
        {"points 6", 3430, PutAt<uint8_t>(56, 6), true, nullptr, false,
         [](const ConfigRecord& r) { EXPECT_EQ(r.POINTS_PER_PULSE, 5); }},
        {"foreign file", 3430,
         [](std::vector<uint8_t>& b) {
             // Naming the remote file makes the image foreign.
             PutText(b, 2132, "C:\\KW\\CFG\\BrinemapRemote.bin");
             std::memset(b.data() + 1108, 'q', 8); // SUFFIX "qqqqqqqq"
         },
         true, nullptr, false,
         [](const ConfigRecord& r) {
             // A foreign file gets the main path back and defaults for DATA_TYPE, END_ANGLE_DEG,
             // the server address and ENABLE_PCP. The first bytes of SOURCE and SUFFIX are
             // cleared, while the five marked fields checked last keep the file's values.
             EXPECT_STREQ(r.CFG_FILE_NAME, "C:\\KW\\CFG\\Brinemap.bin");
             EXPECT_EQ(r.DATA_TYPE, 3);
             EXPECT_EQ(r.END_ANGLE_DEG, 360.0f);
             EXPECT_STREQ(r.SERVER_IP_ADDRESS, "127.0.0.1");
             EXPECT_EQ(r.ENABLE_PCP, 0);
             EXPECT_STREQ(r.SOURCE, "");
             EXPECT_STREQ(r.SOURCE + 1, ":\\in"); // only the first byte is cleared
             EXPECT_STREQ(r.SUFFIX + 1, "qqqqqqq");
             EXPECT_EQ(r.ENABLE_CRIAAT, 1);
             EXPECT_EQ(r.SNR_MAX, 999);
             EXPECT_EQ(r.INPUT_FILE_MODE, 2);
             EXPECT_EQ(r.OUT_FOLDERS, 1);
             EXPECT_EQ(r.FILTER_UNITS, 2);
         }},
        {"unterminated text", 3430, [](std::vector<uint8_t>& b) { std::memset(b.data() + 1620, 'n', 512); }, true,
         nullptr, false,
         [](const ConfigRecord& r) {
             // 512 bytes of 'n' over XPF are cut to 511 characters, and the CFG_FILE_NAME that
             // follows still reads as the main path.
             EXPECT_EQ(std::strlen(r.XPF), 511u);
             EXPECT_STREQ(r.CFG_FILE_NAME, "C:\\KW\\CFG\\Brinemap.bin");
         }},
    };
}

// Every case writes the main path and reads it into a record preloaded with stale data. m_pLog
// must survive even the all-zero path, and any successful read leaves FILE_TX_CLIENT at 1.
TEST_F(ConfigFileTest, ReadRepairs)
{
    for (const ReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.name);
        lines.clear();
        notifier.messages.clear();
        std::vector<uint8_t> bytes = MarkedDefaultsImage();
        c.patch(bytes);
        // Truncates the image to the case's size, or pads it with 0x33 past the 3430 bytes.
        bytes.resize(c.size, 0x33);
        testsupport::WriteAll(HostPath(kConfigPath), bytes);

        ConfigRecord r;
        r.m_pLog = &log;
        std::memset(r.TARGET, 't', 100); // whatever the record held before
        r.FILE_TX_CLIENT = 0;
        EXPECT_EQ(ConfigRecord::ReadConfigFile(r), c.result);
        EXPECT_EQ(r.m_pLog, &log);
        if (c.message) {
            ASSERT_EQ(notifier.messages.size(), 1u);
            EXPECT_EQ(notifier.messages[0], c.message);
        } else {
            EXPECT_TRUE(notifier.messages.empty());
        }
        // The verify notice is logged at level 1 and names the main path.
        EXPECT_EQ(Logged(1, "Verify configuration, some defaults in file C:\\KW\\CFG\\Brinemap.bin"), c.verifyLine);
        if (c.result) {
            EXPECT_EQ(r.FILE_TX_CLIENT, 1);
            // The marked image keeps the default rotation, which has nonzero entries, so the
            // reader sets the flag to 0.
            EXPECT_EQ(r.ROTATION_ZERO, 0);
        }
        c.check(r);
    }
}

// The read opens the main path, not the remote name in the record. Failing to open it leaves
// settings such as SNR alone, yet CFG_FILE_NAME is still reset to the main path and no box is
// shown.
TEST_F(ConfigFileTest, ReadOfAMissingFileFailsAndLeavesTheRecord)
{
    ConfigRecord r = Defaults();
    std::strcpy(r.CFG_FILE_NAME, "C:\\KW\\CFG\\BrinemapRemote.bin");
    r.SNR = 42;
    EXPECT_FALSE(ConfigRecord::ReadConfigFile(r));
    EXPECT_TRUE(Logged(2, "Cannot open file 'C:\\KW\\CFG\\Brinemap.bin': No such file or directory"));
    EXPECT_STREQ(r.CFG_FILE_NAME, "C:\\KW\\CFG\\Brinemap.bin");
    EXPECT_EQ(r.SNR, 42);
    EXPECT_TRUE(notifier.messages.empty());
}

TEST_F(ConfigFileTest, ReadOfAReadOnlyFileFails)
{
    // Skipped for a privileged process, which could open the read-only file anyway.
    if (!testsupport::RunsUnprivileged())
        return;
    std::vector<uint8_t> bytes = MarkedDefaultsImage();
    testsupport::WriteAll(HostPath(kConfigPath), bytes);
    chmod(HostPath(kConfigPath).c_str(), 0444);
    ConfigRecord r = Defaults();
    EXPECT_FALSE(ConfigRecord::ReadConfigFile(r));
    // Permission denied on a 0444 file means the reader's open asks for more than read access.
    EXPECT_TRUE(Logged(2, "Cannot open file 'C:\\KW\\CFG\\Brinemap.bin': Permission denied"));
}

// With no log attached, both failures still return false and nothing reaches the fixture's lines.
// The write is refused for its name, and the read finds no file.
TEST_F(ConfigFileTest, MessagesWithoutALogAreDropped)
{
    ConfigRecord r;
    ConfigRecord::SetDefaults(r, r, false);
    std::strcpy(r.CFG_FILE_NAME, "C:\\elsewhere.bin");
    EXPECT_FALSE(ConfigRecord::WriteConfigFile(r));
    EXPECT_FALSE(ConfigRecord::ReadConfigFile(r));
    EXPECT_TRUE(lines.empty());
}

} // namespace
