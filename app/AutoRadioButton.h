#pragma once
// A radio button as the windows expect it: a click always leaves it checked
// (a second click does not clear it), and checking it clears no other radio.
// The dialogs' handlers clear the other radios of a choice themselves.

#include <QRadioButton>

class AutoRadioButton : public QRadioButton {
    Q_OBJECT

public:
    explicit AutoRadioButton(const QString& text = QString(), QWidget* parent = nullptr);

protected:
    void nextCheckState() override;
};
