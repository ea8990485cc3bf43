#pragma once
// An edit for a value held as an integer count of steps, shown as the count
// (integer mode) or as count x scale with computed decimals. An invalid text
// is refused at commit: the last good text comes back and a message names
// the field. The rules are FpMinMaxModel's.

#include "app/RangeEditModel.h"

#include <QLineEdit>

#include <string>

class DesktopServices;

class CtrlFpMinMax : public QLineEdit {
    Q_OBJECT

public:
    CtrlFpMinMax(DesktopServices& services, int minimum, int maximum, int width, float scale, std::string units,
                 std::string fieldName, int controlId = 0, QWidget* parent = nullptr);

    void SetIntegerMode(bool on) { m_model.SetIntegerMode(on); }
    int ControlId() const { return m_controlId; }
    const std::string& GetFieldName() const { return m_fieldName; }
    const std::string& Units() const { return m_units; }
    const FpMinMaxModel& Model() const { return m_model; }

    bool ValidateText(const std::string& text) const { return m_model.ValidateText(text); }
    int GetIntValue() const;
    float GetFloatValue() const;
    // Clamps and stores the steps; the kept text is rewritten and, with
    // 'show', written to the edit.
    void SetValue(int steps, bool show);
    // Stores the value of a valid text (the edit keeps it as typed) or puts
    // the kept text back with the reset message. True when stored.
    bool CommitValue();

private:
    DesktopServices& m_services;
    FpMinMaxModel m_model;
    std::string m_units;
    std::string m_fieldName;
    int m_controlId;
};
