#pragma once
// A main window on the offscreen platform for the tests: fake desktop
// services, a scoped BRINEMAP_ROOT (the configuration file lands there) and
// a factory that leaves the heavy objects out unless a test supplies them.

#include "app/CColorListBox.h"
#include "app/CProcessingToolDlg.h"
#include "app/MainWindowFactory.h"
#include "app/UiDispatcher.h"
#include "export/E57FileManager.h"
#include "foundation/StatusLog.h"
#include "remote/ArchiveFileTx.h"
#include "processing/ProcessFileMultiCore.h"
#include "supervisor/ProcessingMain.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"
#include "FakeDesktopServices.h"
#include "PumpUntil.h"
#include "app/MainWindowText.h"
#include "platform/HostPath.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>

#include <cstring>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

// A processor that takes every call and never has a file to run.
class IdleProcessor : public ProcessorInterface {
public:
    bool HasConfiguration() const override { return true; }
    bool InitEngines() override { return true; }
    void SetConfiguration(ConfigRecord*) override {}
    void SetupMountGeometry() override {}
    void SetInputMode(int) override {}
    void SetTransferLink(TransferQueue*) override {}
    bool ProcessFile(const std::string&, ConfigRecord*, int, const std::string&, bool) override { return false; }
    bool IsBusy() const override { return false; }
    bool FileRunning() const override { return false; }
    bool LastFileFailed() const override { return false; }
    bool GetProgress(double&, double&, double&) override { return false; }
    double LastPassSeconds() const override { return 0.0; }
    void SetIdleNotice(std::function<void(uint64_t)>) override {}
    void CloseNavigationFile() override {}
    void Stop() override {}
    void StopDone() override {}
    void ClearRunFlags() override {}
};

// Makes nothing unless told to: a null result is "could not be created".
class TestFactory : public MainWindowFactory {
public:
    std::unique_ptr<E57FileManager> CreateE57Manager(const std::string& version) override
    {
        ++e57Calls;
        return makeE57 ? std::make_unique<E57FileManager>(version) : nullptr;
    }
    std::unique_ptr<ProcessingMain> CreateProcessingMain(ConfigRecord* config, StatusLog* log, E57FileManager*,
                                                         CProcessingToolDlg& window) override
    {
        return makeProcessingMain ? makeProcessingMain(config, log, window) : nullptr;
    }
    std::unique_ptr<ArchiveFileTx> CreateLink(StatusLog*) override { return nullptr; }

    bool makeE57 = false;
    std::function<std::unique_ptr<ProcessingMain>(ConfigRecord*, StatusLog*, CProcessingToolDlg&)> makeProcessingMain;
    int e57Calls = 0;
};

// The master's objects with a real link.
class LinkFactory : public TestFactory {
public:
    std::unique_ptr<ArchiveFileTx> CreateLink(StatusLog* log) override { return std::make_unique<ArchiveFileTx>(log); }
};

// The real processor and supervisor with the window's hooks, as the
// program makes them, polling every 20 ms and resting 50 ms.
inline std::unique_ptr<ProcessingMain> RealProcessingMain(ConfigRecord* config, StatusLog* log,
                                                          CProcessingToolDlg& window)
{
    ProcessingMain::Hooks hooks;
    hooks.makeProcessor = [config, log, &window]() -> std::unique_ptr<ProcessorInterface> {
        auto processor = std::make_unique<ProcessFileMultiCore>(config, log);
        processor->SetE57Manager(window.E57Manager());
        processor->SetMemorySizing(DefaultMainWindowFactory::WindowSizing(window));
        return processor;
    };
    DefaultMainWindowFactory::AddWindowHooks(window, hooks);
    hooks.setConfigOnE57Manager = [&window](ConfigRecord* c) {
        if (window.E57Manager() != nullptr)
            window.E57Manager()->SetConfiguration(c);
    };
    using namespace std::chrono_literals;
    return std::make_unique<ProcessingMain>(config, log, std::move(hooks), ProcessingMain::Timing{20ms, 50ms});
}

// The window's supervisor over a processor that never has a file to run.
inline std::unique_ptr<ProcessingMain> IdleProcessingMain(ConfigRecord* config, StatusLog* log,
                                                          CProcessingToolDlg& window)
{
    ProcessingMain::Hooks hooks;
    hooks.makeProcessor = [] { return std::make_unique<IdleProcessor>(); };
    hooks.stopAndExit = DefaultMainWindowFactory::StopAndExitHook(window);
    return std::make_unique<ProcessingMain>(config, log, std::move(hooks));
}

// The record helpers of the tests.
template <size_t N> inline void Put(char (&field)[N], const char* text) { MainWindowText::StoreFieldText(field, text); }

inline std::string ConfigFilePath() { return HostPath(kConfigFileName); }

// Both stations' addresses on loopback and four free ports, so that the
// window's link starts without a peer and disturbs no other test.
inline void AimLinkAtLoopback(ConfigRecord& config)
{
    for (char* address : {config.SERVER_IP_ADDRESS, config.CLIENT_IP_ADDRESS})
        std::strcpy(address, "127.0.0.1");
    for (int32_t* port : {&config.CLIENT_UDP_TLM_PORT, &config.CLIENT_UDP_CMD_PORT, &config.SERVER_UDP_TLM_PORT,
                          &config.SERVER_UDP_CMD_PORT})
        *port = testsupport::FreeUdpPort();
}

// Every value the window shows set away from its default.
inline ConfigRecord NonDefaultRecord(uint8_t unit)
{
    ConfigRecord r;
    ConfigRecord scratch;
    ConfigRecord::SetDefaults(scratch, r, false);
    Put(r.SOURCE, "/survey/source");
    Put(r.TARGET, "/survey/target");
    Put(r.SUFFIX, "run_7");
    Put(r.XPF, "/survey/nav");
    r.ENABLE_LAS = r.ENABLE_CSV = r.ENABLE_NAVIEDIT = r.ENABLE_PCP = r.ENABLE_CRIAAT = r.ENABLE_SRIAT = 1;
    r.ENABLE_E57 = 0;
    r.ENABLE_RIAAT = 1;
    r.MIN_RANGE_M = 1.25f;
    r.MAX_RANGE_M = 42.5f;
    r.START_ANGLE_DEG = 10.5f;
    r.END_ANGLE_DEG = 350.25f;
    r.ENABLE_CLUTTER = r.AUTO_RANGE = r.AUTO_INTENSITY = 1;
    r.CLUTTER_LVL = 2;
    r.FILTER_UNITS = unit;
    r.ENABLE_SNR = 1;
    r.SNR = 100;
    r.SNR_MAX = 1500;
    r.POINTS_PER_PULSE = 3;
    r.COMBINED = r.OUT_FOLDERS = r.FORCE_SETTINGS = 1;
    r.ENABLE_GHOST = 1;
    r.GHOST_RANGE_M = 0.125f;
    r.GHOST_INTENSITY = 50;
    r.ENABLE_WALL = 1;
    r.WALL_RANGE_M = 2.5f;
    r.ENABLE_AVERAGE = 1;
    r.NUM_AVERAGED = 8;
    r.TQ_TYPE = 4;
    r.STATIC_PROCESSING = 1;
    r.PAN_TILT_TYPE = 3;
    // Fields the exchange sets whatever they held.
    r.GRAVITY_ALIGN = 1;
    r.ENABLE_BRM = 1;
    r.DATA_TYPE = 3;
    r.THERMAL_START_DEG = 1.0f;
    r.THERMAL_STOP_DEG = 2.0f;
    r.THERM_SNR_MIN = 7;
    r.THERM_SNR_MAX = 7;
    r.THERM_R0_MIN = 7;
    r.THERM_R0_MAX = 7;
    r.THERM_RATIO_MIN = 0.5f;
    r.THERM_RATIO_MAX = 0.5f;
    r.FILE_TX_CLIENT = 0;
    return r;
}

class MainWindowTest : public testing::Test {
protected:
    void MakeWindow(bool anotherInstance = false)
    {
        window = std::make_unique<CProcessingToolDlg>(services, dispatcher, factory, anotherInstance);
    }
    void SetUp() override
    {
        MakeWindow();
        window->OnInitDialog();
    }

    QLineEdit* Edit(int id) { return window->ControlAs<QLineEdit>(id); }
    // What the operator's paste or typing leaves in an edit.
    void Type(int id, const char* text) { Edit(id)->setText(QString::fromUtf8(text)); }
    std::string Shown(int id) { return Edit(id)->text().toStdString(); }
    // The edit loses the focus, as when the operator tabs away.
    void LeaveEdit(int id)
    {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(Edit(id), &out);
    }
    // The status list's lines, once every queued line has reached it.
    std::vector<std::string> ListLines()
    {
        if (window->Log())
            window->Log()->DrainOnce();
        window->StatusList()->ApplyPending();
        std::vector<std::string> shown;
        for (int row = 0; row < window->StatusList()->count(); ++row)
            shown.push_back(window->StatusList()->LineText(row));
        return shown;
    }
    bool Logged(const std::string& part)
    {
        for (const std::string& l : ListLines())
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

    testsupport::ScopedRoot root;
    FakeDesktopServices services;
    UiDispatcher dispatcher;
    TestFactory factory;
    std::unique_ptr<CProcessingToolDlg> window;
};
