#pragma once
// What the windows ask of the desktop beyond their own controls: message
// boxes, the folder picker, the file-open dialog, opening a document with its
// program, and the fixed sleeps of the exit steps. The windows reach them
// through this interface so that tests can answer in place of the operator.

#include <memory>
#include <string>

class QFileDialog;
class QString;
class QWidget;

// Message box buttons and answers, with the values the windows compare.
enum MessageBoxButtons { MB_OK = 0, MB_YESNO = 4 };
enum DialogResult { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // Modal; returns IDOK, IDYES or IDNO.
    virtual int MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                           MessageBoxButtons buttons) = 0;
    // Modal folder picker opened on 'initial' (a host path, may be empty),
    // with a button that makes a new folder when 'newFolders' is set.
    // Returns false when cancelled.
    virtual bool PickFolder(QWidget* owner, const std::string& title, const std::string& initial, bool newFolders,
                            std::string& chosen) = 0;
    // Modal open-file dialog. 'filter' is a Qt name filter such as
    // "XPF Files: (*.xpf)". Returns false when cancelled.
    virtual bool PickOpenFile(QWidget* owner, const std::string& title, const std::string& filter,
                              std::string& chosen) = 0;
    // Opens a local file with the program the desktop associates with it.
    // The path is only ever a file: it is never run as a command.
    virtual bool OpenDocument(const std::string& hostPath) = 0;
    virtual void Sleep(int milliseconds) = 0;
};

// The real desktop, through Qt.
class QtDesktopServices : public DesktopServices {
public:
    int MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   MessageBoxButtons buttons) override;
    bool PickFolder(QWidget* owner, const std::string& title, const std::string& initial, bool newFolders,
                    std::string& chosen) override;
    bool PickOpenFile(QWidget* owner, const std::string& title, const std::string& filter,
                      std::string& chosen) override;
    bool OpenDocument(const std::string& hostPath) override;
    void Sleep(int milliseconds) override;
};

// The open-file dialog that QtDesktopServices::PickOpenFile shows: typed
// paths stay as typed.
std::unique_ptr<QFileDialog> MakeOpenFileDialog(QWidget* owner, const QString& title, const QString& filter);
