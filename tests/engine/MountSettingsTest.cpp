/*
 * Checks how mount settings read from a scan file's header replace the user's configuration, and
 * how SetupMountGeometry turns that configuration into a lever arm and rotation.
 * ApplyFileMountSettings reads the comma-separated mount text from a RAW, RIAAT or CRIAAT header.
 * It logs each field that differs from config, overwrites the field and recomputes
 * MOUNT_SELECTION. SetupMountGeometry then reads config: it takes the table row for a non-zero
 * selection, or the INS_FACTORY_* values when the selection is 0. The header readers fill a
 * HeaderInfoBlock and return false on an unreadable file or an unsupported version.
 */
#include "engine/MountSettings.h"

#include "foundation/StatusLog.h"
#include "tests/support/ConfigLogFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

class MountSettings : public testsupport::ConfigLogTest {
protected:
    // Starts from MOUNT_SELECTION 93 so that a recomputed selection is visible, and from settings
    // that match the text "ST,PT,Q3,DO,PH".
    MountSettings()
    {
        // A static Q3 survey looking down on a Phins, pan-tilt unit PT.
        config.STATIC_PROCESSING = 1;
        config.PAN_TILT_TYPE = 1;
        config.TQ_TYPE = 3;
        config.DIRECTION_SEL = 3;
        config.INS_TYPE = 1;
        config.COLLAR_M = 0.0;
        config.MOUNT_SELECTION = 93;
    }

    // A RAW file of version 5 whose header holds the mount text at byte 233
    // (the information block starts at 160).
    std::string RawFile(const std::string& mountText, uint16_t major = 5)
    {
        // Zero-filled bytes, so any field past the written text reads as empty. Only byte 0, the
        // major version, is set.
        std::vector<uint8_t> bytes(2310, 0);
        bytes[0] = static_cast<uint8_t>(major);
        // The text lies 73 bytes into the information block. That block starts at 160 for version
        // 5 and up, and at 156 before version 5.
        size_t at = major >= 5 ? 233 : 229;
        for (size_t i = 0; i < mountText.size(); ++i)
            bytes[at + i] = static_cast<uint8_t>(mountText[i]);
        // The counter gives each call its own file name, so files written earlier in a test stay
        // on disk.
        std::string path = dir.File("scan" + std::to_string(files++) + ".raw");
        testsupport::WriteAll(path, bytes);
        return path;
    }

    TempDir dir;
    int files = 0;
};

TEST_F(MountSettings, MatchingFileChangesNothingButTheSelection)
{
    // A matching mount logs nothing. MOUNT_SELECTION is still recomputed, from 93 to 37, and
    // TZERO_PROCESSING stays 0 for TQ type 3.
    std::string path = RawFile("ST,PT,Q3,DO,PH,ZZ,0.000");
    ApplyFileMountSettings(config, path, &log);
    EXPECT_TRUE(lines.empty()) << All();
    EXPECT_EQ(config.MOUNT_SELECTION, 37);
    EXPECT_EQ(config.TZERO_PROCESSING, 0);

    MountGeometry g;
    SetupMountGeometry(&config, g);
    EXPECT_EQ(g.selection, 37);
    EXPECT_DOUBLE_EQ(g.lever[0], 0.322599);
    EXPECT_DOUBLE_EQ(g.lever[1], 0.019308);
    EXPECT_DOUBLE_EQ(g.lever[2], -0.090332);
    const Matrix3 r{{{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(g.rotation[i][j], r[i][j]);
    // Written back so the settings show the geometry in use.
    EXPECT_EQ(config.INS_FACTORY_OFFSET_X3, static_cast<float>(-0.090332));
    EXPECT_EQ(config.INS_FACTORY_R_X2X, -1.0f);
    // ROTATION_ZERO stays 0 because the rotation has non-zero entries.
    EXPECT_EQ(config.ROTATION_ZERO, 0);
}

TEST_F(MountSettings, CollarFromTheFileLowersTheLeverArm)
{
    // The sixth field "CO" and the seventh, 0.1143, set COLLAR_M. The user's collar of 0.0 counts
    // as a mismatch.
    std::string path = RawFile("ST,PT,Q3,DO,PH,CO,0.1143");
    ApplyFileMountSettings(config, path, &log);
    EXPECT_TRUE(Logged("Collar type/height user setting does not match with file setting")) << All();
    EXPECT_DOUBLE_EQ(config.COLLAR_M, 0.1143);
    MountGeometry g;
    SetupMountGeometry(&config, g);
    EXPECT_NEAR(g.lever[2], -0.090332 - 0.1143, 1e-12);
}

TEST_F(MountSettings, InversionRingUsesRow91AndIdentity)
{
    // "IR" sets direction 7 and "ZZ" sets INS type 4. The selection becomes 91 and the rotation is
    // the identity, as in the geometry table.
    std::string path = RawFile("ST,PT,Q3,IR,ZZ,ZZ,0.000");
    ApplyFileMountSettings(config, path, &log);
    EXPECT_TRUE(Logged("Direction user setting(DO) does not match with file setting(IR)")) << All();
    EXPECT_TRUE(Logged("INS type user setting(PH) does not match with file setting(ZZ)")) << All();
    EXPECT_EQ(config.DIRECTION_SEL, 7);
    EXPECT_EQ(config.INS_TYPE, 4);
    EXPECT_EQ(config.MOUNT_SELECTION, 91);
    MountGeometry g;
    SetupMountGeometry(&config, g);
    EXPECT_DOUBLE_EQ(g.lever[0], -0.01321);
    EXPECT_EQ(g.rotation[0][0], 1.0);
    EXPECT_EQ(g.rotation[1][1], 1.0);
    EXPECT_EQ(g.rotation[2][2], 1.0);
    EXPECT_EQ(g.rotation[0][2], 0.0);
}

TEST_F(MountSettings, UnknownFirstFieldChangesNothing)
{
    ConfigRecord before = config;
    // A first field other than ST or MO makes the whole mount text invalid, so no field is
    // applied, not even the valid ones after it.
    std::string path = RawFile("XX,PT,Q4,PO,RO,CO,0.5");
    ApplyFileMountSettings(config, path, &log);
    EXPECT_TRUE(Logged("Invalid Mount settings from file: " + path + ", continue with manual settings")) << All();
    EXPECT_TRUE(ConfigRecord::ConfigEquals(before, config));
}

TEST_F(MountSettings, FactoryModeAndForcedSettingsIgnoreTheFile)
{
    std::string path = RawFile("MO,KW,Q5,SD,SP,CO,0.2");
    // MOUNT_SELECTION 0 is factory mode: the file is ignored and the factory rotation value
    // survives unchanged.
    config.MOUNT_SELECTION = 0;
    config.INS_FACTORY_R_X1X = 0.5f;
    ConfigRecord before = config;
    ApplyFileMountSettings(config, path, &log);
    EXPECT_TRUE(Logged("Factory mode checked, ignoring file settings.")) << All();
    EXPECT_TRUE(ConfigRecord::ConfigEquals(before, config));

    config.MOUNT_SELECTION = 37;
    // With FORCE_SETTINGS the file's SD direction is not applied (DIRECTION_SEL stays 3).
    // TZERO_PROCESSING is still recomputed, to 1 for TQ type 4.
    config.FORCE_SETTINGS = 1;
    config.TQ_TYPE = 4;
    config.TZERO_PROCESSING = 0;
    ApplyFileMountSettings(config, path, &log);
    EXPECT_TRUE(Logged("Forcing Process Settings, ignoring file settings.")) << All();
    EXPECT_EQ(config.TZERO_PROCESSING, 1);
    EXPECT_EQ(config.DIRECTION_SEL, 3);
}

// With selection 0 the lever arm and rotation come straight from the INS_FACTORY_* floats, widened
// to double.
TEST_F(MountSettings, FactoryGeometryPassesThrough)
{
    struct Case {
        float rotation[9];
        uint8_t rotationZero;
    };
    const Case cases[] = {{{0, 0, 1, -1, 0, 0, 0, -1, 0}, 0},
                          {{1e-7f, 1e-7f, 1e-7f, 1e-7f, 1e-7f, 1e-7f, 1e-7f, 1e-7f, 1e-7f}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.rotationZero));
        config.MOUNT_SELECTION = 0;
        config.INS_FACTORY_OFFSET_X1 = 1.5f;
        config.INS_FACTORY_OFFSET_X2 = -2.25f;
        config.INS_FACTORY_OFFSET_X3 = 0.125f;
        float* keys[9] = {&config.INS_FACTORY_R_X1X, &config.INS_FACTORY_R_X1Y, &config.INS_FACTORY_R_X1Z,
                          &config.INS_FACTORY_R_X2X, &config.INS_FACTORY_R_X2Y, &config.INS_FACTORY_R_X2Z,
                          &config.INS_FACTORY_R_X3X, &config.INS_FACTORY_R_X3Y, &config.INS_FACTORY_R_X3Z};
        for (int k = 0; k < 9; ++k)
            *keys[k] = c.rotation[k];
        MountGeometry g;
        SetupMountGeometry(&config, g);
        EXPECT_EQ(g.selection, 0);
        EXPECT_EQ(g.lever[0], 1.5);
        EXPECT_EQ(g.lever[1], -2.25);
        EXPECT_EQ(g.lever[2], 0.125);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(g.rotation[k / 3][k % 3], static_cast<double>(c.rotation[k]));
        EXPECT_EQ(config.ROTATION_ZERO, c.rotationZero);
    }
    MountGeometry untouched;
    untouched.selection = 12;
    // A null configuration returns without touching the geometry, so a selection set beforehand
    // survives.
    SetupMountGeometry(nullptr, untouched);
    EXPECT_EQ(untouched.selection, 12);
}

TEST_F(MountSettings, FileMountRowTable)
{
    struct Case {
        const char* text;
        int staticProcessing, panTilt, tqType, direction, ins, selection, spinner;
        double collar;
        const char* message;
    };
    // Each row differs from the user settings in one field. Traced: "ST,ZZ,Q4,PO,RO" gives
    // pan-tilt 0, TQ 4, direction 1, INS 2, and so 60 + 3 + 2 - 18 = 47. "Q6,SD,SP" gives TQ 5,
    // direction 4, INS 3, so 72, and turns SPINNER on. "KW" gives pan-tilt 3 and selection 92. A
    // text cut off after the direction, or an invalid direction, gives INS 0 and selection 93.
    const Case cases[] = {
        {"MO,PT,Q3,DO,PH,ZZ,0.000", 0, 1, 3, 3, 1, 37, 0, 0.0, "Static/Motion setting does not match"},
        {"ST,KW,Q3,DO,PH,ZZ,0.000", 1, 3, 3, 3, 1, 92, 0, 0.0, "PanTilt setting does not match"},
        {"ST,ZZ,Q4,PO,RO,ZZ,0.000", 1, 0, 4, 1, 2, 47, 0, 0.0,
         "TQ type user setting(TQ2_3K) does not match with file setting(TQ3)"},
        {"ST,PT,Q6,SD,SP,ZZ,0.000", 1, 1, 5, 4, 3, 72, 1, 0.0, "file setting(TQ5)"},
        {"ST,PT,Q3,DO,ZZ,ZZ,0.000", 1, 1, 3, 3, 4, 93, 0, 0.0,
         "INS type user setting(PH) does not match with file setting(ZZ)"},
        {"ST,PT,Q3,ZZ,PH,ZZ,0.000", 1, 1, 3, 6, 1, 93, 0, 0.0, "file setting(ZZ)"},
        {"ST,PT,Q3,DO", 1, 1, 3, 3, 0, 93, 0, 0.0, "INS type user setting(PH) does not match with file setting(ZZ)"},
        {"ST,PT,Q3,XX,PH,ZZ,0.000", 1, 1, 3, 3, 0, 93, 0, 0.0, "Direction file setting is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each row starts from a reset config, so settings applied by one row cannot carry into
        // the next.
        ResetConfig();
        config.STATIC_PROCESSING = 1;
        config.GRAVITY_ALIGN = 1;
        config.PAN_TILT_TYPE = 1;
        config.TQ_TYPE = 3;
        config.DIRECTION_SEL = 3;
        config.INS_TYPE = 1;
        config.SPINNER = 0;
        lines.clear();
        ApplyFileMountSettings(config, RawFile(c.text), &log);
        EXPECT_TRUE(Logged(c.message)) << All();
        EXPECT_EQ(config.STATIC_PROCESSING, c.staticProcessing);
        // Switching to motion ("MO") clears GRAVITY_ALIGN, so in every row it ends up equal to
        // STATIC_PROCESSING.
        EXPECT_EQ(config.GRAVITY_ALIGN, c.staticProcessing); // cleared on a change to moving
        EXPECT_EQ(config.PAN_TILT_TYPE, c.panTilt);
        EXPECT_EQ(config.TQ_TYPE, c.tqType);
        EXPECT_EQ(config.DIRECTION_SEL, c.direction);
        EXPECT_EQ(config.INS_TYPE, c.ins);
        EXPECT_EQ(config.MOUNT_SELECTION, c.selection);
        EXPECT_EQ(config.SPINNER, c.spinner);
        // TZERO_PROCESSING is derived from the resulting TQ type: it is 1 exactly when TQ_TYPE is
        // 4 or more.
        EXPECT_EQ(config.TZERO_PROCESSING, c.tqType >= 4 ? 1 : 0);
    }
}

TEST_F(MountSettings, HeaderInfoReaders)
{
    HeaderInfoBlock block;
    // Versions 5 and 4 both read, each from its own text offset.
    EXPECT_TRUE(ReadRawHeaderInfo(RawFile("ST,PT,Q3,DO,PH,ZZ,0.000"), &log, block));
    EXPECT_EQ(block.MountText(), "ST,PT,Q3,DO,PH,ZZ,0.000");
    EXPECT_TRUE(ReadRawHeaderInfo(RawFile("MO,PA,Q2,PD,RO,ZZ,0.000", 4), &log, block));
    EXPECT_EQ(block.MountText(), "MO,PA,Q2,PD,RO,ZZ,0.000");

    // Major version 8 is rejected and logged as "8.0". A missing file and a 4-byte file also
    // return false.
    EXPECT_FALSE(ReadRawHeaderInfo(RawFile("ST", 8), &log, block));
    EXPECT_TRUE(Logged("2: ERROR: Invalid file version: 8.0")) << All();
    EXPECT_FALSE(ReadRawHeaderInfo(dir.File("missing.raw"), &log, block));
    EXPECT_TRUE(Logged("2: ERROR: Can not open file: " + dir.File("missing.raw"))) << All();
    std::string shortFile = dir.File("short.raw");
    testsupport::WriteAll(shortFile, {5, 0, 0, 0});
    EXPECT_FALSE(ReadRawHeaderInfo(shortFile, &log, block));

    // RIAAT 1.x has no minor version word: the block starts at 158.
    std::vector<uint8_t> riaat(600, 0);
    // RIAAT major version 1 puts the block at 158, two bytes earlier than RAW version 5. Major
    // version 4 is rejected.
    riaat[0] = 1;
    const std::string text = "ST,PT,Q4,SD,SP,ZZ,0.000";
    for (size_t i = 0; i < text.size(); ++i)
        riaat[158 + 73 + i] = static_cast<uint8_t>(text[i]);
    std::string riaatPath = dir.File("a.riaat");
    testsupport::WriteAll(riaatPath, riaat);
    EXPECT_TRUE(ReadRiaatHeaderInfo(riaatPath, &log, block));
    EXPECT_EQ(block.MountText(), text);
    riaat[0] = 4;
    testsupport::WriteAll(riaatPath, riaat);
    EXPECT_FALSE(ReadRiaatHeaderInfo(riaatPath, &log, block));
}

TEST_F(MountSettings, CriaatHeaderInfoAndMount)
{
    std::string folder = dir.File("Job7/Dive2");
    std::string path = folder + "/scan.criaat";
    // The folder names become part of the header block, so the file must sit two levels deep.
    ASSERT_EQ(testsupport::RunProgram({"/bin/mkdir", "-p", folder}), 0);
    // Static, gravity; pan-tilt PA, direction SD, INS RO, collar; model 3, serial 5.
    ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("criaatgen"), path, "--mount",
                                       std::to_string((1 << 11) | (3 << 3) | (1 << 6) | (1 << 9)), "--sensor", "3",
                                       "--serial", "5"}),
              0);
    HeaderInfoBlock block;
    ASSERT_TRUE(ReadCriaatHeaderInfo(path, &log, block)) << All();
    // The file tag is the file name, the folder is its parent directory and the job name is the
    // grandparent directory.
    EXPECT_EQ(block.TextAt(HeaderInfoBlock::kFileTag, 24), "scan.criaat");
    EXPECT_EQ(block.TextAt(HeaderInfoBlock::kFolder, 24), "Dive2");
    EXPECT_EQ(block.TextAt(HeaderInfoBlock::kJobName, 24), "Job7");
    // The collar is written with four decimals, and the sensor id is built from model 3 and serial
    // 5 as "TQ3-005".
    EXPECT_EQ(block.MountText(), "ST,PA,Q4,SD,RO,CO,0.0030");
    EXPECT_EQ(block.SensorId(), "TQ3-005");

    ApplyFileMountSettings(config, path, &log);
    EXPECT_EQ(config.PAN_TILT_TYPE, 2);
    EXPECT_EQ(config.TQ_TYPE, 4);
    EXPECT_EQ(config.DIRECTION_SEL, 4);
    EXPECT_EQ(config.INS_TYPE, 2);
    EXPECT_DOUBLE_EQ(config.COLLAR_M, 0.003);
    // 4 * 15 + 4 * 3 + 2 - 18 = 56.
    EXPECT_EQ(config.MOUNT_SELECTION, 4 * 15 + 4 * 3 + 2 - 18);

    block = HeaderInfoBlock();
    // A relative name with no such file fails the same way as a missing absolute path.
    ASSERT_TRUE(ReadCriaatHeaderInfo("scan.criaat", &log, block) == false); // relative name that is missing
    std::string bad = dir.File("bad.criaat");
    ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("criaatgen"), bad, "--version", "5"}), 0);
    EXPECT_FALSE(ReadCriaatHeaderInfo(bad, &log, block));
    // The CRIAAT reader logs a version without a minor part, unlike the RAW reader's "8.0".
    EXPECT_TRUE(Logged("2: ERROR: Invalid file version: 5")) << All();
}

// Settings at the ends of int never overflow: a file's mount replaces them,
// naming no code for them ("ZZ"), and the tables take them as no mount.
TEST_F(MountSettings, IndicesAtTheEndsOfIntNameNoCode)
{
    // Every value, including -1 and 8, appears as "ZZ" in the mismatch messages and is replaced by
    // the file's code.
    const std::string path = RawFile("ST,PT,Q3,DO,PH,ZZ,0.000");
    for (const int value : {INT_MIN, INT_MIN + 1, -1, 8, INT_MAX}) {
        SCOPED_TRACE(value);
        lines.clear();
        config.DIRECTION_SEL = value;
        config.INS_TYPE = value;
        ApplyFileMountSettings(config, path, &log);
        EXPECT_TRUE(Logged("Direction user setting(ZZ) does not match with file setting(DO)")) << All();
        EXPECT_TRUE(Logged("INS type user setting(ZZ) does not match with file setting(PH)")) << All();
        EXPECT_EQ(config.DIRECTION_SEL, 3);
        EXPECT_EQ(config.INS_TYPE, 1);

        // Set again after the file has replaced them. Used directly by SetupMountGeometry, these
        // values give a zero lever arm and an identity rotation instead of reading outside the
        // tables.
        config.DIRECTION_SEL = value;
        config.INS_TYPE = value;
        MountGeometry g;
        SetupMountGeometry(&config, g);
        EXPECT_EQ(g.lever[0], 0.0);
        EXPECT_EQ(g.rotation[0][0], 1.0);
    }
}

} // namespace
