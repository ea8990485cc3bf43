// The main window's configuration exchange: the live record into the
// controls and back, the show and enable rules, the intensity units and the
// automatic suffix.

#include "app/C3DLed.h"
#include "app/CLabel.h"
#include "app/CNumSpinCtrl.h"
#include "app/CProcessingToolDlg.h"
#include "app/CProcessingToolDlg2.h"
#include "app/DesktopServices.h"
#include "app/IntensityRules.h"
#include "app/MainWindowIds.h"
#include "app/NumberText.h"
#include "foundation/FullScale.h"
#include "foundation/Globals.h"
#include "foundation/StatusLog.h"
#include "platform/Saturate.h"
#include "remote/ArchiveFileTx.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <vector>

#include <cmath>
#include <cstdio>

using namespace MainWindowId;
using namespace MainWindowText;

namespace {

// Formats one double with the given printf format into a 64-byte buffer, so any longer result is
// cut by snprintf rather than overflowing.
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// Updates the cached state and the on-screen button together, so a later ReadControls or refresh
// finds the same value in both places.
void CProcessingToolDlg::SetCheck(int id, int state)
{
    m_check[id] = state;
    CheckDlgButton(id, state);
}

// The folder the files of the link travel through: a puppet's own target;
// on a master that has the remote settings, the puppet's target from there,
// with the puppet's transfer types; else the master's own source.
void CProcessingToolDlg::SetTransferDirectoryText()
{
    // Non-null only on a master whose remote dialog exists; a puppet always takes its own target
    // and its own file types.
    const ConfigRecord* remote = !m_bPuppet && m_pRemoteDlg ? &RemoteDialog()->Record() : nullptr;
    const std::string folder =
        m_bPuppet ? FieldText(m_config.TARGET) : remote ? FieldText(remote->TARGET) : FieldText(m_config.SOURCE);
    const std::string types = remote ? FieldText(remote->FILE_TYPES) : FieldText(m_config.FILE_TYPES);
    SetText(kTransferDirectory, TransferDirectoryText(folder, types));
}

// Reads the file only once per window: later calls skip the read but still recompute the full
// scale, repeat the scale question and push the record into the controls.
bool CProcessingToolDlg::ReadConfiguration()
{
    ReadControls();
    if (!m_bConfigRead) {
        if (ConfigRecord::ReadConfigFile(m_config)) {
            if (m_pStatusLog)
                m_pStatusLog->LogLevel(0, "Read the default configuration file sucessfully");
        } else {
            if (m_pStatusLog)
                m_pStatusLog->LogLevel(2,
                                       "Failed to Read a default configuration... Code generating one automatically.");
            ConfigRecord scratch;
            // When the file cannot be read, SetDefaults fills m_config, with a separate scratch
            // record and the puppet flag passed alongside.
            ConfigRecord::SetDefaults(scratch, m_config, m_bPuppet != 0);
        }
        m_bConfigRead = 1;
    }
    // Full scale comes from the record's own sensor type, before ConfigToControls uses it through
    // UpdateFullScale.
    m_nFullScale = static_cast<uint16_t>(SensorFullScale(m_config.TQ_TYPE));
    // The tolerance is 0.0001, so a scale of 1.00005 passes silently while 1.001 logs and asks;
    // answering No puts both scales back to 1.
    if (std::fabs(m_config.SCALE_AZ - 1.0f) > 0.0001f || std::fabs(m_config.SCALE_EL - 1.0f) > 0.0001f) {
        char text[160];
        std::snprintf(text, sizeof text, "Brinemap Configuration has scale Az=%f or Scale El=%f, Keep?",
                      static_cast<double>(m_config.SCALE_AZ), static_cast<double>(m_config.SCALE_EL));
        if (m_pStatusLog)
            m_pStatusLog->LogLevel(1, "%s", text);
        if (Ask(text) == IDNO) {
            m_config.SCALE_AZ = 1.0f;
            m_config.SCALE_EL = 1.0f;
        }
    }
    return ConfigToControls();
}

void CProcessingToolDlg::ConfigTextsToControls()
{
    SetText(kSourceEdit, FieldText(m_config.SOURCE));
    SetText(kTargetEdit, FieldText(m_config.TARGET));
    SetText(kSuffixEdit, FieldText(m_config.SUFFIX));
    SetText(kXpfEdit, FieldText(m_config.XPF));
    SetCheck(kLasCheck, m_config.ENABLE_LAS);
    SetCheck(kE57Check, m_config.ENABLE_E57);
    SetCheck(kCsvCheck, m_config.ENABLE_CSV);
    SetCheck(kNaviEditCheck, m_config.ENABLE_NAVIEDIT);
    SetCheck(kPcpCheck, m_config.ENABLE_PCP);
    SetCheck(kRiaatCheck, m_config.ENABLE_RIAAT);
    SetCheck(kCriaatCheck, m_config.ENABLE_CRIAAT);
    SetCheck(kSriatCheck, m_config.ENABLE_SRIAT);
    SetText(kMillisPerPacketEdit, std::to_string(m_config.MILLIS_PER_PACKET));
    if (m_pFileTx)
        SetText(kExpectedRateEdit, Format("%.1f", static_cast<double>(m_pFileTx->ExpectedRate())));
}

void CProcessingToolDlg::ConfigFiltersToControls()
{
    SetSpinValue(kMinRangeSpin, m_config.MIN_RANGE_M);
    SetSpinValue(kMaxRangeSpin, m_config.MAX_RANGE_M);
    SetSpinValue(kStartAngleSpin, m_config.START_ANGLE_DEG);
    SetSpinValue(kEndAngleSpin, m_config.END_ANGLE_DEG);
    SetCheck(kClutterEnable, m_config.ENABLE_CLUTTER);
    const int radios[] = {kClutterLight, kClutterMedium, kClutterHeavy, kClutterManual};
    for (int i = 0; i < 4; ++i)
        SetCheck(radios[i], i == m_config.CLUTTER_LVL ? 1 : 0);
    SetCheck(kAutoRange, m_config.AUTO_RANGE);
    SetCheck(kAutoIntensity, m_config.AUTO_INTENSITY);
    // The unit is validated before it indexes anything, and the spins take their range from it; a
    // stored SNR of 200 with a factor of 0.5 would show as 100 in the minimum spin.
    m_config.FILTER_UNITS = IntensityRules::ValidUnit(m_config.FILTER_UNITS);
    m_unitIndex = m_config.FILTER_UNITS;
    RangeIntensitySpins(*this, m_config.FILTER_UNITS);
    SetCheck(kIntensityEnable, m_config.ENABLE_SNR);
    SetSpinValue(kSnrMinSpin, static_cast<double>(m_config.SNR) * Factor());
    // Same order as the remote dialog's load: the minimum is set first, then the full scale is
    // updated, then the maximum rule is applied.
    UpdateFullScale();
    ApplySnrMaxRule();
    SetSpinValue(kPointsPerPulseSpin, m_config.POINTS_PER_PULSE);
    SetCheck(kCombinedCheck, m_config.COMBINED);
    SetCheck(kOutFoldersCheck, m_config.OUT_FOLDERS);
    SetCheck(kGhostEnable, m_config.ENABLE_GHOST);
    SetSpinValue(kGhostRangeSpin, m_config.GHOST_RANGE_M);
    SetSpinValue(kGhostIntensitySpin, m_config.GHOST_INTENSITY);
    SetCheck(kWallEnable, m_config.ENABLE_WALL);
    SetSpinValue(kWallRangeSpin, m_config.WALL_RANGE_M);
    SetCheck(kAverageEnable, m_config.ENABLE_AVERAGE);
    SetSpinValue(kAverageSpin, m_config.NUM_AVERAGED);
    SetUnitLabels();
}

void CProcessingToolDlg::ConfigValueTextsToControls()
{
    SetText(kMinRangeEdit, FixedText(m_config.MIN_RANGE_M));
    SetText(kMaxRangeEdit, FixedText(m_config.MAX_RANGE_M));
    SetText(kStartAngleEdit, FixedText(m_config.START_ANGLE_DEG));
    SetText(kEndAngleEdit, FixedText(m_config.END_ANGLE_DEG));
    SetText(kPointsPerPulseEdit, std::to_string(m_config.POINTS_PER_PULSE));
    // The factor is read once, after ConfigFiltersToControls has settled the unit, so all three
    // intensity texts use the same unit; the counts behind each text are remembered with it.
    const float factor = Factor();
    SetText(kSnrMinEdit, IntensityText(m_config.SNR, factor, m_config.FILTER_UNITS));
    SetText(kSnrMaxEdit, IntensityText(m_config.SNR_MAX, factor, m_config.FILTER_UNITS));
    SetText(kGhostIntensityEdit, IntensityText(m_config.GHOST_INTENSITY, factor, m_config.FILTER_UNITS));
    RememberIntensityText(kSnrMinSpin, m_config.SNR);
    RememberIntensityText(kSnrMaxSpin, m_config.SNR_MAX);
    RememberIntensityText(kGhostIntensitySpin, m_config.GHOST_INTENSITY);
    // Each range or count text is only written when its spin control exists, and is formatted by
    // that spin.
    if (auto* spin = ControlAs<CNumSpinCtrl>(kGhostRangeSpin))
        SetText(kGhostRangeEdit, spin->FormatValue(m_config.GHOST_RANGE_M));
    if (auto* spin = ControlAs<CNumSpinCtrl>(kWallRangeSpin))
        SetText(kWallRangeEdit, spin->FormatValue(m_config.WALL_RANGE_M));
    if (auto* spin = ControlAs<CNumSpinCtrl>(kAverageSpin))
        SetText(kAverageEdit, spin->FormatValue(static_cast<int>(m_config.NUM_AVERAGED)));
}

// Static scans are aligned to gravity unless the maker's own pan-tilt unit
// levels them.
void CProcessingToolDlg::ApplyGravityAlignment()
{
    // The old value is kept only so the log line appears on a change from 0 to 1, not on every
    // load.
    const uint8_t before = m_config.GRAVITY_ALIGN;
    m_config.GRAVITY_ALIGN = m_config.STATIC_PROCESSING && m_config.PAN_TILT_TYPE != 3 ? 1 : 0;
    if (before == 0 && m_config.GRAVITY_ALIGN == 1 && m_pStatusLog)
        m_pStatusLog->LogLevel(2, "Static scan, selecting gravity alignment, user must change back if not wanted.");
}

bool CProcessingToolDlg::ConfigToControls()
{
    // The flag is 1 only when MaxPointsPerLine is exactly 10000, the count SizeScanMemory reports
    // for its large sizing; any other limit counts as normal.
    m_bLargeMemory = MaxPointsPerLine.load() == 10000 ? 1 : 0;
    ConfigTextsToControls();
    Refresh();
    // The value texts come after the filters, because they rely on the unit and factor that the
    // filter step validates.
    ConfigFiltersToControls();
    ConfigValueTextsToControls();
    ApplyGravityAlignment();
    SetCheck(kForceSettingsCheck, m_config.FORCE_SETTINGS);
    // Whether this side is a transfer client follows only from its puppet state, overriding the
    // stored value, and the Master check then shows the result.
    m_config.FILE_TX_CLIENT = m_bPuppet ? 0 : 1;
    setWindowTitle(QString::fromStdString(WindowTitle(m_strAppName, m_bPuppet != 0)));
    SetCheck(kMasterCheck, m_config.FILE_TX_CLIENT);
    SetTransferDirectoryText();
    EnableControls();
    Refresh();
    return true;
}

// Reads every control first, then overwrites the record field by field; ENABLE_BRM is always
// cleared here whatever was stored.
bool CProcessingToolDlg::ControlsToConfig()
{
    ReadControls();
    StoreFieldText(m_config.SOURCE, m_text[kSourceEdit]);
    StoreFieldText(m_config.TARGET, m_text[kTargetEdit]);
    StoreFieldText(m_config.SUFFIX, m_text[kSuffixEdit]);
    StoreFieldText(m_config.XPF, m_text[kXpfEdit]);
    m_config.ENABLE_LAS = Checked(kLasCheck);
    m_config.ENABLE_BRM = 0;
    m_config.ENABLE_E57 = Checked(kE57Check);
    m_config.ENABLE_CSV = Checked(kCsvCheck);
    m_config.ENABLE_NAVIEDIT = Checked(kNaviEditCheck);
    m_config.ENABLE_PCP = Checked(kPcpCheck);
    // The question is asked only when both PCP and gravity alignment are on; Yes clears the
    // alignment and any other answer keeps it.
    if (m_config.ENABLE_PCP && m_config.GRAVITY_ALIGN && Ask(MainWindowText::kGravityForPcpQuestion) == IDYES)
        m_config.GRAVITY_ALIGN = 0;
    m_config.ENABLE_RIAAT = Checked(kRiaatCheck);
    m_config.ENABLE_CRIAAT = Checked(kCriaatCheck);
    m_config.ENABLE_SRIAT = Checked(kSriatCheck);
    ControlsToFilterConfig();
    m_config.FILE_TX_CLIENT = Checked(kMasterCheck);
    SetTransferDirectoryText();
    PublishConfig();
    FollowLinkSettings();
    return true;
}

// The range window, the angles and the filters, from the values just read.
void CProcessingToolDlg::ControlsToFilterConfig()
{
    m_config.MIN_RANGE_M = static_cast<float>(SpinValue(kMinRangeSpin));
    m_config.MAX_RANGE_M = static_cast<float>(SpinValue(kMaxRangeSpin));
    m_config.START_ANGLE_DEG = static_cast<float>(SpinValue(kStartAngleSpin));
    m_config.END_ANGLE_DEG = static_cast<float>(SpinValue(kEndAngleSpin));
    // On each save the thermal window copies the angle window, and the thermal limits are reset to
    // fixed values, whatever the record held before.
    m_config.THERMAL_START_DEG = m_config.START_ANGLE_DEG;
    m_config.THERMAL_STOP_DEG = m_config.END_ANGLE_DEG;
    m_config.THERM_SNR_MIN = 0;
    m_config.THERM_SNR_MAX = 2048;
    m_config.THERM_R0_MIN = 0;
    m_config.THERM_R0_MAX = 2048;
    m_config.THERM_RATIO_MIN = 0.0f;
    m_config.THERM_RATIO_MAX = 1.9f;
    m_config.ENABLE_CLUTTER = Checked(kClutterEnable);
    m_config.AUTO_RANGE = Checked(kAutoRange);
    m_config.AUTO_INTENSITY = Checked(kAutoIntensity);
    // An out-of-range unit index leaves the record's unit unchanged, and the factor is then taken
    // for whichever unit is stored.
    if (m_unitIndex >= 0 && m_unitIndex < kUnitCount)
        m_config.FILTER_UNITS = static_cast<uint8_t>(m_unitIndex);
    const float factor = Factor();
    m_config.ENABLE_SNR = Checked(kIntensityEnable);
    m_config.SNR = m_shownCounts.CountsToStore(kSnrMinEdit, m_text[kSnrMinEdit], SpinValue(kSnrMinSpin), factor);
    m_config.SNR_MAX =
        m_shownCounts.CountsToStore(kSnrMaxEdit, m_text[kSnrMaxEdit], SpinValue(kSnrMaxSpin), factor);
    // Saturates to int32 and then clamps to a byte, so a spin value of 300 stores 255 and a value
    // of -4 stores 0.
    const int32_t points = SaturatingCast<int32_t>(SpinValue(kPointsPerPulseSpin));
    m_config.POINTS_PER_PULSE = static_cast<uint8_t>(std::clamp(points, 0, 255));
    m_config.COMBINED = Checked(kCombinedCheck);
    m_config.OUT_FOLDERS = Checked(kOutFoldersCheck);
    m_config.FORCE_SETTINGS = Checked(kForceSettingsCheck);
    m_config.DATA_TYPE = m_config.COMBINED ? 0 : 1;
    m_config.ENABLE_GHOST = Checked(kGhostEnable);
    m_config.GHOST_RANGE_M = static_cast<float>(SpinValue(kGhostRangeSpin));
    m_config.GHOST_INTENSITY = m_shownCounts.CountsToStore(kGhostIntensityEdit, m_text[kGhostIntensityEdit],
                                                          SpinValue(kGhostIntensitySpin), factor);
    m_config.ENABLE_WALL = Checked(kWallEnable);
    m_config.WALL_RANGE_M = static_cast<float>(SpinValue(kWallRangeSpin));
    m_config.ENABLE_AVERAGE = Checked(kAverageEnable);
    // Unlike points per pulse, the averaging count is only saturated to int32, with no smaller
    // clamp.
    m_config.NUM_AVERAGED = SaturatingCast<int32_t>(SpinValue(kAverageSpin));
}

// Mode 0 shows both riaat and criaat, mode 1 shows criaat only, and modes 2 and 3 hide both; a
// check is cleared before it is hidden, so a hidden option can never stay on.
void CProcessingToolDlg::ShowInputKindControls(int mode)
{
    const bool criaatShown = mode == 0 || mode == 1;
    if (mode != 0)
        SetCheck(kRiaatCheck, 0);
    if (!criaatShown)
        SetCheck(kCriaatCheck, 0);
    ShowControl(kRiaatCheck, mode == 0);
    ShowControl(kRiaatLabel, mode == 0);
    ShowControl(kCriaatCheck, criaatShown);
    ShowControl(kCriaatLabel, criaatShown);
}

void CProcessingToolDlg::EnableControls()
{
    // Radios are tested in the order raw, riaat, sriat, criaat; with none checked, criaat is shown
    // and riaat's visibility is left as it was.
    if (Checked(kRawRadio))
        ShowInputKindControls(0);
    else if (Checked(kRiaatRadio))
        ShowInputKindControls(1);
    else if (Checked(kSriatRadio))
        ShowInputKindControls(3);
    else if (Checked(kCriaatRadio))
        ShowInputKindControls(2);
    else {
        ShowControl(kCriaatCheck, true);
        ShowControl(kCriaatLabel, true);
    }
    // The XPF edit and its folder button are disabled whenever static processing is on.
    EnableControl(kXpfEdit, !m_config.STATIC_PROCESSING);
    EnableControl(kXpfFolderButton, !m_config.STATIC_PROCESSING);
    // Runs once for each filter check, so every group's enable state follows its own check.
    for (int check : {kIntensityEnable, kClutterEnable, kGhostEnable, kWallEnable, kAverageEnable})
        EnableFilterControls(check);
    SetSensorLabel();
    UpdateFullScale();
    ApplySnrMaxRule();
    EnablePathEdits();
}

void CProcessingToolDlg::EnableFilterControls(int checkId)
{
    // Unlike the remote dialog's table, this one also covers clutter, whose group includes the
    // four level radios and the two auto checks.
    static const std::map<int, std::vector<int>> kGroups = {
        {kIntensityEnable, {kSnrMinEdit, kSnrMinSpin, kSnrMaxEdit, kSnrMaxSpin}},
        {kClutterEnable, {kClutterLight, kClutterMedium, kClutterHeavy, kClutterManual, kAutoRange, kAutoIntensity}},
        {kGhostEnable, {kGhostIntensityEdit, kGhostIntensitySpin, kGhostRangeEdit, kGhostRangeSpin}},
        {kWallEnable, {kWallRangeEdit, kWallRangeSpin}},
        {kAverageEnable, {kAverageEdit, kAverageSpin}},
    };
    const auto group = kGroups.find(checkId);
    // An id that is not in the table changes nothing.
    if (group == kGroups.end())
        return;
    for (int id : group->second)
        EnableControl(id, Checked(checkId) != 0);
}

void CProcessingToolDlg::EnablePathEdits()
{
    // The path edits are read-only on a puppet, and the packet-time edit is disabled on both
    // sides.
    for (int id : {kSourceEdit, kTargetEdit, kXpfEdit})
        EnableControl(id, m_bPuppet == 0);
    EnableControl(kMillisPerPacketEdit, false);
}

std::string CProcessingToolDlg::BuildAutoSuffix()
{
    SuffixFilters filters;
    // Reads the button states straight from the screen rather than from m_check; any positive
    // state counts as on.
    filters.clutter = IsDlgButtonChecked(kClutterEnable) > 0;
    filters.intensity = IsDlgButtonChecked(kIntensityEnable) > 0;
    filters.ghost = IsDlgButtonChecked(kGhostEnable) > 0;
    filters.wall = IsDlgButtonChecked(kWallEnable) > 0;
    filters.average = IsDlgButtonChecked(kAverageEnable) > 0;
    return MainWindowText::BuildAutoSuffix(m_config, filters);
}

// A text cut for its length only keeps its caret and counts as kept (the
// range and angle edits then refresh as for any kept text); a refused
// character cuts the text there and counts as a cut. The refresh after
// either raises the edit's change notification again; the windows'
// handlers ignore it while they run.
bool CProcessingToolDlg::FilterNumericText(DialogBase& window, std::string& text, size_t maxLength)
{
    // With maxLength 4, "12345" becomes "1234" and the screen is rewritten; if every character
    // left is accepted, the result is false.
    if (text.size() > maxLength) {
        text.resize(maxLength);
        window.UpdateData(false);
    }
    const size_t refused = RefusedCharIndex(text, NumberChars::Decimal);
    if (refused == std::string::npos)
        return false;
    // For "1a5", a refused character at index 1 leaves "1", rewrites the screen and returns true.
    text.resize(refused);
    window.UpdateData(false);
    return true;
}
