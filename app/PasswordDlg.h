#pragma once
// The small dialog that unlocks the factory settings of the settings dialog.
// The entered code is checked whenever the edit loses the focus and on OK
// and Cancel alike: the right code enters factory mode, anything else leaves
// it. A wrong code shows no message. The edit shows '*' for every character,
// is empty at every showing and has the keyboard.

#include "app/DialogBase.h"

#include <string>

class FactoryAccessCode;

// What the password dialog switches.
class FactoryModeTarget {
public:
    virtual ~FactoryModeTarget() = default;
    virtual bool IsFactoryMode() const = 0;
    // 5 enters factory mode, 0 leaves it.
    virtual void SetFactoryMode(int mode) = 0;
};

class PasswordDlg : public DialogBase {
    Q_OBJECT

public:
    static constexpr int kCodeEdit = 1216;

    PasswordDlg(DesktopServices& services, UiDispatcher& dispatcher, FactoryModeTarget& owner,
                const FactoryAccessCode& accessCode,
                QWidget* parent = nullptr);

    // The code check: reads the edit and switches the owner when its mode
    // differs from the result.
    void CheckCode();

protected:
    void OnOK() override;
    void OnCancel() override;
    // Every showing starts with an empty edit: the code never waits there
    // for the next person who opens the dialog.
    void showEvent(QShowEvent* event) override;

private:
    FactoryModeTarget& m_owner;
    const FactoryAccessCode& m_accessCode;
    std::string m_strPassword;
};
