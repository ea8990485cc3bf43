// The main window's menu, folder buttons and station commands: Settings,
// Parse Nav File and Help; the three folder pickers; the Master check that
// switches the station's role; Remote Settings and Remote Start Processing,
// with which a master drives its puppet. On a puppet the menu and the folder
// buttons do nothing.

#include "app/CFolderDialog.h"
#include "app/CProcessingToolDlg.h"
#include "app/CProcessingToolDlg2.h"
#include "app/CommandText.h"
#include "app/ConfigDlg.h"
#include "app/DesktopServices.h"
#include "app/FactoryAccessCode.h"
#include "app/MainWindowIds.h"
#include "foundation/OutputPaths.h"
#include "foundation/StatusLog.h"
#include "navigation/NaviFile.h"
#include "platform/HostPath.h"
#include "remote/ArchiveFileTx.h"

#include <QAction>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <new>

using namespace MainWindowId;
using namespace MainWindowText;

namespace {

constexpr const char* kDialogMemoryError = "Memory error, failed to create Settings configuration dialog";
// Where the manual lies unless BRINEMAP_DOC_DIR names another folder.
constexpr const char* kDocumentationFolder = "C:\\KW\\doc";
constexpr int kGoSettleMs = 600; // the link's sending thread gets going

} // namespace

void CProcessingToolDlg::WireCommands()
{
    const struct {
        int id;
        void (CProcessingToolDlg::*handler)();
    } menu[] = {{kMenuSettings, &CProcessingToolDlg::OnSettings},
                {kMenuParseNavFile, &CProcessingToolDlg::OnParseNavFile},
                {kMenuHelp, &CProcessingToolDlg::OnHelpManual}};
    for (const auto& m : menu)
        if (auto* action = findChild<QAction*>(ControlName(m.id)))
            connect(action, &QAction::triggered, this, [this, h = m.handler] { (this->*h)(); });
    OnNotify(Notify::Clicked, kSourceFolderButton, [this] { OnBnClickedSourceFolder(); });
    OnNotify(Notify::Clicked, kTargetFolderButton, [this] { OnBnClickedTargetFolder(); });
    OnNotify(Notify::Clicked, kXpfFolderButton, [this] { OnBnClickedXpfFolder(); });
    OnNotify(Notify::Clicked, kMasterCheck, [this] { OnBnClickedMaster(); });
    OnNotify(Notify::Clicked, kRemoteSettings, [this] { OnBnClickedRemoteSettings(); });
    OnNotify(Notify::Clicked, kRemoteStartProcessing, [this] { OnBnClickedRemoteStartProcessing(); });
}

// The chosen folder goes into the edit and its key, cut to the key's size.
void CProcessingToolDlg::PickFolderInto(const char* title, unsigned flags, char (&key)[512], int editId)
{
    if (m_bPuppet)
        return;
    CFolderDialog picker(Services(), title, FieldText(key), this, flags);
    if (picker.DoModal() != IDOK)
        return;
    ReadControls();
    StoreFieldText(key, picker.GetFolderPath());
    m_text[editId] = FieldText(key);
    FollowLinkSettings();
    SetTransferDirectoryText();
    Refresh();
}

void CProcessingToolDlg::OnBnClickedSourceFolder()
{
    PickFolderInto("Select Folder for Processing", CFolderDialog::kFileSystemFoldersOnly, m_config.SOURCE, kSourceEdit);
}

void CProcessingToolDlg::OnBnClickedTargetFolder()
{
    PickFolderInto("Select Folder Location to Save Data", CFolderDialog::kNewDialogStyle, m_config.TARGET,
                   kTargetEdit);
}

void CProcessingToolDlg::OnBnClickedXpfFolder()
{
    PickFolderInto("Select Folder for Processing", CFolderDialog::kFileSystemFoldersOnly, m_config.XPF, kXpfEdit);
}

void CProcessingToolDlg::OnSettings()
{
    if (m_bPuppet)
        return;
    ReadControls();
    ControlsToConfig();
    ConfigRecord::WriteConfigFile(m_config);
    if (!m_pConfigDlg) {
        try {
            // A window of this one's own, though modeless: this window runs
            // modally, and a window outside it would take no input.
            m_pConfigDlg = std::make_unique<ConfigDlg>(Services(), Dispatcher(), this, nullptr, this);
        } catch (const std::bad_alloc&) {
            m_pConfigDlg.reset();
        }
        if (!m_pConfigDlg) {
            if (m_pStatusLog)
                m_pStatusLog->LogLevel(2, "%s", kDialogMemoryError);
            return;
        }
    }
    static_cast<ConfigDlg*>(m_pConfigDlg.get())->ShowOrHide(&m_config);
    RequestScanMemorySizing(m_bLargeMemory != 0, m_config.TQ_TYPE >= 5);
    Refresh();
}

// The tables are written beside the chosen file; the dump keeps the
// configured navigation channel as it is.
void CProcessingToolDlg::OnParseNavFile()
{
    if (m_bPuppet)
        return;
    ReadControls();
    std::string path;
    if (!Services().PickOpenFile(this, "Parse Nav File", "XPF Files: (*.xpf)", path))
        return;
    NaviFile reader(&m_config, m_pStatusLog.get());
    reader.SetOrigin();
    int channel = m_config.XPF_CHANNEL;
    reader.ParseNavFileToCsv(path, channel);
}

// The manual is opened as a document, never run; a missing one is logged
// rather than left to the desktop's silence.
void CProcessingToolDlg::OnHelpManual()
{
    if (m_bPuppet)
        return;
    const char* folder = std::getenv("BRINEMAP_DOC_DIR");
    const std::string path = CommandText::ManualPath(folder != nullptr && *folder != '\0' ? std::string(folder)
                                                                                        : HostPath(kDocumentationFolder));
    if (!QFileInfo(QString::fromStdString(path)).isFile()) {
        if (m_pStatusLog)
            m_pStatusLog->LogLevel(1, "Manual not found: %s", path.c_str());
        return;
    }
    if (!Services().OpenDocument(path) && m_pStatusLog)
        m_pStatusLog->LogLevel(1, "No program opened the manual %s", path.c_str());
}

void CProcessingToolDlg::OnBnClickedMaster()
{
    ReadControls();
    m_bPuppet = Checked(kMasterCheck) ? 0 : 1;
    // The peer's last status belongs to the other role: none is heard yet.
    m_bPeerStatusHeard = 0;
    std::fill(m_remoteStatus.begin() + 4, m_remoteStatus.end(), uint8_t{0});
    EnablePathEdits();
    setWindowTitle(QString::fromStdString(WindowTitle(m_strAppName, m_bPuppet != 0)));
    m_bConfigRead = 0;
    ReadConfiguration();
    StartLink();
}

void CProcessingToolDlg::OnBnClickedRemoteSettings()
{
    if (m_pFileTx) {
        m_pFileTx->SetGo();
        SleepMs(kGoSettleMs);
    }
    if (m_bPuppet)
        return;
    ShowRemoteSettings();
    Refresh();
}

void CProcessingToolDlg::OnBnClickedRemoteStartProcessing()
{
    if (m_bPuppet) {
        if (m_pFileTx) {
            m_pFileTx->ResetFileTable();
            m_pFileTx->SetGo();
        }
        return;
    }
    if (!m_pFileTx)
        return;
    m_pFileTx->SetGo();
    SleepMs(kGoSettleMs);
    ReadControls();
    const std::string source = FieldText(m_config.SOURCE);
    const std::string target = FieldText(m_config.TARGET);
    if (!source.empty())
        CreateDirectoryTree(source);
    if (!target.empty())
        CreateDirectoryTree(target);
    if (m_bRemoteStartNext) {
        m_pFileTx->SendCommand(0);
        SetText(kRemoteStartProcessing, "Remote Stop  Processing");
        CreateDirectoryTree(JoinPath(source, "Zip7"));
        if (m_pRemoteDlg)
            CreateDirectoryTree(JoinPath(FieldText(RemoteDialog()->Record().TARGET), "Zip7"));
    } else {
        m_pFileTx->SendCommand(1);
        SetText(kRemoteStartProcessing, "Remote Start Processing");
        if (m_config.AUTO_RESET)
            m_pFileTx->ResetFileTable();
    }
    m_bRemoteStartNext = m_bRemoteStartNext ? 0 : 1;
    Refresh();
}
