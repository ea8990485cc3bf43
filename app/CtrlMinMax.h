#pragma once
// A decimal edit bound to one element of a caller's array of values, with a
// minimum, a maximum and a number of decimals. Edits can be chained so that
// one call reads or shows a whole vector: each edit stands for one index,
// the last one created heads the chain and the indices run down from it.

#include "app/RangeEditModel.h"

#include <QLineEdit>

#include <string>

class CtrlMinMax : public QLineEdit {
    Q_OBJECT

public:
    // 'previous' is the edit created before this one in a chain (null for
    // the first or a single edit); this edit's index follows it.
    CtrlMinMax(double minimum, double maximum, int decimals, int controlId = 0, CtrlMinMax* previous = nullptr,
               QWidget* parent = nullptr);

    int Index() const { return m_index; }
    int ControlId() const { return m_controlId; }
    CtrlMinMax* Next() const { return m_next; }
    const MinMaxRange& Range() const { return m_range; }
    const std::string& KeptText() const { return m_keptText; }

    // Parses the text, clamps it, stores it at values[index] and shows it;
    // with 'chain', the edits after this one do the same.
    void ReadValue(double* values, bool chain);
    void ShowValue(const double* values, bool chain);
    void ShowValue(const float* values, bool chain);
    // Cuts the text at the first character a decimal field refuses (within
    // the first 48). True when it cut.
    bool FilterText();
    // The number of edits after this one.
    int ChainLength() const;
    // Shows or hides this edit and every edit after it.
    void ShowChain(bool show);

private:
    MinMaxRange m_range;
    std::string m_keptText;
    int m_controlId;
    int m_index = 0;
    CtrlMinMax* m_next;
};
