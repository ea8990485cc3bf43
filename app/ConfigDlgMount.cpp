// The radio side of the settings dialog: static or motion processing,
// factory mode, the sensor model, pan-tilt unit, mount direction, INS and
// collar, each writing its keys into the working copy and keeping the mount
// selection and the mount picture in step.
//
// The radios never clear each other by themselves: every handler sets and
// clears the checks of its choice, and the toggles keep their state in the
// dialog's flags between clicks.

#include "app/ConfigDlg.h"
#include "app/ConfigDlgIds.h"
#include "app/ConfigDlgRules.h"
#include "app/CtrlMinMax.h"
#include "app/FactoryAccessCode.h"
#include "app/MountPicture.h"

#include <QComboBox>

using namespace ConfigDlgId;

namespace {

// SetFactoryMode enters factory mode only for this value. Every other value leaves it, such as the
// 0 passed when the radio is clicked while the mode is on.
constexpr int kEnterFactoryMode = 5;
// COLLAR_M, in meters, is set to the collar height when Collar is chosen. The ring height is added
// to it or subtracted from it by the insulating-ring toggle.
constexpr double kCollarHeightM = 0.1143;
constexpr double kRingHeightM = 0.003;

// One row per sensor radio: its id, the TQ_TYPE it writes and the TZERO_PROCESSING it writes.
// Spinner writes the same 5 and 1 as TQ4; only its SPINNER flag tells the two apart.
struct SensorRow {
    int id;
    int32_t tqType;
    uint8_t tzero;
};
constexpr SensorRow kSensorRows[] = {{kTq1, 1, 0}, {kTq2, 2, 0}, {kTq2_3km, 3, 0},
                                     {kTq3, 4, 1}, {kTq4, 5, 1}, {kSpinner, 5, 1}};
// The values go straight into PAN_TILT_TYPE.
constexpr std::pair<int, uint8_t> kPanTiltRows[] = {{kPanTiltNone, 0}, {kPanTiltSidus, 1}, {kPanTiltKw, 3},
                                                    {kPanTiltKyst, 4}};
// Directions write 1 to 5. OnInversionRings writes 6 and 7, which are outside this table.
constexpr std::pair<int, int32_t> kDirectionRows[] = {{kPort, 1}, {kPortDown, 2}, {kDown, 3}, {kStarboardDown, 4},
                                                      {kStarboard, 5}};
constexpr std::pair<int, int32_t> kInsRows[] = {{kPhins, 1}, {kRovins, 2}, {kSprint, 3}};
// Written to UPSAMPLE: Default writes 0, and each other radio writes its factor.
constexpr std::pair<int, int32_t> kUpsampleRows[] = {{kUpsampleDefault, 0}, {kUpsample1, 1}, {kUpsample2, 2},
                                                     {kUpsample4, 4}};
// The radios a static mount or factory mode locks.
constexpr int kMotionMountRadios[] = {kDown,  kPort,   kStarboard, kPortDown, kStarboardDown, kPhins,
                                      kRovins, kSprint, kCollar,    kInsulatingRing, kNoCollar};

} // namespace

void ConfigDlg::WireMountHandlers()
{
    for (const SensorRow& row : kSensorRows)
        OnNotify(Notify::Clicked, row.id, [this, id = row.id] { OnSensorRadio(id); });
    for (auto [id, value] : kPanTiltRows)
        OnNotify(Notify::Clicked, id, [this, id = id] { OnPanTiltRadio(id); });
    for (auto [id, value] : kDirectionRows)
        OnNotify(Notify::Clicked, id, [this, id = id] { OnDirectionRadio(id); });
    for (auto [id, value] : kInsRows)
        OnNotify(Notify::Clicked, id, [this, id = id] { OnInsRadio(id); });
    for (auto [id, value] : kUpsampleRows)
        OnNotify(Notify::Clicked, id, [this, id = id] { OnUpsampleRadio(id); });
    OnNotify(Notify::Clicked, kInversionRings, [this] { OnInversionRings(); });
    OnNotify(Notify::Clicked, kCollar, [this] { OnCollar(); });
    OnNotify(Notify::Clicked, kInsulatingRing, [this] { OnInsulatingRing(); });
    OnNotify(Notify::Clicked, kNoCollar, [this] { OnNoCollar(); });
    OnNotify(Notify::Clicked, kStatic, [this] { OnStaticToggle(); });
    OnNotify(Notify::Clicked, kFactoryMode, [this] { OnFactoryModeClicked(); });
    OnNotify(Notify::Clicked, kGravityAlign, [this] { OnGravityToggle(); });
    OnNotify(Notify::Clicked, kUtmEnable, [this] { OnUtmToggle(); });
    OnNotify(Notify::Clicked, kConstMotionEnable, [this] { OnConstMotionToggle(); });
    OnNotify(Notify::Clicked, kTZero, [this] { OnTZeroToggle(); });
}

void ConfigDlg::UpdateMountSelection()
{
    ConfigRecord& c = m_workConfig;
    // Factory mode uses the record's own INS offset and rotation (row 0)
    // whatever sensor is chosen or the motion check corrects; only leaving
    // factory mode picks a table row again.
    if (m_bFactory) {
        c.MOUNT_SELECTION = m_nMountSelection = 0;
        return;
    }
    // The record's sensor, direction, INS and pan-tilt fields pick the row. The result goes into
    // both the record and m_nMountSelection.
    c.MOUNT_SELECTION = MountSelectionFor(c.TQ_TYPE, c.DIRECTION_SEL, c.INS_TYPE, c.PAN_TILT_TYPE);
    m_nMountSelection = c.MOUNT_SELECTION;
}

void ConfigDlg::ShowMountPicture()
{
    int picture = MountPicture::kPlain;
    // The first matching case wins: collar with ring, collar, ring, inversion rings (only while
    // static), then plain. With collar and inversion rings both on, the picture is kCollar.
    if (m_bCollar && m_bInsulatingRing)
        picture = MountPicture::kCollarAndRing;
    else if (m_bCollar)
        picture = MountPicture::kCollar;
    else if (m_bInsulatingRing)
        picture = MountPicture::kInsulatingRing;
    else if (m_bInversionRings && m_bStatic)
        picture = MountPicture::kInversionRings;
    m_picture->SetPicture(picture);
}

void ConfigDlg::OnSensorRadio(int id)
{
    ConfigRecord& c = m_workConfig;
    // Clears every other sensor radio, except that choosing TQ4 leaves Spinner alone. Choosing
    // Spinner also checks TQ4, so the two show together.
    if (IsDlgButtonChecked(id)) {
        for (const SensorRow& row : kSensorRows)
            if (row.id != id && !(id == kTq4 && row.id == kSpinner))
                CheckDlgButton(row.id, 0);
        if (id == kSpinner)
            CheckDlgButton(kTq4, 1);
        for (const SensorRow& row : kSensorRows) {
            if (row.id != id)
                continue;
            c.TQ_TYPE = row.tqType;
            c.TZERO_PROCESSING = row.tzero;
            // SPINNER is written only when Spinner is chosen.
            if (id == kSpinner)
                c.SPINNER = 1;
            // The TZero radio and m_bTZero follow the row, so the next TZero click starts from the
            // right state. For example, TQ3 has tzero 1, so TZero becomes checked.
            CheckDlgButton(kTZero, row.tzero);
            m_bTZero = row.tzero != 0;
        }
    }
    // This runs even when the click left the radio unchecked.
    UpdateMountSelection();
}

void ConfigDlg::OnPanTiltRadio(int id)
{
    if (!IsDlgButtonChecked(id))
        return;
    for (auto [other, value] : kPanTiltRows) {
        if (other != id) {
            CheckDlgButton(other, 0);
            continue;
        }
        m_nPanTilt = value;
        m_workConfig.PAN_TILT_TYPE = value;
    }
}

void ConfigDlg::OnDirectionRadio(int id)
{
    if (IsDlgButtonChecked(id)) {
        for (auto [other, value] : kDirectionRows)
            if (other != id)
                CheckDlgButton(other, 0);
            else
                m_workConfig.DIRECTION_SEL = value;
        // Choosing any direction turns inversion rings off. It does not restore the INS or collar
        // choices they cleared.
        CheckDlgButton(kInversionRings, 0);
        m_bInversionRings = false;
    }
    UpdateMountSelection();
}

// A toggle: inversion rings take their own mount row, INS and no collar;
// switching them off leaves the direction unset.
void ConfigDlg::OnInversionRings()
{
    ConfigRecord& c = m_workConfig;
    if (m_bInversionRings) {
        CheckDlgButton(kInversionRings, 0);
        m_bInversionRings = false;
        c.DIRECTION_SEL = 6;
        c.MOUNT_SELECTION = m_nMountSelection = 0;
    } else {
        for (int id : {kDown, kPort, kStarboard, kStarboardDown, kPortDown, kPhins, kRovins, kSprint, kCollar,
                       kInsulatingRing})
            CheckDlgButton(id, 0);
        CheckDlgButton(kInversionRings, 1);
        CheckDlgButton(kNoCollar, 1);
        m_bInversionRings = m_bNoCollar = true;
        m_bCollar = m_bInsulatingRing = false;
        c.COLLAR_M = 0;
        // The height is shown before the picture, so the edit displays the zero just written.
        ShowCollarHeight();
        c.MOUNT_SELECTION = m_nMountSelection = 91;
        c.DIRECTION_SEL = 7;
        c.INS_TYPE = 4;
    }
    ShowMountPicture();
}

void ConfigDlg::OnInsRadio(int id)
{
    if (IsDlgButtonChecked(id)) {
        for (auto [other, value] : kInsRows)
            if (other != id)
                CheckDlgButton(other, 0);
            else
                m_workConfig.INS_TYPE = value;
    }
    UpdateMountSelection();
}

void ConfigDlg::OnCollar()
{
    ConfigRecord& c = m_workConfig;
    // Turning the collar off with the ring still checked leaves the ring's 0.003 m and keeps the
    // edit enabled. Without the ring, it checks No Collar, sets 0 and disables the edit. Turning
    // the collar on clears the ring as well, so the height is 0.1143 m, not 0.1173 m.
    if (m_bCollar) {
        m_bCollar = false;
        CheckDlgButton(kCollar, 0);
        if (IsDlgButtonChecked(kInsulatingRing)) {
            c.COLLAR_M = kRingHeightM;
            EnableControl(kCollarHeight, true);
        } else {
            m_bNoCollar = true;
            CheckDlgButton(kNoCollar, 1);
            c.COLLAR_M = 0;
            EnableControl(kCollarHeight, false);
        }
    } else {
        m_bCollar = true;
        m_bNoCollar = m_bInsulatingRing = false;
        CheckDlgButton(kNoCollar, 0);
        CheckDlgButton(kInsulatingRing, 0);
        c.COLLAR_M = kCollarHeightM;
        EnableControl(kCollarHeight, true);
    }
    ShowCollarHeight();
    ShowMountPicture();
    UpdateMountSelection();
}

// The ring adds its own height to whatever the collar gives.
void ConfigDlg::OnInsulatingRing()
{
    ConfigRecord& c = m_workConfig;
    // This check is read before the radio is changed below, and the height edit is enabled from
    // it. For example, with the collar on (0.1143 m), turning the ring on gives 0.1173 m.
    const bool wasOn = IsDlgButtonChecked(kInsulatingRing);
    if (m_bInsulatingRing) {
        m_bInsulatingRing = false;
        CheckDlgButton(kInsulatingRing, 0);
        c.COLLAR_M -= kRingHeightM;
    } else {
        m_bInsulatingRing = true;
        CheckDlgButton(kNoCollar, 0);
        c.COLLAR_M += kRingHeightM;
    }
    EnableControl(kCollarHeight, wasOn);
    ShowCollarHeight();
    ShowMountPicture();
    UpdateMountSelection();
}

void ConfigDlg::OnNoCollar()
{
    // Checking No Collar clears the collar and ring and sets the height to 0. Unchecking it only
    // re-enables the height edit.
    if (IsDlgButtonChecked(kNoCollar)) {
        m_bCollar = m_bInsulatingRing = false;
        m_bNoCollar = true;
        CheckDlgButton(kCollar, 0);
        CheckDlgButton(kInsulatingRing, 0);
        m_workConfig.COLLAR_M = 0;
        EnableControl(kCollarHeight, false);
    } else {
        m_bNoCollar = false;
        EnableControl(kCollarHeight, true);
    }
    ShowCollarHeight();
    ShowMountPicture();
    UpdateMountSelection();
}

void ConfigDlg::ShowCollarHeight()
{
    // The value is read from the working copy, so each handler writes COLLAR_M before calling
    // this.
    const double value = m_workConfig.COLLAR_M;
    m_collarHeight->ShowValue(&value, false);
    ForgetEdits({kCollarHeight});
}

void ConfigDlg::OnStaticToggle()
{
    // The flag, not the radio's state, decides the new mode, since radios never clear themselves.
    // The result always differs from m_bStatic, so SetStaticMode does its work.
    const bool toStatic = !m_bStatic;
    CheckDlgButton(kStatic, toStatic);
    SetStaticMode(toStatic);
}

void ConfigDlg::EnterStaticMount()
{
    // Unlike OnInversionRings, this leaves the inversion-rings radio as it is.
    for (int id : {kDown, kStarboardDown, kPortDown, kPort, kStarboard, kPhins, kRovins, kSprint, kCollar,
                   kInsulatingRing})
        CheckDlgButton(id, 0);
    CheckDlgButton(kNoCollar, 1);
    m_bInsulatingRing = m_bCollar = false;
    m_bNoCollar = true;
    m_workConfig.COLLAR_M = 0;
    ShowCollarHeight();
}

void ConfigDlg::EnableMountRadios(bool motion)
{
    // Motion radios are enabled only in motion mode outside factory mode. Inversion rings are
    // enabled only when static outside factory mode, so the two sets are never enabled together.
    for (int id : kMotionMountRadios)
        EnableControl(id, motion && !m_bFactory);
    EnableControl(kInversionRings, !motion && !m_bFactory);
}

void ConfigDlg::SetStaticMode(bool isStatic)
{
    // When the mode is unchanged, nothing is touched, not even the radio's label.
    if (isStatic == m_bStatic)
        return;
    ConfigRecord& c = m_workConfig;
    SetDlgItemText(kStatic, isStatic ? "Static" : "Motion");
    CheckDlgButton(kStatic, isStatic);
    // Gravity Align shows checked only when static and when the record asks for it.
    CheckDlgButton(kGravityAlign, isStatic && c.GRAVITY_ALIGN);
    m_bStatic = isStatic;
    if (isStatic)
        EnterStaticMount();
    c.STATIC_PROCESSING = isStatic;

    const bool motion = !isStatic;
    for (int id : {kFactoryMode, kLatitude, kLongitude, kDepth, kPositionType, kXpfChannelSpin, kTimeShiftSpin})
        EnableControl(id, motion);
    EnableMountRadios(motion);
    EnableControl(kCollarHeight, motion && !m_bFactory
                                     && (IsDlgButtonChecked(kCollar) || IsDlgButtonChecked(kInsulatingRing)));
    // In static mode a nonzero SPINNER keeps these enabled. kConstMotion is set again below from
    // motion alone, and that later setting is its final state.
    for (int id : {kConstMotionEnable, kConstMotionSpin, kConstMotion})
        EnableControl(id, motion || c.SPINNER);
    if (isStatic) {
        CheckDlgButton(kConstMotionEnable, 0);
        m_bConstMotion = false;
    }
    for (int id : {kXpfChannel, kTimeShift, kConstMotion, kUtmEnable})
        EnableControl(id, motion);
    EnableControl(kGravityAlign, isStatic);
    // In motion mode with UTM checked, the zone edit is enabled and the coordinates are disabled,
    // which overrides the earlier enabling of latitude, longitude and depth.
    if (motion && IsDlgButtonChecked(kUtmEnable)) {
        EnableControl(kUtmZone, true);
        for (int id : {kLatitude, kLongitude, kDepth})
            EnableControl(id, false);
    }
    // In motion mode with constant motion off, its value edit and spin are disabled again.
    if (motion && !IsDlgButtonChecked(kConstMotionEnable)) {
        EnableControl(kConstMotionSpin, false);
        EnableControl(kConstMotion, false);
    }
    ShowMountPicture();
}

void ConfigDlg::OnFactoryModeClicked()
{
    // A click while factory mode is on leaves it at once, with no code asked for.
    if (m_bFactory) {
        SetFactoryMode(0);
        return;
    }
    // The radio shows the mode, not the click: it stays off until the right
    // code has been entered.
    CheckDlgButton(kFactoryMode, 0);
    // Owned by this window, so that it takes input beside the modal main
    // window and stays above this one.
    if (!m_pPasswordDlg)
        m_pPasswordDlg = std::make_unique<PasswordDlg>(Services(), Dispatcher(), *this, *m_accessCode, this);
    m_pPasswordDlg->show();
    m_pPasswordDlg->raise();
    m_pPasswordDlg->activateWindow();
}

// Factory mode shows the INS factory offset and rotation and the position
// presets, and uses them in place of a mount row (MOUNT_SELECTION 0).
void ConfigDlg::SetFactoryMode(int mode)
{
    // The two UpdateData calls bracket every change below: the first with true, the last with
    // false.
    UpdateData(true);
    const bool enter = mode == kEnterFactoryMode;
    CheckDlgButton(kFactoryMode, enter);
    m_bFactory = enter;
    // ShowChain is called on the last edit of each chain, the one whose predecessors link back to
    // the first.
    m_pOffsetEdits.back()->ShowChain(enter);
    m_pRotationEdits.back()->ShowChain(enter);
    for (int id : {kPositionType, kPositionTypeLabel, kOffsetGroup, kRotationGroup})
        ShowControl(id, enter);
    if (enter)
        m_workConfig.MOUNT_SELECTION = m_nMountSelection = 0;
    else
        UpdateMountSelection();
    for (int id : kMotionMountRadios)
        EnableControl(id, !enter);
    EnableControl(kInversionRings, !enter);
    // The height edit is enabled only outside factory mode, and only while Collar or Insulating
    // Ring is checked.
    EnableControl(kCollarHeight, !enter && (IsDlgButtonChecked(kCollar) || IsDlgButtonChecked(kInsulatingRing)));
    UpdateData(false);
}

bool ConfigDlg::ToggleFlag(int id, bool& flag)
{
    // A click that checks the radio sets the flag. The next click sees the flag set and unchecks
    // the radio, so each radio works as an on/off toggle. The new state is returned.
    if (flag) {
        CheckDlgButton(id, 0);
        flag = false;
    } else {
        flag = IsDlgButtonChecked(id) != 0;
    }
    return flag;
}

// GRAVITY_ALIGN takes the toggled state.
void ConfigDlg::OnGravityToggle() { m_workConfig.GRAVITY_ALIGN = ToggleFlag(kGravityAlign, m_bGravity); }

void ConfigDlg::OnUtmToggle()
{
    // With UTM on, only the zone edit is enabled; with it off, only latitude, longitude and depth
    // are.
    m_workConfig.UTM_ZONE_ENABLE = ToggleFlag(kUtmEnable, m_bUtm);
    EnableControl(kUtmZone, m_bUtm);
    for (int id : {kLatitude, kLongitude, kDepth})
        EnableControl(id, !m_bUtm);
}

// Constant motion replaces the navigation files, and needs gravity
// alignment for the attitude it cannot read.
void ConfigDlg::OnConstMotionToggle()
{
    const bool on = ToggleFlag(kConstMotionEnable, m_bConstMotion);
    m_workConfig.CONST_MOTION_ENABLE = on;
    for (int id : {kConstMotionSpin, kConstMotion})
        EnableControl(id, on);
    for (int id : {kXpfChannelSpin, kXpfChannel, kTimeShiftSpin, kTimeShift})
        EnableControl(id, !on);
    // Turning constant motion on forces gravity alignment on. Turning it off leaves gravity
    // alignment as it was.
    if (on) {
        CheckDlgButton(kGravityAlign, 1);
        m_bGravity = true;
        m_workConfig.GRAVITY_ALIGN = 1;
    }
}

void ConfigDlg::OnTZeroToggle()
{
    const bool on = ToggleFlag(kTZero, m_bTZero);
    // Turning TZero on while TQ1, TQ2 or TQ2_3km is chosen moves the choice to TQ3 and writes
    // TQ3's table value, 4. Turning TZero off keeps the sensor.
    if (on && (IsDlgButtonChecked(kTq1) || IsDlgButtonChecked(kTq2) || IsDlgButtonChecked(kTq2_3km))) {
        for (int id : {kTq1, kTq2, kTq2_3km})
            CheckDlgButton(id, 0);
        CheckDlgButton(kTq3, 1);
        m_workConfig.TQ_TYPE = 4;
    }
    m_workConfig.TZERO_PROCESSING = on;
}

void ConfigDlg::OnUpsampleRadio(int id)
{
    // A click that leaves the radio unchecked is ignored. Otherwise UPSAMPLE takes the table
    // value; Upsample4, for example, writes 4.
    if (!IsDlgButtonChecked(id))
        return;
    for (auto [other, value] : kUpsampleRows)
        if (other != id)
            CheckDlgButton(other, 0);
        else
            m_workConfig.UPSAMPLE = value;
}
