// brinemap-batch CONFIG_FILE: processes the configuration's source folder
// without the desktop, then exits.
//
// The configuration file is a 3430-byte configuration record image (the
// same as "C:\KW\CFG\Brinemap.bin"). The batch supervisor turns over the
// source folder with the configured input kind and hands every file whose
// outputs do not all exist to the multi-core processor; the driver ends
// after the first turn that finds nothing left to process, so every file is
// then done or failed. Every status-log line is printed on standard output
// (warnings and errors prefixed), and a summary line last.
//
// Exit status: 0 when every file found was done (also when there was none),
// 1 when any file failed or a source folder could not be read, 2 when the
// run could not start (no source or target folder set, a missing source
// folder, a target that cannot be made, read or entered, another copy of the
// tool on the same BRINEMAP_ROOT, or another run on the same target folder:
// RunLocks.h; an interval of the environment refused).
//
// Environment: BRINEMAP_ROOT maps the drive paths of the configuration;
// BRINEMAP_7Z names the 7-Zip program; BRINEMAP_SETTLE_MS how long an input
// must hold still (Intervals.h: a value it refuses ends the driver with 2).

#include "export/E57FileManager.h"
#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/StatusLog.h"
#include "foundation/Version.h"
#include "platform/BinaryFile.h"
#include "platform/PlatformLog.h"
#include "platform/ProcessorCount.h"
#include "processing/ProcessFileMultiCore.h"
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
#include <memory>
#include <string>
#include <thread>

namespace {

std::atomic<bool> g_interrupted{false};

void OnSignal(int) { g_interrupted = true; }

} // namespace

int main(int argc, char** argv)
{
    // --processors N: take the machine as having N processors (engines: one
    // fewer, at least 1), so runs can be compared across engine counts.
    static constexpr const char* kUsage = "usage: brinemap-batch [--processors N] CONFIG_FILE\n";
    static constexpr long kMaxProcessors = 4096;
    ToolUsage::AnswerHelp(argc, argv, kUsage);
    const char* configPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--processors") == 0) {
            long processors = 0;
            if (i + 1 >= argc)
                return ToolUsage::RefuseMissingValue("brinemap-batch", argv[i], kUsage);
            if (!ToolUsage::ParseWholeNumber(argv[++i], 1, kMaxProcessors, processors))
                return ToolUsage::RefuseValue("brinemap-batch", "--processors", argv[i],
                                              "a whole number from 1 to 4096", kUsage);
            SetProcessorCountOverride(static_cast<int>(processors));
        } else if (ToolUsage::LooksLikeOption(argv[i]))
            return ToolUsage::Refuse("brinemap-batch", argv[i], kUsage);
        else if (configPath == nullptr)
            configPath = argv[i];
        else
            configPath = "";
    }
    if (configPath == nullptr || *configPath == '\0') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    ProcessingMain::Timing timing;
    timing.poll = std::chrono::milliseconds(100);
    timing.rest = std::chrono::milliseconds(200);
    if (!headless::ReadInterval("brinemap-batch", headless::kSettleVariable, timing.settle))
        return 2;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    StatusLog log(nullptr, StatusLog::Threading::Started);
    headless::EchoToStandardOutput(log);

    ConfigRecord config{};
    if (!headless::ReadConfiguration("brinemap-batch", configPath, config))
        return 2;
    SingleInstanceLock instance;
    if (!headless::TakeInstanceLock("brinemap-batch", instance)) {
        log.Stop();
        return 2;
    }
    config.m_pLog = &log;
    log.Log("Brinemap batch %d.%02d.%02d.%03d: %s", kVersionMajor, kVersionMinor, kVersionRevision, kVersionBuild,
            configPath);
    FolderLock targetLock;
    if (!headless::CheckRunFolders(log, config) ||
        !headless::TakeTargetLock("brinemap-batch", headless::Text(config.TARGET, sizeof config.TARGET), targetLock)) {
        log.Stop();
        return 2;
    }
    SetNormalScanSizeLimits();

    char versionText[32];
    std::snprintf(versionText, sizeof versionText, "%d.%d.%d", kVersionMajor, kVersionMinor, kVersionRevision);
    E57FileManager e57(versionText);
    e57.AllocateBuffers();
    e57.SetConfiguration(&config);

    std::atomic<bool> cannotStart{false};
    ProcessingMain::Hooks hooks;
    hooks.makeProcessor = [&]() -> std::unique_ptr<ProcessorInterface> {
        auto processor = std::make_unique<ProcessFileMultiCore>(&config, &log);
        processor->SetE57Manager(&e57);
        ProcessFileMultiCore* p = processor.get();
        processor->SetMemorySizing({[p, &e57](bool large, bool) {
                                        if (large)
                                            SetLargeScanSizeLimits();
                                        else
                                            SetNormalScanSizeLimits();
                                        p->ReallocateEngineBuffers();
                                        e57.AllocateBuffers();
                                    },
                                    [] { return MaxScanLineCount.load() == kLargeScanLineCount; }});
        return processor;
    };
    hooks.stopAndExit = [&](int) { cannotStart = true; };
    hooks.setConfigOnE57Manager = [&](ConfigRecord* c) { e57.SetConfiguration(c); };
    ProcessingMain::FileCounts counts;
    {
        ProcessingMain supervisor(&config, &log, hooks, timing);
        supervisor.SetInputMode(config.INPUT_FILE_MODE);
        supervisor.Start("");
        while (!g_interrupted && !cannotStart) {
            counts = supervisor.Counts();
            if (counts.emptyTurns > 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (g_interrupted) {
            log.Log("Stopping Processing Engines! Error messages may result");
            supervisor.StopProcessing();
            counts = supervisor.Counts(); // a file may have ended whole while the stop was asked
            log.Log("Stop Complete.");
        }
        supervisor.StopAll();
    }
    const bool allDone = !g_interrupted && !cannotStart && counts.failed == 0;
    log.Log("Batch finished: %zu files done, %zu failed%s", counts.done, counts.failed,
            g_interrupted ? ", interrupted"
            : cannotStart ? ", processing could not start"
                          : "");
    log.Stop();
    if (cannotStart)
        return 2;
    return allDone ? 0 : 1;
}
