// The parts of the main window's commands that its life cycle and its
// remote messages rely on: starting and stopping processing, the riaat
// transfer switch, the memory sizing and the pending refresh of the timers.

#include "app/CProcessingToolDlg.h"
#include "app/DesktopServices.h"
#include "app/MainWindowIds.h"
#include "export/E57FileManager.h"
#include "foundation/Globals.h"
#include "foundation/OutputPaths.h"
#include "foundation/StatusLog.h"
#include "remote/ArchiveFileTx.h"
#include "platform/HostPath.h"
#include "processing/ProcessFileMultiCore.h"
#include "supervisor/ProcessingMain.h"

#include <algorithm>

using namespace MainWindowId;
using namespace MainWindowText;

void CProcessingToolDlg::OnBnClickedStartProcessing()
{
    ReadControls();
    m_config.FORCE_SETTINGS = Checked(kForceSettingsCheck);
    if (!m_config.STATIC_PROCESSING && !m_config.UTM_ZONE_ENABLE &&
        (m_config.ORIGIN_LATITUDE_DEG == 0.0 || m_config.ORIGIN_LONGITUDE_DEG == 0.0 ||
         m_config.ORIGIN_DEPTH_M == 0.0) &&
        m_pStatusLog)
        m_pStatusLog->LogLevel(1, "Origin is not well defined, results might not be good.");
    if (m_bProcessing) {
        StopProcessingNow();
        return;
    }
    ControlsToConfig();
    ConfigRecord::WriteConfigFile(m_config);
    if (!m_pProcessingMain) {
        ErrorBox("Invalid processing main, needs to be created");
        return;
    }
    const std::string source = FieldText(m_config.SOURCE);
    const std::string target = FieldText(m_config.TARGET);
    if (source.empty() || target.empty()) {
        ErrorBox("Invalid processing folders specified!");
        return;
    }
    CreateDirectoryTree(target);
    CreateDirectoryTree(source);
    if (m_config.OUT_FOLDERS)
        for (const char* folder : {"Sat", "UnSat", "Comb", "Filt"})
            CreateDirectoryTree(JoinPath(target, folder));
    SetText(kOverallStatus, "Building File List...");
    SyncProcessingConfigWhenIdle();
    if (m_pE57Manager)
        m_pE57Manager->SetConfiguration(&m_processingConfig);
    if (ProcessorInterface* processor = m_pProcessingMain->Processor()) {
        SetConfigOnMultiCore(processor, &m_processingConfig);
        processor->SetupMountGeometry();
    }
    const int radios[] = {kRawRadio, kRiaatRadio, kCriaatRadio, kSriatRadio};
    for (int mode = 0; mode < 4; ++mode) {
        if (Checked(radios[mode])) {
            m_pProcessingMain->SetInputMode(mode);
            break;
        }
    }
    WantProcessingTarget();
    m_pProcessingMain->Start(BuildAutoSuffix());
    SetText(kStartProcessing, "Stop Processing");
    m_bProcessing = 1;
    Refresh();
}

// The stop half of Start Processing: the supervisor parks at its gate, the
// processor stops, and the file list is emptied.
void CProcessingToolDlg::StopProcessingNow()
{
    if (m_pStatusLog)
        m_pStatusLog->LogLevel(2, "Stopping Processing Engines! Error messages may result");
    if (m_pProcessingMain)
        m_pProcessingMain->StopProcessing();
    ReleaseProcessingTarget();
    if (m_pStatusLog)
        m_pStatusLog->LogLevel(2, "Stop Complete.");
    SetText(kStartProcessing, "Start Processing");
    m_bProcessing = 0;
    if (ProcessingIdle())
        ApplyPendingScanMemorySizing();
    Refresh();
}

void CProcessingToolDlg::ToggleRiaatTransfer()
{
    ReadControls();
    if (m_bRiaatTransfer) {
        m_bRiaatTransfer = 0;
        if (m_pStatusLog)
            m_pStatusLog->LogLevel(2, "Stopping Transfer of riaat files");
        if (m_pFileTx)
            m_pFileTx->CancelAll(); // cannot fail: the flag stays off
    } else {
        m_bRiaatTransfer = 1;
        if (m_pStatusLog)
            m_pStatusLog->LogLevel(2, "Starting Transfer of riaat files");
        if (m_pFileTx && m_config.AUTO_RESET) {
            const auto files = m_pFileTx->Files();
            if (std::none_of(files.begin(), files.end(), [](const ArchiveFileTx::FileView& f) { return f.state >= 8; }))
                m_pFileTx->ResetFileTable();
        }
        if (m_pFileTx) {
            m_pFileTx->SendCommand(4);
            m_pFileTx->ResendCancelled();
        }
    }
}

// Called on the UI thread while processing is idle and, when a file needs
// the large sizing or a sizing was put off, on the supervisor's thread at
// the processor's hand-over, while the engines are not running.
bool CProcessingToolDlg::SizeScanMemory(bool large, bool tq4)
{
    if (m_bPuppet)
        return true;
    if (m_bLargeMemory && !large)
        return true;
    char message[96];
    if (!m_bLargeMemory && !large && !tq4) {
        SetNormalScanSizeLimits();
        m_bLargeMemory = 0;
        std::snprintf(message, sizeof message, "Memory is being sized for normal %d pts/line", 1450);
    } else {
        SetLargeScanSizeLimits();
        m_bLargeMemory = 1;
        std::snprintf(message, sizeof message,
                      tq4 ? "Memory is being sized for TQ4 with %d pts/line" : "Memory is being sized for Nuclear %d pts/line",
                      10000);
    }
    if (m_pStatusLog)
        m_pStatusLog->LogLevel(2, "%s", message);
    bool ok = m_pE57Manager ? m_pE57Manager->AllocateBuffers() : true;
    if (m_pProcessingMain)
        if (auto* processor = dynamic_cast<ProcessFileMultiCore*>(m_pProcessingMain->Processor()))
            ok = processor->ReallocateEngineBuffers() && ok;
    if (m_pStatusLog) {
        if (ok)
            m_pStatusLog->LogLevel(0, "Memory resize successful!");
        else
            m_pStatusLog->LogLevel(2, "Memory error, attempt to resize Memory failed!");
    }
    return ok;
}
