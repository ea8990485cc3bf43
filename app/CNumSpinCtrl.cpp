/*
 * Pairs up and down arrow buttons with a buddy line edit. The buddy's text is the value and is
 * parsed on every read, while m_model handles range, step and formatting. Each click, repeated
 * while the button is held, steps the parsed value, writes the formatted text back to the buddy,
 * updates the stored position and emits ValueStepped.
 */
#include "app/CNumSpinCtrl.h"

#include "app/NumberText.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

CNumSpinCtrl::CNumSpinCtrl(QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* arrow : {m_up, m_down}) {
        arrow->setAutoRepeat(true);
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        layout->addWidget(arrow);
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    connect(m_up, &QToolButton::clicked, this, [this] { StepBy(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { StepBy(-1); });
}

void CNumSpinCtrl::SetBuddy(QLineEdit* buddy) { m_buddy = buddy; }

void CNumSpinCtrl::SetRange(double minimum, double maximum)
{
    m_model.SetRange(minimum, maximum);
    // Derives the position again from the buddy's text under the new range.
    SetPos(GetPos());
}

void CNumSpinCtrl::SetDelta(double step)
{
    m_model.SetStep(step);
    SetPos(GetPos());
}

void CNumSpinCtrl::SetRangeAndPositions(double minimum, double maximum, int positions)
{
    m_model.SetRange(minimum, maximum);
    m_model.SetPositions(positions);
    SetPos(GetPos());
}

void CNumSpinCtrl::SetPos(double value)
{
    const int position = m_model.PositionFor(value);
    // When PositionFor gives a negative position the old m_position is kept.
    if (position >= 0)
        m_position = position;
}

double CNumSpinCtrl::GetPos() const
{
    // Without a buddy the value reads as 0.
    if (!m_buddy)
        return 0.0;
    return ParseLeadingDouble(m_buddy->text().toStdString());
}

void CNumSpinCtrl::SetValueText(double value)
{
    if (m_buddy)
        m_buddy->setText(QString::fromStdString(m_model.ValueText(value)));
}

void CNumSpinCtrl::StepBy(int delta)
{
    const double value = m_model.StepValue(GetPos(), delta);
    SetValueText(value);
    SetPos(value);
    emit ValueStepped(value);
}
