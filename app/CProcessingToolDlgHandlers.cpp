// The main window's control handlers: filter checks, input and clutter
// radios, the units combo, the filters of typed text and the checks made
// when an edit loses the focus. Each reads all controls first and writes
// them back last.

#include "app/CNumSpinCtrl.h"
#include "app/CProcessingToolDlg.h"
#include "app/DesktopServices.h"
#include "app/IntensityRules.h"
#include "app/MainWindowIds.h"
#include "app/NumberText.h"
#include "foundation/StatusLog.h"
#include "remote/ArchiveFileTx.h"
#include "processing/ProcessFileMultiCore.h"
#include "supervisor/ProcessingMain.h"

#include <QLineEdit>

#include <algorithm>
#include <charconv>
#include <cstdio>

using namespace MainWindowId;
using namespace MainWindowText;

namespace {

// Marks a change handler as running for its scope.
class ChangeScope {
public:
    explicit ChangeScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~ChangeScope() { m_flag = false; }
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;

private:
    bool& m_flag;
};

// Numeric edits and the longest text each keeps.
struct NumericEdit {
    int id;
    size_t maxLength;
    bool refreshWhenKept;
};
constexpr NumericEdit kNumericEdits[] = {
    {kSnrMinEdit, 48, false},     {kSnrMaxEdit, 48, false},   {kPointsPerPulseEdit, 48, false},
    {kMinRangeEdit, 48, true},    {kMaxRangeEdit, 48, true},  {kStartAngleEdit, 20, true},
    {kEndAngleEdit, 20, true},    {kGhostRangeEdit, 7, false}, {kWallRangeEdit, 6, false},
    {kAverageEdit, 6, false},     {kGhostIntensityEdit, 4, false},
};

constexpr int kClutterRadios[] = {kClutterLight, kClutterMedium, kClutterHeavy, kClutterManual};

} // namespace

void CProcessingToolDlg::WireHandlers()
{
    for (int check : {kClutterEnable, kIntensityEnable, kGhostEnable, kWallEnable, kAverageEnable})
        OnNotify(Notify::Clicked, check, [this, check] { OnFilterCheck(check); });
    OnNotify(Notify::Clicked, kAutoIntensity, [this] {
        ReadControls();
        Refresh();
    });
    const int inputRadios[] = {kRawRadio, kRiaatRadio, kCriaatRadio, kSriatRadio};
    for (int mode = 0; mode < 4; ++mode)
        OnNotify(Notify::Clicked, inputRadios[mode], [this, mode] { OnInputRadio(mode); });
    for (int level = 0; level < 4; ++level)
        OnNotify(Notify::Clicked, kClutterRadios[level], [this, level] { ApplyClutterLevel(level); });
    OnNotify(Notify::SelChange, kUnitsCombo, [this] { OnCbnSelchangeUnits(); });
    for (const NumericEdit& e : kNumericEdits)
        OnNotify(Notify::Change, e.id, [this, e] { OnNumericEditChange(e.id, e.maxLength, e.refreshWhenKept); });
    OnNotify(Notify::Change, kSuffixEdit, [this] { OnEnChangeSuffix(); });
    for (int edit : {kSourceEdit, kTargetEdit, kXpfEdit, kTransferSpeedEdit})
        OnNotify(Notify::Change, edit, [this, edit] { OnFolderEditChange(edit); });
    OnNotify(Notify::KillFocus, kSourceEdit, [this] { OnFolderKillFocus(true); });
    OnNotify(Notify::KillFocus, kTargetEdit, [this] { OnFolderKillFocus(false); });
    OnNotify(Notify::KillFocus, kMinRangeEdit, [this] { OnRangeKillFocus(false); });
    OnNotify(Notify::KillFocus, kMaxRangeEdit, [this] { OnRangeKillFocus(true); });
    for (int edit : {kStartAngleEdit, kEndAngleEdit})
        OnNotify(Notify::KillFocus, edit, [this, edit] { OnAngleKillFocus(edit); });
    OnNotify(Notify::KillFocus, kSnrMinEdit, [this] { OnSnrMinKillFocus(); });
    OnNotify(Notify::KillFocus, kSnrMaxEdit, [this] { OnSnrMaxKillFocus(); });
    OnNotify(Notify::KillFocus, kWallRangeEdit, [this] { OnClampKillFocus(kWallRangeSpin); });
    OnNotify(Notify::KillFocus, kAverageEdit, [this] { OnClampKillFocus(kAverageSpin); });
    OnNotify(Notify::KillFocus, kMillisPerPacketEdit, [this] { OnEnKillfocusMillisPerPacket(); });
    OnNotify(Notify::Clicked, kStartProcessing, [this] { OnBnClickedStartProcessing(); });
    // Checks without a handler of their own: their values follow the
    // screen, so a status refresh never clears what the operator just set.
    for (int check : {kLasCheck, kE57Check, kCsvCheck, kNaviEditCheck, kPcpCheck, kRiaatCheck, kCriaatCheck,
                      kSriatCheck, kCombinedCheck, kOutFoldersCheck, kForceSettingsCheck, kAutoRange, kMasterCheck})
        OnNotify(Notify::Clicked, check, [this, check] { m_check[check] = IsDlgButtonChecked(check); });
    WireCommands(); // last: the Master check's own handler replaces the plain one
}

// A filter's check enables its own controls only; the values being typed
// elsewhere stay as they are. The clutter filter is made here only while
// processing is idle: during a file the filter pass makes and uses it on
// its own thread (when the file's record asks for it), and one made from
// here could replace it under the pass.
void CProcessingToolDlg::OnFilterCheck(int checkId)
{
    ReadControls();
    if (checkId == kClutterEnable)
        m_config.ENABLE_CLUTTER = Checked(kClutterEnable);
    EnableFilterControls(checkId);
    const bool set = Checked(checkId) != 0;
    if (set && (checkId == kClutterEnable || checkId == kIntensityEnable) && m_pProcessingMain && ProcessingIdle()) {
        if (checkId == kIntensityEnable)
            m_config.ENABLE_SNR = 1;
        SyncProcessingConfigWhenIdle();
        if (auto* processor = dynamic_cast<ProcessFileMultiCore*>(m_pProcessingMain->Processor()))
            processor->CreateClutterFilter();
    }
    Refresh();
}

void CProcessingToolDlg::OnInputRadio(int mode)
{
    const int radios[] = {kRawRadio, kRiaatRadio, kCriaatRadio, kSriatRadio};
    for (int i = 0; i < 4; ++i)
        SetCheck(radios[i], i == mode ? 1 : 0);
    ShowInputKindControls(mode);
    if (m_pProcessingMain)
        m_pProcessingMain->SetInputMode(mode);
    m_config.INPUT_FILE_MODE = mode;
    OnFolderKillFocus(true);
}

void CProcessingToolDlg::ApplyClutterLevel(int level)
{
    ReadControls();
    if (Checked(kClutterRadios[level])) {
        for (int i = 0; i < 4; ++i)
            if (i != level)
                m_check[kClutterRadios[i]] = 0;
        ApplyClutterPreset(m_config, level);
    }
    Refresh();
}

void CProcessingToolDlg::OnNumericEditChange(int editId, size_t maxLength, bool refreshWhenKept)
{
    if (m_bInitializing || m_bRefreshing || m_bInChange)
        return;
    ChangeScope scope(m_bInChange);
    ReadControls();
    if (FilterNumericText(*this, m_text[editId], maxLength)) {
        SetCaretToEnd(editId);
        FocusControl(editId);
    } else if (refreshWhenKept) {
        Refresh();
    }
}

// Each pass removes every occurrence of the first refused character; the
// passes repeat here until the suffix is clean, and the caret goes where
// the first refused character was.
void CProcessingToolDlg::OnEnChangeSuffix()
{
    if (m_bInitializing || m_bRefreshing || m_bInChange)
        return;
    ChangeScope scope(m_bInChange);
    ReadControls();
    CleanSuffixEdit(*this, m_text[kSuffixEdit]);
}

void CProcessingToolDlg::CleanSuffixEdit(DialogBase& window, std::string& text)
{
    size_t first = std::string::npos;
    size_t bad = 0;
    bool changed = false;
    while (FilterSuffixText(text, bad)) {
        changed = true;
        if (first == std::string::npos)
            first = bad;
        if (bad == std::string::npos)
            break;
    }
    if (!changed)
        return;
    window.UpdateData(false);
    if (first != std::string::npos) {
        if (auto* edit = window.ControlAs<QLineEdit>(kSuffixEdit))
            edit->setCursorPosition(static_cast<int>(std::min(first, text.size())));
        window.FocusControl(kSuffixEdit);
    }
}

// These edits have no handler of their own: their values follow the screen,
// so a refresh while the operator types never puts an older text back.
void CProcessingToolDlg::OnFolderEditChange(int editId)
{
    if (m_bRefreshing)
        return;
    m_text[editId] = GetDlgItemText(editId);
}

// A folder the check refuses stays as typed. Its box comes only when the
// operator moves on within this window: not when another window takes the
// keyboard or the window goes, so a close (the close box, Alt+F4, SIGTERM)
// is never held up by a box it raised itself.
void CProcessingToolDlg::OnFolderKillFocus(bool source)
{
    if (m_bInitializing)
        return;
    ReadControls();
    const std::string& text = m_text[source ? kSourceEdit : kTargetEdit];
    const char* which = source ? "Source" : "Target";
    char message[160];
    const char bad = FirstInvalidPathChar(text);
    if (text.size() >= sizeof m_config.SOURCE) {
        std::snprintf(message, sizeof message, "File %s path is too long at %d max path is %d", which,
                      static_cast<int>(text.size()), static_cast<int>(sizeof m_config.SOURCE));
    } else if (bad != '\0') {
        std::snprintf(message, sizeof message, "File %s path has an invalid character \"%c\"", which, bad);
    } else {
        if (source && !m_bPuppet && !m_pRemoteDlg) {
            StoreFieldText(m_config.SOURCE, text);
            FollowLinkSettings(); // the master receives where the window says it does
        }
        SetTransferDirectoryText();
        Refresh();
        return;
    }
    if (m_bEnded || FocusWentWithTheWindow()) {
        Refresh();
        return;
    }
    if (m_pStatusLog)
        m_pStatusLog->LogLevel(2, "%s", message);
    ErrorBox(message, true);
    Refresh();
}

// Leaving a range edit keeps the window's minimum below its maximum where
// the table says so, and shows both with three decimals.
void CProcessingToolDlg::OnRangeKillFocus(bool maxEdit)
{
    if (m_bInitializing)
        return;
    ReadControls();
    KeepRangeOrder(*this, m_text, maxEdit);
    Refresh();
}

void CProcessingToolDlg::KeepRangeOrder(DialogBase& window, std::map<int, std::string>& text, bool maxEdit)
{
    double low = ParseLeadingDouble(text[kMinRangeEdit]);
    double high = ParseLeadingDouble(text[kMaxRangeEdit]);
    const auto clampTo = [&window](int spinId, double value) {
        auto* spin = window.ControlAs<CNumSpinCtrl>(spinId);
        return spin ? std::clamp(value, spin->Model().Minimum(), spin->Model().Maximum()) : value;
    };
    if (maxEdit && low + 0.002 > high) {
        if (text[kMinRangeEdit].empty()) {
            high -= 0.002;
            low = clampTo(kMinRangeSpin, high);
        } else {
            low = clampTo(kMinRangeSpin, low - 0.002);
        }
    } else if (!maxEdit && low > high) {
        if (text[kMaxRangeEdit].empty()) {
            low += 0.002;
            high = clampTo(kMaxRangeSpin, low);
        } else {
            high = clampTo(kMaxRangeSpin, high + 0.002);
        }
    }
    text[kMinRangeEdit] = FixedText(low);
    text[kMaxRangeEdit] = FixedText(high);
}

void CProcessingToolDlg::OnAngleKillFocus(int editId)
{
    if (m_bInitializing)
        return;
    ReadControls();
    ShowAngleFixed(m_text, editId);
    Refresh();
}

std::string CProcessingToolDlg::FixedText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return std::string(text).substr(0, 20);
}

void CProcessingToolDlg::ShowAngleFixed(std::map<int, std::string>& text, int editId)
{
    text[editId] = FixedText(ParseLeadingDouble(text[editId]));
}

void CProcessingToolDlg::OnEnKillfocusMillisPerPacket()
{
    if (m_bInitializing || !m_pFileTx)
        return;
    ReadControls();
    const std::string& text = m_text[kMillisPerPacketEdit];
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || value == 0)
        value = m_config.MILLIS_PER_PACKET;
    else
        value = std::clamp(value, 5, 10000);
    m_config.MILLIS_PER_PACKET = static_cast<uint16_t>(value);
    SetText(kMillisPerPacketEdit, std::to_string(value));
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", static_cast<double>(m_pFileTx->ExpectedRate()));
    SetText(kExpectedRateEdit, rate);
    Refresh();
}
