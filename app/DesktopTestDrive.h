#pragma once
// Drives of the main window for the tests that run the program itself.
// Enabled by the command line only:
//
//   brinemap --drive-picture FILE.png
// The end-to-end test on a real display: presses Start Processing once the
// supervisor is ready, waits until every file of the source folder has been
// processed ("Processing Complete!" in the status list and a turn that found
// nothing left), lets the timers show the final texts, saves a picture of
// the window, then stops processing and closes the window.
//
//   brinemap --drive-puppet
// The two-window link test: once the remote link exists, clears the
// "Master" check as the operator of the puppet station would, and from then
// on leaves the window to its master; the window's log lines go to the
// standard error. Either drive answers a question on the way with No (or
// OK).

#include <QObject>
#include <QString>

#include <memory>

class QTimer;

class DesktopTestDrive : public QObject {
public:
    // Null when the command line does not ask for a drive.
    static std::unique_ptr<DesktopTestDrive> FromArguments(int argc, char** argv);

    // An empty picture path drives a puppet.
    explicit DesktopTestDrive(QString picturePath);

private:
    void Step();
    void StepPicture();
    void StepPuppet();

    QString m_picturePath;
    QTimer* m_timer;
    int m_stage = 0;
    int m_settleTicks = 0;
    bool m_echoing = false;
};
