// The radio side and the value fields of the settings dialog.

#include "ConfigDlgTestSupport.h"

#include "app/CNumSpinCtrl.h"
#include "app/MountPicture.h"

#include <QComboBox>

using namespace ConfigDlgId;

namespace {

using ConfigDlgMountTest = ConfigDlgFixture;
using ConfigDlgFieldsTest = ConfigDlgFixture;

// Clicking Sprint stores INS_TYPE 3 and recomputes the mount row at once, 54 for this motion
// record. The Rovins radio is cleared, and Sprint reads checked after UpdateControls has refreshed
// the radios.
TEST_F(ConfigDlgMountTest, InsRadioWritesItsTypeAndRecomputesTheMountRow)
{
    SetMotionRecord();
    Open();
    ClickRadio(kSprint);
    EXPECT_EQ(dialog->WorkConfig().INS_TYPE, 3);
    EXPECT_EQ(dialog->MountSelection(), 54);
    EXPECT_FALSE(Checked(kRovins));
    dialog->UpdateControls();
    EXPECT_TRUE(Checked(kSprint));
}

// The spinner stores TQ_TYPE 5 with SPINNER and TZERO_PROCESSING set. It moves the check from TQ3
// to TQ4 and gives mount row 75 + 9 + 2 - 18, that is 68.
TEST_F(ConfigDlgMountTest, SpinnerSetsTq4AndTZero)
{
    SetMotionRecord();
    Open();
    ClickRadio(kSpinner);
    const ConfigRecord& work = dialog->WorkConfig();
    EXPECT_EQ(work.TQ_TYPE, 5);
    EXPECT_EQ(work.SPINNER, 1);
    EXPECT_EQ(work.TZERO_PROCESSING, 1);
    EXPECT_TRUE(Checked(kTq4));
    EXPECT_FALSE(Checked(kTq3));
    EXPECT_EQ(dialog->MountSelection(), 75 + 9 + 2 - 18);
}

// The collar stores 0.1143 m. The insulating ring adds 0.003 on top (0.1173), and a second ring
// click takes it off again; these are sums of doubles, hence EXPECT_NEAR. With the ring on and the
// collar off, 0.003 alone remains. No collar stores exactly 0 and disables the height field. The
// picture follows each combination.
TEST_F(ConfigDlgMountTest, CollarAndRingHeightsAndPictures)
{
    SetMotionRecord();
    Open();
    EXPECT_EQ(dialog->MountPictureId(), MountPicture::kPlain);
    ClickRadio(kCollar);
    EXPECT_DOUBLE_EQ(dialog->WorkConfig().COLLAR_M, 0.1143);
    EXPECT_EQ(dialog->MountPictureId(), MountPicture::kCollar);
    EXPECT_EQ(Text(kCollarHeight), "0.1143");
    ClickRadio(kInsulatingRing);
    EXPECT_NEAR(dialog->WorkConfig().COLLAR_M, 0.1173, 1e-12);
    EXPECT_EQ(dialog->MountPictureId(), MountPicture::kCollarAndRing);
    ClickRadio(kInsulatingRing);
    EXPECT_NEAR(dialog->WorkConfig().COLLAR_M, 0.1143, 1e-12);
    ClickRadio(kInsulatingRing);
    ClickRadio(kCollar); // collar off, ring still on
    EXPECT_DOUBLE_EQ(dialog->WorkConfig().COLLAR_M, 0.003);
    EXPECT_EQ(dialog->MountPictureId(), MountPicture::kInsulatingRing);
    ClickRadio(kNoCollar);
    EXPECT_EQ(dialog->WorkConfig().COLLAR_M, 0.0);
    EXPECT_FALSE(Enabled(kCollarHeight));
}

// The defaults are static, so the inversion rings apply. A click sets DIRECTION_SEL 7 and mount
// row 91 with its picture; the next click goes back to 6, row 0 and the plain picture.
TEST_F(ConfigDlgMountTest, InversionRingsPictureOnlyInStaticMode)
{
    Open(); // the defaults are static
    ClickRadio(kInversionRings);
    EXPECT_EQ(dialog->WorkConfig().DIRECTION_SEL, 7);
    EXPECT_EQ(dialog->MountSelection(), 91);
    EXPECT_EQ(dialog->MountPictureId(), MountPicture::kInversionRings);
    ClickRadio(kInversionRings); // a toggle
    EXPECT_EQ(dialog->WorkConfig().DIRECTION_SEL, 6);
    EXPECT_EQ(dialog->MountSelection(), 0);
    EXPECT_EQ(dialog->MountPictureId(), MountPicture::kPlain);
}

// Factory mode 5 clears the mount row to 0 and shows the three offset fields, the nine rotation
// fields and the position type. Mode 0 recomputes row 53 from the radios and hides the rotations
// again.
TEST_F(ConfigDlgMountTest, FactoryModeShowsTheFactoryFieldsAndLeavingRecomputes)
{
    SetMotionRecord();
    Open();
    dialog->SetFactoryMode(5);
    EXPECT_EQ(dialog->WorkConfig().MOUNT_SELECTION, 0);
    for (int id = kOffsetFirst; id < kOffsetFirst + 3; ++id)
        EXPECT_TRUE(dialog->Control(id)->isVisible()) << id;
    for (int id = kRotationFirst; id < kRotationFirst + 9; ++id)
        EXPECT_TRUE(dialog->Control(id)->isVisible()) << id;
    EXPECT_TRUE(dialog->Control(kPositionType)->isVisible());
    dialog->SetFactoryMode(0);
    EXPECT_EQ(dialog->WorkConfig().MOUNT_SELECTION, 53);
    EXPECT_FALSE(dialog->Control(kRotationFirst)->isVisible());
}

// The radio only opens the password dialog and stays unchecked. Accepting the code typed in its
// edit turns factory mode on and checks the radio. A second click leaves factory mode, with the
// row recomputed to 53.
TEST_F(ConfigDlgMountTest, FactoryModeRadioAsksForTheCode)
{
    SetMotionRecord();
    Open();
    ClickRadio(kFactoryMode);
    PasswordDlg* password = dialog->PasswordDialog();
    ASSERT_NE(password, nullptr);
    EXPECT_TRUE(password->isVisible());
    EXPECT_FALSE(Checked(kFactoryMode)); // not until the code is right
    password->ControlAs<QLineEdit>(PasswordDlg::kCodeEdit)->setText("z9");
    QTest::mouseClick(password->Control(IDOK), Qt::LeftButton);
    EXPECT_TRUE(dialog->IsFactoryMode());
    EXPECT_TRUE(Checked(kFactoryMode));
    ClickRadio(kFactoryMode); // leaves
    EXPECT_FALSE(dialog->IsFactoryMode());
    EXPECT_EQ(dialog->MountSelection(), 53);
}

// On opening, the collar radio is checked from COLLAR_M. Constant motion also sets GRAVITY_ALIGN,
// enables its own field and disables the time shift. The static button is a toggle whose text
// names the mode then in force. Going static clears the collar and constant motion; going back to
// motion leaves Down unchecked.
TEST_F(ConfigDlgMountTest, StaticClearsTheCollarAndConstantMotionSetsGravity)
{
    SetMotionRecord();
    live.COLLAR_M = 0.1143;
    Open();
    EXPECT_TRUE(Checked(kCollar));
    ClickRadio(kConstMotionEnable);
    EXPECT_EQ(dialog->WorkConfig().CONST_MOTION_ENABLE, 1);
    EXPECT_EQ(dialog->WorkConfig().GRAVITY_ALIGN, 1);
    EXPECT_TRUE(Enabled(kConstMotion));
    EXPECT_FALSE(Enabled(kTimeShift));
    ClickRadio(kStatic);
    EXPECT_EQ(Button(kStatic)->text(), "Static");
    EXPECT_EQ(dialog->WorkConfig().STATIC_PROCESSING, 1);
    EXPECT_EQ(dialog->WorkConfig().COLLAR_M, 0.0);
    EXPECT_TRUE(Checked(kNoCollar));
    EXPECT_FALSE(Checked(kConstMotionEnable));
    ClickRadio(kStatic);
    EXPECT_EQ(Button(kStatic)->text(), "Motion");
    EXPECT_FALSE(Checked(kDown)); // until the next refresh
}

// Each value is typed and then the focus leaves the field. Values out of range clamp: 95 to 90,
// -400 to -360, -10 to 0 and 2 to 1.5. Text after a number is dropped, so "12a" gives 12 and
// "-1.5." gives -1.5. Each field shows what it stored at its own precision: nine decimals for
// latitude and longitude, three for depth, six for the scale.
TEST_F(ConfigDlgFieldsTest, DecimalFieldsClampAndShowWhatTheyStore)
{
    SetMotionRecord();
    Open();
    struct Case {
        int id;
        std::string typed;
        std::string shown;
    } const cases[] = {
        {kLatitude, "95", "90.000000000"},       {kLongitude, "-400", "-360.000000000"},
        {kDepth, "-10", "0.000"},                {kScaleAz, "2", "1.500000"},
        {kLatitude, "12a", "12.000000000"},      {kLongitude, "-1.5.", "-1.500000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(c.id, c.typed);
        Leave();
        EXPECT_EQ(Text(c.id), c.shown);
    }
    // The record holds the last value each field took, so the later latitude and longitude cases
    // override the clamped ones.
    const ConfigRecord& work = dialog->WorkConfig();
    EXPECT_EQ(work.ORIGIN_LATITUDE_DEG, 12.0);
    EXPECT_EQ(work.ORIGIN_LONGITUDE_DEG, -1.5);
    EXPECT_EQ(work.ORIGIN_DEPTH_M, 0.0);
    EXPECT_EQ(work.SCALE_AZ, 1.5f);
}

// Mount row 0 opens in factory mode, where the depth is not clamped at 0 and -10 is stored.
TEST_F(ConfigDlgFieldsTest, NegativeDepthIsKeptInFactoryMode)
{
    SetMotionRecord();
    live.MOUNT_SELECTION = 0;
    Open();
    Type(kDepth, "-10");
    Leave();
    EXPECT_EQ(dialog->WorkConfig().ORIGIN_DEPTH_M, -10.0);
}

// The time shift clamps 7 to 5. The constant motion field is open only once its radio is on, and
// it clamps -150 to -100. Both the record and the text take the clamped value.
TEST_F(ConfigDlgFieldsTest, SpinFieldsClampToTheirRanges)
{
    SetMotionRecord();
    Open();
    Type(kTimeShift, "7");
    Leave();
    EXPECT_EQ(Text(kTimeShift), "5.000000");
    EXPECT_EQ(dialog->WorkConfig().TIME_SHIFT_SEC, 5.0);
    ClickRadio(kConstMotionEnable);
    Type(kConstMotion, "-150");
    Leave();
    EXPECT_EQ(Text(kConstMotion), "-100.000000");
    EXPECT_EQ(dialog->WorkConfig().CONST_MOTION_M_SCANLINE, -100.0f);
}

// A spin step puts the focus in the spin's edit and changes the text there. The record takes the
// new value only when that edit is left.
TEST_F(ConfigDlgFieldsTest, SteppedSpinValueIsStoredWhenItsEditIsLeft)
{
    SetMotionRecord();
    live.XPF_CHANNEL = 7;
    Open();
    EXPECT_EQ(Text(kXpfChannel), "7");
    dialog->ControlAs<CNumSpinCtrl>(kXpfChannelSpin)->StepBy(1);
    EXPECT_EQ(dialog->FocusedControlId(), kXpfChannel);
    EXPECT_EQ(dialog->WorkConfig().XPF_CHANNEL, 7); // not before the edit is left
    Leave();
    EXPECT_EQ(Text(kXpfChannel), "8");
    EXPECT_EQ(dialog->WorkConfig().XPF_CHANNEL, 8);
}

// With the zone enabled and no zone stored, the field shows Find. A typed band letter is
// upper-cased, and zone and band are stored apart. 61N is not taken, and the field falls back to
// Find with zone 0 and band '-'.
TEST_F(ConfigDlgFieldsTest, UtmZoneTextIsCheckedWhenLeft)
{
    SetMotionRecord();
    live.UTM_ZONE_ENABLE = 1;
    Open();
    EXPECT_EQ(Text(kUtmZone), "Find");
    Type(kUtmZone, "33x");
    Leave();
    EXPECT_EQ(Text(kUtmZone), "33X");
    EXPECT_EQ(dialog->WorkConfig().UTM_ZONE, 33);
    EXPECT_EQ(dialog->WorkConfig().UTM_BAND, 'X');
    Type(kUtmZone, "61N");
    Leave();
    EXPECT_EQ(Text(kUtmZone), "Find");
    EXPECT_EQ(dialog->WorkConfig().UTM_ZONE, 0);
    EXPECT_EQ(dialog->WorkConfig().UTM_BAND, '-');
}

// The filter acts on each text as it is set. After three digits a dot is put in, so "1921" gives
// "192.1". A digit that would make a part above 255 is dropped, so "10.300" gives "10.30". Leaving
// the field fills the missing parts with 0.
TEST_F(ConfigDlgFieldsTest, IpAddressIsFilteredWhileTyped)
{
    Open();
    Type(kPuppetIp, "1921");
    EXPECT_EQ(Text(kPuppetIp), "192.1");
    Type(kPuppetIp, "10.300");
    EXPECT_EQ(Text(kPuppetIp), "10.30");
    Leave();
    EXPECT_EQ(Text(kPuppetIp), "10.30.0.0");
    EXPECT_STREQ(dialog->WorkConfig().SERVER_IP_ADDRESS, "10.30.0.0");
}

// The port clamps at 16384, in the record as in the field.
TEST_F(ConfigDlgFieldsTest, PortAboveItsRangeIsStoredAndShownClamped)
{
    Open();
    Type(kMasterCmdPort, "20000");
    Leave();
    EXPECT_EQ(dialog->WorkConfig().CLIENT_UDP_CMD_PORT, 16384);
    EXPECT_EQ(Text(kMasterCmdPort), "16384");
}

// A preset level writes its cluster size, neighbour count and point score. It shows the range in
// millimetres, four characters wide, and locks the cluster size while the range stays open.
// Manual, level 3, keeps the preset's values and unlocks the cluster size.
TEST_F(ConfigDlgFieldsTest, ClutterLevelsWritePresetsAndManualUnlocks)
{
    Open();
    ClickRadio(kClutterMedium);
    const ConfigRecord& work = dialog->WorkConfig();
    EXPECT_EQ(work.CLUTTER_LVL, 1);
    EXPECT_EQ(work.CLUSTER_MIN_SIZE, 50);
    EXPECT_EQ(work.CLUTTER_NEXT, 4);
    EXPECT_EQ(work.CLUTTER_PTCNT, 6);
    EXPECT_EQ(Text(kRangeMm), "  15");
    EXPECT_EQ(Text(kClusterSize), "50");
    EXPECT_FALSE(Checked(kClutterLight));
    EXPECT_FALSE(Enabled(kClusterSize));
    EXPECT_TRUE(Enabled(kRangeMm));
    ClickRadio(kClutterManual);
    EXPECT_EQ(work.CLUTTER_LVL, 3);
    EXPECT_EQ(work.CLUSTER_MIN_SIZE, 50);
    EXPECT_TRUE(Enabled(kClusterSize));
    EXPECT_FALSE(Checked(kClutterMedium));
}

// A letter in the point score is caught as it is typed, before the field is left. One message box
// names the field, and the edit goes back to the last stored 7, padded to two characters.
TEST_F(ConfigDlgFieldsTest, LetterInPointScoreIsResetWithItsMessage)
{
    Open();
    ClickRadio(kClutterManual);
    Type(kPointScore, "7");
    Leave();
    EXPECT_EQ(dialog->WorkConfig().CLUTTER_PTCNT, 7);
    Type(kPointScore, "x");
    ASSERT_EQ(services.Boxes().size(), 1u);
    EXPECT_EQ(services.Boxes()[0].text,
              "Invalid Input has caused a Type Mismatch Error.\n\nIDC_EDIT14 has been reset.");
    EXPECT_EQ(Text(kPointScore), " 7"); // the kept text, two characters wide
}

// setCurrentIndex alone does not emit activated, so the test emits it as a user choice would.
// Position type 5 zeroes the factory rotations and offsets but leaves the origin latitude as it
// was. Type 1 writes its own vectors, here R_X1Z 1 and offset X1 0.322599, and the fields show
// them; kRotationFirst + 2 is the third rotation field, R_X1Z.
TEST_F(ConfigDlgFieldsTest, PositionPresetsFillTheFactoryFields)
{
    SetMotionRecord();
    live.MOUNT_SELECTION = 0;
    live.ORIGIN_LATITUDE_DEG = 12.5;
    Open();
    auto* combo = dialog->ControlAs<QComboBox>(kPositionType);
    combo->setCurrentIndex(5);
    emit combo->activated(5);
    const ConfigRecord& work = dialog->WorkConfig();
    EXPECT_EQ(work.PHINS_POSITION_TYPE, 5);
    EXPECT_EQ(work.INS_FACTORY_R_X1Z, 0.0f);
    EXPECT_EQ(work.INS_FACTORY_OFFSET_X1, 0.0f);
    EXPECT_EQ(work.ORIGIN_LATITUDE_DEG, 12.5);
    EXPECT_EQ(Text(kRotationFirst + 2), "0.000000");
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    EXPECT_EQ(work.INS_FACTORY_R_X1Z, 1.0f);
    EXPECT_EQ(Text(kRotationFirst + 2), "1.000000");
    EXPECT_EQ(Text(kOffsetFirst), "0.322599");
}

} // namespace
