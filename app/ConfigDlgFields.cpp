// The value fields of the settings dialog: each limits what the operator
// types while it changes, commits the typed value into the working copy when
// it loses the focus, and then shows the value it stored, so the operator
// always sees the setting in effect (a clamped or refused entry is shown
// back, never kept as typed).
//
// Only the operator's own edits are filtered and stored. A text the dialog
// writes itself (a record shown, a spin stepped) is never cut as if typed,
// and a field the focus merely passes through stores nothing: its text shows
// the record's value only to the field's precision (six decimals of a time
// shift, whole millimetres of the clutter range), and storing that text back
// would change a setting nobody touched.

#include "app/CNumSpinCtrl.h"
#include "app/ConfigDlg.h"
#include "app/ConfigDlgIds.h"
#include "app/ConfigDlgRules.h"
#include "app/CtrlFpMinMax.h"
#include "app/CtrlMinMax.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <cstring>

using namespace ConfigDlgId;

namespace {

constexpr int kCountEdits[] = {kMasterTlmPort, kMasterCmdPort, kPuppetTlmPort, kPuppetCmdPort,
                               kPacketSize,    kScanLineFilter, kClusterSize,  kClutterBin,
                               kNeighborhood,  kRequiredNeighbors, kPointScore, kRangeMm};
constexpr int kClutterCounts[] = {kClusterSize, kClutterBin, kNeighborhood, kRequiredNeighbors, kPointScore};
constexpr int kClutterLevels[] = {kClutterLight, kClutterMedium, kClutterHeavy, kClutterManual};

} // namespace

void ConfigDlg::WireFieldHandlers()
{
    for (CtrlMinMax* edit : {m_latitude, m_longitude, m_depth, m_collarHeight, m_scaleAz, m_scaleEl}) {
        OnOperatorEdit(edit->ControlId(), [this, edit] { OnDecimalChange(edit); });
        OnNotify(Notify::KillFocus, edit->ControlId(), [this, id = edit->ControlId()] { OnDecimalKillFocus(id); });
    }
    for (CtrlMinMax* edit : m_pOffsetEdits) {
        OnOperatorEdit(edit->ControlId(), [this, edit] { OnDecimalChange(edit); });
        OnNotify(Notify::KillFocus, edit->ControlId(), [this] { OnChainKillFocus(m_pOffsetEdits.back(), 3); });
    }
    for (CtrlMinMax* edit : m_pRotationEdits) {
        OnOperatorEdit(edit->ControlId(), [this, edit] { OnDecimalChange(edit); });
        OnNotify(Notify::KillFocus, edit->ControlId(), [this] { OnChainKillFocus(m_pRotationEdits.back(), 9); });
    }
    OnOperatorEdit(kXpfChannel, [this] { OnSpinTextChange(kXpfChannel, m_strXpfChannel, true); });
    OnOperatorEdit(kTimeShift, [this] { OnSpinTextChange(kTimeShift, m_strTimeShift, false); });
    OnOperatorEdit(kConstMotion, [this] { OnSpinTextChange(kConstMotion, m_strConstMotion, false); });
    for (int id : {kXpfChannel, kTimeShift, kConstMotion})
        OnNotify(Notify::KillFocus, id, [this, id] { OnSpinKillFocus(id); });
    // A step of a spin's arrows is the operator's change of its edit; the
    // focus goes to the edit, so that leaving it commits the stepped value.
    for (CNumSpinCtrl* spin : {m_xpfSpin, m_timeShiftSpin, m_constMotionSpin})
        connect(spin, &CNumSpinCtrl::ValueStepped, this, [this, spin] {
            m_editedFields.insert(DialogBase::ControlId(spin->Buddy()));
            spin->Buddy()->setFocus(Qt::OtherFocusReason);
        });
    OnOperatorEdit(kUtmZone);
    OnNotify(Notify::KillFocus, kUtmZone, [this] { OnUtmZoneKillFocus(); });
    OnNotify(Notify::SelChange, kPositionType, [this] { OnPositionTypeChanged(); });
    for (int level = 0; level < 3; ++level)
        OnNotify(Notify::Clicked, kClutterLevels[level], [this, level] { ApplyClutterLevel(level); });
    OnNotify(Notify::Clicked, kClutterManual, [this] { OnClutterManual(); });
    for (int id : kCountEdits) {
        OnNotify(Notify::SetFocus, id, [this, id] { OnCountSetFocus(id); });
        OnNotify(Notify::KillFocus, id, [this] { OnCountKillFocus(); });
    }
    for (int id : {kMasterTlmPort, kMasterCmdPort, kPuppetTlmPort, kPuppetCmdPort, kPacketSize, kScanLineFilter})
        OnOperatorEdit(id);
    for (int id : {kClusterSize, kClutterBin, kNeighborhood, kRequiredNeighbors, kPointScore, kRangeMm})
        OnOperatorEdit(id, [this, id] { OnClutterCountChange(id); });
    OnOperatorEdit(kPuppetIp, [this] { OnIpChange(kPuppetIp, m_strPuppetIp); });
    OnOperatorEdit(kMasterIp, [this] { OnIpChange(kMasterIp, m_strMasterIp); });
    OnNotify(Notify::KillFocus, kPuppetIp,
             [this] { OnIpKillFocus(kPuppetIp, m_strPuppetIp, m_workConfig.SERVER_IP_ADDRESS); });
    OnNotify(Notify::KillFocus, kMasterIp,
             [this] { OnIpKillFocus(kMasterIp, m_strMasterIp, m_workConfig.CLIENT_IP_ADDRESS); });
    OnOperatorEdit(kFileTypes);
}

// The edit's change notification for the operator's edits only (typing,
// pasting, undo), never for a text the dialog sets.
void ConfigDlg::OnOperatorEdit(int id, std::function<void()> filter)
{
    auto* edit = ControlAs<QLineEdit>(id);
    if (!edit)
        return;
    connect(edit, &QLineEdit::textEdited, this, [this, id, filter = std::move(filter)] {
        m_editedFields.insert(id);
        if (filter)
            filter();
    });
}

void ConfigDlg::ForgetEdits(std::initializer_list<int> ids)
{
    for (int id : ids)
        m_editedFields.erase(id);
}

CtrlFpMinMax* ConfigDlg::CountEdit(int id) const { return ControlAs<CtrlFpMinMax>(id); }

void ConfigDlg::OnDecimalChange(CtrlMinMax* edit)
{
    if (!edit->FilterText())
        return;
    SetCaretToEnd(edit->ControlId());
    FocusControl(edit->ControlId());
}

void ConfigDlg::OnDecimalKillFocus(int id)
{
    if (m_bInitializing || !OperatorEdited(id))
        return;
    ForgetEdits({id});
    UpdateData(true);
    ConfigRecord& c = m_workConfig;
    auto* edit = ControlAs<CtrlMinMax>(id);
    double value = 0;
    edit->ReadValue(&value, false);
    double shown = value;
    switch (id) {
    case kLatitude:
        c.ORIGIN_LATITUDE_DEG = shown = std::clamp(value, -90.0, 90.0);
        break;
    case kLongitude:
        c.ORIGIN_LONGITUDE_DEG = shown = std::clamp(value, -360.0, 360.0);
        break;
    case kDepth:
        c.ORIGIN_DEPTH_M = shown = c.MOUNT_SELECTION != 0 && value < 0 ? 0.0 : value;
        break;
    case kCollarHeight:
        c.COLLAR_M = value;
        break;
    default: {
        const float scale = static_cast<float>(std::clamp(value, 0.5, 1.5));
        (id == kScaleAz ? c.SCALE_AZ : c.SCALE_EL) = scale;
        shown = scale;
        break;
    }
    }
    if (shown != value)
        edit->ShowValue(&shown, false);
    UpdateData(false);
}

// The whole vector is read at once, each value clamped and shown by its
// edit; only the values the operator changed are stored (the others show the
// record to six decimals only).
void ConfigDlg::OnChainKillFocus(CtrlMinMax* head, int count)
{
    if (m_bInitializing)
        return;
    bool edited[9] = {};
    bool any = false;
    for (CtrlMinMax* edit = head; edit; edit = edit->Next()) {
        if (!OperatorEdited(edit->ControlId()))
            continue;
        edited[edit->Index()] = any = true;
        ForgetEdits({edit->ControlId()});
    }
    if (!any)
        return;
    UpdateData(true);
    double values[9] = {};
    head->ReadValue(values, true);
    ConfigRecord& c = m_workConfig;
    float* offsets[3] = {&c.INS_FACTORY_OFFSET_X1, &c.INS_FACTORY_OFFSET_X2, &c.INS_FACTORY_OFFSET_X3};
    float* rotation[9] = {&c.INS_FACTORY_R_X1X, &c.INS_FACTORY_R_X1Y, &c.INS_FACTORY_R_X1Z,
                          &c.INS_FACTORY_R_X2X, &c.INS_FACTORY_R_X2Y, &c.INS_FACTORY_R_X2Z,
                          &c.INS_FACTORY_R_X3X, &c.INS_FACTORY_R_X3Y, &c.INS_FACTORY_R_X3Z};
    float** keys = count == 3 ? offsets : rotation;
    for (int i = 0; i < count; ++i)
        if (edited[i])
            *keys[i] = static_cast<float>(values[i]);
    UpdateData(false);
}

void ConfigDlg::ShowOffsets()
{
    const ConfigRecord& c = m_workConfig;
    const float values[3] = {c.INS_FACTORY_OFFSET_X1, c.INS_FACTORY_OFFSET_X2, c.INS_FACTORY_OFFSET_X3};
    m_pOffsetEdits.back()->ShowValue(values, true);
    for (CtrlMinMax* edit : m_pOffsetEdits)
        ForgetEdits({edit->ControlId()});
}

void ConfigDlg::ShowRotation()
{
    const ConfigRecord& c = m_workConfig;
    const float values[9] = {c.INS_FACTORY_R_X1X, c.INS_FACTORY_R_X1Y, c.INS_FACTORY_R_X1Z,
                             c.INS_FACTORY_R_X2X, c.INS_FACTORY_R_X2Y, c.INS_FACTORY_R_X2Z,
                             c.INS_FACTORY_R_X3X, c.INS_FACTORY_R_X3Y, c.INS_FACTORY_R_X3Z};
    m_pRotationEdits.back()->ShowValue(values, true);
    for (CtrlMinMax* edit : m_pRotationEdits)
        ForgetEdits({edit->ControlId()});
}

void ConfigDlg::ShowOrigin()
{
    const ConfigRecord& c = m_workConfig;
    m_latitude->ShowValue(&c.ORIGIN_LATITUDE_DEG, false);
    m_longitude->ShowValue(&c.ORIGIN_LONGITUDE_DEG, false);
    m_depth->ShowValue(&c.ORIGIN_DEPTH_M, false);
    ForgetEdits({kLatitude, kLongitude, kDepth});
}

// Only this field's own text is touched: the change may arrive while the
// dialog is writing all of its texts.
void ConfigDlg::OnSpinTextChange(int id, std::string& text, bool digitsOnly)
{
    text = GetDlgItemText(id);
    if (!FilterNumberText(text, digitsOnly ? NumberChars::Digits : NumberChars::Decimal))
        return;
    SetDlgItemText(id, text);
    SetCaretToEnd(id);
    FocusControl(id);
}

void ConfigDlg::OnSpinKillFocus(int id)
{
    if (m_bInitializing || !OperatorEdited(id))
        return;
    ForgetEdits({id});
    UpdateData(true);
    CNumSpinCtrl* spin = id == kXpfChannel ? m_xpfSpin : id == kTimeShift ? m_timeShiftSpin : m_constMotionSpin;
    std::string& text = id == kXpfChannel ? m_strXpfChannel : id == kTimeShift ? m_strTimeShift : m_strConstMotion;
    const double value = std::clamp(spin->GetPos(), spin->Model().Minimum(), spin->Model().Maximum());
    text = spin->Model().ValueText(value);
    spin->SetPos(value);
    ConfigRecord& c = m_workConfig;
    if (id == kXpfChannel)
        c.XPF_CHANNEL = static_cast<int32_t>(value);
    else if (id == kTimeShift)
        c.TIME_SHIFT_SEC = value;
    else
        c.CONST_MOTION_M_SCANLINE = static_cast<float>(value);
    UpdateData(false);
}

void ConfigDlg::OnUtmZoneKillFocus()
{
    if (m_bInitializing || !OperatorEdited(kUtmZone))
        return;
    ForgetEdits({kUtmZone});
    UpdateData(true);
    UtmZone zone;
    if (ParseUtmZoneText(m_strUtmZone, zone)) {
        m_nUtmZone = zone.zone;
        m_chUtmBand = zone.band;
        m_strUtmZone = FormatUtmZone(zone);
    } else {
        m_strUtmZone = "Find";
        m_nUtmZone = 0;
        m_chUtmBand = '-';
    }
    m_workConfig.UTM_ZONE = static_cast<uint8_t>(m_nUtmZone);
    m_workConfig.UTM_BAND = static_cast<int8_t>(m_chUtmBand);
    UpdateData(false);
}

void ConfigDlg::OnPositionTypeChanged()
{
    if (!ApplyPositionPreset(m_workConfig, m_positionType->currentIndex()))
        return;
    ShowRotation();
    ShowOffsets();
    ShowOrigin();
    UpdateData(false);
}

void ConfigDlg::EnableClutterCounts(bool enable)
{
    for (int id : kClutterCounts)
        EnableControl(id, enable);
}

// Light, Medium and Heavy write their preset and lock the counts; Manual
// unlocks them and keeps every value.
void ConfigDlg::ApplyClutterLevel(int level)
{
    if (!IsDlgButtonChecked(kClutterLevels[level]))
        return;
    for (int other = 0; other < 4; ++other)
        if (other != level)
            CheckDlgButton(kClutterLevels[other], 0);
    m_workConfig.CLUTTER_LVL = static_cast<uint8_t>(level);
    if (ApplyClutterPreset(m_workConfig, level)) {
        EnableClutterCounts(false);
        ShowClutterValues();
    } else {
        EnableClutterCounts(true);
    }
    UpdateData(false);
}

void ConfigDlg::OnClutterManual() { ApplyClutterLevel(kClutterManualLevel); }

void ConfigDlg::OnCountSetFocus(int id) { m_pFocusedEdit = CountEdit(id); }

void ConfigDlg::OnCountKillFocus()
{
    if (!m_pFocusedEdit)
        return;
    CtrlFpMinMax* edit = m_pFocusedEdit;
    const int id = DialogBase::ControlId(edit);
    if (!OperatorEdited(id))
        return;
    ForgetEdits({id});
    ConfigRecord& c = m_workConfig;
    edit->CommitValue();
    const int value = edit->GetIntValue();
    switch (id) {
    case kMasterTlmPort: c.CLIENT_UDP_TLM_PORT = value; break;
    case kMasterCmdPort: c.CLIENT_UDP_CMD_PORT = value; break;
    case kPuppetTlmPort: c.SERVER_UDP_TLM_PORT = value; break;
    case kPuppetCmdPort: c.SERVER_UDP_CMD_PORT = value; break;
    case kPacketSize: c.PACKET_SIZE_BYTES = static_cast<uint16_t>(value); break;
    case kScanLineFilter: c.SCAN_LINE_IIR_FILTER = value; break;
    case kClusterSize: c.CLUSTER_MIN_SIZE = value; break;
    case kClutterBin: c.CLUTTER_BIN = value; break;
    case kNeighborhood: c.CLUTTER_HOOD = value; break;
    case kRequiredNeighbors: c.CLUTTER_NEXT = value; break;
    case kPointScore: c.CLUTTER_PTCNT = value; break;
    // The metres of the millimetres typed, as the presets hold them (0.015,
    // not 15 x 0.001 in single precision, which is one float step above).
    case kRangeMm: c.CLUTTER_RANGE_M = ClutterRangeFromSteps(value); break;
    default: return;
    }
    // The edit shows the value now in effect (a port of 20000 shows 16384).
    edit->SetValue(edit->Model().Steps(), true);
}

void ConfigDlg::OnClutterCountChange(int id)
{
    CtrlFpMinMax* edit = CountEdit(id);
    if (!edit->CommitValue())
        return;
    SetCaretToEnd(id);
    FocusControl(id);
    m_pFocusedEdit = edit;
}

// Blanks go at once; the rest of the address is filtered as it is typed.
void ConfigDlg::OnIpChange(int id, std::string& text)
{
    const std::string typed = GetDlgItemText(id);
    text = RemoveBlanks(typed);
    if (FilterIpText(text)) {
        SetDlgItemText(id, text);
        SetCaretToEnd(id);
        FocusControl(id);
    } else if (text != typed) {
        SetDlgItemText(id, text);
    }
}

// A complete address is stored; one with a part above 255 is refused and
// the edit shows the address in effect again.
void ConfigDlg::OnIpKillFocus(int id, std::string& text, char (&field)[32])
{
    if (!OperatorEdited(id))
        return;
    ForgetEdits({id});
    UpdateData(true);
    if (const auto address = NormalizeIpText(text)) {
        text = *address;
        CopyText(field, text);
    } else {
        text = std::string(field, strnlen(field, sizeof field));
    }
    SetDlgItemText(id, text);
    UpdateData(false);
}
