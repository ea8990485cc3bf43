/*
 * Turns off Qt's auto-exclusive grouping and makes every click leave the button checked.
 */
#include "app/AutoRadioButton.h"

AutoRadioButton::AutoRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent)
{
    setAutoExclusive(false);
}

void AutoRadioButton::nextCheckState() { setChecked(true); }
