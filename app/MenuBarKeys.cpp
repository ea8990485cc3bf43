#include "app/MenuBarKeys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>

MenuBarKeys::MenuBarKeys(QMenuBar& bar) : QObject(&bar), m_bar(bar)
{
    // Alt pressed alone hands the keyboard to the bar by itself: the control
    // it came from is the one to give it back to.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
        if (to == &m_bar && from != nullptr && from != &m_bar && from->window() == m_bar.window())
            m_returnTo = from;
    });
}

bool MenuBarKeys::InBar() const { return QApplication::focusWidget() == &m_bar; }

bool MenuBarKeys::HandleKey(const QKeyEvent& key)
{
    const bool plain = (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!InBar()) {
        if (key.key() == Qt::Key_F10 && plain && !m_bar.actions().isEmpty()) {
            Enter();
            return true;
        }
        return false;
    }
    switch (key.key()) {
    case Qt::Key_Escape:
    case Qt::Key_F10:
        Leave();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        QAction* entry = m_bar.activeAction();
        Leave();
        if (entry != nullptr)
            entry->trigger();
        return true;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
        return false; // the bar moves its highlight itself
    default:
        break;
    }
    if (key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    if (QAction* entry = EntryForLetter(key.text())) {
        Leave();
        entry->trigger();
    }
    return true; // other keys do nothing while the bar has the keyboard
}

void MenuBarKeys::Enter()
{
    m_returnTo = QApplication::focusWidget();
    m_bar.setFocus(Qt::MenuBarFocusReason);
    m_bar.setActiveAction(m_bar.actions().first());
}

// The highlight goes with the keyboard; the control that had the keyboard
// gets it back without having lost it in the operator's eyes.
void MenuBarKeys::Leave()
{
    m_bar.setActiveAction(nullptr);
    QWidget* back = m_returnTo;
    m_returnTo = nullptr;
    if (back != nullptr && back->isVisible() && back->isEnabled())
        back->setFocus(Qt::MenuBarFocusReason);
    else
        m_bar.clearFocus();
}

// The letter after the caption's '&' ("&&" is a shown '&').
QAction* MenuBarKeys::EntryForLetter(const QString& text) const
{
    if (text.size() != 1 || !text.at(0).isLetterOrNumber())
        return nullptr;
    for (QAction* action : m_bar.actions()) {
        const QString caption = action->text();
        for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
            if (caption[i] != '&')
                continue;
            if (caption[i + 1] == '&') {
                ++i;
                continue;
            }
            if (action->isEnabled() && caption[i + 1].toUpper() == text.at(0).toUpper())
                return action;
            break;
        }
    }
    return nullptr;
}
