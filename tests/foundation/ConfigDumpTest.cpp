/*
 * Checks ConfigRecord::DumpConfiguration against golden text files that a separate script writes,
 * for the defaults and for a record full of boundary and out-of-range values. Other tests check
 * that the dump replaces the output string and resets an unrecognised FILTER_UNITS to 0 while
 * leaving every other field alone. They also check that numbers keep a decimal point under a comma
 * locale and that the locale is the same afterwards. The remaining tests cover unterminated text
 * fields and the names printed for each table value. Every record starts from SetDefaults with a
 * scratch record, and fields that are not assigned keep those defaults.
 */
#include "foundation/ConfigRecord.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

// Golden dumps written by tests/foundation/golden/make_config_dumps.py from
// the dump's line table, independently of the C++ dump.
std::string Golden(const char* name)
{
    return testsupport::ReadText(testsupport::SourcePath(std::string("tests/foundation/golden/") + name));
}

// The whole array is filled with 0x5A before the copy, so a dump that read past the terminator
// would print those bytes and miss the golden text. The text plus its terminator must fit in N.
template <size_t N> void Put(char (&field)[N], const char* text)
{
    std::memset(field, 0x5A, N); // bytes after the terminator must not print
    std::strcpy(field, text);
}

// The same record as UNUSUAL in make_config_dumps.py.
ConfigRecord UnusualRecord()
{
    ConfigRecord r, scratch;
    ConfigRecord::SetDefaults(scratch, r, false);
    Put(r.CFG_FILE_NAME, "C:\\KW\\CFG\\BrinemapRemote.bin");
    Put(r.SOURCE, "D:\\scans in\\2025");
    Put(r.TARGET, "E:\\out, ready");
    Put(r.SUFFIX, "_x");
    Put(r.XPF, "/mnt/nav");
    r.ENABLE_LAS = 1;
    r.ENABLE_E57 = 2;
    // Values here sit at or beyond ordinary ranges, such as 255 flags, negative and 65536 ports,
    // -0.0f, 1e20 and 3.4e38f, so the golden file pins how each one is formatted.
    r.ENABLE_CSV = 255;
    r.ENABLE_RIAAT = 1;
    r.DATA_TYPE = -7;
    r.MIN_RANGE_M = 0.5f;
    r.MAX_RANGE_M = 123.456f;
    r.ENABLE_CLUTTER = 1;
    r.CLUTTER_LVL = 3;
    r.AUTO_INTENSITY = 1;
    r.CLUSTER_MIN_SIZE = -1;
    r.CLUTTER_BIN = 100;
    r.CLUTTER_HOOD = 3;
    r.CLUTTER_NEXT = 49;
    r.CLUTTER_PTCNT = 40;
    r.CLUTTER_RANGE_M = 0.0015f;
    r.SNR = 12;
    r.SNR_MAX = 4095;
    r.POINTS_PER_PULSE = 3;
    r.INS_FACTORY_R_X1X = -0.0f;
    r.MOUNT_SELECTION = 0;
    r.ORIGIN_LATITUDE_DEG = -33.8567844;
    r.ORIGIN_LONGITUDE_DEG = 151.2152967;
    r.ORIGIN_DEPTH_M = 1e20;
    r.PHINS_POSITION_TYPE = 5;
    r.XPF_CHANNEL = -2;
    r.TIME_SHIFT_SEC = -5e-7;
    r.CONST_MOTION_ENABLE = 3;
    r.CONST_MOTION_M_SCANLINE = 0.0125f;
    r.UTM_ZONE_ENABLE = 1;
    r.STATIC_PROCESSING = 0;
    r.TZERO_PROCESSING = 0;
    r.GRAVITY_ALIGN = 0;
    r.PAN_TILT_TYPE = 2;
    r.COLLAR_M = 1.75;
    r.TQ_TYPE = 9;
    r.DIRECTION_SEL = 7;
    r.INS_TYPE = 1;
    r.UPSAMPLE = 4;
    r.UTM_ZONE = 56;
    r.UTM_BAND = -3;
    r.SCALE_AZ = 1.0001f;
    r.SCALE_EL = 0.9999f;
    r.TQ_LETTER = 'M';
    r.SPINNER = 1;
    r.INPUT_FILE_MODE = 2;
    r.ENABLE_GHOST = 1;
    r.GHOST_RANGE_M = 0.25f;
    r.GHOST_INTENSITY = 300;
    r.ENABLE_WALL = 1;
    r.WALL_RANGE_M = 30.0f;
    r.ENABLE_AVERAGE = 1;
    r.NUM_AVERAGED = 4;
    r.COMBINED = 1;
    r.OUT_FOLDERS = 1;
    r.FILTER_UNITS = 7;
    r.FILE_TX_CLIENT = 0;
    Put(r.SERVER_IP_ADDRESS, "10.0.0.2");
    Put(r.CLIENT_IP_ADDRESS, "10.0.0.1");
    r.CLIENT_UDP_TLM_PORT = 40000;
    r.CLIENT_UDP_CMD_PORT = 40001;
    r.SERVER_UDP_TLM_PORT = -1;
    r.SERVER_UDP_CMD_PORT = 65536;
    r.PACKET_SIZE_BYTES = 65535;
    r.MILLIS_PER_PACKET = 10000;
    r.AUTO_RESET = 0;
    r.ZIP_FILES = 0;
    r.UNZIP_FILES = 0;
    Put(r.FILE_TYPES, "*.7z,*.sriat");
    r.BY_SCAN_LINE = 1;
    r.SCAN_LINE_IIR_FILTER = 8;
    r.ENABLE_SRIAT = 1;
    r.START_ANGLE_DEG = -45.5f;
    r.END_ANGLE_DEG = 405.0f;
    r.THERMAL_START_DEG = 10.0f;
    r.THERMAL_STOP_DEG = 20.0f;
    r.THERM_SNR_MIN = -5;
    r.THERM_SNR_MAX = 4096;
    r.THERM_R0_MIN = 1;
    r.THERM_R0_MAX = 2;
    r.THERM_RATIO_MIN = 0.1f;
    r.THERM_RATIO_MAX = 3.4e38f;
    // Fields the dump never shows.
    r.ENABLE_CRIAAT = 1;
    r.ENABLE_NAVIEDIT = 1;
    r.ROTATION_ZERO = 1;
    r.FORCE_SETTINGS = 1;
    r.ENABLE_PCP = 1;
    return r;
}

TEST(ConfigDump, DefaultsMatchTheGoldenDump)
{
    ConfigRecord r, scratch;
    ConfigRecord::SetDefaults(scratch, r, false);
    // The string is pre-filled so the comparison fails if the dump appends instead of replacing.
    std::string text = "left over";
    ConfigRecord::DumpConfiguration(r, text);
    EXPECT_EQ(text, Golden("config_dump_defaults.txt"));
}

TEST(ConfigDump, UnusualValuesMatchTheGoldenDumpAndUnknownUnitsAreReset)
{
    ConfigRecord r = UnusualRecord();
    std::string text;
    ConfigRecord::DumpConfiguration(r, text);
    EXPECT_EQ(text, Golden("config_dump_unusual.txt"));
    EXPECT_EQ(r.FILTER_UNITS, 0);
    // Nothing else in the record changed.
    ConfigRecord expected = UnusualRecord();
    expected.FILTER_UNITS = 0;
    // Comparing whole images catches a change the dump makes to any field other than FILTER_UNITS.
    EXPECT_EQ(r.ToImage(), expected.ToImage());
}

TEST(ConfigDump, NumbersUseTheDecimalPointUnderACommaLocale)
{
    // The name is copied now because the pointer setlocale returns may be overwritten by the next
    // call.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr)
        GTEST_SKIP() << "fr_FR.UTF-8 is not installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    // Without this probe, a locale that failed to take effect would let the test pass without
    // testing anything.
    EXPECT_STREQ(probe, "0,5"); // the locale is really in force

    ConfigRecord r = UnusualRecord();
    std::string text;
    ConfigRecord::DumpConfiguration(r, text);
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5"); // and is in force again afterwards
    // The locale is restored before the last expectation so later tests run under the locale found
    // at the start.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(text, Golden("config_dump_unusual.txt"));
}

TEST(ConfigDump, UnterminatedTextsStopAtTheirField)
{
    ConfigRecord r, scratch;
    ConfigRecord::SetDefaults(scratch, r, false);
    // No terminator is left. The expected line holds exactly the field's 32 bytes and then the
    // next field, so printing stops at the field's end.
    std::memset(r.SERVER_IP_ADDRESS, 'z', sizeof r.SERVER_IP_ADDRESS);
    std::string text;
    ConfigRecord::DumpConfiguration(r, text);
    EXPECT_NE(text.find("   SERVER_IP_ADDRESS      = " + std::string(32, 'z') + " \n   CLIENT_IP_ADDRESS"),
              std::string::npos);
}

TEST(ConfigDump, NamesOfEveryTableValue)
{
    struct Case {
        uint8_t panTilt;
        int32_t model;
        uint8_t units;
        const char* panLine;
        const char* modelLine;
        const char* unitsLine;
    } cases[] = {
        {0, 0, 0, "PAN_TILT_TYPE          =     None \n", "TQ_TYPE                =  \n",
         "FILTER_UNITS           = Cnts \n"},
        {1, 3, 1, "PAN_TILT_TYPE          = Sidus_PT \n", "TQ_TYPE                = TQ2_3K \n",
         "FILTER_UNITS           = mVolts \n"},
        {3, 6, 2, "PAN_TILT_TYPE          =    KW_PT \n", "TQ_TYPE                = TQ5 \n",
         "FILTER_UNITS           = Cyclone \n"},
        {4, -1, 3, "PAN_TILT_TYPE          = 4 \n", "TQ_TYPE                = -1 \n", "FILTER_UNITS           = CC \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panLine);
        ConfigRecord r, scratch;
        ConfigRecord::SetDefaults(scratch, r, false);
        r.PAN_TILT_TYPE = c.panTilt;
        r.TQ_TYPE = c.model;
        r.FILTER_UNITS = c.units;
        std::string text;
        ConfigRecord::DumpConfiguration(r, text);
        EXPECT_NE(text.find(c.panLine), std::string::npos);
        EXPECT_NE(text.find(c.modelLine), std::string::npos);
        EXPECT_NE(text.find(c.unitsLine), std::string::npos);
        // Unlike the 7 in UnusualRecord, units 0..3 survive the dump unchanged.
        EXPECT_EQ(r.FILTER_UNITS, c.units);
    }
}

} // namespace
