// What the processing objects see of the window: the record they read,
// brought up to date only between files, and the scan memory sizing, carried
// out only while no engine runs. The window's own record changes whenever
// the operator, the settings dialog or the peer changes it; engines that
// read it in the middle of a file would process the rest of the file with
// other settings, and buffers re-sized under them would be freed while in
// use.

#include "app/CProcessingToolDlg.h"

#include "processing/ProcessorInterface.h"
#include "supervisor/ProcessingMain.h"

bool CProcessingToolDlg::ProcessingIdle() const
{
    if (!m_pProcessingMain)
        return true;
    if (m_bProcessing || !m_pProcessingMain->MemoryReady() || m_pProcessingMain->TurnState() != 0)
        return false;
    const ProcessorInterface* processor = m_pProcessingMain->Processor();
    return processor == nullptr || !processor->IsBusy();
}

// Called on this thread whenever the live record may have changed; a
// publication the supervisor has not taken yet is simply replaced.
void CProcessingToolDlg::PublishConfig()
{
    const ConfigRecord::Image image = m_config.ToImage();
    std::lock_guard lock(m_publishedMutex);
    if (image == m_published.ToImage())
        return;
    m_published.AssignSettings(m_config);
    ++m_publishedCount;
}

// Between files only, so a file is processed from start to end with one
// record; what the processing itself sets for a file (the file's sensor and
// mount) goes into the supervisor's copy of the record, never into this one.
void CProcessingToolDlg::TakePublishedConfig()
{
    std::lock_guard lock(m_publishedMutex);
    if (m_takenCount == m_publishedCount)
        return;
    m_processingConfig.AssignSettings(m_published);
    m_takenCount = m_publishedCount;
}

// With the supervisor parked at its gate nothing reads the record, so this
// thread may bring it up to date itself.
void CProcessingToolDlg::SyncProcessingConfigWhenIdle()
{
    if (!ProcessingIdle())
        return;
    PublishConfig();
    TakePublishedConfig();
}

bool CProcessingToolDlg::RequestScanMemorySizing(bool large, bool tq4)
{
    if (ProcessingIdle())
        return SizeScanMemory(large, tq4);
    m_pendingSizing = 1 | (large ? 2 : 0) | (tq4 ? 4 : 0);
    return true;
}

void CProcessingToolDlg::ApplyPendingScanMemorySizing()
{
    const int pending = m_pendingSizing.exchange(0);
    if ((pending & 1) != 0)
        SizeScanMemory((pending & 2) != 0, (pending & 4) != 0);
}
