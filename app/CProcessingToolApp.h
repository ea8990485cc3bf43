#pragma once
// The application object: makes the main window, runs it modally and ends
// the program when it closes.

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
    bool InitInstance(DesktopServices& services, UiDispatcher& dispatcher, MainWindowFactory& factory,
                      bool anotherInstance);
};

// The one application object.
extern CProcessingToolApp theApp;
