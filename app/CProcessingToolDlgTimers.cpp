// The main window's two timers: every second the supervisor's progress and
// status texts, the times left and the file counters; every five seconds the
// link's state, the peer's status, the pacing and the rates. Progress is
// pulled here, never pushed by the workers.

#include "app/C3DLed.h"
#include "app/CProcessingToolDlg.h"
#include "app/CommandText.h"
#include "app/MainWindowIds.h"
#include "platform/BinaryFile.h"
#include "platform/Saturate.h"
#include "processing/ProcessFileMultiCore.h"
#include "remote/ArchiveFileTx.h"
#include "supervisor/ProcessingMain.h"

#include <QProgressBar>

#include <cstdio>
#include <cstdlib>

using namespace MainWindowId;
using namespace CommandText;

namespace {

// Status packet fields: state byte 4, processing flag 5, files done at 6,
// files in the table at 8, packet delay at 10, transfer speed at 12
// (16-bit little-endian).
constexpr size_t kStateByte = 4, kProcessingByte = 5, kDoneWord = 6, kFilesWord = 8, kSpeedWord = 12;

int Word(const CProcessingToolDlg::StatusPacket& packet, size_t at)
{
    return packet[at] | (packet[at + 1] << 8);
}

template <class... Args> std::string Format(const char* format, Args... args)
{
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

} // namespace

void CProcessingToolDlg::OnTimer(int id)
{
    if (id != IDT_STATUS && id != IDT_REMOTE)
        return;
    if (m_bPendingRefresh) {
        Refresh();
        m_bPendingRefresh = 0;
    }
    if (id == IDT_STATUS)
        OnStatusTimer();
    else
        OnRemoteTimer();
}

void CProcessingToolDlg::SetProgressBar(int id, int percent)
{
    if (auto* bar = ControlAs<QProgressBar>(id))
        bar->setValue(percent);
}

// Without a multi-core processor the text stays as it was.
std::string CProcessingToolDlg::NavigationFileText()
{
    auto* processor = m_pProcessingMain ? dynamic_cast<ProcessFileMultiCore*>(m_pProcessingMain->Processor()) : nullptr;
    if (processor == nullptr)
        return m_text[kNavigationFile];
    return Format("Nav File in Use: %100s", processor->NavigationFileInUse().c_str());
}

void CProcessingToolDlg::OnStatusTimer()
{
    ReadControls();
    PublishConfig();
    FollowLinkSettings();
    SetText(kFileCounters, FileCountersText(FileOpenCount.load(), FileCloseCount.load()));
    const int linkPercent = m_pFileTx ? m_pFileTx->PercentComplete() : 0;
    if (linkPercent != 0) {
        SetProgressBar(kTransferProgress, linkPercent);
    } else {
        const StatusPacket& status = m_bPuppet ? m_remoteStatus : m_localStatus;
        SetProgressBar(kTransferProgress, TransferPercent(Word(status, kDoneWord), Word(status, kFilesWord)));
    }
    std::string line1, line2;
    double done = 0, perFile = 0, allFiles = 0;
    // The reading of the progress that finds the last file done ends the
    // busy state: that tick already shows the texts between files.
    const bool busy = m_pProcessingMain && m_pProcessingMain->IsBusy() &&
                      m_pProcessingMain->GetProgress(done, perFile, allFiles) && m_pProcessingMain->IsBusy();
    if (!m_pProcessingMain) {
        SetText(kOverallStatus, "Idle");
        SetText(kNavigationFile, "None");
    } else if (busy) {
        m_pProcessingMain->GetStatusTexts(line1, line2);
        SetText(kOverallStatus, line1);
        SetText(kFileInProgress, line2);
        SetText(kNavigationFile, NavigationFileText());
        SetText(kTotalTime, TotalTimeText(perFile));
        SetText(kRemainingTime, RemainingTimeText((1.0 - done) * perFile));
        SetText(kRemainingAllFiles, RemainingAllFilesText(allFiles));
        SetProgressBar(kProcessingProgress, SaturatingCast<int>(done * 100.0));
        Refresh();
        return;
    }
    // Between files the bar shows how much of the run is done: full once
    // every file found is processed.
    int percent = 0;
    if (m_pProcessingMain) {
        m_pProcessingMain->GetStatusTexts(line1, line2);
        SetText(kOverallStatus, line1);
        SetText(kNavigationFile, NavigationFileText());
        const ProcessingMain::FileCounts counts = m_pProcessingMain->Counts();
        percent = ProcessedPercent(counts.found, counts.queued + counts.settling);
    }
    SetText(kFileInProgress, "");
    SetText(kRemainingAllFiles, "total remaining all files: 0 sec");
    SetText(kTotalTime, "total: 0 sec");
    SetText(kRemainingTime, "remaining: 0 sec");
    SetProgressBar(kProcessingProgress, percent);
    Refresh();
}

void CProcessingToolDlg::OnRemoteTimer()
{
    if (!m_pFileTx)
        return;
    m_pFileTx->SendCommand(3); // the peer's status, in the next sending cycle
    if (m_pFileTx->TakePeerStatus(m_remoteStatus.data()))
        m_bPeerStatusHeard = 1;
    m_pFileTx->BuildStatus(m_localStatus.data());
    ReadControls();
    std::string sending;
    if (m_pFileTx->TransferringFile(sending))
        SetText(kTransferDirectory, "Transfering File: " + sending);
    else
        SetTransferDirectoryText();
    int led = 0;
    if (m_bPuppet) {
        // The master's limit, once a status from it has come; until then
        // the limit shown stays (an empty status would say 0).
        if (m_bPeerStatusHeard)
            m_nTransferSpeed = static_cast<int16_t>(Word(m_remoteStatus, kSpeedWord));
        const int speed = m_nTransferSpeed.load();
        SetText(kTransferSpeedEdit, Format("%d", speed));
        m_pFileTx->UpdatePacing(static_cast<uint16_t>(speed));
        led = m_localStatus[kStateByte];
        SetText(kFileCount, FileCountText(Word(m_localStatus, kDoneWord), Word(m_localStatus, kFilesWord)));
    } else {
        const bool peerProcessing = m_remoteStatus[kProcessingByte] != 0;
        m_bRemoteStartNext = peerProcessing ? 0 : 1;
        SetText(kRemoteStartProcessing, peerProcessing ? "Remote Stop  Processing" : "Remote Start Processing");
        led = LinkLedState(m_remoteStatus[kStateByte], m_localStatus[kStateByte]);
        SetText(kFileCount, FileCountText(Word(m_remoteStatus, kDoneWord), Word(m_remoteStatus, kFilesWord)));
        m_nTransferSpeed = SaturatingCast<int16_t>(std::strtod(m_text[kTransferSpeedEdit].c_str(), nullptr));
    }
    SetText(kMillisPerPacketEdit, Format("%d", static_cast<int>(m_pFileTx->MillisPerPacket())));
    SetText(kExpectedRateEdit, Format("%.1f", static_cast<double>(m_pFileTx->ExpectedRate())));
    if (auto* lamp = ControlAs<C3DLed>(kLinkLed)) {
        lamp->SetState(led);
        if (lamp->BlinkOn())
            lamp->SetBlink();
        lamp->update();
    }
    float received = 0, sent = 0;
    m_pFileTx->Throughput(received, sent);
    SetText(kTlmRate, RateText("Tlm", received));
    SetText(kCmdRate, RateText("Cmd", sent));
    Refresh();
}
