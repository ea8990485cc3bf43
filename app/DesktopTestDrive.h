#pragma once
// A drive of the main window for the end-to-end test on a real display: it
// presses Start Processing once the supervisor is ready, waits until every
// file of the source folder has been processed ("Processing Complete!" in
// the status list and a turn that found nothing left), lets the timers show
// the final texts, saves a picture of the window, then stops processing and
// closes the window. Enabled by the command line only:
//   brinemap --drive-picture FILE.png

#include <QObject>
#include <QString>

#include <memory>

class QTimer;

class DesktopTestDrive : public QObject {
public:
    // Null when the command line does not ask for a drive.
    static std::unique_ptr<DesktopTestDrive> FromArguments(int argc, char** argv);

    explicit DesktopTestDrive(QString picturePath);

private:
    void Step();

    QString m_picturePath;
    QTimer* m_timer;
    int m_stage = 0;
    int m_settleTicks = 0;
};
