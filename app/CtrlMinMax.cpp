/*
 * Implements the chained decimal edits. Each edit points through m_next to the edit created before
 * it and takes an index one above that edit's chain length, so a walk from the head visits indices
 * from the highest down to 0.
 */
#include "app/CtrlMinMax.h"

CtrlMinMax::CtrlMinMax(double minimum, double maximum, int decimals, int controlId, CtrlMinMax* previous,
                       QWidget* parent)
    : QLineEdit(parent), m_range{minimum, maximum, decimals}, m_controlId(controlId), m_next(previous)
{
    // Example: the third edit's previous edit has one edit behind it, so ChainLength gives 1 and
    // this edit's index is 2.
    if (previous)
        m_index = previous->ChainLength() + 1;
}

int CtrlMinMax::ChainLength() const
{
    int length = 0;
    for (const CtrlMinMax* edit = m_next; edit; edit = edit->m_next)
        ++length;
    return length;
}

void CtrlMinMax::ReadValue(double* values, bool chain)
{
    // Without 'chain' the loop stops after this edit; 'values' needs room for every index visited.
    // The stored value is shown back, so the field ends up showing what MinMaxRange made of the
    // text.
    for (CtrlMinMax* edit = this; edit; edit = chain ? edit->m_next : nullptr) {
        values[edit->m_index] = edit->m_range.ReadValue(edit->text().toStdString());
        edit->setText(QString::fromStdString(edit->m_range.Show(values[edit->m_index])));
    }
}

void CtrlMinMax::ShowValue(const double* values, bool chain)
{
    for (CtrlMinMax* edit = this; edit; edit = chain ? edit->m_next : nullptr)
        edit->setText(QString::fromStdString(edit->m_range.Show(values[edit->m_index])));
}

void CtrlMinMax::ShowValue(const float* values, bool chain)
{
    for (CtrlMinMax* edit = this; edit; edit = chain ? edit->m_next : nullptr)
        edit->setText(QString::fromStdString(edit->m_range.Show(values[edit->m_index])));
}

bool CtrlMinMax::FilterText()
{
    auto cut = FilterMinMaxText(text().toStdString(), m_keptText);
    // When FilterMinMaxText returns nothing, both the edit's text and m_keptText stay as they
    // were.
    if (!cut)
        return false;
    m_keptText = *cut;
    setText(QString::fromStdString(m_keptText));
    return true;
}

void CtrlMinMax::ShowChain(bool show)
{
    for (CtrlMinMax* edit = this; edit; edit = edit->m_next)
        edit->setVisible(show);
}
