/*
 * A factory-password dialog: one masked edit with OK and Cancel beside it. The entered code is
 * compared with the access code each time the edit loses the focus and when either button is
 * pressed. The owner's factory mode is then switched to match the result.
 */
#include "app/PasswordDlg.h"

#include "app/DesktopServices.h"
#include "app/FactoryAccessCode.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace {

constexpr int kEnterFactoryMode = 5;
constexpr int kLeaveFactoryMode = 0;

} // namespace

PasswordDlg::PasswordDlg(DesktopServices& services, UiDispatcher& dispatcher, FactoryModeTarget& owner,
                         const FactoryAccessCode& accessCode, QWidget* parent)
    : DialogBase(services, dispatcher, parent), m_owner(owner), m_accessCode(accessCode)
{
    setWindowTitle("Factory Password");
    auto* layout = new QHBoxLayout(this);
    auto* edit = new QLineEdit(this);
    edit->setEchoMode(QLineEdit::Password);
    // A '*' for every character, whatever the style would draw.
    edit->setStyleSheet("lineedit-password-character: 42");
    edit->setMinimumWidth(320);
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    ok->setDefault(true);
    layout->addWidget(edit, 1);
    layout->addWidget(ok);
    layout->addWidget(cancel);
    AddControl(kCodeEdit, edit);
    AddControl(IDOK, ok);
    AddControl(IDCANCEL, cancel);
    // Links the edit to m_strPassword, which CheckCode refreshes through UpdateData(true).
    BindText(kCodeEdit, m_strPassword);

    // Checking on focus loss lets a right code take effect before either button is pressed.
    OnNotify(Notify::KillFocus, kCodeEdit, [this] { CheckCode(); });
    OnNotify(Notify::Clicked, IDOK, [this] { OnOK(); });
    OnNotify(Notify::Clicked, IDCANCEL, [this] { OnCancel(); });
}

void PasswordDlg::CheckCode()
{
    UpdateData(true);
    const bool match = m_accessCode.Matches(m_strPassword);
    // Switching only on a change keeps the owner from being set again when a focus loss and a
    // button press check the same code twice.
    if (m_owner.IsFactoryMode() != match)
        m_owner.SetFactoryMode(match ? kEnterFactoryMode : kLeaveFactoryMode);
}

void PasswordDlg::OnOK()
{
    // The check runs after the base handling on both buttons, so Cancel with an empty or wrong
    // code also leaves factory mode.
    DialogBase::OnOK();
    CheckCode();
}

void PasswordDlg::OnCancel()
{
    DialogBase::OnCancel();
    CheckCode();
}

void PasswordDlg::showEvent(QShowEvent* event)
{
    // A window restored by the desktop is the same showing. The code edit
    // takes the keys at every showing, not the button pressed last.
    if (!event->spontaneous()) {
        // Both the member and the edit are cleared, so a check made before anything is typed sees
        // an empty code.
        m_strPassword.clear();
        if (auto* edit = ControlAs<QLineEdit>(kCodeEdit)) {
            edit->clear();
            edit->setFocus(Qt::OtherFocusReason);
        }
    }
    DialogBase::showEvent(event);
}
