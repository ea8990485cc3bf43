// brinemap-link CONFIG_FILE [--puppet] [--speed KBIT]: one station of the
// remote link without the desktop.
//
// The configuration file is a 3430-byte configuration record image. As a
// puppet the station processes its source folder as brinemap-batch does
// (from the start, and again after a remote stop and start) and sends its
// outputs to the master; as the master (the default) it receives them below
// its source folder, unpacking archives when UNZIP_FILES is set, and asks
// the puppet for its status every 5 s. The puppet obeys the master's start
// and stop commands and takes the configuration the master sends (kept in
// memory; the file is not rewritten). --speed sets the transfer speed limit
// reported to the peer (kbit/s, default 200), which paces the puppet.
//
// Every status-log line goes to standard output (warnings and errors
// prefixed), with a link status line every 5 s. The station runs until
// SIGINT or SIGTERM, then stops processing and the link and exits 0; 2 when
// it could not start, and 2 when a puppet's processing cannot start (its
// target folder is another run's, or its engines cannot be made, for
// instance without the pulse template): a puppet that cannot process says
// so and stops rather than run on idle.
//
// One copy of the tool runs on a BRINEMAP_ROOT at a time (RunLocks.h): a
// station on a root that the desktop or another station holds exits with 2.
// A puppet takes its folders as brinemap-batch does (RunFolders.h,
// RunLocks.h): no source or target folder, a missing source, or a target
// that cannot be made, read or entered ends it with 2, at its start or when
// a received configuration names them. It holds its target folder from its
// start to its end and follows a target that a received configuration
// changes: a target another run is writing to ends the puppet with 2.
//
// Environment: BRINEMAP_ROOT maps the drive paths of the configuration;
// BRINEMAP_7Z names the 7-Zip program; BRINEMAP_SETTLE_MS,
// BRINEMAP_RESCAN_MS, BRINEMAP_LINK_TICK_MS and BRINEMAP_LINK_REOFFER_MS set
// the intervals of Intervals.h (tests shorten them; a value refused there
// ends the station with 2 before it starts).

#include "export/E57FileManager.h"
#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/OutputPaths.h"
#include "foundation/StatusLog.h"
#include "foundation/Version.h"
#include "platform/BinaryFile.h"
#include "platform/Endian.h"
#include "platform/PlatformLog.h"
#include "processing/ProcessFileMultiCore.h"
#include "remote/ArchiveFileTx.h"
#include "remote/HeadlessHost.h"
#include "remote/LinkPackets.h"
#include "supervisor/ProcessingMain.h"
#include "tools/HeadlessConsole.h"
#include "tools/Intervals.h"
#include "tools/RunFolders.h"
#include "tools/RunLocks.h"
#include "tools/ToolUsage.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kRemoteTick = 5000ms;
constexpr auto kEventWait = 200ms;
constexpr auto kReadyPoll = 20ms;

std::atomic<bool> g_interrupted{false};
std::atomic<bool> g_cannotProcess{false};
// The puppet's folders as a received configuration names them are refused
// (no source or target, a missing source, a target that cannot be used or
// that another run writes to).
bool g_foldersRefused = false;

void OnSignal(int) { g_interrupted = true; }

// The puppet's processing: the batch supervisor over the source folder.
class Processing {
public:
    // cannotStart is called on the supervisor's thread when the engines
    // cannot be made; it must not block.
    Processing(ConfigRecord& config, StatusLog& log, ArchiveFileTx& link, const ProcessingMain::Timing& timing,
               std::function<void()> cannotStart)
        : m_config(config), m_e57(VersionText())
    {
        SetNormalScanSizeLimits();
        m_e57.AllocateBuffers();
        m_e57.SetConfiguration(&config);
        ProcessingMain::Hooks hooks;
        hooks.makeProcessor = [this, &log]() -> std::unique_ptr<ProcessorInterface> {
            auto processor = std::make_unique<ProcessFileMultiCore>(&m_config, &log);
            processor->SetE57Manager(&m_e57);
            ProcessFileMultiCore* p = processor.get();
            processor->SetMemorySizing({[p, this](bool large, bool) {
                                            if (large)
                                                SetLargeScanSizeLimits();
                                            else
                                                SetNormalScanSizeLimits();
                                            p->ReallocateEngineBuffers();
                                            m_e57.AllocateBuffers();
                                        },
                                        [] { return MaxScanLineCount.load() == kLargeScanLineCount; }});
            return processor;
        };
        hooks.setConfigOnE57Manager = [this](ConfigRecord* c) { m_e57.SetConfiguration(c); };
        hooks.stopAndExit = [cannotStart = std::move(cannotStart)](int) { cannotStart(); };
        m_supervisor = std::make_unique<ProcessingMain>(&config, &log, hooks, timing);
        m_supervisor->SetTransferLink(&link);
    }
    ~Processing() { m_supervisor->StopAll(); }

    // The supervisor's thread has made the processor and its engines (they
    // read the live record while it does).
    bool Ready() const { return m_supervisor->MemoryReady(); }

    // The folders were checked (a missing source is refused, never made).
    void Start()
    {
        CreateDirectoryTree(headless::Text(m_config.TARGET, sizeof m_config.TARGET));
        m_supervisor->SetInputMode(m_config.INPUT_FILE_MODE);
        m_supervisor->Start("");
    }
    void Stop() { m_supervisor->StopProcessing(); }

private:
    static std::string VersionText()
    {
        char text[32];
        std::snprintf(text, sizeof text, "%d.%d.%d", kVersionMajor, kVersionMinor, kVersionRevision);
        return text;
    }

    ConfigRecord& m_config;
    E57FileManager m_e57;
    std::unique_ptr<ProcessingMain> m_supervisor;
};

struct Station {
    ConfigRecord& config;
    StatusLog& log;
    HeadlessHost& host;
    ArchiveFileTx& link;
    Processing* processing; // null on the master
    uint16_t peerSpeed = 0; // the master's limit, from its last status
    // The puppet's target folder and its lock; the master writes none.
    std::string lockedTarget{};
    std::unique_ptr<FolderLock> targetLock{};

    // The puppet's folders are those the batch driver takes, and it holds
    // the configuration's target folder, taken while processing is off.
    // The old folder is let go first: another spelling of the same folder
    // would meet this station's own lock. False, said in a line, when the
    // folders are refused or another run holds the target.
    bool HoldFolders()
    {
        if (!headless::CheckRunFolders(log, config))
            return false;
        const std::string target = headless::Text(config.TARGET, sizeof config.TARGET);
        if (targetLock && target == lockedTarget)
            return true;
        targetLock.reset();
        lockedTarget.clear();
        targetLock = std::make_unique<FolderLock>();
        lockedTarget = target;
        return headless::TakeTargetLock("brinemap-link", target, *targetLock);
    }

    void SetProcessing(bool on)
    {
        if (processing == nullptr || host.IsProcessing() == on)
            return;
        if (on) {
            processing->Start();
        } else {
            log.LogLevel(2, "Stopping Processing Engines! Error messages may result");
            processing->Stop();
            log.LogLevel(2, "Stop Complete.");
        }
        host.SetProcessing(on);
    }

    void Handle(const HeadlessHost::Event& event)
    {
        switch (event.kind) {
        case HeadlessHost::EventKind::Config: {
            // Processing reads the live record: it is replaced between files.
            const bool wasProcessing = host.IsProcessing();
            SetProcessing(false);
            config.AssignSettings(event.config);
            log.Log("Configuration received from the peer");
            if (processing != nullptr && !HoldFolders()) {
                g_foldersRefused = true;
                break;
            }
            if (!link.Start(config.FILE_TX_CLIENT ? ArchiveFileTx::kRoleMaster : ArchiveFileTx::kRolePuppet, config))
                log.LogLevel(2, "ArchiveFileTx could not start with the received configuration");
            SetProcessing(wasProcessing);
            break;
        }
        case HeadlessHost::EventKind::StartStop: SetProcessing(event.value == 1); break;
        case HeadlessHost::EventKind::RiaatTransfer:
            host.SetRiaatTransfer(event.value == 1);
            if (event.value == 1) {
                log.LogLevel(2, "Starting Transfer of riaat files");
                link.SendCommand(4);
            } else {
                log.LogLevel(2, "Stopping Transfer of riaat files");
                link.CancelAll();
            }
            break;
        }
    }

    // What the desktop's 5-second timer does with the link.
    void Tick()
    {
        const bool puppet = link.Role() == ArchiveFileTx::kRolePuppet;
        if (!puppet)
            link.SendCommand(3);
        uint8_t status[wire::kStatusPacketSize];
        if (link.TakePeerStatus(status))
            peerSpeed = le::GetU16(status, 12);
        if (puppet)
            link.UpdatePacing(peerSpeed);
        link.BuildStatus(status);
        float receiveRate = 0, sendRate = 0;
        link.Throughput(receiveRate, sendRate);
        log.Log("Link %s: state %d, files %d of %d, delay %d ms, expected %.1f kbit/s, Tlm %.0f Bytes/s, Cmd %.0f "
                "Bytes/s",
                puppet ? "PUPPET" : "MASTER", status[4], le::GetU16(status, 6), le::GetU16(status, 8),
                link.MillisPerPacket(), static_cast<double>(link.ExpectedRate()), static_cast<double>(receiveRate),
                static_cast<double>(sendRate));
    }
};

} // namespace

int main(int argc, char** argv)
{
    static constexpr const char* kUsage = "usage: brinemap-link CONFIG_FILE [--puppet] [--speed KBIT]\n";
    ToolUsage::AnswerHelp(argc, argv, kUsage);
    const char* configPath = nullptr;
    bool puppet = false;
    long speed = 200;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--puppet") == 0)
            puppet = true;
        else if (std::strcmp(argv[i], "--speed") == 0) {
            if (i + 1 >= argc)
                return ToolUsage::RefuseMissingValue("brinemap-link", argv[i], kUsage);
            if (!ToolUsage::ParseWholeNumber(argv[++i], 0, 65535, speed))
                return ToolUsage::RefuseValue("brinemap-link", "--speed", argv[i],
                                              "a whole number of kbit/s from 0 to 65535", kUsage);
        } else if (ToolUsage::LooksLikeOption(argv[i]))
            return ToolUsage::Refuse("brinemap-link", argv[i], kUsage);
        else if (configPath == nullptr)
            configPath = argv[i];
        else
            usage = true;
    }
    if (usage || configPath == nullptr) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The puppet's supervisor rests, and rebuilds its file list at the
    // latest, after BRINEMAP_RESCAN_MS.
    ProcessingMain::Timing supervisorTiming;
    ArchiveFileTx::Timing linkTiming;
    auto remoteTick = std::chrono::milliseconds(kRemoteTick);
    const char* program = "brinemap-link";
    if (!headless::ReadInterval(program, headless::kSettleVariable, supervisorTiming.settle) ||
        !headless::ReadInterval(program, headless::kRescanVariable, supervisorTiming.rest) ||
        !headless::ReadInterval(program, headless::kRescanVariable, supervisorTiming.rescan) ||
        !headless::ReadInterval(program, headless::kLinkTickVariable, remoteTick) ||
        !headless::ReadInterval(program, headless::kReofferVariable, linkTiming.refusedOffer))
        return 2;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    StatusLog log(nullptr, StatusLog::Threading::Started);
    headless::EchoToStandardOutput(log);

    ConfigRecord config{};
    if (!headless::ReadConfiguration("brinemap-link", configPath, config))
        return 2;
    SingleInstanceLock instance;
    if (!headless::TakeInstanceLock("brinemap-link", instance)) {
        log.Stop();
        return 2;
    }
    config.m_pLog = &log;
    config.FILE_TX_CLIENT = puppet ? 0 : 1;
    log.Log("Brinemap link %d.%02d.%02d.%03d %s: %s", kVersionMajor, kVersionMinor, kVersionRevision, kVersionBuild,
            puppet ? "PUPPET" : "MASTER", configPath);

    HeadlessHost host(static_cast<uint16_t>(speed));
    ArchiveFileTx link(&log, nullptr, linkTiming);
    link.SetHost(&host);
    Station station{config, log, host, link, nullptr};
    if (puppet && !station.HoldFolders()) {
        log.Stop();
        return 2;
    }
    std::unique_ptr<Processing> processing;
    if (puppet)
        processing = std::make_unique<Processing>(config, log, link, supervisorTiming, [&host] {
            g_cannotProcess = true;
            host.Interrupt();
        });
    // Nothing changes the live record (a received configuration) while the
    // supervisor's thread makes the engines from it.
    while (processing && !processing->Ready() && !g_cannotProcess && !g_interrupted)
        std::this_thread::sleep_for(kReadyPoll);
    station.processing = processing.get();
    if (!link.Start(puppet ? ArchiveFileTx::kRolePuppet : ArchiveFileTx::kRoleMaster, config)) {
        log.Stop();
        return 2;
    }
    if (puppet)
        station.SetProcessing(true);
    else
        link.SetGo(); // the master's operator has opened the link

    auto nextTick = Clock::now() + remoteTick;
    while (!g_interrupted && !g_cannotProcess && !g_foldersRefused) {
        HeadlessHost::Event event;
        if (host.WaitEvent(event, kEventWait))
            station.Handle(event);
        link.ApplyPendingStart();
        if (Clock::now() >= nextTick) {
            station.Tick();
            nextTick = Clock::now() + remoteTick;
        }
    }
    if (g_cannotProcess)
        log.LogLevel(2, "Processing could not start: the puppet stops");
    log.Log("Stopping the link");
    station.SetProcessing(false);
    processing.reset();
    link.Stop();
    log.Log("Link stopped.");
    log.Stop();
    return g_cannotProcess || g_foldersRefused ? 2 : 0;
}
