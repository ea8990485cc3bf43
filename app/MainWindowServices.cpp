/*
 * Wraps the desktop's message boxes and pickers so that, once EndWithoutAnswers has run, none is
 * shown and each returns its no-answer result at once. MessageBox maps the clicked button to a
 * Windows-style result. EndWithoutAnswers closes the visible dialogs so that their own event loops
 * return.
 */
#include "app/MainWindowServices.h"

#include "app/FolderPicker.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QString>
#include <QWidget>

int EndingDesktopServices::MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                                      MessageBoxButtons buttons)
{
    // While ending, a question answers IDCANCEL and a notice answers IDOK, and no box is shown.
    if (m_ending)
        return buttons == MB_YESNO ? IDCANCEL : IDOK;
    const bool question = buttons == MB_YESNO;
    QMessageBox box(question ? QMessageBox::Question : QMessageBox::Information, QString::fromStdString(caption),
                    QString::fromStdString(text), question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    owner);
    box.exec();
    if (!question)
        return IDOK;
    // A box closed by done(-1), or closed without a button, has neither Yes nor No clicked, which
    // falls through to IDCANCEL.
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == box.button(QMessageBox::Yes))
        return IDYES;
    if (clicked == box.button(QMessageBox::No))
        return IDNO;
    return IDCANCEL;
}

bool EndingDesktopServices::PickFolder(QWidget* owner, const std::string& title, const std::string& initial,
                                       bool newFolders, std::string& chosen)
{
    // The short-circuit skips the base picker entirely while ending and reports no choice.
    return !m_ending && QtDesktopServices::PickFolder(owner, title, initial, newFolders, chosen);
}

bool EndingDesktopServices::PickOpenFile(QWidget* owner, const std::string& title, const std::string& filter,
                                         std::string& chosen)
{
    return !m_ending && QtDesktopServices::PickOpenFile(owner, title, filter, chosen);
}

// A box closed here returns from its own event loop once the signal's
// handler is done; the dialog's result -1 is no button of its.
void EndingDesktopServices::EndWithoutAnswers()
{
    // The flag is set before closing anything, so a box that a closing dialog's handler opens is
    // refused too.
    m_ending = true;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        if (auto* box = qobject_cast<QMessageBox*>(widget))
            box->done(-1);
        else if (auto* name = qobject_cast<QInputDialog*>(widget))
            name->reject();
        else if (auto* picker = qobject_cast<FolderPicker*>(widget))
            picker->reject();
        else if (auto* files = qobject_cast<QFileDialog*>(widget))
            files->reject();
    }
}
