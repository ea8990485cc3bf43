#pragma once
// A spin button that steps a decimal value over a range and writes it,
// formatted, into its buddy edit. The value lives in the buddy's text; the
// spin keeps an integer position 0..positions that follows it. The numbers
// are NumSpinModel's.

#include "app/NumSpinModel.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QToolButton;

class CNumSpinCtrl : public QWidget {
    Q_OBJECT

public:
    explicit CNumSpinCtrl(QWidget* parent = nullptr);

    void SetBuddy(QLineEdit* buddy);
    QLineEdit* Buddy() const { return m_buddy; }

    // Sets the bounds, recomputes the positions and puts the position back
    // on the buddy's value.
    void SetRange(double minimum, double maximum);
    void SetDelta(double step);
    void SetDecimals(int decimals) { m_model.SetDecimals(decimals); }
    void SetTrimTrailingZeros(bool trim) { m_model.SetTrim(trim); }
    void SetWrap(bool wrap) { m_model.SetWrap(wrap); }
    void SetFormatString(std::string format) { m_model.SetFormat(std::move(format)); }
    // The spin's own integer range 0..positions.
    void SetRangeAndPositions(double minimum, double maximum, int positions);

    // Positions the spin for a value (the text is the owner's).
    void SetPos(double value);
    // The buddy's text read as a number; 0 without a buddy.
    double GetPos() const;
    int Position() const { return m_position; }

    // The buddy's text := the formatted value.
    void SetValueText(double value);
    std::string FormatValue(float value) const { return m_model.FormatValue(value); }
    std::string FormatValue(int value) const { return m_model.FormatValue(value); }

    const NumSpinModel& Model() const { return m_model; }

    // One click of an arrow: +1 up, -1 down.
    void StepBy(int delta);

signals:
    // After a step has written the buddy's text.
    void ValueStepped(double value);

private:
    NumSpinModel m_model;
    QPointer<QLineEdit> m_buddy;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_position = 0;
};
