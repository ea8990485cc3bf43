#pragma once
// The program's desktop services: Qt's, with an end for signals. Once the
// program is told to end from outside (SIGTERM), no message box, folder
// picker or file dialog is shown any more, and those on screen are closed
// unanswered: an end that no one at this station asked for never waits for
// a person. A question closed or refused so gets no answer (IDCANCEL),
// which the windows take as "keep things as they are".

#include "app/DesktopServices.h"

class EndingDesktopServices : public QtDesktopServices {
public:
    // Yes/No boxes: IDYES, IDNO, or IDCANCEL when closed without an answer.
    int MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   MessageBoxButtons buttons) override;
    bool PickFolder(QWidget* owner, const std::string& title, const std::string& initial, bool newFolders,
                    std::string& chosen) override;
    bool PickOpenFile(QWidget* owner, const std::string& title, const std::string& filter,
                      std::string& chosen) override;

    // Refuses every further box and dialog and closes those on screen.
    void EndWithoutAnswers();
    bool Ending() const { return m_ending; }

private:
    bool m_ending = false; // only touched on the user-interface thread
};
