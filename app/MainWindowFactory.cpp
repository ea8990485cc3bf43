/*
 * Builds the program's own long-lived objects for the main window and connects the batch
 * supervisor to the window through callables. CreateProcessingMain fills the supervisor's hooks: a
 * processor maker, the window's stop-and-exit and turn-start hooks, and the E57 configuration
 * setter. The processor maker also gives each processor the window's memory sizing. Every window
 * hook captures the window by reference, so the window must outlive the supervisor and every
 * processor it makes.
 */
#include "app/MainWindowFactory.h"

#include "app/CProcessingToolDlg.h"
#include "app/MainWindowIds.h"
#include "export/E57FileManager.h"
#include "foundation/Globals.h"
#include "processing/ProcessFileMultiCore.h"
#include "remote/ArchiveFileTx.h"
#include "supervisor/ProcessingMain.h"

std::unique_ptr<E57FileManager> DefaultMainWindowFactory::CreateE57Manager(const std::string& versionText)
{
    auto manager = std::make_unique<E57FileManager>(versionText);
    // Buffers are allocated here, before the manager is handed to the window.
    manager->AllocateBuffers();
    return manager;
}

std::function<void(int)> DefaultMainWindowFactory::StopAndExitHook(CProcessingToolDlg& window)
{
    // Any nonzero forced value is posted as 1, and posting only queues the message.
    return [&window](int forced) { window.PostMessage(WM_STOP_AND_EXIT, forced != 0 ? 1 : 0); };
}

void DefaultMainWindowFactory::AddWindowHooks(CProcessingToolDlg& window, ProcessingMain::Hooks& hooks)
{
    hooks.stopAndExit = StopAndExitHook(window);
    hooks.beforeTurn = [&window] {
        // The configuration is taken before the target folder is held, and the hook returns the
        // result of the hold.
        window.TakePublishedConfig();
        return window.HoldProcessingTarget();
    };
}

ProcessFileMultiCore::MemorySizing DefaultMainWindowFactory::WindowSizing(CProcessingToolDlg& window)
{
    // Three callables: size the scan memory through the window, report whether the large line
    // count is in force, and carry out the sizing the window put off.
    return {[&window](bool large, bool tq4) { window.SizeScanMemory(large, tq4); },
            [] { return MaxScanLineCount.load() == kLargeScanLineCount; },
            [&window] { window.ApplyPendingScanMemorySizing(); }};
}

// The processor sizes the scan memory through the window when a file needs
// the large sizing; the supervisor's stop-and-exit is posted.
std::unique_ptr<ProcessingMain> DefaultMainWindowFactory::CreateProcessingMain(ConfigRecord* config, StatusLog* log,
                                                                              E57FileManager* e57,
                                                                              CProcessingToolDlg& window)
{
    ProcessingMain::Hooks hooks;
    // Called once for each processor wanted; the pointers are captured by value and the window by
    // reference.
    hooks.makeProcessor = [config, log, e57, &window]() -> std::unique_ptr<ProcessorInterface> {
        auto processor = std::make_unique<ProcessFileMultiCore>(config, log);
        processor->SetE57Manager(e57);
        processor->SetMemorySizing(WindowSizing(window));
        return processor;
    };
    AddWindowHooks(window, hooks);
    hooks.setConfigOnE57Manager = [e57](ConfigRecord* c) {
        // A factory may leave the manager out, so a null e57 makes this hook do nothing.
        if (e57 != nullptr)
            e57->SetConfiguration(c);
    };
    return std::make_unique<ProcessingMain>(config, log, std::move(hooks));
}

std::unique_ptr<ArchiveFileTx> DefaultMainWindowFactory::CreateLink(StatusLog* log)
{
    return std::make_unique<ArchiveFileTx>(log);
}
