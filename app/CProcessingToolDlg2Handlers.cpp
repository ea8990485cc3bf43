// The remote settings dialog's handlers: Accept and Cancel, the clutter and
// input choices, the File Transfer Client check, the folder checks and the
// range, angle, wall and average edits.

#include "app/CProcessingToolDlg2.h"

#include "app/CProcessingToolDlg.h"
#include "app/CNumSpinCtrl.h"
#include "app/DesktopServices.h"
#include "app/MainWindowIds.h"
#include "app/MainWindowText.h"
#include "foundation/StatusLog.h"
#include "remote/ArchiveFileTx.h"
#include "remote/LinkPackets.h"

#include <QKeyEvent>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace MainWindowId;
using namespace MainWindowText;

namespace {
constexpr int kInputRadios[] = {kRawRadio, kRiaatRadio, kCriaatRadio, kSriatRadio};
constexpr int kClutterRadios[] = {kClutterLight, kClutterMedium, kClutterHeavy, kClutterManual};
constexpr int kAcceptSettleMs = 500;
} // namespace

// Accept stores the puppet's settings in the remote settings file, whatever
// file the record names: the record is a copy of the master's own, so its
// CFG_FILE_NAME names the master's configuration file, and a record that
// came from a peer may name anything.
void CProcessingToolDlg2::OnBnClickedAccept()
{
    SaveControlsToSettings();
    ConfigRecord stored;
    stored.AssignSettings(m_config);
    StoreFieldText(stored.CFG_FILE_NAME, kRemoteConfigFileName);
    stored.m_pLog = m_pMainWindow != nullptr ? m_pMainWindow->Log() : nullptr;
    if (!ConfigRecord::WriteConfigFile(stored) && stored.m_pLog != nullptr)
        stored.m_pLog->LogLevel(2, "Remote settings not saved to %s", kRemoteConfigFileName);
    // The writer repairs what it stores (points per pulse within 1 to 5):
    // the puppet gets the settings the file holds, under the record's own
    // file name.
    char fileName[sizeof m_config.CFG_FILE_NAME];
    std::memcpy(fileName, m_config.CFG_FILE_NAME, sizeof fileName);
    m_config.AssignSettings(stored);
    std::memcpy(m_config.CFG_FILE_NAME, fileName, sizeof fileName);
    m_record.AssignSettings(m_config);
    Services().Sleep(kAcceptSettleMs);
    EndDialog(IDOK);
    m_bShown = 0;
    if (m_pMainWindow == nullptr)
        return;
    if (ArchiveFileTx* link = m_pMainWindow->Link()) {
        std::vector<uint8_t> packet(wire::kConfigPacketSize);
        wire::PutHead(packet.data(), wire::kCmdConfiguration, 0);
        m_config.Serialize(packet.data() + wire::kHeadSize);
        link->SendConfiguration(packet.data());
    }
    m_pMainWindow->OnRemoteSettingsAccepted(FieldText(m_config.TARGET));
}

void CProcessingToolDlg2::OnBnClickedCancel()
{
    EndDialog(IDCANCEL);
    m_bShown = 0;
}

// Enter and Escape both move the focus on: neither Accept nor Cancel is
// reached from the keyboard.
bool CProcessingToolDlg2::PreTranslateKey(QKeyEvent& key)
{
    const int code = key.key();
    if (code == Qt::Key_Return || code == Qt::Key_Enter || code == Qt::Key_Escape) {
        FocusNextControl();
        return true;
    }
    return false;
}

// The Light preset without its range, as the record's clutter fields and
// the level radios.
void CProcessingToolDlg2::ApplyLightPreset()
{
    ApplyLightPresetKeepingRange(m_config);
    m_check[kClutterLight] = 1;
    for (int id : {kClutterMedium, kClutterHeavy, kClutterManual, kAutoRange, kAutoIntensity})
        m_check[id] = 0;
}

void CProcessingToolDlg2::EnableClutterControls()
{
    ReadControls();
    m_config.ENABLE_CLUTTER = static_cast<uint8_t>(Checked(kClutterEnable));
    if (m_config.ENABLE_CLUTTER)
        ApplyLightPreset();
    EnableClutterRadios();
    Refresh();
}

// Each level radio selects its level with its preset, as in the main
// window: the puppet's clutter filter runs at the level the operator chose
// here.
void CProcessingToolDlg2::OnClutterLevel(int level)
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

void CProcessingToolDlg2::OnInputRadio(int mode)
{
    ReadControls();
    for (int i = 0; i < 4; ++i)
        m_check[kInputRadios[i]] = i == mode ? 1 : 0;
    m_config.INPUT_FILE_MODE = mode;
    ShowInputKindControls(mode);
    Refresh();
}

// Which output checks an input kind offers: CRIAAT output from RAW and
// RIAAT input, a RIAAT archive from RAW and CRIAAT input.
void CProcessingToolDlg2::ShowInputKindControls(int mode)
{
    const bool criaatShown = mode == 0 || mode == 1;
    const bool riaatShown = mode == 0 || mode == 2;
    if (!criaatShown)
        m_check[kCriaatCheck] = 0;
    if (mode == 1)
        m_check[kRiaatCheck] = 0;
    ShowControl(kCriaatCheck, criaatShown);
    ShowControl(kCriaatLabel, criaatShown);
    ShowControl(kRiaatCheck, riaatShown);
    ShowControl(kRiaatLabel, riaatShown);
}

void CProcessingToolDlg2::OnBnClickedFileTransferClient()
{
    ReadControls();
    m_bPuppet = Checked(kMasterCheck) ? 0 : 1;
    EnableControl(kMasterCheck, m_bPuppet == 0);
}

// The main window's checks, shown in a message box only; a valid text is
// kept in the edit until Accept. As there, no box when the focus goes with
// the window (another window, the main window's close box, its end).
void CProcessingToolDlg2::OnFolderKillFocus(bool source)
{
    if (m_bInitializing)
        return;
    ReadControls();
    const std::string& text = m_text[source ? kSourceEdit : kTargetEdit];
    const char* which = source ? "Source" : "Target";
    char message[160];
    const char bad = FirstInvalidPathChar(text);
    if (text.size() >= sizeof m_config.SOURCE)
        std::snprintf(message, sizeof message, "File %s path is too long at %d max path is %d", which,
                      static_cast<int>(text.size()), static_cast<int>(sizeof m_config.SOURCE));
    else if (bad != '\0')
        std::snprintf(message, sizeof message, "File %s path has an invalid character \"%c\"", which, bad);
    else
        message[0] = '\0';
    if (message[0] != '\0' && !FocusWentWithTheWindow())
        Services().MessageBox(this, message, m_strTitle, MB_OK);
    Refresh();
}

void CProcessingToolDlg2::SetTransferDirectoryText()
{
    m_text[kTransferDirectory] = TransferDirectoryText(FieldText(m_config.TARGET), FieldText(m_config.FILE_TYPES));
}

// As in the main window: a cut text keeps the caret at its end; a kept
// range or angle text refreshes the controls.
void CProcessingToolDlg2::OnNumericEditChange(int editId, size_t maxLength, bool refreshWhenKept)
{
    if (m_bInitializing || m_bRefreshing || m_bInChange)
        return;
    m_bInChange = true;
    ReadControls();
    if (CProcessingToolDlg::FilterNumericText(*this, m_text[editId], maxLength)) {
        SetCaretToEnd(editId);
        FocusControl(editId);
    } else if (refreshWhenKept) {
        Refresh();
    }
    m_bInChange = false;
}

// The main window's rule: the suffix names the puppet's outputs, so it
// keeps only letters, digits, '_' and '-'.
void CProcessingToolDlg2::OnEnChangeSuffix()
{
    if (m_bInitializing || m_bRefreshing || m_bInChange)
        return;
    m_bInChange = true;
    ReadControls();
    CProcessingToolDlg::CleanSuffixEdit(*this, m_text[kSuffixEdit]);
    m_bInChange = false;
}

void CProcessingToolDlg2::OnRangeKillFocus(bool maxEdit)
{
    if (m_bInitializing)
        return;
    ReadControls();
    CProcessingToolDlg::KeepRangeOrder(*this, m_text, maxEdit);
    Refresh();
}

void CProcessingToolDlg2::OnAngleKillFocus(int editId)
{
    if (m_bInitializing)
        return;
    ReadControls();
    CProcessingToolDlg::ShowAngleFixed(m_text, editId);
    Refresh();
}

// The clutter filter's check enables its levels and automatic choices.
void CProcessingToolDlg2::EnableClutterRadios()
{
    for (int id : {kClutterLight, kClutterMedium, kClutterHeavy, kClutterManual, kAutoRange, kAutoIntensity})
        EnableControl(id, Checked(kClutterEnable) != 0);
}
