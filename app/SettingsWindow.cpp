/*
 * Shared code for windows that show a configuration record in controls bound by id. Each control's
 * value lives in m_text or m_check. SetText writes both the bound value and the screen,
 * ReadControls copies the screen back, and Refresh writes everything out with m_bRefreshing set.
 * Intensity spins show counts times the factor of the record's unit, and m_shownCounts remembers
 * the counts behind each shown text so that a unit change can show untouched values again exactly.
 * The focus-loss handlers read the controls first, adjust the values, then refresh.
 */
#include "app/SettingsWindow.h"

#include "app/CLabel.h"
#include "app/CNumSpinCtrl.h"
#include "app/MainWindowIds.h"
#include "app/NumberText.h"
#include "foundation/FullScale.h"

#include <QColor>

#include <algorithm>
#include <cmath>

using namespace MainWindowId;
using namespace MainWindowText;

namespace {

constexpr int kIntensitySpins[] = {kSnrMinSpin, kSnrMaxSpin, kGhostIntensitySpin};

} // namespace

SettingsWindow::SettingsWindow(DesktopServices& services, UiDispatcher& dispatcher, QWidget* parent)
    : DialogBase(services, dispatcher, parent)
{
}

void SettingsWindow::Refresh()
{
    // Saving and restoring the flag, rather than clearing it, keeps it set when one refresh runs
    // inside another.
    const bool was = m_bRefreshing;
    m_bRefreshing = true;
    UpdateData(false);
    m_bRefreshing = was;
}

void SettingsWindow::SetText(int id, const std::string& text)
{
    m_text[id] = text;
    const bool was = m_bRefreshing;
    m_bRefreshing = true;
    SetDlgItemText(id, text);
    m_bRefreshing = was;
}

void SettingsWindow::SetSpinValue(int spinId, double value)
{
    if (!ControlAs<CNumSpinCtrl>(spinId))
        return;
    // The clamped, formatted text goes to the spin's buddy edit; an id that is not a numeric spin
    // is ignored.
    SetText(m_spinBuddy[spinId], ClampedSpinText(*this, spinId, value));
}

// Parses the bound text, not the screen, so callers read the controls first.
double SettingsWindow::SpinValue(int spinId) { return ParseLeadingDouble(m_text[m_spinBuddy[spinId]]); }

std::string SettingsWindow::ClampedSpinText(DialogBase& window, int spinId, double value)
{
    auto* spin = window.ControlAs<CNumSpinCtrl>(spinId);
    if (!spin)
        return {};
    const NumSpinModel& model = spin->Model();
    // NaN becomes the minimum; otherwise, with a range of 0 to 100, 150 shows as 100 and -5 as 0.
    const double clamped = std::isnan(value) ? model.Minimum() : std::clamp(value, model.Minimum(), model.Maximum());
    spin->SetPos(clamped);
    return model.ValueText(clamped);
}

void SettingsWindow::RangeIntensitySpins(DialogBase& window, int unit)
{
    const IntensityRules::SpinRange range = IntensityRules::SpinRangeFor(unit);
    for (int id : kIntensitySpins) {
        auto* spin = window.ControlAs<CNumSpinCtrl>(id);
        if (!spin)
            continue;
        spin->SetDecimals(range.decimals);
        spin->SetTrimTrailingZeros(range.trim);
        spin->SetRange(range.minimum, range.maximum);
        spin->SetDelta(range.step);
    }
}

double SettingsWindow::SpinMinimum(DialogBase& window, int spinId)
{
    auto* spin = window.ControlAs<CNumSpinCtrl>(spinId);
    return spin ? spin->Model().Minimum() : 0.0;
}

float SettingsWindow::Factor() const { return m_fUnitFactor[IntensityRules::ValidUnit(m_config.FILTER_UNITS)]; }

void SettingsWindow::UpdateFullScale()
{
    const int fs = SensorFullScale(m_config.TQ_TYPE);
    m_fUnitFactor = UnitFactors(fs);
    // The rescale takes the old full scale from m_nFullScale, so it must run before that field is
    // replaced.
    m_config.SNR_MAX = IntensityRules::RescaledSnrMax(m_config.SNR_MAX, m_config.FILTER_UNITS, fs, m_nFullScale);
    m_nFullScale = static_cast<uint16_t>(fs);
}

void SettingsWindow::ApplySnrMaxRule()
{
    const IntensityRules::SnrMaxShown rule =
        IntensityRules::SnrMaxRule(m_config.SNR_MAX, m_nFullScale, m_bSnrMaxOpen != 0, Factor());
    // The rule may change the stored maximum. The spin shows rule.shown, while the remembered
    // counts are the stored value.
    m_config.SNR_MAX = rule.snrMax;
    SetSpinValue(kSnrMaxSpin, rule.shown);
    RememberIntensityText(kSnrMaxSpin, rule.snrMax);
    m_bSnrMaxOpen = rule.open ? 1 : 0;
}

void SettingsWindow::ShowIntensityCounts(int spinId, int32_t counts)
{
    SetSpinValue(spinId, static_cast<double>(counts) * Factor());
    RememberIntensityText(spinId, counts);
}

void SettingsWindow::RememberIntensityText(int spinId, int32_t counts)
{
    const int editId = m_spinBuddy[spinId];
    m_shownCounts.Remember(editId, counts, m_text[editId], Factor());
}

void SettingsWindow::SetUnitLabels()
{
    for (int id : {kUnitLabelMin, kUnitLabelMax, kUnitLabelGhost})
        SetText(id, kUnitNames[IntensityRules::ValidUnit(m_config.FILTER_UNITS)]);
}

void SettingsWindow::SetSensorLabel()
{
    auto* label = ControlAs<CLabel>(kSensorLabel);
    if (!label)
        return;
    label->setText(QString::fromStdString(SensorLabelText(m_config.TQ_TYPE)));
    label->SetTextColour(QColor(0, 255, 0));
    label->SetFontHeight();
    label->SetFontBold(true);
}

// Leaving the minimum above the maximum opens the maximum.
void SettingsWindow::OnSnrMinKillFocus()
{
    if (m_bInitializing)
        return;
    ReadControls();
    if (IntensityRules::LeavingMinOpensMax(SpinValue(kSnrMinSpin), SpinValue(kSnrMaxSpin))) {
        SetSpinValue(kSnrMaxSpin, IntensityRules::OpenValue(m_nFullScale, Factor()));
        // The open maximum is remembered as full scale + 1 counts, for example 1801 with the
        // default 1800.
        RememberIntensityText(kSnrMaxSpin, m_nFullScale + 1);
        m_bSnrMaxOpen = 1;
    }
    Refresh();
}

void SettingsWindow::OnSnrMaxKillFocus()
{
    if (m_bInitializing)
        return;
    ReadControls();
    const double open = IntensityRules::OpenValue(m_nFullScale, Factor());
    const IntensityRules::LeavingMax leaving = IntensityRules::LeaveMax(SpinValue(kSnrMaxSpin), open);
    m_bSnrMaxOpen = leaving.open ? 1 : 0;
    if (leaving.showOpenValue) {
        SetSpinValue(kSnrMaxSpin, open);
        RememberIntensityText(kSnrMaxSpin, m_nFullScale + 1);
    }
    // A maximum now below the minimum sends the minimum down to its spin's lowest value.
    if (SpinValue(kSnrMaxSpin) < SpinValue(kSnrMinSpin))
        SetSpinValue(kSnrMinSpin, SpinMinimum(*this, kSnrMinSpin));
    Refresh();
}

void SettingsWindow::OnClampKillFocus(int spinId)
{
    if (m_bInitializing)
        return;
    ReadControls();
    // Writing the parsed value back clamps it to the range and reformats it.
    SetSpinValue(spinId, SpinValue(spinId));
    Refresh();
}

// The three intensity values keep their meaning in counts: each is shown
// again in the new unit.
void SettingsWindow::OnCbnSelchangeUnits()
{
    ReadControls();
    const float before = Factor();
    // An out-of-range combo index leaves the stored unit, and so the factor, unchanged.
    if (m_unitIndex >= 0 && m_unitIndex < kUnitCount)
        m_config.FILTER_UNITS = static_cast<uint8_t>(m_unitIndex);
    const float after = Factor();
    const int spins[] = {kSnrMinSpin, kSnrMaxSpin, kGhostIntensitySpin};
    double values[3];
    int32_t counts[3];
    bool unchanged[3];
    for (int i = 0; i < 3; ++i) {
        const int edit = m_spinBuddy[spins[i]];
        values[i] = SpinValue(spins[i]);
        // The values and the untouched flags are read under the old factor, before the spins are
        // given new ranges.
        unchanged[i] = m_shownCounts.Unchanged(edit, m_text[edit], before, counts[i]);
    }
    // Setting the new ranges first makes the converted values clamp to the new unit's range.
    RangeIntensitySpins(*this, m_config.FILTER_UNITS);
    // A value the operator left alone is its stored counts shown in the new
    // unit; a typed one is converted as shown.
    for (int i = 0; i < 3; ++i) {
        if (unchanged[i]) {
            ShowIntensityCounts(spins[i], counts[i]);
        } else {
            // A typed value is converted from the old factor to the new one, and its remembered
            // counts are dropped because they no longer match what is shown.
            SetSpinValue(spins[i], IntensityRules::ConvertShown(values[i], before, after, SpinMinimum(*this, spins[i])));
            m_shownCounts.Forget(m_spinBuddy[spins[i]]);
        }
    }
    SetUnitLabels();
    Refresh();
}
