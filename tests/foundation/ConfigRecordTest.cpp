/*
 * Checks ConfigRecord's in-memory side: Parse and ToImage over the fixed byte layout, SetDefaults
 * in its normal and remote variants, UpdateRotationZeroFlag and ConfigEquals. DistinctConfigImage
 * gives every field its own value, so a field read from the wrong offset or with the wrong width
 * shows up in ExpectDistinctValues. A round trip through ToImage must then give back the same
 * bytes. Tables of byte ranges and offsets state, byte by byte, what SetDefaults may write and
 * which changes ConfigEquals must notice.
 */
#include "foundation/ConfigRecord.h"

#include "tests/foundation/DistinctConfigImage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Parse takes only a pointer, so the vector must hold a full image.
ConfigRecord ParseImage(const std::vector<uint8_t>& bytes)
{
    ConfigRecord r;
    r.Parse(bytes.data());
    return r;
}

// The value each field takes in the distinct image. Width and sign both have to match, so a
// misplaced or mis-sized read fails here.
void ExpectDistinctValues(const ConfigRecord& r)
{
    EXPECT_EQ(r.ENABLE_CRIAAT, 1);
    EXPECT_EQ(r.ENABLE_LAS, 2);
    EXPECT_EQ(r.ENABLE_BRM, 3);
    EXPECT_EQ(r.ENABLE_E57, 4);
    EXPECT_EQ(r.ENABLE_CSV, 5);
    EXPECT_EQ(r.ENABLE_NAVIEDIT, 6);
    EXPECT_EQ(r.ENABLE_RIAAT, 7);
    EXPECT_EQ(r.DATA_TYPE, -700028);
    EXPECT_EQ(r.MIN_RANGE_M, -8.5f);
    EXPECT_EQ(r.MAX_RANGE_M, 9.5f);
    EXPECT_EQ(r.ENABLE_CLUTTER, 11);
    EXPECT_EQ(r.CLUTTER_LVL, 12);
    EXPECT_EQ(r.AUTO_RANGE, 13);
    EXPECT_EQ(r.AUTO_INTENSITY, 14);
    EXPECT_EQ(r.CLUSTER_MIN_SIZE, -1400049);
    EXPECT_EQ(r.CLUTTER_BIN, -1500052);
    EXPECT_EQ(r.CLUTTER_HOOD, -1600055);
    EXPECT_EQ(r.CLUTTER_NEXT, -1700058);
    EXPECT_EQ(r.CLUTTER_PTCNT, -1800061);
    EXPECT_EQ(r.CLUTTER_RANGE_M, 19.5f);
    EXPECT_EQ(r.ENABLE_SNR, 21);
    EXPECT_EQ(r.SNR, -2100070);
    EXPECT_EQ(r.SNR_MAX, -2200073);
    EXPECT_EQ(r.POINTS_PER_PULSE, 24);
    EXPECT_EQ(r.INPUT_FILE_MODE, -2400079);
    EXPECT_EQ(r.ENABLE_GHOST, 26);
    EXPECT_EQ(r.GHOST_RANGE_M, -26.5f);
    EXPECT_EQ(r.GHOST_INTENSITY, -2700088);
    EXPECT_EQ(r.ENABLE_AVERAGE, 29);
    EXPECT_EQ(r.NUM_AVERAGED, -2900094);
    EXPECT_EQ(r.ENABLE_WALL, 31);
    EXPECT_EQ(r.WALL_RANGE_M, 31.5f);
    EXPECT_EQ(r.COMBINED, 33);
    EXPECT_EQ(r.OUT_FOLDERS, 34);
    EXPECT_EQ(r.FILTER_UNITS, 35);
    EXPECT_EQ(r.FILE_TX_CLIENT, 36);
    EXPECT_STREQ(r.SOURCE, "F36_SOURCE");
    EXPECT_STREQ(r.TARGET, "F37_TARGET");
    EXPECT_STREQ(r.SUFFIX, "F38_SUFFIX");
    EXPECT_STREQ(r.XPF, "F39_XPF");
    EXPECT_STREQ(r.CFG_FILE_NAME, "F40_CFG_FILE_NAME");
    EXPECT_EQ(r.INS_FACTORY_OFFSET_X1, 41.5f);
    EXPECT_EQ(r.INS_FACTORY_OFFSET_X2, -42.5f);
    EXPECT_EQ(r.INS_FACTORY_OFFSET_X3, 43.5f);
    EXPECT_EQ(r.INS_FACTORY_R_X1X, -44.5f);
    EXPECT_EQ(r.INS_FACTORY_R_X1Y, 45.5f);
    EXPECT_EQ(r.INS_FACTORY_R_X1Z, -46.5f);
    EXPECT_EQ(r.INS_FACTORY_R_X2X, 47.5f);
    EXPECT_EQ(r.INS_FACTORY_R_X2Y, -48.5f);
    EXPECT_EQ(r.INS_FACTORY_R_X2Z, 49.5f);
    EXPECT_EQ(r.INS_FACTORY_R_X3X, -50.5f);
    EXPECT_EQ(r.INS_FACTORY_R_X3Y, 51.5f);
    EXPECT_EQ(r.INS_FACTORY_R_X3Z, -52.5f);
    EXPECT_EQ(r.MOUNT_SELECTION, -5300166);
    EXPECT_EQ(r.ORIGIN_LATITUDE_DEG, 54000000.3125);
    EXPECT_EQ(r.ORIGIN_LONGITUDE_DEG, 55000000.3125);
    EXPECT_EQ(r.ORIGIN_DEPTH_M, 56000000.3125);
    EXPECT_EQ(r.PHINS_POSITION_TYPE, -5700178);
    EXPECT_EQ(r.XPF_CHANNEL, -5800181);
    EXPECT_EQ(r.TIME_SHIFT_SEC, 59000000.3125);
    EXPECT_EQ(r.CONST_MOTION_ENABLE, 61);
    EXPECT_EQ(r.CONST_MOTION_M_SCANLINE, 61.5f);
    EXPECT_EQ(r.UTM_ZONE_ENABLE, 63);
    EXPECT_EQ(r.ROTATION_ZERO, 64);
    EXPECT_EQ(r.STATIC_PROCESSING, 65);
    EXPECT_EQ(r.TZERO_PROCESSING, 66);
    EXPECT_EQ(r.PAN_TILT_TYPE, 67);
    EXPECT_EQ(r.GRAVITY_ALIGN, 68);
    EXPECT_EQ(r.COLLAR_M, 68000000.3125);
    EXPECT_EQ(r.TQ_TYPE, -6900214);
    EXPECT_EQ(r.DIRECTION_SEL, -7000217);
    EXPECT_EQ(r.INS_TYPE, -7100220);
    EXPECT_EQ(r.UPSAMPLE, -7200223);
    EXPECT_EQ(r.FORCE_SETTINGS, 74);
    EXPECT_EQ(r.UTM_ZONE, 75);
    EXPECT_EQ(r.UTM_BAND, -76);
    EXPECT_EQ(r.SCALE_AZ, -76.5f);
    EXPECT_EQ(r.SCALE_EL, 77.5f);
    EXPECT_EQ(r.TQ_LETTER, -79);
    EXPECT_EQ(r.SPINNER, 80);
    EXPECT_STREQ(r.SERVER_IP_ADDRESS, "F80_SERVER_IP_ADDRESS");
    EXPECT_STREQ(r.CLIENT_IP_ADDRESS, "F81_CLIENT_IP_ADDRESS");
    EXPECT_EQ(r.CLIENT_UDP_TLM_PORT, -8200253);
    EXPECT_EQ(r.CLIENT_UDP_CMD_PORT, -8300256);
    EXPECT_EQ(r.SERVER_UDP_TLM_PORT, -8400259);
    EXPECT_EQ(r.SERVER_UDP_CMD_PORT, -8500262);
    EXPECT_EQ(r.PACKET_SIZE_BYTES, 40086);
    EXPECT_EQ(r.AUTO_RESET, 88);
    EXPECT_EQ(r.ZIP_FILES, 89);
    EXPECT_EQ(r.UNZIP_FILES, 90);
    EXPECT_STREQ(r.FILE_TYPES, "F90_FILE_TYPES");
    EXPECT_EQ(r.BY_SCAN_LINE, 92);
    EXPECT_EQ(r.SCAN_LINE_IIR_FILTER, -9200283);
    EXPECT_EQ(r.MILLIS_PER_PACKET, 40093);
    EXPECT_EQ(r.ENABLE_PCP, 95);
    EXPECT_EQ(r.ENABLE_SRIAT, 96);
    EXPECT_EQ(r.START_ANGLE_DEG, -96.5f);
    EXPECT_EQ(r.END_ANGLE_DEG, 97.5f);
    EXPECT_EQ(r.THERMAL_START_DEG, -98.5f);
    EXPECT_EQ(r.THERMAL_STOP_DEG, 99.5f);
    EXPECT_EQ(r.THERM_SNR_MIN, -10000307);
    EXPECT_EQ(r.THERM_SNR_MAX, -10100310);
    EXPECT_EQ(r.THERM_R0_MIN, -10200313);
    EXPECT_EQ(r.THERM_R0_MAX, -10300316);
    EXPECT_EQ(r.THERM_RATIO_MIN, -104.5f);
    EXPECT_EQ(r.THERM_RATIO_MAX, 105.5f);
}

// Every field must parse to its own value, and ToImage must give back exactly the input bytes.
TEST(ConfigRecord, ReadsEveryFieldAtItsOffsetAndWritesTheSameBytes)
{
    std::vector<uint8_t> bytes = DistinctConfigImage();
    ConfigRecord r = ParseImage(bytes);
    ExpectDistinctValues(r);
    ConfigRecord::Image image = r.ToImage();
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()), bytes);
}

// A text field with no terminator is cut to its size minus one and terminated without spilling
// into the next field. For example, 512 'x' give a 511-character SUFFIX and 32 'y' give a
// 31-character CLIENT_IP_ADDRESS.
TEST(ConfigRecord, UnterminatedTextIsCutToItsField)
{
    std::vector<uint8_t> bytes = DistinctConfigImage();
    std::memset(bytes.data() + 1108, 'x', 512); // SUFFIX
    std::memset(bytes.data() + 2816, 'y', 32);  // CLIENT_IP_ADDRESS
    ConfigRecord r = ParseImage(bytes);
    EXPECT_EQ(std::strlen(r.SUFFIX), 511u);
    EXPECT_EQ(r.SUFFIX[511], 0);
    EXPECT_EQ(std::strlen(r.CLIENT_IP_ADDRESS), 31u);
    EXPECT_STREQ(r.TARGET, "F37_TARGET"); // the neighbours are untouched
    // The integer right after the address keeps its value, so the cut did not overrun.
    EXPECT_EQ(r.CLIENT_UDP_TLM_PORT, -8200253);
}

// SetDefaults writes the defaults into the source record and copies them to the first argument, so
// the ConfigEquals check at the end holds for both.
TEST(ConfigRecord, NormalDefaults)
{
    ConfigRecord record, copy;
    ConfigRecord::SetDefaults(copy, record, false);
    const ConfigRecord& r = copy;
    EXPECT_EQ(r.DATA_TYPE, 3);
    EXPECT_EQ(r.CLUSTER_MIN_SIZE, 25);
    EXPECT_EQ(r.CLUTTER_BIN, 1);
    EXPECT_EQ(r.CLUTTER_HOOD, 2);
    EXPECT_EQ(r.CLUTTER_NEXT, 3);
    EXPECT_EQ(r.CLUTTER_PTCNT, 3);
    EXPECT_EQ(r.CLUTTER_RANGE_M, 0.02f);
    EXPECT_EQ(r.POINTS_PER_PULSE, 5);
    EXPECT_EQ(r.NUM_AVERAGED, 1);
    EXPECT_EQ(r.FILE_TX_CLIENT, 1);
    EXPECT_STREQ(r.CFG_FILE_NAME, "C:\\KW\\CFG\\Brinemap.bin");
    EXPECT_EQ(r.INS_FACTORY_OFFSET_X1, 0.322599f);
    EXPECT_EQ(r.INS_FACTORY_OFFSET_X2, 0.019308f);
    EXPECT_EQ(r.INS_FACTORY_OFFSET_X3, -0.204632f);
    // The default rotation has one nonzero entry per row, so UpdateRotationZeroFlag sees it as
    // nonzero.
    const float rotation[9] = {r.INS_FACTORY_R_X1X, r.INS_FACTORY_R_X1Y, r.INS_FACTORY_R_X1Z,
                               r.INS_FACTORY_R_X2X, r.INS_FACTORY_R_X2Y, r.INS_FACTORY_R_X2Z,
                               r.INS_FACTORY_R_X3X, r.INS_FACTORY_R_X3Y, r.INS_FACTORY_R_X3Z};
    const float expected[9] = {0, 0, 1, -1, 0, 0, 0, -1, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(rotation[i], expected[i]) << i;
    EXPECT_EQ(r.MOUNT_SELECTION, 93);
    EXPECT_EQ(r.STATIC_PROCESSING, 1);
    EXPECT_EQ(r.TZERO_PROCESSING, 1);
    EXPECT_EQ(r.GRAVITY_ALIGN, 1);
    EXPECT_EQ(r.TQ_TYPE, 4);
    EXPECT_EQ(r.DIRECTION_SEL, 6);
    EXPECT_EQ(r.INS_TYPE, 4);
    EXPECT_EQ(r.UTM_BAND, '-');
    EXPECT_EQ(r.SCALE_AZ, 1.0f);
    EXPECT_EQ(r.SCALE_EL, 1.0f);
    EXPECT_EQ(r.TQ_LETTER, '-');
    EXPECT_STREQ(r.SERVER_IP_ADDRESS, "127.0.0.1");
    EXPECT_STREQ(r.CLIENT_IP_ADDRESS, "127.0.0.1");
    EXPECT_EQ(r.CLIENT_UDP_TLM_PORT, 2015);
    EXPECT_EQ(r.CLIENT_UDP_CMD_PORT, 2016);
    EXPECT_EQ(r.SERVER_UDP_TLM_PORT, 2016);
    EXPECT_EQ(r.SERVER_UDP_CMD_PORT, 2015);
    EXPECT_EQ(r.PACKET_SIZE_BYTES, 6000);
    EXPECT_EQ(r.AUTO_RESET, 1);
    EXPECT_EQ(r.ZIP_FILES, 1);
    EXPECT_EQ(r.UNZIP_FILES, 1);
    EXPECT_STREQ(r.FILE_TYPES, "*.7z");
    EXPECT_EQ(r.SCAN_LINE_IIR_FILTER, 1);
    EXPECT_EQ(r.MILLIS_PER_PACKET, 150);
    EXPECT_EQ(r.END_ANGLE_DEG, 360.0f);
    EXPECT_EQ(r.THERMAL_STOP_DEG, 360.0f);
    EXPECT_EQ(r.THERM_SNR_MAX, 2048);
    EXPECT_EQ(r.THERM_R0_MAX, 2048);
    EXPECT_EQ(r.THERM_RATIO_MAX, 1.0f);
    EXPECT_TRUE(ConfigRecord::ConfigEquals(record, copy));

    // In the image: the path at 2132, the packet pause at 3386.
    ConfigRecord::Image image = r.ToImage();
    // 23 bytes cover the 22 characters plus the terminator.
    EXPECT_EQ(std::memcmp(image.data() + 2132, "C:\\KW\\CFG\\Brinemap.bin", 23), 0);
    // MILLIS_PER_PACKET is little-endian, with 150 in the low byte and 0 in the high byte.
    EXPECT_EQ(image[3386], 150);
    EXPECT_EQ(image[3387], 0);
}

// Byte ranges [begin, end) that SetDefaults writes in the remote variant.
struct Range {
    size_t begin, end;
};
// Any byte outside these ranges must stay as it was. Here that means zero, because the source
// record starts zeroed.
const Range kRemoteWrites[] = {
    {1, 19},      // ENABLE_LAS to MAX_RANGE_M
    {19, 52},     // the clutter block, ENABLE_SNR, SNR
    {56, 57},     // POINTS_PER_PULSE
    {61, 81},     // ENABLE_GHOST to COMBINED
    {83, 84},     // FILE_TX_CLIENT
    {2132, 2644}, // CFG_FILE_NAME
    {3388, 3389}, // ENABLE_PCP
};

// On a zeroed record the remote variant writes only the listed ranges. It sets FILE_TX_CLIENT to 0
// and the file name to the remote path, and the folder texts, station fields and network settings
// stay zero.
TEST(ConfigRecord, RemoteDefaultsOnAZeroedRecordKeepEverythingElseZero)
{
    ConfigRecord record, copy;
    ConfigRecord::SetDefaults(copy, record, true);
    EXPECT_EQ(copy.FILE_TX_CLIENT, 0);
    EXPECT_STREQ(copy.CFG_FILE_NAME, "C:\\KW\\CFG\\BrinemapRemote.bin");
    EXPECT_EQ(copy.DATA_TYPE, 3);
    EXPECT_EQ(copy.CLUSTER_MIN_SIZE, 25);
    EXPECT_EQ(copy.NUM_AVERAGED, 1);
    ConfigRecord::Image image = copy.ToImage();
    for (size_t i = 0; i < image.size(); ++i) {
        // Marks whether offset i lies in any listed half-open range.
        bool written = false;
        for (const Range& w : kRemoteWrites)
            written = written || (i >= w.begin && i < w.end);
        if (!written) {
            EXPECT_EQ(image[i], 0) << "offset " << i;
        }
    }
}

// Neither variant changes ENABLE_CRIAAT, SNR_MAX, INPUT_FILE_MODE, OUT_FOLDERS or FILTER_UNITS. In
// the four 512-byte folder texts the normal variant zeroes only the first byte and the remote
// variant keeps it, and the other 511 bytes never change.
TEST(ConfigRecord, DefaultsNeverTouchTheStationsOwnFields)
{
    for (bool remote : {false, true}) {
        SCOPED_TRACE(remote ? "remote" : "normal");
        std::vector<uint8_t> bytes = DistinctConfigImage();
        ConfigRecord record = ParseImage(bytes);
        ConfigRecord scratch;
        // record is the source and is changed in place, and scratch receives the copy.
        ConfigRecord::SetDefaults(scratch, record, remote);
        EXPECT_EQ(record.ENABLE_CRIAAT, 1);
        EXPECT_EQ(record.SNR_MAX, -2200073);
        EXPECT_EQ(record.INPUT_FILE_MODE, -2400079);
        EXPECT_EQ(record.OUT_FOLDERS, 34);
        EXPECT_EQ(record.FILTER_UNITS, 35);
        ConfigRecord::Image image = record.ToImage();
        for (size_t folder : {84u, 596u, 1108u, 1620u}) {
            SCOPED_TRACE(folder);
            EXPECT_EQ(image[folder], remote ? bytes[folder] : 0);
            EXPECT_EQ(std::memcmp(image.data() + folder + 1, bytes.data() + folder + 1, 511), 0);
        }
    }
}

// SetDefaults returns the copy, keeps the copy's own m_pLog, and copies every setting from record,
// including SNR_MAX, which it does not default.
TEST(ConfigRecord, SetDefaultsCopiesTheSettingsAndKeepsTheCopysLog)
{
    ConfigRecord record, copy;
    auto* log = reinterpret_cast<StatusLog*>(&copy);
    copy.m_pLog = log;
    record.SNR_MAX = 77;
    ConfigRecord& result = ConfigRecord::SetDefaults(copy, record, false);
    EXPECT_EQ(&result, &copy);
    EXPECT_EQ(copy.m_pLog, log);
    EXPECT_EQ(copy.SNR_MAX, 77);
    EXPECT_EQ(copy.ToImage(), record.ToImage());
}

// UpdateRotationZeroFlag returns true and sets ROTATION_ZERO to 1 when the nine entries count as
// zero, otherwise it returns false and sets 0. Magnitudes are what count: nine entries of 1e-7
// stay under the limit, while a single 1e-6 of either sign does not.
TEST(ConfigRecord, RotationZeroFlag)
{
    struct Case {
        const char* name;
        float values[9];
        bool zero;
    } cases[] = {
        {"default rotation", {0, 0, 1, -1, 0, 0, 0, -1, 0}, false},
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"nine of 1e-7", {1e-7f, 1e-7f, 1e-7f, 1e-7f, 1e-7f, 1e-7f, 1e-7f, 1e-7f, 1e-7f}, true},
        {"one of 1e-6", {0, 0, 0, 0, 1e-6f, 0, 0, 0, 0}, false},
        {"negatives count by size", {0, 0, 0, 0, 0, 0, 0, 0, -1e-6f}, false},
        {"minus zero", {-0.0f, 0, 0, 0, 0, 0, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRecord r;
        float* fields[9] = {&r.INS_FACTORY_R_X1X, &r.INS_FACTORY_R_X1Y, &r.INS_FACTORY_R_X1Z,
                            &r.INS_FACTORY_R_X2X, &r.INS_FACTORY_R_X2Y, &r.INS_FACTORY_R_X2Z,
                            &r.INS_FACTORY_R_X3X, &r.INS_FACTORY_R_X3Y, &r.INS_FACTORY_R_X3Z};
        for (int i = 0; i < 9; ++i)
            *fields[i] = c.values[i];
        // Starting the flag at the opposite value shows the call really writes it in both
        // directions.
        r.ROTATION_ZERO = c.zero ? 0 : 1;
        EXPECT_EQ(r.UpdateRotationZeroFlag(), c.zero);
        EXPECT_EQ(r.ROTATION_ZERO, c.zero ? 1 : 0);
    }
}

// Offsets of the four fields the equality test ignores, and the text fields
// with the length of their text in the distinct record (terminator included).
const size_t kIgnored[] = {0, 5, 82, 3388};
// For each text field, used is its length in the distinct image including the terminator. Bytes
// from offset + used to offset + size lie past the terminator.
struct TextField {
    size_t offset, size, used;
};
const TextField kTexts[] = {
    {84, 512, 11},   {596, 512, 11}, {1108, 512, 11}, {1620, 512, 8},
    {2132, 512, 18}, {2784, 32, 22}, {2816, 32, 22},  {2869, 512, 15},
};

// Flips bit 0x40 at every offset in turn. ConfigEquals must report a difference everywhere except
// the four ignored offsets and the bytes past each text's terminator, and must give the same
// answer with its arguments swapped.
TEST(ConfigRecord, EqualityNoticesEveryComparedByteAndNothingElse)
{
    const std::vector<uint8_t> bytes = DistinctConfigImage();
    const ConfigRecord a = ParseImage(bytes);
    for (size_t offset = 0; offset < bytes.size(); ++offset) {
        bool expectEqual = false;
        for (size_t ignored : kIgnored)
            expectEqual = expectEqual || offset == ignored;
        for (const TextField& t : kTexts)
            expectEqual = expectEqual || (offset >= t.offset + t.used && offset < t.offset + t.size);
        std::vector<uint8_t> changed = bytes;
        changed[offset] ^= 0x40;
        ConfigRecord b = ParseImage(changed);
        EXPECT_EQ(ConfigRecord::ConfigEquals(a, b), expectEqual) << "offset " << offset;
        EXPECT_EQ(ConfigRecord::ConfigEquals(b, a), expectEqual) << "offset " << offset;
    }
}

// Floats are compared by value. Minus zero equals zero, and a NaN never equals itself.
TEST(ConfigRecord, EqualityOfFloatsIsByValue)
{
    ConfigRecord a, scratch;
    ConfigRecord::SetDefaults(scratch, a, false);
    ConfigRecord b = a;
    b.MIN_RANGE_M = -0.0f;
    b.ORIGIN_DEPTH_M = -0.0;
    EXPECT_TRUE(ConfigRecord::ConfigEquals(a, b));

    for (int field = 0; field < 2; ++field) {
        SCOPED_TRACE(field);
        ConfigRecord n = a;
        if (field == 0)
            n.SCALE_AZ = std::numeric_limits<float>::quiet_NaN();
        else
            n.TIME_SHIFT_SEC = std::numeric_limits<double>::quiet_NaN();
        ConfigRecord same = n;
        // The two images are identical, so the inequality comes from comparing NaN values rather
        // than bytes.
        EXPECT_EQ(same.ToImage(), n.ToImage());
        EXPECT_FALSE(ConfigRecord::ConfigEquals(n, same));
    }
}

} // namespace
