// The configuration exchange and the controls' handlers: the record into
// the controls and back, typing filters, focus-loss checks, units, radios.

#include "MainWindowTestSupport.h"

#include "app/CProcessingToolDlg2.h"
#include "app/MainWindowIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <string>

using namespace MainWindowId;

// Every unit with every full scale: the shown intensities are rounded in
// the unit (100 counts show as 56 mVolts at full scale 1800), yet a record
// loaded and saved without an edit keeps its counts.
TEST_F(MainWindowTest, ConfigToControlsAndBackKeepsTheRecordInEveryUnit)
{
    // Clear the open maximum of the default record first, as the operator
    // would by typing a maximum.
    Type(kSnrMaxEdit, "1000");
    LeaveEdit(kSnrMaxEdit);
    ASSERT_FALSE(window->SnrMaxOpen());
    const struct {
        int32_t tqType;
        int32_t snrMax; // below the model's full scale, so it is not opened
    } models[] = {{3, 700}, {4, 1500}, {5, 1500}};
    for (const auto& model : models) {
        for (uint8_t unit = 0; unit < 4; ++unit) {
            SCOPED_TRACE(testing::Message() << "TQ_TYPE " << model.tqType << " unit " << static_cast<int>(unit));
            ConfigRecord original = NonDefaultRecord(unit);
            original.TQ_TYPE = model.tqType;
            original.SNR_MAX = model.snrMax;
            window->Config().AssignSettings(original);
            ASSERT_TRUE(window->ConfigToControls());
            ASSERT_TRUE(window->ControlsToConfig());
            ASSERT_TRUE(window->ControlsToConfig()); // a second save changes nothing either

            ConfigRecord expected = original;
            expected.GRAVITY_ALIGN = 0; // static, with the maker's own pan-tilt unit
            expected.ENABLE_BRM = 0;
            expected.DATA_TYPE = 0; // combined
            expected.THERMAL_START_DEG = 10.5f;
            expected.THERMAL_STOP_DEG = 350.25f;
            expected.THERM_SNR_MIN = 0;
            expected.THERM_SNR_MAX = 2048;
            expected.THERM_R0_MIN = 0;
            expected.THERM_R0_MAX = 2048;
            expected.THERM_RATIO_MIN = 0.0f;
            expected.THERM_RATIO_MAX = 1.9f;
            expected.FILE_TX_CLIENT = 1; // master
            expected.ENABLE_RIAAT = 0;   // RIAAT input clears the RIAAT output check
            EXPECT_EQ(window->Config().SNR, 100);
            EXPECT_EQ(window->Config().SNR_MAX, model.snrMax);
            EXPECT_EQ(window->Config().GHOST_INTENSITY, 50);
            const auto got = window->Config().ToImage();
            const auto want = expected.ToImage();
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_EQ(got[i], want[i]) << "byte " << i;
        }
    }
}

// Switching the units shows the stored counts in each unit in turn; saving
// in any of them stores the counts as they were.
TEST_F(MainWindowTest, UnitsSwitchedWithoutAnEditKeepTheStoredCounts)
{
    auto* units = window->ControlAs<QComboBox>(kUnitsCombo);
    ASSERT_NE(units, nullptr);
    Type(kSnrMaxEdit, "1000"); // the default record's maximum is open
    LeaveEdit(kSnrMaxEdit);
    ConfigRecord original = NonDefaultRecord(0);
    original.TQ_TYPE = 4; // full scale 1800
    window->Config().AssignSettings(original);
    window->ConfigToControls();
    const struct {
        int unit;
        const char* min;
        const char* max;
    } steps[] = {{1, "56", "833"}, {2, "0.0556", "0.8333"}, {3, "3641", "54612"}, {0, "100", "1500"}, {1, "56", "833"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.unit);
        units->setCurrentIndex(step.unit);
        emit units->activated(step.unit);
        EXPECT_EQ(Shown(kSnrMinEdit), step.min);
        EXPECT_EQ(Shown(kSnrMaxEdit), step.max);
        window->ControlsToConfig();
        EXPECT_EQ(window->Config().FILTER_UNITS, step.unit);
        EXPECT_EQ(window->Config().SNR, 100);
        EXPECT_EQ(window->Config().SNR_MAX, 1500);
        EXPECT_EQ(window->Config().GHOST_INTENSITY, 50);
    }
    // A typed value is stored as typed, in the unit shown.
    Type(kSnrMinEdit, "100");
    window->ControlsToConfig();
    EXPECT_EQ(window->Config().SNR, 180); // 100 mVolts at 1000/1800 per count
    EXPECT_EQ(window->Config().SNR_MAX, 1500);
}

TEST_F(MainWindowTest, NumericEditsKeepWhatTheyAcceptOnEveryChange)
{
    const struct {
        int edit;
        std::string typed;
        std::string kept;
    } cases[] = {
        {kMinRangeEdit, "12a.5", "12"},
        {kMinRangeEdit, "-1.2.3", "-1.2"},
        {kMaxRangeEdit, "1-2", "1"},
        {kStartAngleEdit, std::string(25, '1'), std::string(20, '1')},
        {kMinRangeEdit, std::string(50, '2'), std::string(48, '2')},
        {kGhostRangeEdit, "0.1234567", "0.12345"},
        {kWallRangeEdit, "12.3456", "12.345"},
        {kGhostIntensityEdit, "12345", "1234"},
        {kSnrMinEdit, "7x", "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(c.edit, c.typed.c_str());
        EXPECT_EQ(Shown(c.edit), c.kept);
        EXPECT_EQ(window->BoundText(c.edit), c.kept);
        EXPECT_EQ(Edit(c.edit)->cursorPosition(), static_cast<int>(c.kept.size()));
    }
}

// A text cut for its length only counts as kept (the caret stays and the
// range and angle edits refresh); a refused character counts as a cut.
TEST_F(MainWindowTest, NumericFilterCountsOnlyARefusedCharacterAsACut)
{
    const struct {
        const char* typed;
        size_t maxLength;
        const char* kept;
        bool cut;
    } cases[] = {{"123456", 4, "1234", false}, {"12x456", 4, "12", true}, {"1.5", 4, "1.5", false},
                 {"123456x", 6, "123456", false}, {"-1-", 48, "-1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string text = c.typed;
        EXPECT_EQ(CProcessingToolDlg::FilterNumericText(*window, text, c.maxLength), c.cut);
        EXPECT_EQ(text, c.kept);
    }
}

TEST_F(MainWindowTest, SuffixKeepsLettersDigitsUnderscoreAndDash)
{
    Type(kSuffixEdit, "ab c_d");
    EXPECT_EQ(Shown(kSuffixEdit), "abc_d");
    EXPECT_EQ(Edit(kSuffixEdit)->cursorPosition(), 2);
    Type(kSuffixEdit, "a.b c.d");
    EXPECT_EQ(Shown(kSuffixEdit), "abcd");
    Type(kSuffixEdit, std::string(60, 'k').c_str());
    EXPECT_EQ(Shown(kSuffixEdit), std::string(48, 'k'));
}

TEST_F(MainWindowTest, RangeEditsOnFocusLoss)
{
    const struct {
        const char* min;
        const char* max;
        bool leaveMax;
        const char* shownMin;
        const char* shownMax;
    } cases[] = {
        {"", "0", true, "0.000", "-0.002"},    // max := max - 0.002, min at it (clamped to 0)
        {"5", "3", true, "4.998", "3.000"},    // min := min - 0.002
        {"49.999", "50", true, "49.997", "50.000"},
        {"5", "", false, "5.002", "5.002"},    // min := min + 0.002, max at it
        {"50", "", false, "50.002", "50.000"}, // max clamped to its range
        {"5", "3", false, "5.000", "3.002"},   // max := max + 0.002
        {"1.5", "20", false, "1.500", "20.000"},
        {"1.5", "20", true, "1.500", "20.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.min) + " / " + c.max + (c.leaveMax ? " leaving max" : " leaving min"));
        Type(kMinRangeEdit, c.min);
        Type(kMaxRangeEdit, c.max);
        LeaveEdit(c.leaveMax ? kMaxRangeEdit : kMinRangeEdit);
        EXPECT_EQ(Shown(kMinRangeEdit), c.shownMin);
        EXPECT_EQ(Shown(kMaxRangeEdit), c.shownMax);
    }
}

TEST_F(MainWindowTest, IntensityEditsOnFocusLoss)
{
    // Model 4: full scale 1800, open maximum 1801 counts.
    Type(kSnrMaxEdit, "700");
    LeaveEdit(kSnrMaxEdit);
    EXPECT_FALSE(window->SnrMaxOpen());
    EXPECT_EQ(Shown(kSnrMaxEdit), "700");
    Type(kSnrMinEdit, "900");
    LeaveEdit(kSnrMinEdit); // above the maximum: the maximum opens
    EXPECT_TRUE(window->SnrMaxOpen());
    EXPECT_EQ(Shown(kSnrMaxEdit), "1801");
    Type(kSnrMaxEdit, "5000");
    LeaveEdit(kSnrMaxEdit);
    EXPECT_EQ(Shown(kSnrMaxEdit), "1801");
    Type(kSnrMaxEdit, "300");
    LeaveEdit(kSnrMaxEdit); // below the minimum: the minimum drops to 0
    EXPECT_FALSE(window->SnrMaxOpen());
    EXPECT_EQ(Shown(kSnrMinEdit), "0");
    Type(kAverageEdit, "999");
    LeaveEdit(kAverageEdit);
    EXPECT_EQ(Shown(kAverageEdit), "256");
}

TEST_F(MainWindowTest, UnitsSwitchShowsTheSameCountsInTheNewUnit)
{
    auto* units = window->ControlAs<QComboBox>(kUnitsCombo);
    ASSERT_NE(units, nullptr);
    Type(kSnrMinEdit, "900");
    units->setCurrentIndex(1);
    emit units->activated(1);
    EXPECT_EQ(Shown(kSnrMinEdit), "500"); // 900 x 1000 / 1800
    EXPECT_EQ(window->Config().FILTER_UNITS, 1);
    EXPECT_EQ(window->ControlAs<QLabel>(kUnitLabelMin)->text().toStdString(), "mVolts");
    units->setCurrentIndex(0);
    emit units->activated(0);
    EXPECT_EQ(Shown(kSnrMinEdit), "900");
    EXPECT_EQ(window->ControlAs<QLabel>(kUnitLabelMin)->text().toStdString(), "Cnts");
}

TEST_F(MainWindowTest, LoadingAStaticScanTurnsGravityAlignmentOn)
{
    ConfigRecord r = NonDefaultRecord(0);
    r.PAN_TILT_TYPE = 0;
    r.GRAVITY_ALIGN = 0;
    window->Config().AssignSettings(r);
    window->ConfigToControls();
    EXPECT_EQ(window->Config().GRAVITY_ALIGN, 1);
    EXPECT_TRUE(Logged("Static scan, selecting gravity alignment, user must change back if not wanted."));
    r.PAN_TILT_TYPE = 3;
    window->Config().AssignSettings(r);
    window->ConfigToControls();
    EXPECT_EQ(window->Config().GRAVITY_ALIGN, 0);
}

// The focus leaving with the window (another window takes the keyboard, the
// window closes) shows no box: a close is never held up by one. The next
// move within the window checks the folder.
TEST_F(MainWindowTest, RefusedFolderWaitsForAMoveWithinTheWindow)
{
    Type(kSourceEdit, "C:\\scan.old");
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(Edit(kSourceEdit), &out);
    EXPECT_TRUE(services.Boxes().empty());
    LeaveEdit(kSourceEdit);
    ASSERT_EQ(services.Boxes().size(), 1u);
    EXPECT_EQ(services.Boxes()[0].text, "File Source path has an invalid character \".\"");
}

TEST_F(MainWindowTest, FolderWithADotIsReportedAndKept)
{
    Type(kSourceEdit, "C:\\scan.old");
    LeaveEdit(kSourceEdit);
    ASSERT_EQ(services.Boxes().size(), 1u);
    EXPECT_EQ(services.Boxes()[0].text, "File Source path has an invalid character \".\"");
    EXPECT_TRUE(Logged("File Source path has an invalid character \".\""));
    EXPECT_EQ(Shown(kSourceEdit), "C:\\scan.old");
    Type(kTargetEdit, std::string(600, 'a').c_str());
    LeaveEdit(kTargetEdit);
    ASSERT_EQ(services.Boxes().size(), 2u);
    EXPECT_EQ(services.Boxes()[1].text, "File Target path is too long at 600 max path is 512");
}

TEST_F(MainWindowTest, FilterChecksEnableTheirControlsAndKeepTypedValues)
{
    window->ControlAs<QCheckBox>(kIntensityEnable)->click();
    EXPECT_TRUE(Edit(kSnrMaxEdit)->isEnabled());
    Type(kSnrMaxEdit, "700");
    window->ControlAs<QCheckBox>(kGhostEnable)->click();
    EXPECT_TRUE(Edit(kGhostRangeEdit)->isEnabled());
    EXPECT_FALSE(Edit(kWallRangeEdit)->isEnabled());
    EXPECT_EQ(Shown(kSnrMaxEdit), "700");
    window->ControlAs<QCheckBox>(kGhostEnable)->click();
    EXPECT_FALSE(Edit(kGhostRangeEdit)->isEnabled());
}

TEST_F(MainWindowTest, ClutterLevelRadiosApplyTheirPresets)
{
    window->ControlAs<QCheckBox>(kClutterEnable)->click();
    EXPECT_EQ(window->Config().ENABLE_CLUTTER, 1);
    window->ControlAs<QAbstractButton>(kClutterHeavy)->click();
    EXPECT_EQ(window->BoundCheck(kClutterLight), 0);
    EXPECT_EQ(window->BoundCheck(kClutterHeavy), 1);
    const ConfigRecord& c = window->Config();
    EXPECT_EQ(c.CLUTTER_LVL, 2);
    EXPECT_EQ(c.CLUSTER_MIN_SIZE, 75);
    EXPECT_EQ(c.CLUTTER_NEXT, 5);
    EXPECT_EQ(c.CLUTTER_PTCNT, 9);
    EXPECT_FLOAT_EQ(c.CLUTTER_RANGE_M, 0.01f);
    window->ControlAs<QAbstractButton>(kClutterManual)->click(); // manual keeps the values
    EXPECT_EQ(c.CLUTTER_LVL, 3);
    EXPECT_EQ(c.CLUSTER_MIN_SIZE, 75);
}

TEST_F(MainWindowTest, InputRadiosShowTheArchiveChecksOfTheirKind)
{
    window->ControlAs<QAbstractButton>(kRawRadio)->click();
    EXPECT_EQ(window->Config().INPUT_FILE_MODE, 0);
    EXPECT_FALSE(window->Control(kRiaatCheck)->isHidden());
    EXPECT_FALSE(window->Control(kCriaatCheck)->isHidden());
    window->ControlAs<QAbstractButton>(kSriatRadio)->click();
    EXPECT_EQ(window->Config().INPUT_FILE_MODE, 3);
    EXPECT_EQ(window->BoundCheck(kRawRadio), 0);
    EXPECT_TRUE(window->Control(kRiaatCheck)->isHidden());
    EXPECT_TRUE(window->Control(kCriaatCheck)->isHidden());
}

TEST_F(MainWindowTest, PcpWithGravityAlignmentAsksAtEverySaveUntilYes)
{
    window->ControlAs<QCheckBox>(kPcpCheck)->click();
    window->Config().GRAVITY_ALIGN = 1;
    const std::string question = "Gravity Alignment is selected, recommend disabling for PCP. Disable now?";
    services.answers = {IDNO, IDYES};
    window->ControlsToConfig();
    EXPECT_EQ(window->Config().GRAVITY_ALIGN, 1);
    window->ControlsToConfig();
    EXPECT_EQ(window->Config().GRAVITY_ALIGN, 0);
    window->ControlsToConfig();
    const auto boxes = services.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, question);
    EXPECT_EQ(boxes[1].text, question);
    EXPECT_EQ(window->Config().ENABLE_PCP, 1);
}

// Folder names are bytes: one that is not UTF-8 is saved as it was loaded,
// in the live record and in the configuration file, and typed into the
// remote settings it reaches the puppet's record unchanged.
TEST_F(MainWindowTest, FolderNamesThatAreNotUtf8KeepTheirBytes)
{
    const std::string source = "/survey/Donn\xE9""es";
    const std::string target = "/survey/r\xE9sultats/\xFF";
    Put(window->Config().SOURCE, source.c_str());
    Put(window->Config().TARGET, target.c_str());
    Put(window->Config().XPF, source.c_str());
    window->ConfigToControls();
    window->ControlsToConfig();
    EXPECT_EQ(MainWindowText::FieldText(window->Config().SOURCE), source);
    EXPECT_EQ(MainWindowText::FieldText(window->Config().TARGET), target);
    EXPECT_EQ(MainWindowText::FieldText(window->Config().XPF), source);
    ASSERT_TRUE(ConfigRecord::WriteConfigFile(window->Config()));
    ConfigRecord reread;
    Put(reread.CFG_FILE_NAME, kConfigFileName);
    ASSERT_TRUE(ConfigRecord::ReadConfigFile(reread));
    EXPECT_EQ(MainWindowText::FieldText(reread.SOURCE), source);

    window->ControlAs<QPushButton>(kRemoteSettings)->click();
    ASSERT_NE(window->RemoteDialog(), nullptr);
    EXPECT_EQ(MainWindowText::FieldText(window->RemoteDialog()->Record().SOURCE), source);
    window->RemoteDialog()->ControlAs<QPushButton>(CProcessingToolDlg2::kAccept)->click();
    EXPECT_EQ(MainWindowText::FieldText(window->RemoteDialog()->Record().SOURCE), source);
    EXPECT_EQ(MainWindowText::FieldText(window->RemoteDialog()->Record().TARGET), source + "/CRIAAT");
    EXPECT_EQ(window->BoundText(kSourceEdit), source + "/CRIAAT");
}
