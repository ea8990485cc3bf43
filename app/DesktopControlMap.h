#pragma once
// Where the program's windows and controls are on the screen, for the tests
// that work the running program with real mouse and keyboard input through
// the window system. Enabled by the command line only:
//
//   brinemap --control-map FILE
//
// While the program runs, FILE holds one line per visible window and per
// visible control in it, tab-separated:
//
//   TITLE  KEY  X  Y  WIDTH  HEIGHT  FLAGS  [TEXT]
//
// KEY is "window" for the window itself, the control's object name
// ("IDC_1170"; the menu bar's entries too), "button:TEXT" for a button
// without one, or "message:TEXT" for a message box's text. The rectangle is
// in screen pixels. FLAGS: "enabled" or "disabled", then "checked" for a
// checked button, "focus" for the control with the keyboard focus and
// "active" for the window that takes the keys. A one-line text field adds
// TEXT, what it shows (tabs and line breaks as spaces).
// The file is replaced whole (written aside as FILE.part, then renamed)
// whenever its text changes, so a reader never sees half of it; whatever
// stands at FILE.part is replaced, never followed. The map only reads the
// widgets: every input the test gives goes through the display.

#include <QObject>
#include <QString>

#include <memory>

class QTimer;

class DesktopControlMap : public QObject {
public:
    // Null when the command line does not ask for a map.
    static std::unique_ptr<DesktopControlMap> FromArguments(int argc, char** argv);

    explicit DesktopControlMap(QString path);

    // The map's text as it stands now.
    static QString Describe();

private:
    void Write();

    QString m_path;
    QString m_written;
    QTimer* m_timer;
};
