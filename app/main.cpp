// brinemap: the desktop program. One copy runs at a time; a second copy says
// so in its window and ends with exit status 2, having made nothing.
//
// Environment: BRINEMAP_ROOT maps the drive paths of the configuration
// (default ~/.brinemap); BRINEMAP_DOC_DIR holds the manual (default the
// mapped C:\KW\doc).
// --drive-picture FILE.png, --drive-puppet: the tests' drives (DesktopTestDrive.h).
// --control-map FILE: where the windows and controls are on the screen, for
// the tests that give real input (DesktopControlMap.h).
//
// SIGTERM ends the program as the stop-and-exit message does: processing
// and transfers stop, the settings are saved and the window closes. No
// message box holds it up: those on screen are closed unanswered and no new
// one is shown; what a box would have said goes to the status log.

#include "app/CProcessingToolApp.h"
#include "app/CProcessingToolDlg.h"
#include "app/DesktopControlMap.h"
#include "app/DesktopLocale.h"
#include "app/DesktopServices.h"
#include "app/DesktopTestDrive.h"
#include "app/MainWindowFactory.h"
#include "app/MainWindowServices.h"
#include "app/QtNotifier.h"
#include "app/TerminationSignal.h"
#include "app/UiDispatcher.h"
#include "foundation/Globals.h"
#include "platform/SingleInstance.h"

#include <QApplication>

#include <cerrno>
#include <string>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    RestoreCNumericLocale();

    UiDispatcher dispatcher;
    EndingDesktopServices services;
    QtNotifier notifier(services);
    SetNotifier(&notifier);
    DefaultMainWindowFactory factory;
    const auto drive = DesktopTestDrive::FromArguments(argc, argv);
    const auto map = DesktopControlMap::FromArguments(argc, argv);
    TerminationSignal termination([&services] {
        services.EndWithoutAnswers();
        if (theApp.m_pMainDlg != nullptr)
            theApp.m_pMainDlg->OnTerminationSignal();
    });
    // Taken here, before the window exists (the window shows the refusal),
    // and once SIGTERM is handled: a copy seen holding the lock ends cleanly
    // on the signal.
    SingleInstanceLock instance;
    const bool anotherInstance = !instance.Acquire();
    std::string refusal;
    if (anotherInstance && instance.Error() != EWOULDBLOCK)
        refusal = "EXITING - cannot take the lock " + SingleInstanceLock::LockPath() + ": " + instance.Cause();
    theApp.InitInstance(services, dispatcher, factory, anotherInstance, refusal);
    dispatcher.Shutdown();
    SetNotifier(nullptr);
    // A copy that refused the lock ran nothing: its caller hears so, as from
    // the headless drivers.
    return anotherInstance ? 2 : 0;
}
