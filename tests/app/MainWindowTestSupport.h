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
#include "supervisor/ProcessingMain.h"
#include "tests/support/TestSupport.h"
#include "FakeDesktopServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLineEdit>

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

template <class Predicate> bool PumpUntil(Predicate done, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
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
