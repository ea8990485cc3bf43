// The remote settings dialog driven from the main window: the copy it edits,
// what Accept stores and where, and where Accept points the master.

#include "RemoteSettingsTestSupport.h"

#include "app/CProcessingToolDlg2.h"
#include "app/MainWindowIds.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace MainWindowId;
namespace fs = std::filesystem;

namespace {

TEST_F(RemoteSettingsTest, AcceptPointsTheMasterAtThePuppetsCriaatFolder)
{
    struct Case {
        const char* source;
        const char* remoteSource;
        const char* remoteTarget;
        const char* masterTarget;
    };
    const Case cases[] = {
        {"D:\\scan", "D:\\scan", "D:\\scan\\CRIAAT", "D:\\scan\\E57"},
        {"D:\\scan\\CRIAAT", "D:\\scan", "D:\\scan\\CRIAAT", "D:\\scan\\E57"},
        {"/data/scan", "/data/scan", "/data/scan/CRIAAT", "/data/scan/E57"},
        {"/data/scan/CRIAAT", "/data/scan", "/data/scan/CRIAAT", "/data/scan/E57"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        MakeWindow();
        window->OnInitDialog();
        Type(kSourceEdit, c.source);
        ClickRemoteSettings();
        ASSERT_NE(window->RemoteDialog(), nullptr);
        EXPECT_TRUE(Dialog().isVisible());
        EXPECT_EQ(DialogShown(kSourceEdit), c.remoteSource);
        EXPECT_EQ(DialogShown(kTargetEdit), c.remoteTarget);

        ClickInDialog(CProcessingToolDlg2::kAccept);
        EXPECT_FALSE(Dialog().isVisible());
        EXPECT_FALSE(Dialog().Shown());
        EXPECT_EQ(Shown(kSourceEdit), c.remoteTarget);
        EXPECT_EQ(Shown(kTargetEdit), c.masterTarget);
        EXPECT_TRUE(window->ControlAs<QRadioButton>(kCriaatRadio)->isChecked());
        EXPECT_FALSE(window->ControlAs<QRadioButton>(kRiaatRadio)->isChecked());
        EXPECT_TRUE(window->ControlAs<QCheckBox>(kE57Check)->isChecked());
        // The next save of the controls takes the new folders.
        window->ControlsToConfig();
        EXPECT_STREQ(window->Config().SOURCE, c.remoteTarget);
        EXPECT_STREQ(window->Config().TARGET, c.masterTarget);
        EXPECT_EQ(window->Config().INPUT_FILE_MODE, 2);
        EXPECT_EQ(window->Config().ENABLE_E57, 1);
    }
}

// The copy names the master's own configuration file (or, from a peer,
// anything): Accept stores the puppet's record in the remote settings file.
TEST_F(RemoteSettingsTest, AcceptStoresThePuppetsRecordInTheRemoteSettingsFileOnly)
{
    Type(kSourceEdit, "/data/scan");
    ClickRemoteSettings();
    const std::string elsewhere = root.Path() + "/elsewhere.bin";
    Put(Dialog().Record().CFG_FILE_NAME, elsewhere.c_str());
    Dialog().ControlAs<QLineEdit>(kSuffixEdit)->setText("dive4");
    ClickInDialog(CProcessingToolDlg2::kAccept);

    ConfigRecord stored;
    ASSERT_TRUE(ReadRecord(HostPath(kRemoteConfigFileName), stored));
    EXPECT_STREQ(stored.CFG_FILE_NAME, kRemoteConfigFileName);
    EXPECT_STREQ(stored.SOURCE, "/data/scan");
    EXPECT_STREQ(stored.TARGET, "/data/scan/CRIAAT");
    EXPECT_STREQ(stored.SUFFIX, "dive4");
    EXPECT_EQ(stored.FILE_TX_CLIENT, 0);
    EXPECT_EQ(stored.INPUT_FILE_MODE, 1);
    EXPECT_EQ(stored.ENABLE_CRIAAT, 1);
    EXPECT_EQ(stored.ENABLE_E57, 0);
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_FALSE(fs::exists(HostPath(kConfigFileName)));
    EXPECT_EQ(services.slept, 500);
}

TEST_F(RemoteSettingsTest, LoadedRecordShowsRiaatInputMakeCriaatAndTheLightClutterLevel)
{
    window->Config() = NonDefaultRecord(0);
    window->Config().ENABLE_CRIAAT = 0;
    window->ConfigToControls();
    ClickRemoteSettings();
    EXPECT_TRUE(DialogChecked(kRiaatRadio));
    EXPECT_FALSE(DialogChecked(kRawRadio));
    EXPECT_TRUE(DialogChecked(kCriaatCheck));
    EXPECT_TRUE(DialogChecked(kClutterEnable));
    EXPECT_TRUE(DialogChecked(kClutterLight));
    EXPECT_FALSE(DialogChecked(kClutterHeavy));
    EXPECT_FALSE(DialogChecked(kAutoRange));
    // The record takes what the controls show at Accept.
    ClickInDialog(CProcessingToolDlg2::kAccept);
    const ConfigRecord& r = Dialog().Record();
    EXPECT_EQ(r.CLUTTER_LVL, 0);
    EXPECT_EQ(r.CLUSTER_MIN_SIZE, 25);
    EXPECT_EQ(r.CLUTTER_BIN, 1);
    EXPECT_EQ(r.CLUTTER_HOOD, 2);
    EXPECT_EQ(r.CLUTTER_NEXT, 3);
    EXPECT_EQ(r.CLUTTER_PTCNT, 3);
    EXPECT_EQ(r.AUTO_RANGE, 0);
    EXPECT_EQ(r.AUTO_INTENSITY, 0);
    EXPECT_EQ(r.ENABLE_E57, 0);
    EXPECT_EQ(r.FILE_TX_CLIENT, 0);
    EXPECT_TRUE(Dialog().Puppet());
    // A static scan on the maker's own pan-tilt unit keeps no gravity alignment.
    EXPECT_EQ(r.GRAVITY_ALIGN, 0);
    EXPECT_FALSE(Dialog().ControlAs<QCheckBox>(kMasterCheck)->isEnabled());
}

TEST_F(RemoteSettingsTest, CancelHidesAndKeepsTheRecordAndTheNextPressesToggle)
{
    Type(kSourceEdit, "/data/scan");
    ClickRemoteSettings();
    Dialog().ControlAs<QLineEdit>(kSuffixEdit)->setText("typed");
    ClickInDialog(CProcessingToolDlg2::kCancel);
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_FALSE(Dialog().Shown());
    EXPECT_STREQ(Dialog().Record().SUFFIX, "");
    EXPECT_FALSE(fs::exists(HostPath(kRemoteConfigFileName)));
    EXPECT_EQ(Shown(kSourceEdit), "/data/scan");

    // E57 output is cleared when the dialog is made, not when it is shown again.
    Dialog().Record().ENABLE_E57 = 1;
    Type(kSourceEdit, "/data/other");
    ClickRemoteSettings();
    EXPECT_TRUE(Dialog().isVisible());
    EXPECT_EQ(DialogShown(kSourceEdit), "/data/other");
    EXPECT_EQ(DialogShown(kSuffixEdit), "");
    EXPECT_TRUE(DialogChecked(kE57Check));
    ClickRemoteSettings();
    EXPECT_FALSE(Dialog().isVisible());
}

TEST_F(RemoteSettingsTest, EnterAndEscapeOnlyMoveTheFocus)
{
    ClickRemoteSettings();
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        Dialog().FocusControl(kSourceEdit);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(Dialog().Control(kSourceEdit), &press);
        EXPECT_TRUE(Dialog().isVisible());
        EXPECT_TRUE(Dialog().Shown());
    }
    EXPECT_FALSE(fs::exists(HostPath(kRemoteConfigFileName)));
}

TEST_F(RemoteSettingsTest, ClutterAndInputChoices)
{
    ClickRemoteSettings();
    ClickInDialog(kClutterEnable);
    EXPECT_TRUE(Dialog().ControlAs<QRadioButton>(kClutterLight)->isEnabled());
    EXPECT_TRUE(Dialog().ControlAs<QRadioButton>(kClutterMedium)->isEnabled());
    EXPECT_TRUE(DialogChecked(kClutterLight));
    EXPECT_EQ(Dialog().Record().ENABLE_CLUTTER, 0); // the record waits for Accept
    ClickInDialog(kClutterEnable);
    EXPECT_FALSE(Dialog().ControlAs<QRadioButton>(kClutterLight)->isEnabled());

    struct Case {
        int radio;
        int mode;
        bool criaatShown;
        bool riaatShown;
    };
    const Case cases[] = {{kRawRadio, 0, true, true},
                          {kRiaatRadio, 1, true, false},
                          {kCriaatRadio, 2, false, true},
                          {kSriatRadio, 3, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ClickInDialog(c.radio);
        EXPECT_EQ(Dialog().Record().INPUT_FILE_MODE, 1); // the record waits for Accept
        EXPECT_EQ(Dialog().ControlAs<QCheckBox>(kCriaatCheck)->isVisibleTo(&Dialog()), c.criaatShown);
        EXPECT_EQ(Dialog().ControlAs<QCheckBox>(kRiaatCheck)->isVisibleTo(&Dialog()), c.riaatShown);
        for (int other : {kRawRadio, kRiaatRadio, kCriaatRadio, kSriatRadio})
            EXPECT_EQ(DialogChecked(other), other == c.radio);
    }
    ClickInDialog(CProcessingToolDlg2::kAccept);
    EXPECT_EQ(Dialog().Record().INPUT_FILE_MODE, 3);
}

// Cancel leaves the record as it was: the clutter check and level, the input
// kind and an output check clicked before it are gone at the next showing,
// and a later Accept sends none of them.
TEST_F(RemoteSettingsTest, CancelForgetsEveryClick)
{
    ClickRemoteSettings();
    ASSERT_FALSE(DialogChecked(kClutterEnable));
    ASSERT_FALSE(DialogChecked(kPcpCheck));
    const ConfigRecord before = Dialog().Record();
    for (int id : {kClutterEnable, kClutterHeavy, kRawRadio, kPcpCheck})
        ClickInDialog(id);
    ASSERT_TRUE(DialogChecked(kClutterHeavy));
    ClickInDialog(CProcessingToolDlg2::kCancel);
    EXPECT_TRUE(ConfigRecord::ConfigEquals(Dialog().Record(), before));
    ClickRemoteSettings();
    ASSERT_TRUE(Dialog().isVisible());
    EXPECT_FALSE(DialogChecked(kClutterEnable));
    EXPECT_TRUE(DialogChecked(kClutterLight));
    EXPECT_FALSE(DialogChecked(kClutterHeavy));
    EXPECT_TRUE(DialogChecked(kRiaatRadio));
    EXPECT_FALSE(DialogChecked(kPcpCheck));
    ClickInDialog(CProcessingToolDlg2::kAccept);
    ConfigRecord stored;
    ASSERT_TRUE(ReadRecord(HostPath(kRemoteConfigFileName), stored));
    EXPECT_EQ(stored.ENABLE_CLUTTER, 0);
    EXPECT_EQ(stored.CLUSTER_MIN_SIZE, 25);
    EXPECT_EQ(stored.INPUT_FILE_MODE, 1);
    EXPECT_EQ(stored.ENABLE_PCP, 0);
}

TEST_F(RemoteSettingsTest, RefusedFolderCharacterIsShownInAMessageBox)
{
    ClickRemoteSettings();
    Dialog().ControlAs<QLineEdit>(kTargetEdit)->setText("/data/sc#n");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(Dialog().Control(kTargetEdit), &out);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "File Target path has an invalid character \"#\"");
    EXPECT_EQ(DialogShown(kTargetEdit), "/data/sc#n");
}

} // namespace

// The range, angle and wall fields: what typing keeps, what leaving an edit shows,
// and the value the stored (and sent) record takes on Accept. The angle
// edits keep 9 characters here (the main window's keep 20).
TEST_F(RemoteSettingsTest, RangeAndAngleFieldsReachTheRecordOnAccept)
{
    struct Case {
        int edit;
        const char* typed;
        const char* kept; // after the typing filter
        const char* shown; // after the focus left the edit
        float ConfigRecord::*field;
        float stored;
    };
    const Case cases[] = {
        {kStartAngleEdit, "123.45678901", "123.45678", "123.457", &ConfigRecord::START_ANGLE_DEG, 123.457f},
        {kEndAngleEdit, "2x70", "2", "2.000", &ConfigRecord::END_ANGLE_DEG, 2.0f},
        {kEndAngleEdit, "359.9999999", "359.99999", "360.000", &ConfigRecord::END_ANGLE_DEG, 360.0f},
        {kMinRangeEdit, "1.5", "1.5", "1.500", &ConfigRecord::MIN_RANGE_M, 1.5f},
        {kMaxRangeEdit, "20.25", "20.25", "20.250", &ConfigRecord::MAX_RANGE_M, 20.25f},
        {kWallRangeEdit, "75.5", "75.5", "50.000", &ConfigRecord::WALL_RANGE_M, 50.0f}, // clamped to its range
        {kWallRangeEdit, "1.2346789", "1.2346", "1.235", &ConfigRecord::WALL_RANGE_M, 1.235f},
    };
    Type(kSourceEdit, "/data/scan");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ClickRemoteSettings(); // shows the dialog, reloaded from its record
        QLineEdit* edit = Dialog().ControlAs<QLineEdit>(c.edit);
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(DialogShown(c.edit), c.kept);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(edit, &out);
        EXPECT_EQ(DialogShown(c.edit), c.shown);
        ClickInDialog(CProcessingToolDlg2::kAccept);
        ConfigRecord stored;
        ASSERT_TRUE(ReadRecord(HostPath(kRemoteConfigFileName), stored));
        EXPECT_FLOAT_EQ(stored.*c.field, c.stored);
        EXPECT_FLOAT_EQ(Dialog().Record().*c.field, c.stored);
    }
}

// A picture of the dialog as the operator first sees it, saved for a look by
// eye (in $BRINEMAP_ARTIFACT_DIR, else ./artifacts).
TEST_F(RemoteSettingsTest, ScreenshotShowsTheTitleAndTheRemoteFolders)
{
    Type(kSourceEdit, "/data/scan");
    ClickRemoteSettings();
    const QString folder = QString::fromStdString(testsupport::ArtifactDir());
    const QImage image = Dialog().grab().toImage();
    ASSERT_TRUE(image.save(QDir(folder).filePath("remote-settings.png"), "PNG"));
    EXPECT_EQ(Dialog().windowTitle().toStdString(), "Brinemap Remote  version 7.01.02.009");
    EXPECT_GT(image.width(), 300);
    EXPECT_EQ(Dialog().ControlAs<QPushButton>(CProcessingToolDlg2::kAccept)->text().toStdString(), "Accept");

    // Every field shows whole, inside the dialog, and no two overlap.
    const int fields[] = {kMinRangeEdit,   kMaxRangeEdit,       kStartAngleEdit, kEndAngleEdit,   kSnrMinEdit,
                          kSnrMaxEdit,     kPointsPerPulseEdit, kUnitsCombo,     kGhostRangeEdit, kGhostIntensityEdit,
                          kWallRangeEdit,  kAverageEdit,        kSnrMinSpin,     kSnrMaxSpin,     kPointsPerPulseSpin,
                          kGhostRangeSpin, kGhostIntensitySpin, kWallRangeSpin,  kAverageSpin,    kSensorLabel,
                          kUnitLabelMin,   kUnitLabelMax,       kUnitLabelGhost};
    std::vector<QRect> places;
    for (int id : fields) {
        SCOPED_TRACE(id);
        QWidget* field = Dialog().Control(id);
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->isVisibleTo(&Dialog()));
        const QRect place(field->mapTo(&Dialog(), QPoint(0, 0)), field->size());
        EXPECT_TRUE(Dialog().rect().contains(place));
        EXPECT_GE(place.width(), id == kSensorLabel ? 60 : 10);
        for (const QRect& other : places)
            EXPECT_FALSE(place.intersects(other));
        places.push_back(place);
    }
}

// As on the main window: with PCP output and gravity alignment both on, each
// Accept asks whether to turn the alignment off, until the answer is Yes.
TEST_F(RemoteSettingsTest, PcpWithGravityAlignmentAsksAtEveryAcceptUntilYes)
{
    window->Config().STATIC_PROCESSING = 1;
    window->Config().PAN_TILT_TYPE = 0;
    window->Config().GRAVITY_ALIGN = 1;
    ClickRemoteSettings();
    ASSERT_EQ(Dialog().Record().GRAVITY_ALIGN, 1);
    ClickInDialog(kPcpCheck);
    ASSERT_TRUE(DialogChecked(kPcpCheck));
    services.answers = {IDNO, IDYES};
    const char* question = "Gravity Alignment is selected, recommend disabling for PCP. Disable now?";

    ClickInDialog(CProcessingToolDlg2::kAccept);
    ConfigRecord stored;
    ASSERT_TRUE(ReadRecord(HostPath(kRemoteConfigFileName), stored));
    EXPECT_EQ(stored.GRAVITY_ALIGN, 1);

    ClickRemoteSettings();
    ClickInDialog(CProcessingToolDlg2::kAccept);
    ASSERT_TRUE(ReadRecord(HostPath(kRemoteConfigFileName), stored));
    EXPECT_EQ(stored.GRAVITY_ALIGN, 0);
    EXPECT_EQ(stored.ENABLE_PCP, 1);

    ClickRemoteSettings();
    ClickInDialog(CProcessingToolDlg2::kAccept);
    const auto boxes = services.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, question);
    EXPECT_EQ(boxes[1].text, question);
}

// The suffix names the puppet's outputs: it is filtered as the main
// window's is, so a separator or ".." never reaches the puppet.
TEST_F(RemoteSettingsTest, SuffixKeepsLettersDigitsUnderscoreAndDash)
{
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {{"a b/c", "abc"}, {"../up", "up"}, {"run_7-b", "run_7-b"}, {"x\\y.z", "xyz"}};
    Type(kSourceEdit, "/data/scan");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ClickRemoteSettings();
        TypeInDialog(kSuffixEdit, c.typed);
        EXPECT_EQ(DialogShown(kSuffixEdit), c.kept);
        ClickInDialog(CProcessingToolDlg2::kAccept);
        ConfigRecord stored;
        ASSERT_TRUE(ReadRecord(HostPath(kRemoteConfigFileName), stored));
        EXPECT_STREQ(stored.SUFFIX, c.kept);
    }
}

// A record's range and angles outside the spins' ranges are shown as they
// are, with three decimals, and Accept sends them unchanged; the wall range
// and the samples show as their spins print them (within their ranges), and
// Accept sends what they show: nothing the operator did not see is sent.
TEST_F(RemoteSettingsTest, LoadShowsTheRecordsValuesAndAcceptKeepsThem)
{
    ClickRemoteSettings();
    ConfigRecord& r = Dialog().Record();
    r.MIN_RANGE_M = 60.5f;
    r.MAX_RANGE_M = 75.0f;
    r.START_ANGLE_DEG = -10.0f;
    r.END_ANGLE_DEG = 400.25f;
    r.WALL_RANGE_M = 60.0f;
    r.NUM_AVERAGED = 300;
    Dialog().LoadControlsFromSettings();
    const struct {
        int edit;
        const char* shown;
    } cases[] = {{kMinRangeEdit, "60.500"}, {kMaxRangeEdit, "75.000"},   {kStartAngleEdit, "-10.000"},
                 {kEndAngleEdit, "400.250"}, {kWallRangeEdit, "50.000"}, {kAverageEdit, "256"}};
    for (const auto& c : cases)
        EXPECT_EQ(DialogShown(c.edit), c.shown) << c.edit;
    ClickInDialog(CProcessingToolDlg2::kAccept);
    ConfigRecord stored;
    ASSERT_TRUE(ReadRecord(HostPath(kRemoteConfigFileName), stored));
    EXPECT_FLOAT_EQ(stored.MIN_RANGE_M, 60.5f);
    EXPECT_FLOAT_EQ(stored.MAX_RANGE_M, 75.0f);
    EXPECT_FLOAT_EQ(stored.START_ANGLE_DEG, -10.0f);
    EXPECT_FLOAT_EQ(stored.END_ANGLE_DEG, 400.25f);
    EXPECT_FLOAT_EQ(stored.WALL_RANGE_M, 50.0f);
    EXPECT_EQ(stored.NUM_AVERAGED, 256);
}

// With the clutter filter on, every level can be chosen, each with its
// preset, and the choice reaches the puppet's record.
TEST_F(RemoteSettingsTest, EveryClutterLevelCanBeChosen)
{
    window->Config().ENABLE_CLUTTER = 1;
    window->ConfigToControls();
    ClickRemoteSettings();
    for (int id : {kClutterLight, kClutterMedium, kClutterHeavy, kClutterManual, kAutoRange, kAutoIntensity})
        EXPECT_TRUE(Dialog().Control(id)->isEnabled()) << id;
    const struct {
        int radio;
        uint8_t level;
        int32_t minSize;
        int32_t next;
        int32_t count;
        float range;
    } cases[] = {{kClutterHeavy, 2, 75, 5, 9, 0.01f},
                 {kClutterMedium, 1, 50, 4, 6, 0.015f},
                 {kClutterManual, 3, 50, 4, 6, 0.015f}, // Manual keeps the values it finds
                 {kClutterLight, 0, 25, 3, 3, 0.02f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radio);
        if (c.level == 3)
            ClickInDialog(kClutterMedium); // the values Manual finds
        ClickInDialog(c.radio);
        EXPECT_TRUE(DialogChecked(kClutterEnable));
        for (int other : {kClutterLight, kClutterMedium, kClutterHeavy, kClutterManual})
            EXPECT_EQ(DialogChecked(other), other == c.radio);
        // The record takes the level at Accept; the next showing starts from it.
        ClickInDialog(CProcessingToolDlg2::kAccept);
        const ConfigRecord& r = Dialog().Record();
        EXPECT_EQ(r.ENABLE_CLUTTER, 1);
        EXPECT_EQ(r.CLUTTER_LVL, c.level);
        EXPECT_EQ(r.CLUSTER_MIN_SIZE, c.minSize);
        EXPECT_EQ(r.CLUTTER_NEXT, c.next);
        EXPECT_EQ(r.CLUTTER_PTCNT, c.count);
        EXPECT_FLOAT_EQ(r.CLUTTER_RANGE_M, c.range);
        ClickRemoteSettings();
    }
    ClickInDialog(kClutterHeavy);
    ClickInDialog(CProcessingToolDlg2::kAccept);
    ConfigRecord stored;
    ASSERT_TRUE(ReadRecord(HostPath(kRemoteConfigFileName), stored));
    EXPECT_EQ(stored.CLUTTER_LVL, 2);
    EXPECT_EQ(stored.CLUSTER_MIN_SIZE, 75);
    EXPECT_EQ(stored.ENABLE_CLUTTER, 1);

    // The filter's check turns every level on and off with it.
    ClickRemoteSettings();
    ClickInDialog(kClutterEnable);
    for (int id : {kClutterLight, kClutterMedium, kClutterHeavy, kClutterManual})
        EXPECT_FALSE(Dialog().Control(id)->isEnabled()) << id;
    ClickInDialog(kClutterEnable);
    for (int id : {kClutterLight, kClutterMedium, kClutterHeavy, kClutterManual})
        EXPECT_TRUE(Dialog().Control(id)->isEnabled()) << id;
}
