#pragma once
// The folder picker: a title, an initial folder and, after DoModal, the
// chosen folder. The initial folder may be in the configuration's drive
// form ("C:\KW\data"); the picker opens on its host path. The chosen folder
// is a host path.

#include <string>

class DesktopServices;
class QWidget;

class CFolderDialog {
public:
    // The shell's browse flags that the windows use.
    static constexpr unsigned kFileSystemFoldersOnly = 1;
    static constexpr unsigned kNewDialogStyle = 64; // offers "Make New Folder"

    CFolderDialog(DesktopServices& services, std::string title, std::string initialFolder = {},
                  QWidget* parent = nullptr, unsigned flags = kFileSystemFoldersOnly);

    // IDOK with the chosen folder; IDCANCEL (the chosen path stays empty);
    // -1 when the picker gave no path.
    int DoModal();
    const std::string& GetFolderPath() const { return m_chosen; }
    const std::string& InitialHostFolder() const { return m_initialHost; }

private:
    DesktopServices& m_services;
    std::string m_title;
    std::string m_initialHost;
    QWidget* m_parent;
    unsigned m_flags;
    std::string m_chosen;
};
