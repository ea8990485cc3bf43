#pragma once
// The keyboard side of a menu bar whose entries are commands (no drop-down
// menus), as a desktop menu is worked: Alt+letter runs an entry at once
// (the '&' of its caption marks the letter; the caption shows without it);
// F10, or Alt pressed alone, takes the keyboard into the bar with an entry
// highlighted; there a letter or Enter runs an entry, the arrows move, and
// Escape or F10 gives the keyboard back to the control that had it.
//
// The owning window hands every key press of its focused widget to
// HandleKey first; keys it does not take go on as before.

#include <QObject>
#include <QPointer>

class QAction;
class QKeyEvent;
class QMenuBar;
class QWidget;

class MenuBarKeys : public QObject {
public:
    explicit MenuBarKeys(QMenuBar& bar);

    // True when the key was the menu's.
    bool HandleKey(const QKeyEvent& key);
    bool InBar() const;

private:
    void Enter();
    void Leave();
    QAction* EntryForLetter(const QString& text) const;

    QMenuBar& m_bar;
    QPointer<QWidget> m_returnTo; // where the keyboard goes back to
};
