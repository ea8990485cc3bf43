/*
 * Implements the stepped-value edit by passing each call to its FpMinMaxModel: the edit's current
 * text goes in, and the model's kept text comes back out. The widget itself keeps the field name,
 * units, control id and the services used for the reset message.
 */
#include "app/CtrlFpMinMax.h"

#include "app/DesktopServices.h"

CtrlFpMinMax::CtrlFpMinMax(DesktopServices& services, int minimum, int maximum, int width, float scale,
                           std::string units, std::string fieldName, int controlId, QWidget* parent)
    : QLineEdit(parent), m_services(services), m_model(minimum, maximum, width, scale), m_units(std::move(units)),
      m_fieldName(std::move(fieldName)), m_controlId(controlId)
{
}

int CtrlFpMinMax::GetIntValue() const { return m_model.GetIntValue(text().toStdString()); }

float CtrlFpMinMax::GetFloatValue() const { return m_model.GetFloatValue(text().toStdString()); }

void CtrlFpMinMax::SetValue(int steps, bool show)
{
    // Without 'show' only the model changes, so the edit's text may differ from KeptText until the
    // next shown SetValue or a refused commit.
    m_model.SetValue(steps);
    if (show)
        setText(QString::fromStdString(m_model.KeptText()));
}

bool CtrlFpMinMax::CommitValue()
{
    if (m_model.CommitText(text().toStdString()))
        return true;
    setText(QString::fromStdString(m_model.KeptText()));
    m_services.MessageBox(this, "Invalid Input has caused a Type Mismatch Error.\n\n" + m_fieldName + " has been reset.",
                          "Brinemap", MB_OK);
    return false;
}
