// The settings dialog on the offscreen platform: the frame and commit, the
// mount radios and the value fields, driven as the operator drives them.

#include "ConfigDlgTestSupport.h"

#include "app/ConfigDlgIds.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>

using namespace ConfigDlgId;

namespace {

using ConfigDlgTest = ConfigDlgFixture;

// With nothing changed, Accept writes no file and shows no box, yet tells the owner once that the
// configuration was applied and hides the dialog.
TEST_F(ConfigDlgTest, AcceptWithNoChangeWritesNoFileButSendsAppliedOnce)
{
    Open();
    ClickButton(kAccept);
    EXPECT_FALSE(FileExists(ConfigPath()));
    EXPECT_EQ(owner.messages, std::vector<unsigned>{WM_CONFIG_APPLIED});
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_TRUE(services.Boxes().empty());
}

TEST_F(ConfigDlgTest, ChangingOnlyTheMasterIpWritesTheFileAndAsksForStopAndExit)
{
    Open();
    Type(kMasterIp, "10.1");
    ClickButton(kAccept);
    EXPECT_STREQ(live.CLIENT_IP_ADDRESS, "10.1.0.0");
    EXPECT_STREQ(live.SERVER_IP_ADDRESS, "127.0.0.1");
    ASSERT_TRUE(FileExists(ConfigPath()));
    ConfigRecord written;
    written.Parse(testsupport::ReadAll(ConfigPath()).data());
    EXPECT_STREQ(written.CLIENT_IP_ADDRESS, "10.1.0.0");
    ASSERT_EQ(services.Boxes().size(), 1u);
    EXPECT_EQ(services.Boxes()[0].text, "Since the IP address changed, the software needs to be closed and restarted.");
    // The fake records the requested sleep as 1000, and the stop-and-exit request reaches the
    // owner before the applied message.
    EXPECT_EQ(services.slept.load(), 1000);
    EXPECT_EQ(owner.messages, (std::vector<unsigned>{WM_STOP_AND_EXIT, WM_CONFIG_APPLIED}));
}

// A port change is written to the file but, unlike an address change, brings no box and no stop
// request.
TEST_F(ConfigDlgTest, ChangingOnlyAPortWritesTheFileWithoutStopAndExit)
{
    Open();
    Type(kMasterTlmPort, "2100");
    ClickButton(kAccept);
    EXPECT_EQ(live.CLIENT_UDP_TLM_PORT, 2100);
    EXPECT_TRUE(FileExists(ConfigPath()));
    EXPECT_EQ(owner.messages, std::vector<unsigned>{WM_CONFIG_APPLIED});
    EXPECT_TRUE(services.Boxes().empty());
}

// The click on Accept takes the focus from the edit first, so the typed text must still be in the
// record that is committed.
TEST_F(ConfigDlgTest, FileTypesTypedJustBeforeAcceptAreKept)
{
    Open();
    Type(kFileTypes, "*.7z,*.sriat");
    ClickButton(kAccept);
    EXPECT_STREQ(live.FILE_TYPES, "*.7z,*.sriat");
}

// Discard reloads the working copy from the file (port 3000), not from the live record the dialog
// opened with (2015), and leaves the live record and the owner untouched.
TEST_F(ConfigDlgTest, DiscardRestoresTheFileNotTheOpeningValues)
{
    WriteFileWithPort(3000);
    Open(); // live still has the default port 2015
    EXPECT_EQ(Text(kMasterTlmPort), "2015");
    Type(kMasterTlmPort, "2222");
    ClickButton(kDiscard);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->WorkConfig().CLIENT_UDP_TLM_PORT, 3000);
    EXPECT_EQ(Text(kMasterTlmPort), "3000");
    EXPECT_EQ(live.CLIENT_UDP_TLM_PORT, 2015);
    EXPECT_TRUE(owner.messages.empty());
}

// Defaults change only the working copy and keep the dialog open; the discard after them rereads
// the file, which stays byte for byte as it was.
TEST_F(ConfigDlgTest, DefaultsThenDiscardLeavesTheFileAndTheLiveRecord)
{
    WriteFileWithPort(3000);
    const auto before = testsupport::ReadAll(ConfigPath());
    live.CLIENT_UDP_TLM_PORT = 3000;
    Open();
    ClickButton(kDefaults);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Text(kMasterTlmPort), "2015");
    ClickButton(kDiscard);
    EXPECT_EQ(testsupport::ReadAll(ConfigPath()), before);
    EXPECT_EQ(live.CLIENT_UDP_TLM_PORT, 3000);
    EXPECT_EQ(dialog->WorkConfig().CLIENT_UDP_TLM_PORT, 3000);
}

// Opening a static record replaces direction 2, INS 1 and collar 0.2 with the static mount:
// direction 6, INS 4, no collar and mount row 93. The mode button then reads "Static".
TEST_F(ConfigDlgTest, StaticRecordTakesTheStaticMount)
{
    live.STATIC_PROCESSING = 1;
    live.DIRECTION_SEL = 2;
    live.INS_TYPE = 1;
    live.COLLAR_M = 0.2;
    Open();
    const ConfigRecord& work = dialog->WorkConfig();
    EXPECT_EQ(work.DIRECTION_SEL, 6);
    EXPECT_EQ(work.INS_TYPE, 4);
    EXPECT_EQ(work.COLLAR_M, 0.0);
    EXPECT_EQ(work.MOUNT_SELECTION, 93);
    EXPECT_EQ(Button(kStatic)->text(), "Static");
    EXPECT_TRUE(Checked(kStatic));
    EXPECT_TRUE(Checked(kNoCollar));
    EXPECT_FALSE(Enabled(kPortDown));
    EXPECT_TRUE(Enabled(kInversionRings));
    EXPECT_FALSE(dialog->IsFactoryMode());
}

// In motion, the navigation options are enabled and constant motion, gravity alignment and
// inversion rings are disabled; row 53 is 15 * 4 + 3 * 3 + 2 - 18.
TEST_F(ConfigDlgTest, MotionRecordOpensWithNavigationOptionsOn)
{
    SetMotionRecord();
    Open();
    EXPECT_EQ(Button(kStatic)->text(), "Motion");
    EXPECT_FALSE(Checked(kStatic));
    for (int id : {kXpfChannel, kXpfChannelSpin, kTimeShift, kTimeShiftSpin, kPortDown, kUtmEnable})
        EXPECT_TRUE(Enabled(id)) << id;
    for (int id : {kConstMotion, kConstMotionSpin, kGravityAlign, kInversionRings})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_EQ(dialog->MountSelection(), 53);
    EXPECT_FALSE(dialog->IsFactoryMode());
}

TEST_F(ConfigDlgTest, MountSelectionZeroOpensInFactoryModeOnlyInMotion)
{
    // The dialog last showed the static defaults: the record's own mode
    // decides, and its factory geometry is kept.
    SetMotionRecord();
    // Row 0 in motion opens factory mode, which shows the offsets, rotation and position type and
    // disables the downward radio; the record keeps row 0.
    live.MOUNT_SELECTION = 0;
    Open();
    EXPECT_TRUE(dialog->IsFactoryMode());
    EXPECT_TRUE(Checked(kFactoryMode));
    for (int id : {kOffsetFirst, kOffsetFirst + 2, kRotationFirst, kRotationFirst + 8, kPositionType})
        EXPECT_TRUE(dialog->Control(id)->isVisible()) << id;
    EXPECT_FALSE(Enabled(kDown));
    EXPECT_EQ(dialog->WorkConfig().MOUNT_SELECTION, 0);

    // The same row 0 in a static record opens without factory mode; ShowOrHide on the shown dialog
    // hides it first, so Open shows it afresh.
    live.STATIC_PROCESSING = 1;
    dialog->ShowOrHide(&live); // hides
    Open();
    EXPECT_FALSE(dialog->IsFactoryMode());
    EXPECT_FALSE(dialog->Control(kOffsetFirst)->isVisible());
}

// Accept in motion replaces the static-only direction 7 and INS 4 with 3 and 2, telling the
// operator in two boxes in that order, and the row is then 53.
TEST_F(ConfigDlgTest, AcceptInMotionCorrectsTheStaticDirectionAndIns)
{
    SetMotionRecord();
    live.DIRECTION_SEL = 7;
    live.INS_TYPE = 4;
    Open();
    ClickButton(kAccept);
    ASSERT_EQ(services.Boxes().size(), 2u);
    EXPECT_EQ(services.Boxes()[0].text, "The direction is invalid for motion, so selected downward pointing for you.");
    EXPECT_EQ(services.Boxes()[1].text, "The INS type is invalid for motion, so selected ROVINS for you.");
    EXPECT_EQ(live.DIRECTION_SEL, 3);
    EXPECT_EQ(live.INS_TYPE, 2);
    EXPECT_EQ(live.MOUNT_SELECTION, 53);
    EXPECT_TRUE(Checked(kDown));
    EXPECT_TRUE(Checked(kRovins));
}

// Escape and Enter in an edit only move the focus on, with the dialog left open and nothing
// committed; Enter with the focus on Accept commits exactly once.
TEST_F(ConfigDlgTest, EnterOnAcceptCommitsOnceAndEscapeDoesNotClose)
{
    Open();
    dialog->Control(kMasterCmdPort)->setFocus();
    QTest::keyClick(dialog->Control(kMasterCmdPort), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->FocusedControlId(), kMasterCmdPort);
    dialog->Control(kMasterTlmPort)->setFocus();
    QTest::keyClick(dialog->Control(kMasterTlmPort), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->FocusedControlId(), kMasterTlmPort);
    EXPECT_TRUE(owner.messages.empty());
    dialog->Control(kAccept)->setFocus();
    QTest::keyClick(dialog->Control(kAccept), Qt::Key_Return);
    EXPECT_EQ(owner.messages, std::vector<unsigned>{WM_CONFIG_APPLIED});
    EXPECT_FALSE(dialog->isVisible());
}

} // namespace

namespace {

// Every visible control lies inside the dialog and gets at least the room
// it asks for; the picture is saved for a look (config_dialog.png in the
// build folder).
TEST_F(ConfigDlgTest, EveryControlFitsAndTheDialogIsSaved)
{
    SetMotionRecord();
    live.MOUNT_SELECTION = 0; // factory mode: every group on screen
    // Values that show in a form of their own: a small time shift and step,
    // and a zone the processor normalises (32X is used as 31X).
    live.TIME_SHIFT_SEC = 0.00005;
    live.CONST_MOTION_M_SCANLINE = 5e-5f;
    live.UTM_ZONE = 32;
    live.UTM_BAND = 'X';
    Open();
    // Values this small show with six decimals, and the normalised zone shows as 31X.
    EXPECT_EQ(Text(kTimeShift), "0.000050");
    EXPECT_EQ(Text(kConstMotion), "0.000050");
    EXPECT_EQ(Text(kUtmZone), "31X");
    // Resizing and processing events let the layout settle before positions and sizes are read.
    dialog->adjustSize();
    QApplication::processEvents();
    int checked = 0;
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        // Only registered controls (id other than 0) that are visible are checked.
        if (DialogBase::ControlId(widget) == 0 || !widget->isVisible())
            continue;
        SCOPED_TRACE(widget->objectName().toStdString());
        // The control's top-left mapped into dialog coordinates lets its area be tested against
        // the dialog's rect.
        const QRect area(widget->mapTo(dialog.get(), QPoint(0, 0)), widget->size());
        EXPECT_TRUE(dialog->rect().contains(area));
        EXPECT_GE(widget->width(), widget->minimumSizeHint().width());
        EXPECT_GE(widget->height(), widget->minimumSizeHint().height());
        ++checked;
    }
    // More than 80 checked controls confirms that factory mode really put every group on screen.
    EXPECT_GT(checked, 80);
    const QPixmap picture = dialog->grab();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(QT_TESTCASE_BUILDDIR "/config_dialog.png"));
}

} // namespace
