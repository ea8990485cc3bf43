#pragma once
// A window that shows a configuration record in controls bound by id: the
// main window and the remote settings dialog, which carry the same filter
// controls with the same ids. Here, written once for both: the bound values
// with their refresh, the spins' values (held in their edits' texts), and the
// intensity fields' rules: the unit factors of the sensor model's full
// scale, the open intensity maximum, and the minimum, maximum and units
// handlers, which keep each intensity's meaning in counts.

#include "app/DialogBase.h"
#include "app/IntensityRules.h"
#include "app/MainWindowText.h"
#include "foundation/ConfigRecord.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

class SettingsWindow : public DialogBase {
    Q_OBJECT

public:
    SettingsWindow(DesktopServices& services, UiDispatcher& dispatcher, QWidget* parent = nullptr);

    bool SnrMaxOpen() const { return m_bSnrMaxOpen != 0; }
    int FullScale() const { return m_nFullScale; }
    // The bound value of a control.
    const std::string& BoundText(int id) { return m_text[id]; }
    int BoundCheck(int id) { return m_check[id]; }

    // A value clamped to a spin's range as the spin shows it; the three
    // intensity spins ranged for a unit; a spin's minimum.
    static std::string ClampedSpinText(DialogBase& window, int spinId, double value);
    static void RangeIntensitySpins(DialogBase& window, int unit);
    static double SpinMinimum(DialogBase& window, int spinId);

protected:
    void ReadControls() { UpdateData(true); }
    // Writes every value to the screen. The edits' change handlers stay
    // quiet meanwhile: a handler that read the controls in the middle of a
    // refresh would take back the older texts of the controls not yet
    // written.
    void Refresh();
    // The bound text, written to the screen at once.
    void SetText(int id, const std::string& text);
    int Checked(int id) { return m_check[id] > 0 ? 1 : 0; }
    // A spin's value lives in its edit's text: setting it clamps the value
    // to the spin's range and writes the spin's own formatting of it.
    void SetSpinValue(int spinId, double value);
    double SpinValue(int spinId);

    // The count-to-unit factor of the record's unit.
    float Factor() const;
    // Full scale and factors of the record's sensor model; a changed full
    // scale rescales the stored intensity maximum when it is not in counts.
    void UpdateFullScale();
    void ApplySnrMaxRule();
    // Shows stored counts in an intensity edit (through its spin) and
    // remembers them for the next save.
    void ShowIntensityCounts(int spinId, int32_t counts);
    void RememberIntensityText(int spinId, int32_t counts);
    void SetUnitLabels();
    void SetSensorLabel();
    void OnSnrMinKillFocus();
    void OnSnrMaxKillFocus();
    void OnCbnSelchangeUnits();
    // A spin's edit left: its value clamped to the spin's range.
    void OnClampKillFocus(int spinId);

    ConfigRecord m_config{};
    uint8_t m_bInitializing = 1;
    bool m_bRefreshing = false; // a refresh is writing the screen
    uint16_t m_nFullScale = 1800;
    std::array<float, MainWindowText::kUnitCount> m_fUnitFactor{};
    uint8_t m_bSnrMaxOpen = 0;
    IntensityRules::ShownCounts m_shownCounts; // what the intensity edits show

    // Bound values, one per control.
    std::map<int, std::string> m_text;
    std::map<int, int> m_check;
    int m_unitIndex = 0;            // the units combo's selection
    std::map<int, int> m_spinBuddy; // spin id -> edit id
};
