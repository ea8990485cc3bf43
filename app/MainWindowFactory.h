#pragma once
// Makes the long-lived objects the main window creates on its first paint:
// the E57 file manager, the batch supervisor and the remote link. Tests give
// the window a factory that leaves some or all of them out (a null result is
// what the window handles as "could not be created").

#include "processing/ProcessFileMultiCore.h"
#include "supervisor/ProcessingMain.h"

#include <functional>
#include <memory>
#include <string>

class CProcessingToolDlg;
class E57FileManager;
class ArchiveFileTx;
class ProcessingMain;
class StatusLog;
struct ConfigRecord;

class MainWindowFactory {
public:
    virtual ~MainWindowFactory() = default;

    virtual std::unique_ptr<E57FileManager> CreateE57Manager(const std::string& versionText) = 0;
    // The supervisor on the live record, with the window's memory sizing and
    // stop-and-exit behind its hooks.
    virtual std::unique_ptr<ProcessingMain> CreateProcessingMain(ConfigRecord* config, StatusLog* log,
                                                                 E57FileManager* e57, CProcessingToolDlg& window) = 0;
    virtual std::unique_ptr<ArchiveFileTx> CreateLink(StatusLog* log) = 0;
};

// The program's own objects.
class DefaultMainWindowFactory : public MainWindowFactory {
public:
    // The supervisor's stop-and-exit: posted to the window, so the
    // supervisor's thread never waits for it.
    static std::function<void(int)> StopAndExitHook(CProcessingToolDlg& window);
    // The supervisor's hooks into the window: the stop-and-exit, and the
    // configuration brought up to date (and its target folder held) at the
    // start of each turn.
    static void AddWindowHooks(CProcessingToolDlg& window, ProcessingMain::Hooks& hooks);
    // The processor's memory sizing through the window, with the sizing the
    // window put off carried out at each hand-over.
    static ProcessFileMultiCore::MemorySizing WindowSizing(CProcessingToolDlg& window);

    std::unique_ptr<E57FileManager> CreateE57Manager(const std::string& versionText) override;
    std::unique_ptr<ProcessingMain> CreateProcessingMain(ConfigRecord* config, StatusLog* log, E57FileManager* e57,
                                                         CProcessingToolDlg& window) override;
    std::unique_ptr<ArchiveFileTx> CreateLink(StatusLog* log) override;
};
