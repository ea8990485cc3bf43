// The main window's side of the remote settings dialog: making and toggling
// it on a copy of the live record, and pointing the master at the puppet's
// outputs when the dialog is accepted.

#include "app/CProcessingToolDlg.h"

#include "app/CProcessingToolDlg2.h"
#include "app/CommandText.h"
#include "app/MainWindowIds.h"
#include "app/MainWindowText.h"
#include "foundation/StatusLog.h"

#include <new>

using namespace MainWindowId;
using namespace MainWindowText;

namespace {

// The separator a path is written with: its last one, '/' when it has none.
char PathSeparator(std::string_view path)
{
    const size_t at = path.find_last_of("\\/");
    return at == std::string_view::npos ? '/' : path[at];
}

} // namespace

CProcessingToolDlg2* CProcessingToolDlg::RemoteDialog() const
{
    return static_cast<CProcessingToolDlg2*>(m_pRemoteDlg.get());
}

void CProcessingToolDlg::ShowRemoteSettings()
{
    ControlsToConfig();
    const bool made = m_pRemoteDlg == nullptr;
    if (made) {
        std::unique_ptr<CProcessingToolDlg2> dialog;
        try {
            dialog = std::make_unique<CProcessingToolDlg2>(Services(), Dispatcher(), this);
        } catch (const std::bad_alloc&) {
            if (m_pStatusLog)
                m_pStatusLog->LogLevel(2, "Memory error, failed to create Settings configuration dialog");
            return;
        }
        dialog->OnInitDialog();
        dialog->SetMainWindow(this);
        dialog->Record().AssignSettings(m_config);
        m_pRemoteDlg = std::move(dialog);
    } else {
        StoreFieldText(m_config.XPF, m_text[kXpfEdit]);
    }
    CProcessingToolDlg2& dialog = *RemoteDialog();
    ConfigRecord& record = dialog.Record();
    const CommandText::RemoteFolders folders = CommandText::RemoteFoldersFromSource(m_text[kSourceEdit]);
    StoreFieldText(record.SOURCE, folders.source);
    StoreFieldText(record.TARGET, folders.target);
    record.FILE_TX_CLIENT = 0;
    if (made)
        record.ENABLE_E57 = 0;
    dialog.LoadControlsFromSettings();
    SetTransferDirectoryText();
    const bool show = made || !dialog.Shown();
    dialog.setVisible(show);
    if (show) {
        // Brought to the front with the keyboard, as the settings dialog is.
        dialog.raise();
        dialog.activateWindow();
    }
    dialog.SetShown(show);
}

// The master processes the CRIAAT files the puppet sends, from the folder
// they arrive in, into an "E57" folder beside it; the new texts reach the
// live record with the next save of the controls.
void CProcessingToolDlg::OnRemoteSettingsAccepted(const std::string& puppetTarget)
{
    ReadControls();
    OnInputRadio(2);
    const std::string beside = CommandText::RemoteFoldersFromSource(puppetTarget).source;
    SetText(kTargetEdit, beside + PathSeparator(puppetTarget) + "E57");
    SetText(kSourceEdit, puppetTarget);
    m_bPendingRefresh = 1;
    SetCheck(kE57Check, 1);
    Refresh();
}
