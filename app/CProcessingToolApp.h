#pragma once
// The application object: makes the main window, runs it modally and ends
// the program when it closes.

#include <string>

class CProcessingToolDlg;
class DesktopServices;
class MainWindowFactory;
class UiDispatcher;

class CProcessingToolApp {
public:
    // The main window while InitInstance runs, null otherwise.
    CProcessingToolDlg* m_pMainDlg = nullptr;

    // Names the settings owner, runs the main window and deletes it. Returns
    // false: the program has no message loop of its own after the window.
    // instanceRefusal: with anotherInstance, the line the window shows when
    // the lock could not be taken for another reason than another copy.
    bool InitInstance(DesktopServices& services, UiDispatcher& dispatcher, MainWindowFactory& factory,
                      bool anotherInstance, const std::string& instanceRefusal = {});
};

// The one application object.
extern CProcessingToolApp theApp;
