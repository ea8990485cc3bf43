/*
 * Edits a working copy of a settings record in a dialog and hands it to a live record only on
 * Accept. ShowOrHide points the dialog at the live record, recopies it and toggles visibility.
 * UpdateControls pushes the working copy into every control through a fixed chain of helpers,
 * several of which also rewrite the copy under the static and motion rules. Accept reads the
 * controls, corrects choices a moving survey cannot use, stores the button states, commits to the
 * live record and the file, and notifies the owner. Discard reloads from the file, and Defaults
 * resets only the copy.
 */
#include "app/ConfigDlg.h"

#include "app/AutoRadioButton.h"
#include "app/CNumSpinCtrl.h"
#include "app/ConfigDlgIds.h"
#include "app/ConfigDlgRules.h"
#include "app/CtrlFpMinMax.h"
#include "app/CtrlMinMax.h"
#include "app/DesktopServices.h"
#include "app/FactoryAccessCode.h"
#include "app/MountPicture.h"
#include "app/WindowMessages.h"
#include "foundation/Version.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace ConfigDlgId;

namespace {

// These two are the arguments to SetFactoryMode; UpdateControls picks one from the record's own
// mode.
constexpr int kEnterFactoryMode = 5;
constexpr int kLeaveFactoryMode = 0;
// This is the drop-down index selected in OnInitDialog; the UpdateControls call that follows
// replaces it with the record's position type.
constexpr int kStandardPositionEntry = 6;

std::string Format(const char* format, int value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

ConfigDlg::ConfigDlg(DesktopServices& services, UiDispatcher& dispatcher, DialogBase* owner,
                     std::unique_ptr<FactoryAccessCode> accessCode, QWidget* parent)
    : DialogBase(services, dispatcher, parent), m_pOwner(owner), m_accessCode(std::move(accessCode))
{
    // Without an access code passed in, a default one is made, so m_accessCode is never null after
    // construction.
    if (!m_accessCode)
        m_accessCode = std::make_unique<FactoryAccessCode>();
    // The copy starts from defaults because no live record is known yet. Controls are built, bound
    // and wired before OnInitDialog loads them, so the handlers are attached when the first values
    // are pushed.
    ConfigRecord scratch;
    ConfigRecord::SetDefaults(scratch, m_workConfig, false);
    BuildControls();
    BindControls();
    WireMountHandlers();
    WireFieldHandlers();
    OnNotify(Notify::Clicked, kAccept, [this] { OnBnClickedAccept(); });
    OnNotify(Notify::Clicked, kDiscard, [this] { OnBnClickedDiscard(); });
    OnNotify(Notify::Clicked, kDefaults, [this] { OnBnClickedDefaults(); });
    OnInitDialog();
}

ConfigDlg::~ConfigDlg() = default;

int ConfigDlg::MountPictureId() const { return m_picture->Picture(); }

void ConfigDlg::OnInitDialog()
{
    // Loads from the live record when one is set, otherwise from defaults. m_bInitializing drops
    // only after every control shows the record.
    if (m_pLiveConfig)
        m_workConfig.AssignSettings(*m_pLiveConfig);
    else {
        ConfigRecord scratch;
        ConfigRecord::SetDefaults(scratch, m_workConfig, false);
    }
    char caption[96];
    std::snprintf(caption, sizeof caption, "Parameters for Brinemap     version %d.%02d.%02d.%03d", kVersionMajor,
                  kVersionMinor, kVersionRevision, kVersionBuild);
    setWindowTitle(caption);
    SetUpSpins();
    m_positionType->setCurrentIndex(kStandardPositionEntry);
    UpdateControls();
    // The T-zero check stays hidden, but UpdateModeRadios still sets its state from the record.
    ShowControl(kTZero, false);
    ShowMountPicture();
    m_bInitializing = false;
}

void ConfigDlg::SetUpSpins()
{
    struct Spin {
        CNumSpinCtrl* spin;
        double minimum, maximum, step;
        int decimals;
    };
    // The XPF spin counts whole numbers from 0 to 32767, while the time-shift and constant-motion
    // spins step by 0.000001 with six decimals. Setting the position to its own value reapplies it
    // after the range changes.
    for (const Spin& s : {Spin{m_xpfSpin, 0, 32767, 1, 0}, Spin{m_timeShiftSpin, -5, 5, 0.000001, 6},
                          Spin{m_constMotionSpin, -100, 100, 0.000001, 6}}) {
        s.spin->SetDecimals(s.decimals);
        s.spin->SetRange(s.minimum, s.maximum);
        s.spin->SetDelta(s.step);
        s.spin->SetRangeAndPositions(s.minimum, s.maximum, 32767);
        s.spin->SetPos(s.spin->GetPos());
        s.spin->SetTrimTrailingZeros(false);
        // Fixed point with the spin's decimals (0.000050, never the exponent
        // form 5.000000e-05): the form the edit's own filter lets the
        // operator type, so a small value reads back as itself.
        char format[16];
        std::snprintf(format, sizeof format, "%%.%df", s.decimals);
        s.spin->SetFormatString(format);
    }
    // These start disabled; UpdateConstMotion enables them when the record has constant motion on.
    EnableControl(kConstMotionSpin, false);
    EnableControl(kConstMotion, false);
}

void ConfigDlg::ShowOrHide(ConfigRecord* liveConfig)
{
    // Each call recopies the live record, so edits not accepted are dropped even when hiding. With
    // a null liveConfig the copy stays, but m_pLiveConfig becomes null, so a later Accept commits
    // nothing.
    m_pLiveConfig = liveConfig;
    if (liveConfig)
        m_workConfig = *liveConfig;
    UpdateControls();
    ShowMountPicture();
    // This runs after UpdateControls and replaces the clamped text ShowSpinValues wrote, so a
    // channel outside 0..32767 shows its own value.
    m_strXpfChannel = Format("%d", m_workConfig.XPF_CHANNEL);
    UpdateData(false);
    // The first call shows and the next hides. Accept and Discard also clear m_bShown, so the call
    // after them shows again.
    if (!m_bShown) {
        show();
        raise();
        activateWindow();
    } else {
        hide();
    }
    m_bShown = !m_bShown;
}

void ConfigDlg::UpdateControls()
{
    // UpdateData(true) first takes in what the controls hold; the final UpdateData(false) rewrites
    // them all. The steps between may change the working copy, so ApplyStaticRecordRules must run
    // before the radios are checked from MOUNT_SELECTION and DIRECTION_SEL.
    UpdateData(true);
    ConfigRecord& c = m_workConfig;
    // The record's own mode decides: a motion record set up with the
    // factory geometry (MOUNT_SELECTION 0) must not lose it because the
    // dialog last showed a static record.
    SetFactoryMode(c.MOUNT_SELECTION == 0 && !c.STATIC_PROCESSING ? kEnterFactoryMode : kLeaveFactoryMode);
    ApplyStaticRecordRules();
    // A position type outside the preset range selects nothing (index -1) rather than a wrong
    // entry, and the record keeps its value.
    const bool known = c.PHINS_POSITION_TYPE >= 0 && c.PHINS_POSITION_TYPE < kPositionPresetCount;
    m_positionType->setCurrentIndex(known ? c.PHINS_POSITION_TYPE : -1);
    ShowSpinValues();
    UpdateModeRadios();
    UpdateUtmZoneText();
    ShowOrigin();
    UpdateSensorAndDirectionRadios();
    UpdateConstMotion();
    UpdateCollar();
    ShowRotation();
    ShowOffsets();
    ApplyEnableRules();
    UpdateNetworkFields();
    EnableClutterCounts(c.CLUTTER_LVL == kClutterManualLevel);
    ShowClutterValues();
    const float scales[] = {c.SCALE_AZ, c.SCALE_EL};
    m_scaleAz->ShowValue(scales, false);
    m_scaleEl->ShowValue(scales + 1, false);
    UpdateData(false);
    // Every field now shows the record: nothing the operator typed before
    // is pending any more.
    m_editedFields.clear();
    repaint();
}

// A static record keeps inversion rings when it has them; otherwise it
// takes the static mount without direction, INS or collar.
void ConfigDlg::ApplyStaticRecordRules()
{
    ConfigRecord& c = m_workConfig;
    if (!c.STATIC_PROCESSING)
        return;
    // Either value alone is enough: a static record with direction 7 is forced to mount 91, and a
    // record with mount 91 is forced to direction 7.
    if (c.MOUNT_SELECTION == 91 || c.DIRECTION_SEL == 7) {
        c.MOUNT_SELECTION = 91;
        c.DIRECTION_SEL = 7;
        m_bInversionRings = true;
    } else {
        // Every other static record is set to mount 93, direction 6 and INS type 4 with no collar,
        // whatever it held before.
        c.MOUNT_SELECTION = 93;
        c.DIRECTION_SEL = 6;
        c.INS_TYPE = 4;
        c.COLLAR_M = 0;
        m_bInversionRings = false;
    }
}

// The spin edits show their values clamped to the spins' ranges; the record
// keeps its own value until the operator commits one.
void ConfigDlg::ShowSpinValues()
{
    const ConfigRecord& c = m_workConfig;
    struct Field {
        CNumSpinCtrl* spin;
        std::string& text;
        double value;
    };
    for (const Field& f : {Field{m_xpfSpin, m_strXpfChannel, double(c.XPF_CHANNEL)},
                           Field{m_timeShiftSpin, m_strTimeShift, c.TIME_SHIFT_SEC},
                           Field{m_constMotionSpin, m_strConstMotion, double(c.CONST_MOTION_M_SCANLINE)}}) {
        // For example, a time shift of 7 in the record shows as 5, the spin's maximum, while
        // TIME_SHIFT_SEC stays 7.
        const double value = std::clamp(f.value, f.spin->Model().Minimum(), f.spin->Model().Maximum());
        f.text = f.spin->Model().ValueText(value);
        f.spin->SetPos(value);
    }
}

void ConfigDlg::UpdateModeRadios()
{
    ConfigRecord& c = m_workConfig;
    CheckDlgButton(kStatic, c.STATIC_PROCESSING);
    CheckDlgButton(kTZero, c.TZERO_PROCESSING);
    // Gravity alignment shows checked only for a static record; the record's GRAVITY_ALIGN flag is
    // not changed here.
    CheckDlgButton(kGravityAlign, c.STATIC_PROCESSING && c.GRAVITY_ALIGN);
    m_nPanTilt = c.PAN_TILT_TYPE;
    CheckDlgButton(kPanTiltNone, m_nPanTilt == 0);
    // Types 1 and 2 share one radio, and every type from 4 up shares another. m_nPanTilt keeps the
    // exact value, and StoreButtonStates writes it back.
    CheckDlgButton(kPanTiltSidus, m_nPanTilt == 1 || m_nPanTilt == 2);
    CheckDlgButton(kPanTiltKw, m_nPanTilt == 3);
    CheckDlgButton(kPanTiltKyst, m_nPanTilt >= 4);
    CheckDlgButton(kUtmEnable, c.UTM_ZONE_ENABLE);
    // This is remembered so that StoreButtonStates writes BY_SCAN_LINE only when the check differs
    // from what was shown.
    m_nByScanLineShown = c.BY_SCAN_LINE && c.STATIC_PROCESSING;
    CheckDlgButton(kByScanLine, m_nByScanLineShown);
    CountEdit(kScanLineFilter)->SetValue(c.SCAN_LINE_IIR_FILTER, true);
    CheckDlgButton(kClutterLight, c.CLUTTER_LVL == 0);
    CheckDlgButton(kClutterMedium, c.CLUTTER_LVL == 1);
    CheckDlgButton(kClutterHeavy, c.CLUTTER_LVL == 2);
    CheckDlgButton(kClutterManual, c.CLUTTER_LVL == 3);
    m_bUtm = c.UTM_ZONE_ENABLE;
    m_bStatic = c.STATIC_PROCESSING;
    m_bTZero = c.TZERO_PROCESSING;
    m_bGravity = c.STATIC_PROCESSING && c.GRAVITY_ALIGN;
}

// A zone the processor takes shows as it uses it (32X is 31X there) and the
// record keeps it as it is; an unusable one shows "Find" and becomes the
// automatic zone.
void ConfigDlg::UpdateUtmZoneText()
{
    ConfigRecord& c = m_workConfig;
    UtmZone zone{c.UTM_ZONE, static_cast<char>(c.UTM_BAND)};
    if (ValidateUtmZone(zone)) {
        m_nUtmZone = zone.zone;
        m_chUtmBand = zone.band;
        m_strUtmZone = FormatUtmZone(zone);
        return;
    }
    m_nUtmZone = 0;
    m_chUtmBand = '-';
    m_strUtmZone = "Find";
    // An unusable zone is also cleared in the working copy, so Accept stores zone 0 with band '-'.
    c.UTM_ZONE = 0;
    c.UTM_BAND = '-';
}

void ConfigDlg::UpdateSensorAndDirectionRadios()
{
    ConfigRecord& c = m_workConfig;
    m_nMountSelection = c.MOUNT_SELECTION;
    CheckDlgButton(kTq1, c.TQ_TYPE == 1);
    CheckDlgButton(kTq2, c.TQ_TYPE == 2);
    CheckDlgButton(kTq2_3km, c.TQ_TYPE == 3);
    CheckDlgButton(kTq3, c.TQ_TYPE == 4);
    // The TQ4 radio is also checked for any spinner record, whatever its TQ_TYPE.
    CheckDlgButton(kTq4, c.TQ_TYPE == 5 || c.SPINNER);
    CheckDlgButton(kSpinner, c.SPINNER);
    // The upsample choice is fixed at its default, and all four radios are hidden.
    CheckDlgButton(kUpsampleDefault, 1);
    for (int id : {kUpsampleDefault, kUpsample1, kUpsample2, kUpsample4})
        ShowControl(id, false);
    CheckDlgButton(kDown, c.DIRECTION_SEL == 3);
    CheckDlgButton(kPort, c.DIRECTION_SEL == 1);
    CheckDlgButton(kStarboard, c.DIRECTION_SEL == 5);
    CheckDlgButton(kInversionRings, c.DIRECTION_SEL == 7);
    CheckDlgButton(kPortDown, c.DIRECTION_SEL == 2);
    CheckDlgButton(kStarboardDown, c.DIRECTION_SEL == 4);
    // Direction 7 forces mount 91 here for motion records too, not only in the static rules.
    if (c.DIRECTION_SEL == 7)
        c.MOUNT_SELECTION = 91;
    CheckDlgButton(kPhins, c.INS_TYPE == 1);
    CheckDlgButton(kRovins, c.INS_TYPE == 2);
    CheckDlgButton(kSprint, c.INS_TYPE == 3);
}

void ConfigDlg::UpdateConstMotion()
{
    ConfigRecord& c = m_workConfig;
    // A static record never keeps constant motion: the flag is cleared in the working copy.
    if (c.STATIC_PROCESSING)
        c.CONST_MOTION_ENABLE = 0;
    CheckDlgButton(kConstMotionEnable, c.CONST_MOTION_ENABLE);
    m_bConstMotion = c.CONST_MOTION_ENABLE;
    // Applied in full: SetStaticMode does nothing when the mode is unchanged.
    m_bStatic = !c.STATIC_PROCESSING;
    SetStaticMode(c.STATIC_PROCESSING);
    EnableControl(kConstMotionSpin, c.CONST_MOTION_ENABLE);
    EnableControl(kConstMotion, c.CONST_MOTION_ENABLE);
}

void ConfigDlg::UpdateCollar()
{
    ConfigRecord& c = m_workConfig;
    // Only a zero height is "No Collar": any height the field can hold is
    // the operator's and stays, however small.
    if (c.COLLAR_M <= 0) {
        CheckDlgButton(kCollar, 0);
        CheckDlgButton(kInsulatingRing, 0);
        CheckDlgButton(kNoCollar, 1);
        m_bCollar = m_bInsulatingRing = false;
        m_bNoCollar = true;
        c.COLLAR_M = 0;
        ShowCollarHeight();
        EnableControl(kCollarHeight, false);
        return;
    }
    // Heights above 0.1143 check the insulating ring. This is decided before the clamp below, so a
    // height of 2 checks the ring and is then set to 0.1143.
    m_bInsulatingRing = c.COLLAR_M > 0.1143;
    m_bCollar = true;
    m_bNoCollar = false;
    CheckDlgButton(kCollar, 1);
    CheckDlgButton(kInsulatingRing, m_bInsulatingRing);
    CheckDlgButton(kNoCollar, m_bNoCollar);
    if (c.COLLAR_M > 1)
        c.COLLAR_M = 0.1143;
    ShowCollarHeight();
    // The height can be edited only for a motion record outside factory mode.
    EnableControl(kCollarHeight, !m_bStatic && !m_bFactory);
}

void ConfigDlg::ApplyEnableRules()
{
    const ConfigRecord& c = m_workConfig;
    // This works from the dialog's m_bStatic flag rather than the record's STATIC_PROCESSING.
    const bool motion = !m_bStatic;
    EnableControl(kFactoryMode, motion);
    // Latitude, longitude and depth can be typed only for motion without a UTM zone.
    for (int id : {kLatitude, kLongitude, kDepth})
        EnableControl(id, motion && !c.UTM_ZONE_ENABLE);
    for (int id : {kTq1, kTq2, kTq2_3km, kTq3, kTq4, kSpinner})
        EnableControl(id, true);
    EnableMountRadios(motion);
    EnableControl(kPositionType, motion);
    // Later lines override earlier ones for the same control. For a static spinner record the
    // enable check and spin stay enabled, while the next line disables kConstMotion.
    for (int id : {kConstMotionEnable, kConstMotionSpin, kConstMotion})
        EnableControl(id, motion || c.SPINNER);
    EnableControl(kConstMotion, motion);
    EnableControl(kUtmEnable, motion);
    EnableControl(kUtmZone, motion && IsDlgButtonChecked(kUtmEnable));
    EnableControl(kGravityAlign, !motion);
    if (motion && !IsDlgButtonChecked(kConstMotionEnable)) {
        EnableControl(kConstMotionSpin, false);
        EnableControl(kConstMotion, false);
    }
    // The XPF channel and time shift can be edited only for motion without constant motion.
    for (int id : {kXpfChannelSpin, kXpfChannel, kTimeShiftSpin, kTimeShift})
        EnableControl(id, !c.CONST_MOTION_ENABLE && motion);
}

void ConfigDlg::UpdateNetworkFields()
{
    const ConfigRecord& c = m_workConfig;
    // The addresses and file types are fixed-size char arrays; strnlen bounds each copy, so a
    // field filled to its end without a terminator still reads within the array.
    m_strPuppetIp = std::string(c.SERVER_IP_ADDRESS, strnlen(c.SERVER_IP_ADDRESS, sizeof c.SERVER_IP_ADDRESS));
    m_strMasterIp = std::string(c.CLIENT_IP_ADDRESS, strnlen(c.CLIENT_IP_ADDRESS, sizeof c.CLIENT_IP_ADDRESS));
    CountEdit(kMasterTlmPort)->SetValue(c.CLIENT_UDP_TLM_PORT, true);
    CountEdit(kMasterCmdPort)->SetValue(c.CLIENT_UDP_CMD_PORT, true);
    CountEdit(kPuppetTlmPort)->SetValue(c.SERVER_UDP_TLM_PORT, true);
    CountEdit(kPuppetCmdPort)->SetValue(c.SERVER_UDP_CMD_PORT, true);
    CountEdit(kPacketSize)->SetValue(c.PACKET_SIZE_BYTES, true);
    CheckDlgButton(kAutoReset, c.AUTO_RESET);
    CheckDlgButton(kZipFiles, c.ZIP_FILES);
    CheckDlgButton(kUnzipFiles, c.UNZIP_FILES);
    m_strFileTypes = std::string(c.FILE_TYPES, strnlen(c.FILE_TYPES, sizeof c.FILE_TYPES));
}

void ConfigDlg::ShowClutterValues()
{
    const ConfigRecord& c = m_workConfig;
    CountEdit(kClusterSize)->SetValue(c.CLUSTER_MIN_SIZE, true);
    CountEdit(kClutterBin)->SetValue(c.CLUTTER_BIN, true);
    CountEdit(kNeighborhood)->SetValue(c.CLUTTER_HOOD, true);
    CountEdit(kRequiredNeighbors)->SetValue(c.CLUTTER_NEXT, true);
    CountEdit(kPointScore)->SetValue(c.CLUTTER_PTCNT, true);
    CountEdit(kRangeMm)->SetValue(ClutterRangeSteps(c.CLUTTER_RANGE_M), true);
    ForgetEdits({kClusterSize, kClutterBin, kNeighborhood, kRequiredNeighbors, kPointScore, kRangeMm});
}

void ConfigDlg::OnBnClickedAccept()
{
    // The steps run in a fixed order: read the controls, correct the motion choices, store the
    // buttons, commit, then notify the owner, so the owner sees the committed record.
    m_bShown = false;
    // Texts typed just before Accept (the file-type filter has no handler
    // of its own) are read before anything is stored.
    UpdateData(true);
    CorrectForMotion();
    StoreButtonStates();
    CommitToLive();
    SendToOwner(WM_CONFIG_APPLIED);
    DialogBase::OnOK();
}

// A moving survey cannot use the static mount's direction or INS.
void ConfigDlg::CorrectForMotion()
{
    if (m_bStatic)
        return;
    ConfigRecord& c = m_workConfig;
    bool corrected = false;
    // Directions 6 and 7 become 3, the down radio, and INS type 4 becomes 2, the ROVINS radio. One
    // Accept can correct both, each with its own message box.
    if (c.DIRECTION_SEL == 6 || c.DIRECTION_SEL == 7) {
        Services().MessageBox(this, "The direction is invalid for motion, so selected downward pointing for you.",
                              "Brinemap", MB_OK);
        c.DIRECTION_SEL = 3;
        CheckDlgButton(kDown, 1);
        for (int id : {kPort, kStarboard, kInversionRings, kStarboardDown, kPortDown})
            CheckDlgButton(id, 0);
        m_bInversionRings = false;
        corrected = true;
    }
    if (c.INS_TYPE == 4) {
        Services().MessageBox(this, "The INS type is invalid for motion, so selected ROVINS for you.", "Brinemap",
                              MB_OK);
        c.INS_TYPE = 2;
        CheckDlgButton(kRovins, 1);
        CheckDlgButton(kPhins, 0);
        CheckDlgButton(kSprint, 0);
        corrected = true;
    }
    // The mount selection is recomputed only when something was corrected.
    if (corrected)
        UpdateMountSelection();
}

void ConfigDlg::StoreButtonStates()
{
    ConfigRecord& c = m_workConfig;
    // The exact value is written back, so types 1 and 2, which share a radio, keep their value.
    c.PAN_TILT_TYPE = static_cast<uint8_t>(m_nPanTilt);
    c.AUTO_RESET = IsDlgButtonChecked(kAutoReset) != 0;
    c.ZIP_FILES = IsDlgButtonChecked(kZipFiles) != 0;
    c.UNZIP_FILES = IsDlgButtonChecked(kUnzipFiles) != 0;
    // Only what the operator changed: the list goes through the edit as
    // text, and the scan-line check is locked and shows the key only for a
    // static record.
    if (OperatorEdited(kFileTypes))
        CopyText(c.FILE_TYPES, m_strFileTypes);
    if (const int byScanLine = IsDlgButtonChecked(kByScanLine); byScanLine != m_nByScanLineShown)
        c.BY_SCAN_LINE = byScanLine != 0;
    // If several clutter radios are checked, the highest level wins; with none checked the level
    // is 0.
    c.CLUTTER_LVL = IsDlgButtonChecked(kClutterManual)  ? 3
                    : IsDlgButtonChecked(kClutterHeavy)  ? 2
                    : IsDlgButtonChecked(kClutterMedium) ? 1
                                                         : 0;
}

// The live holder takes the whole working copy in one copy on this thread;
// the file is written only when a setting changed. A changed address needs a
// restart, which the owner carries out.
void ConfigDlg::CommitToLive()
{
    // Nothing happens without a live record or when the copy equals it, so an unchanged Accept
    // writes no file.
    if (!m_pLiveConfig || ConfigRecord::ConfigEquals(m_workConfig, *m_pLiveConfig))
        return;
    // The addresses are compared before the copy below, because after it both sides would be
    // equal.
    const bool sameAddresses = std::string_view(m_workConfig.CLIENT_IP_ADDRESS) == m_pLiveConfig->CLIENT_IP_ADDRESS
        && std::string_view(m_workConfig.SERVER_IP_ADDRESS) == m_pLiveConfig->SERVER_IP_ADDRESS;
    *m_pLiveConfig = m_workConfig;
    ConfigRecord::WriteConfigFile(m_workConfig);
    if (sameAddresses)
        return;
    Services().MessageBox(this, "Since the IP address changed, the software needs to be closed and restarted.",
                          "Brinemap", MB_OK);
    // The owner gets WM_STOP_AND_EXIT after the message box and a one-second pause; Accept still
    // sends WM_CONFIG_APPLIED after this returns.
    Services().Sleep(1000);
    SendToOwner(WM_STOP_AND_EXIT);
}

void ConfigDlg::SendToOwner(unsigned message)
{
    // Without an owner the message is dropped.
    if (m_pOwner)
        m_pOwner->SendMessage(message, 0, 0);
}

void ConfigDlg::OnBnClickedDiscard()
{
    // Discard closes first, then reloads from the file, falling back to defaults when the file
    // cannot be read. The live record is not touched.
    DialogBase::OnCancel();
    if (!ConfigRecord::ReadConfigFile(m_workConfig)) {
        ConfigRecord scratch;
        ConfigRecord::SetDefaults(scratch, m_workConfig, false);
    }
    UpdateControls();
    ShowMountPicture();
    m_bShown = false;
}

void ConfigDlg::OnBnClickedDefaults()
{
    ConfigRecord scratch;
    // Only the working copy is replaced; nothing reaches the live record or the file until Accept.
    ConfigRecord::SetDefaults(scratch, m_workConfig, false);
    UpdateControls();
    ShowMountPicture();
}

// The dialog's OK and Cancel go through the same handlers as the Accept and Discard buttons.
void ConfigDlg::OnOK() { OnBnClickedAccept(); }

void ConfigDlg::OnCancel() { OnBnClickedDiscard(); }

bool ConfigDlg::PreTranslateKey(QKeyEvent& key)
{
    // An open drop-down list keeps its own keys.
    if (QApplication::activePopupWidget())
        return false;
    // Enter on one of the three buttons acts as a click on it. Anywhere else, Enter and Escape
    // only move the focus, so neither closes the dialog; true means the key was handled here.
    if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
        switch (FocusedControlId()) {
        case kAccept:
            OnBnClickedAccept();
            return true;
        case kDefaults:
            OnBnClickedDefaults();
            return true;
        case kDiscard:
            OnBnClickedDiscard();
            return true;
        default:
            FocusNextControl();
            return true;
        }
    }
    if (key.key() == Qt::Key_Escape) {
        FocusNextControl();
        return true;
    }
    return false;
}
