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
    const ConfigRecord& r = Dialog().Record();
    EXPECT_TRUE(DialogChecked(kRiaatRadio));
    EXPECT_FALSE(DialogChecked(kRawRadio));
    EXPECT_TRUE(DialogChecked(kCriaatCheck));
    EXPECT_TRUE(DialogChecked(kClutterEnable));
    EXPECT_TRUE(DialogChecked(kClutterLight));
    EXPECT_FALSE(DialogChecked(kClutterHeavy));
    EXPECT_FALSE(DialogChecked(kAutoRange));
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
    EXPECT_FALSE(Dialog().ControlAs<QRadioButton>(kClutterMedium)->isEnabled());
    EXPECT_EQ(Dialog().Record().ENABLE_CLUTTER, 1);
    // Light is the only level enabled: a click on it turns the filter off.
    ClickInDialog(kClutterLight);
    EXPECT_FALSE(DialogChecked(kClutterEnable));
    EXPECT_EQ(Dialog().Record().ENABLE_CLUTTER, 0);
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
        EXPECT_EQ(Dialog().Record().INPUT_FILE_MODE, c.mode);
        EXPECT_EQ(Dialog().ControlAs<QCheckBox>(kCriaatCheck)->isVisibleTo(&Dialog()), c.criaatShown);
        EXPECT_EQ(Dialog().ControlAs<QCheckBox>(kRiaatCheck)->isVisibleTo(&Dialog()), c.riaatShown);
        for (int other : {kRawRadio, kRiaatRadio, kCriaatRadio, kSriatRadio})
            EXPECT_EQ(DialogChecked(other), other == c.radio);
    }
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
