// The settings dialog changes a setting only when the operator changes it:
// records with unusual but valid values survive opening, passing the focus
// through every field and Accept byte for byte, and a value typed into a
// field is stored as typed (within the field's shown precision).

#include "ConfigDlgTestSupport.h"

#include "app/CNumSpinCtrl.h"
#include "app/ConfigDlgRules.h"

#include <QToolButton>

#include <functional>

using namespace ConfigDlgId;

namespace {

// The byte offsets at which two images differ (the first few), so that a
// failure names the fields (ConfigOffset) rather than printing 3430 bytes.
template <class Bytes> std::string Differences(const Bytes& a, const Bytes& b)
{
    // Images of different sizes are reported by their sizes alone, since their offsets would not
    // line up.
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    std::string out;
    int shown = 0;
    // At most 12 differing offsets are listed. Equal images give "none", the text the tests
    // compare against.
    for (size_t i = 0; i < a.size() && shown < 12; ++i)
        if (a[i] != b[i]) {
            out += " @" + std::to_string(i);
            ++shown;
        }
    return out.empty() ? "none" : out;
}

// The fixture writes the live record to its file and keeps the file's bytes and the record's
// image. It later checks both against what the dialog leaves behind.
class ConfigDlgKeepTest : public ConfigDlgFixture {
protected:
    // The live record written to its file, with no backup copy left over,
    // so that a later write shows as a changed file or a new copy.
    void WriteLiveFile()
    {
        // The archive folder is removed after the write, so that its presence later can only come
        // from a new copy. fileBefore and imageBefore are the references for
        // ExpectLiveAndFileUnchanged.
        ASSERT_TRUE(ConfigRecord::WriteConfigFile(live));
        std::filesystem::remove_all(ArchiveFolder());
        fileBefore = testsupport::ReadAll(ConfigPath());
        imageBefore = live.ToImage();
    }
    void ExpectLiveAndFileUnchanged()
    {
        // Three checks against the state WriteLiveFile took: the live record's image, the file's
        // bytes, and that no archive folder exists.
        EXPECT_EQ(Differences(live.ToImage(), imageBefore), "none");
        EXPECT_EQ(Differences(testsupport::ReadAll(ConfigPath()), fileBefore), "none");
        EXPECT_FALSE(FileExists(ArchiveFolder()));
    }
    std::string ArchiveFolder() const { return root.Path() + "/C/KW/CFG/Archive"; }

    // Every edit the operator can reach takes the focus once, in the order
    // of the dialog, then the focus moves on to a button.
    void WalkFocusThroughEveryField()
    {
        int visited = 0;
        // Edits with no control id, hidden edits and disabled edits are skipped, since the
        // operator cannot reach them. processEvents runs the handlers of each focus change before
        // the next edit takes the focus, including the leaving of the previous edit.
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
            if (DialogBase::ControlId(edit) == 0 || !edit->isVisible() || !edit->isEnabled())
                continue;
            edit->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            ++visited;
        }
        // At least 12 edits must have been visited, so the walk cannot pass while touching almost
        // nothing.
        EXPECT_GE(visited, 12);
        // And once more with the keyboard, the way an operator tabs.
        dialog->Control(kStatic)->setFocus(Qt::TabFocusReason);
        // There are 120 Tab presses from the static button. A null focus widget stops the test at
        // once, since the keys would go nowhere.
        for (int i = 0; i < 120; ++i) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        // Moving the focus to the Defaults button makes the last edit be left, and so store,
        // without pressing any button.
        dialog->Control(kDefaults)->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
    QToolButton* UpArrow(int spinId)
    {
        // The up arrow is found among the spin control's tool buttons by its arrow type. Without
        // one the result is nullptr, which the test asserts against.
        const auto arrows = dialog->Control(spinId)->findChildren<QToolButton*>();
        for (QToolButton* arrow : arrows)
            if (arrow->arrowType() == Qt::UpArrow)
                return arrow;
        return nullptr;
    }

    std::vector<uint8_t> fileBefore;
    ConfigRecord::Image imageBefore{};
};

// A motion record: TQ3 pointing down on a Rovins (mount row 53).
void Motion(ConfigRecord& c)
{
    c.STATIC_PROCESSING = 0;
    c.TQ_TYPE = 4;
    c.DIRECTION_SEL = 3;
    c.INS_TYPE = 2;
    c.MOUNT_SELECTION = 53;
    c.GRAVITY_ALIGN = 0;
}

// A named setter applied to live before a run; the name goes into the failure trace.
struct RecordCase {
    const char* name;
    std::function<void(ConfigRecord&)> set;
};

// Each entry turns live into a valid but unusual record. There are values at field limits or below
// the shown precision, a range one float step off a preset, rare sensor and mount combinations,
// factory vectors, and a Latin-1 file-type list.
const RecordCase kUnusualRecords[] = {
    {"static, numbers at their limits",
     [](ConfigRecord& c) {
         c.TIME_SHIFT_SEC = 0.00005;
         c.CONST_MOTION_M_SCANLINE = 1e-6f;
         c.XPF_CHANNEL = 32767;
         c.CLIENT_UDP_TLM_PORT = 0;
         c.CLIENT_UDP_CMD_PORT = 16384;
         c.SERVER_UDP_TLM_PORT = 1;
         c.SERVER_UDP_CMD_PORT = 16383;
         c.PACKET_SIZE_BYTES = 64000;
         c.SCAN_LINE_IIR_FILTER = 10000;
         c.CLUTTER_LVL = 3;
         c.CLUSTER_MIN_SIZE = 100;
         c.CLUTTER_BIN = 100;
         c.CLUTTER_HOOD = 3;
         c.CLUTTER_NEXT = 49;
         c.CLUTTER_PTCNT = 40;
         c.CLUTTER_RANGE_M = 0.5f;
         c.SCALE_AZ = 0.5f;
         c.SCALE_EL = 1.5f;
         c.GRAVITY_ALIGN = 1;
     }},
    {"static, inversion rings, smallest values",
     [](ConfigRecord& c) {
         c.DIRECTION_SEL = 7;
         c.MOUNT_SELECTION = 91;
         c.ORIGIN_LATITUDE_DEG = 1e-9;
         c.ORIGIN_DEPTH_M = -4000;
         c.CLUTTER_LVL = 3;
         c.CLUSTER_MIN_SIZE = 1;
         c.CLUTTER_BIN = 1;
         c.CLUTTER_HOOD = 1;
         c.CLUTTER_NEXT = 1;
         c.CLUTTER_PTCNT = 1;
         c.CLUTTER_RANGE_M = 0.001f;
         c.SCALE_AZ = 0.5000001f;
         c.SCALE_EL = 1.4999999f;
         c.BY_SCAN_LINE = 1;
     }},
    {"motion, down, Rovins, collar, Light, limits",
     [](ConfigRecord& c) {
         Motion(c);
         c.COLLAR_M = 0.1143;
         c.TIME_SHIFT_SEC = -5;
         c.ORIGIN_LATITUDE_DEG = -90;
         c.ORIGIN_LONGITUDE_DEG = 360;
         c.ORIGIN_DEPTH_M = 5000;
         c.CLUTTER_RANGE_M = 0.02f;
         c.XPF_CHANNEL = 0;
     }},
    {"motion, port, Phins, TQ1, collar and ring, Medium",
     [](ConfigRecord& c) {
         Motion(c);
         c.TQ_TYPE = 1;
         c.DIRECTION_SEL = 1;
         c.INS_TYPE = 1;
         c.MOUNT_SELECTION = 1;
         c.COLLAR_M = 0.1173;
         c.TIME_SHIFT_SEC = 1e-6;
         c.ORIGIN_LONGITUDE_DEG = -360;
         c.ORIGIN_DEPTH_M = 0.001;
         c.CLUTTER_LVL = 1;
         c.CLUSTER_MIN_SIZE = 50;
         c.CLUTTER_NEXT = 4;
         c.CLUTTER_PTCNT = 6;
         c.CLUTTER_RANGE_M = 0.015f;
         c.BY_SCAN_LINE = 1; // kept for the next static run
     }},
    {"motion, starboard-down, Sprint, TQ2, Sidus, small collar, Heavy",
     [](ConfigRecord& c) {
         Motion(c);
         c.TQ_TYPE = 2;
         c.DIRECTION_SEL = 4;
         c.INS_TYPE = 3;
         c.MOUNT_SELECTION = 27;
         c.PAN_TILT_TYPE = 1;
         c.COLLAR_M = 0.0001;
         c.CLUTTER_LVL = 2;
         c.CLUSTER_MIN_SIZE = 75;
         c.CLUTTER_NEXT = 5;
         c.CLUTTER_PTCNT = 9;
         c.CLUTTER_RANGE_M = 0.01f;
         c.ORIGIN_LATITUDE_DEG = 12.3456789012345;
     }},
    {"motion, port-down, TQ2_3km, Sidus variant, UTM 32X, ring only",
     [](ConfigRecord& c) {
         Motion(c);
         c.TQ_TYPE = 3;
         c.DIRECTION_SEL = 2;
         c.MOUNT_SELECTION = 35;
         c.PAN_TILT_TYPE = 2;
         c.UTM_ZONE_ENABLE = 1;
         c.UTM_ZONE = 32;
         c.UTM_BAND = 'X';
         c.COLLAR_M = 0.003;
         c.CONST_MOTION_M_SCANLINE = 5e-5f;
         c.TIME_SHIFT_SEC = -0.00005;
     }},
    {"motion, starboard, TQ4, KW, UTM 33X, constant motion",
     [](ConfigRecord& c) {
         Motion(c);
         c.TQ_TYPE = 5;
         c.DIRECTION_SEL = 5;
         c.INS_TYPE = 1;
         c.PAN_TILT_TYPE = 3;
         c.MOUNT_SELECTION = 92;
         c.UTM_ZONE_ENABLE = 1;
         c.UTM_ZONE = 33;
         c.UTM_BAND = 'X';
         c.COLLAR_M = 1.0;
         c.CONST_MOTION_ENABLE = 1;
         c.GRAVITY_ALIGN = 1;
         c.CONST_MOTION_M_SCANLINE = -100;
         c.TIME_SHIFT_SEC = 0.0000004; // below what the field shows
     }},
    {"motion, spinner, Kyst, polar UTM zone, constant motion",
     [](ConfigRecord& c) {
         Motion(c);
         c.TQ_TYPE = 5;
         c.SPINNER = 1;
         c.MOUNT_SELECTION = 68;
         c.PAN_TILT_TYPE = 4;
         c.UTM_ZONE_ENABLE = 1;
         c.UTM_ZONE = 61;
         c.UTM_BAND = 'A';
         c.CONST_MOTION_ENABLE = 1;
         c.GRAVITY_ALIGN = 1;
         c.CONST_MOTION_M_SCANLINE = 0.0000123f;
     }},
    {"motion, factory geometry, position type 5",
     [](ConfigRecord& c) {
         Motion(c);
         c.MOUNT_SELECTION = 0;
         c.PHINS_POSITION_TYPE = 5;
         c.INS_FACTORY_OFFSET_X1 = 5;
         c.INS_FACTORY_OFFSET_X2 = -5;
         c.INS_FACTORY_OFFSET_X3 = 1e-7f;
         c.INS_FACTORY_R_X1X = 0.70710678f;
         c.INS_FACTORY_R_X1Y = -0.70710678f;
         c.INS_FACTORY_R_X1Z = 0;
         c.INS_FACTORY_R_X2X = 0.70710678f;
         c.INS_FACTORY_R_X2Y = 0.70710678f;
         c.INS_FACTORY_R_X2Z = 1e-7f;
         c.INS_FACTORY_R_X3X = -1;
         c.INS_FACTORY_R_X3Y = 0;
         c.INS_FACTORY_R_X3Z = 1;
         c.ORIGIN_DEPTH_M = -10.5;
         c.ORIGIN_LATITUDE_DEG = 59.9123456789;
         c.ORIGIN_LONGITUDE_DEG = 10.7654321098;
     }},
    {"motion, off-preset clutter range, other addresses and types",
     [](ConfigRecord& c) {
         Motion(c);
         c.CLUTTER_LVL = 3;
         c.CLUTTER_RANGE_M = 20 * 0.001f; // one float step above the Light preset
         std::snprintf(c.SERVER_IP_ADDRESS, sizeof c.SERVER_IP_ADDRESS, "192.168.100.200");
         std::snprintf(c.CLIENT_IP_ADDRESS, sizeof c.CLIENT_IP_ADDRESS, "10.0.0.1");
         std::snprintf(c.FILE_TYPES, sizeof c.FILE_TYPES, "*.sriat,*.7z,*.criaat");
         c.AUTO_RESET = 0;
         c.ZIP_FILES = 0;
         c.XPF_CHANNEL = 4711;
     }},
    {"motion, a file-type list in Latin-1 bytes",
     [](ConfigRecord& c) {
         Motion(c);
         // The e acute is one Latin-1 byte, not UTF-8, so the list has to pass through the
         // dialog's text field as bytes.
         std::snprintf(c.FILE_TYPES, sizeof c.FILE_TYPES, "*.sriat,Donn\xE9" "es*.7z");
     }},
};

TEST_F(ConfigDlgKeepTest, UnusualRecordsSurviveOpeningTabbingAndAccept)
{
    // For each case, SetDefaults is called with live, the case's setter changes it, and the file
    // is written. Then opening, walking the focus through every field and Accept must leave live,
    // the file and the working copy identical byte for byte. There must be no message box, and
    // only WM_CONFIG_APPLIED may go to the owner.
    for (const RecordCase& c : kUnusualRecords) {
        SCOPED_TRACE(c.name);
        ConfigRecord scratch;
        ConfigRecord::SetDefaults(scratch, live, false);
        c.set(live);
        WriteLiveFile();
        // The previous case's messages are cleared so the comparison sees only this run's.
        owner.messages.clear();
        Open();
        WalkFocusThroughEveryField();
        ClickButton(kAccept);
        ExpectLiveAndFileUnchanged();
        EXPECT_TRUE(services.Boxes().empty());
        EXPECT_EQ(owner.messages, std::vector<unsigned>{WM_CONFIG_APPLIED});
        // The working copy too: nothing was stored over a value.
        EXPECT_EQ(Differences(dialog->WorkConfig().ToImage(), imageBefore), "none");
    }
}

// Item: small time shifts and steps no longer turn into whole numbers.
TEST_F(ConfigDlgKeepTest, SmallSpinValuesShowInFixedPointAndStay)
{
    // 0.00005 s and 5e-5 m must show in fixed point with six decimals and survive losing the
    // focus. Each of the two fields takes the focus and loses it once before Accept.
    Motion(live);
    live.TIME_SHIFT_SEC = 0.00005;
    live.CONST_MOTION_ENABLE = 1;
    live.CONST_MOTION_M_SCANLINE = 5e-5f;
    WriteLiveFile();
    Open();
    EXPECT_EQ(Text(kTimeShift), "0.000050");
    EXPECT_EQ(Text(kConstMotion), "0.000050");
    for (int id : {kTimeShift, kConstMotion}) {
        dialog->Control(id)->setFocus(Qt::TabFocusReason);
        Leave();
    }
    ClickButton(kAccept);
    ExpectLiveAndFileUnchanged();
}

// At the six decimals shown, one step is 0.000001, and Accept stores that value as a double.
TEST_F(ConfigDlgKeepTest, OneStepUpFromZeroStoresOneMicrosecond)
{
    Motion(live);
    Open();
    ASSERT_EQ(Text(kTimeShift), "0.000000");
    QToolButton* up = UpArrow(kTimeShiftSpin);
    ASSERT_NE(up, nullptr);
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(Text(kTimeShift), "0.000001");
    ClickButton(kAccept);
    EXPECT_EQ(live.TIME_SHIFT_SEC, 0.000001);
}

// Item: a zone that normalises is kept, and a typed one stored normalised.
TEST_F(ConfigDlgKeepTest, UtmZoneThatNormalisesIsShownNormalisedAndKept)
{
    // Zone 34 in band X shows as 35X, but opening and Accept store nothing, so the record keeps
    // 34.
    Motion(live);
    live.UTM_ZONE_ENABLE = 1;
    live.UTM_ZONE = 34;
    live.UTM_BAND = 'X';
    WriteLiveFile();
    Open();
    EXPECT_EQ(Text(kUtmZone), "35X");
    ClickButton(kAccept);
    ExpectLiveAndFileUnchanged();
}

TEST_F(ConfigDlgKeepTest, TypedUtmZoneIsStoredNormalised)
{
    Motion(live);
    live.UTM_ZONE_ENABLE = 1;
    Open();
    struct Case {
        const char* typed;
        const char* shown;
        int zone;
        char band;
    } const cases[] = {
        {"32X", "31X", 31, 'X'}, {"34x", "35X", 35, 'X'}, {"36X", "37X", 37, 'X'},
        {"32V", "32V", 32, 'V'}, {"62z", "62Z", 62, 'Z'}, {"32I", "Find", 0, '-'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(kUtmZone, c.typed);
        Leave();
        EXPECT_EQ(Text(kUtmZone), c.shown);
        EXPECT_EQ(dialog->WorkConfig().UTM_ZONE, c.zone);
        EXPECT_EQ(dialog->WorkConfig().UTM_BAND, c.band);
    }
}

// Item: factory mode entered by the operator survives Accept.
TEST_F(ConfigDlgKeepTest, FactoryModeFromTheDefaultsIsKeptByAccept)
{
    // Clicking static on the static defaults switches to motion. Factory mode then clears the row
    // to 0 and disables the direction and INS radios. Accept shows two message boxes, row 0 and
    // the filled factory vectors reach live, and the next opening is in factory mode again.
    Open(); // the defaults: static
    ClickRadio(kStatic); // to motion
    ClickRadio(kFactoryMode);
    PasswordDlg* password = dialog->PasswordDialog();
    ASSERT_NE(password, nullptr);
    password->ControlAs<QLineEdit>(PasswordDlg::kCodeEdit)->setText("z9");
    QTest::mouseClick(password->Control(IDOK), Qt::LeftButton);
    ASSERT_TRUE(dialog->IsFactoryMode());
    EXPECT_EQ(dialog->WorkConfig().MOUNT_SELECTION, 0);
    EXPECT_FALSE(Enabled(kDown));
    EXPECT_FALSE(Enabled(kRovins));
    ClickButton(kAccept);
    // The static direction and INS are still corrected for motion.
    EXPECT_EQ(services.Boxes().size(), 2u);
    EXPECT_EQ(live.DIRECTION_SEL, 3);
    EXPECT_EQ(live.INS_TYPE, 2);
    EXPECT_EQ(live.MOUNT_SELECTION, 0);
    EXPECT_EQ(live.INS_FACTORY_OFFSET_X1, 0.322599f);
    EXPECT_EQ(live.INS_FACTORY_R_X2X, -1.0f);
    Open();
    EXPECT_TRUE(dialog->IsFactoryMode());
}

TEST_F(ConfigDlgKeepTest, SensorChoiceInFactoryModeKeepsTheFactoryGeometry)
{
    // A motion record with row 0 opens in factory mode. Choosing TQ1 there changes the sensor type
    // but leaves row 0, both in the working copy and after Accept.
    Motion(live);
    live.MOUNT_SELECTION = 0;
    Open();
    ASSERT_TRUE(dialog->IsFactoryMode());
    ClickRadio(kTq1);
    EXPECT_EQ(dialog->WorkConfig().TQ_TYPE, 1);
    EXPECT_EQ(dialog->WorkConfig().MOUNT_SELECTION, 0);
    ClickButton(kAccept);
    EXPECT_EQ(live.MOUNT_SELECTION, 0);
    EXPECT_EQ(live.TQ_TYPE, 1);
}

// Item: the access code does not wait in the edit for the next showing.
TEST_F(ConfigDlgKeepTest, FactoryCodeIsAskedForAgainAfterLeaving)
{
    // After factory mode is left, the code edit is empty when the password dialog shows again. OK
    // with an empty code does not enter factory mode, and the row stays 53.
    Motion(live);
    Open();
    ClickRadio(kFactoryMode);
    PasswordDlg* password = dialog->PasswordDialog();
    ASSERT_NE(password, nullptr);
    auto* code = password->ControlAs<QLineEdit>(PasswordDlg::kCodeEdit);
    code->setText("z9");
    QTest::mouseClick(password->Control(IDOK), Qt::LeftButton);
    ASSERT_TRUE(dialog->IsFactoryMode());
    ClickRadio(kFactoryMode); // leaves
    ASSERT_FALSE(dialog->IsFactoryMode());
    ClickRadio(kFactoryMode); // asks again
    EXPECT_TRUE(password->isVisible());
    EXPECT_TRUE(code->text().isEmpty());
    QTest::mouseClick(password->Control(IDOK), Qt::LeftButton);
    EXPECT_FALSE(dialog->IsFactoryMode());
    EXPECT_EQ(dialog->WorkConfig().MOUNT_SELECTION, 53);
}

// Item: passing the focus through "Range mm" stores nothing.
TEST_F(ConfigDlgKeepTest, TabbingThroughRangeMmKeepsThePresetRange)
{
    // Each preset level from 0 to 2 is written into the live record and file. Tabbing into and out
    // of Range mm, which shows the preset range in millimetres, must then leave the record and the
    // file exactly as written.
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        ConfigRecord scratch;
        ConfigRecord::SetDefaults(scratch, live, false);
        ApplyClutterPreset(live, level);
        live.CLUTTER_LVL = static_cast<uint8_t>(level);
        WriteLiveFile();
        Open();
        dialog->Control(kRangeMm)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dialog->Control(kRangeMm), Qt::Key_Tab);
        ClickButton(kAccept);
        ExpectLiveAndFileUnchanged();
    }
}

// stored reads the field under test back as a double. For float fields, expected is the float
// literal widened, so equality holds exactly.
struct TypedCase {
    int id;
    const char* typed;
    std::function<double(const ConfigRecord&)> stored;
    double expected;
};

TEST_F(ConfigDlgKeepTest, TypedValuesAreStoredAsTyped)
{
    // Factory motion record: the origin, the factory vectors, the
    // navigation, network and manual clutter fields are all open.
    Motion(live);
    // Row 0 opens factory mode and level 3 opens the manual clutter fields, so every edit in the
    // list can be typed into.
    live.MOUNT_SELECTION = 0;
    live.CLUTTER_LVL = 3;
    const std::vector<TypedCase> cases = {
        {kLatitude, "12.345678901", [](const ConfigRecord& c) { return c.ORIGIN_LATITUDE_DEG; }, 12.345678901},
        {kLongitude, "-359.000000001", [](const ConfigRecord& c) { return c.ORIGIN_LONGITUDE_DEG; }, -359.000000001},
        {kDepth, "-10.125", [](const ConfigRecord& c) { return c.ORIGIN_DEPTH_M; }, -10.125},
        {kOffsetFirst, "4.999999", [](const ConfigRecord& c) { return c.INS_FACTORY_OFFSET_X1; }, double(4.999999f)},
        {kOffsetFirst + 1, "-0.000001", [](const ConfigRecord& c) { return c.INS_FACTORY_OFFSET_X2; },
         double(-0.000001f)},
        {kRotationFirst, "0.707107", [](const ConfigRecord& c) { return c.INS_FACTORY_R_X1X; }, double(0.707107f)},
        {kRotationFirst + 8, "-1", [](const ConfigRecord& c) { return c.INS_FACTORY_R_X3Z; }, -1.0},
        {kTimeShift, "-0.000050", [](const ConfigRecord& c) { return c.TIME_SHIFT_SEC; }, -0.00005},
        {kScaleAz, "0.500001", [](const ConfigRecord& c) { return c.SCALE_AZ; }, double(0.500001f)},
        {kScaleEl, "1.499999", [](const ConfigRecord& c) { return c.SCALE_EL; }, double(1.499999f)},
        {kMasterTlmPort, "16384", [](const ConfigRecord& c) { return c.CLIENT_UDP_TLM_PORT; }, 16384},
        {kMasterCmdPort, "0", [](const ConfigRecord& c) { return c.CLIENT_UDP_CMD_PORT; }, 0},
        {kPuppetTlmPort, "1", [](const ConfigRecord& c) { return c.SERVER_UDP_TLM_PORT; }, 1},
        {kPuppetCmdPort, "2222", [](const ConfigRecord& c) { return c.SERVER_UDP_CMD_PORT; }, 2222},
        {kPacketSize, "64000", [](const ConfigRecord& c) { return c.PACKET_SIZE_BYTES; }, 64000},
        {kClusterSize, "100", [](const ConfigRecord& c) { return c.CLUSTER_MIN_SIZE; }, 100},
        {kClutterBin, "7", [](const ConfigRecord& c) { return c.CLUTTER_BIN; }, 7},
        {kNeighborhood, "3", [](const ConfigRecord& c) { return c.CLUTTER_HOOD; }, 3},
        {kRequiredNeighbors, "49", [](const ConfigRecord& c) { return c.CLUTTER_NEXT; }, 49},
        {kPointScore, "40", [](const ConfigRecord& c) { return c.CLUTTER_PTCNT; }, 40},
        // Millimetres: the nearest float to the metres typed, as the
        // presets hold them.
        {kRangeMm, "15", [](const ConfigRecord& c) { return c.CLUTTER_RANGE_M; }, double(0.015f)},
    };
    Open();
    // Each field is typed into and then left, so each one stores on its own leave.
    for (const TypedCase& c : cases) {
        Type(c.id, c.typed);
        Leave();
    }
    // The address and the file types are typed but never left, so Accept must store them too.
    Type(kPuppetIp, "10.20.30.40");
    Type(kFileTypes, "*.sriat");
    ClickButton(kAccept);
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // The comparison is exact: each value must be the nearest double, or float, to the typed
        // text.
        EXPECT_EQ(c.stored(live), c.expected);
    }
    EXPECT_STREQ(live.SERVER_IP_ADDRESS, "10.20.30.40");
    EXPECT_STREQ(live.FILE_TYPES, "*.sriat");
    EXPECT_EQ(live.MOUNT_SELECTION, 0);

    // Then a motion record with a collar, the UTM zone and constant motion.
    ConfigRecord scratch;
    // A second round starts from the defaults with the collar, the UTM zone and constant motion
    // on, so their fields are open.
    ConfigRecord::SetDefaults(scratch, live, false);
    Motion(live);
    live.COLLAR_M = 0.1143;
    live.UTM_ZONE_ENABLE = 1;
    live.CONST_MOTION_ENABLE = 1;
    live.GRAVITY_ALIGN = 1;
    Open();
    Type(kCollarHeight, "0.0005");
    Leave();
    Type(kUtmZone, "33x");
    Leave();
    Type(kConstMotion, "-0.000050");
    Leave();
    ClickButton(kAccept);
    EXPECT_EQ(live.COLLAR_M, 0.0005);
    EXPECT_EQ(live.UTM_ZONE, 33);
    EXPECT_EQ(live.UTM_BAND, 'X');
    EXPECT_EQ(live.CONST_MOTION_M_SCANLINE, -0.00005f);

    // What was typed survives the next opening untouched.
    WriteLiveFile();
    Open();
    EXPECT_EQ(Text(kCollarHeight), "0.0005");
    EXPECT_TRUE(Checked(kCollar));
    WalkFocusThroughEveryField();
    ClickButton(kAccept);
    ExpectLiveAndFileUnchanged();
}

} // namespace
