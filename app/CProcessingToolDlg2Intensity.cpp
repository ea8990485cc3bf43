// The remote settings dialog's intensity, units and ghost fields: their
// controls and their load from and save into the dialog's record. Their
// rules are the main window's own (SettingsWindow).

#include "app/CProcessingToolDlg2.h"

#include "app/CLabel.h"
#include "app/CNumSpinCtrl.h"
#include "app/CProcessingToolDlg.h"
#include "app/IntensityRules.h"
#include "app/MainWindowIds.h"
#include "foundation/FullScale.h"
#include "platform/Saturate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

using namespace MainWindowId;
using namespace MainWindowText;

QWidget* CProcessingToolDlg2::CreateIntensityGroup()
{
    auto* box = new QGroupBox(tr("Intensity"), this);
    auto* grid = new QGridLayout(box);
    auto* enable = new QCheckBox(tr("Enable"), box);
    auto* units = new QComboBox(box);
    AddControl(kIntensityEnable, enable);
    AddControl(kUnitsCombo, units);
    grid->addWidget(enable, 0, 0);
    grid->addWidget(new QLabel(tr("Units"), box), 0, 1, Qt::AlignRight);
    grid->addWidget(units, 0, 2, 1, 2);
    CProcessingToolDlg::AddSpinRow(*this, grid, box, 1, "Min", kSnrMinEdit, kSnrMinSpin, m_spinBuddy, kUnitLabelMin);
    CProcessingToolDlg::AddSpinRow(*this, grid, box, 2, "Max", kSnrMaxEdit, kSnrMaxSpin, m_spinBuddy, kUnitLabelMax);
    CProcessingToolDlg::AddSpinRow(*this, grid, box, 3, "Points per Pulse", kPointsPerPulseEdit, kPointsPerPulseSpin,
                                   m_spinBuddy);
    grid->setRowStretch(4, 1);
    return box;
}

// Ghost, Wall and Average side by side, each a group with its "Enable"
// check over its fields.
QWidget* CProcessingToolDlg2::CreateOtherFiltersGroup()
{
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto group = [&](const char* title, int enableId) {
        auto* box = new QGroupBox(tr(title), row);
        auto* grid = new QGridLayout(box);
        auto* check = new QCheckBox(tr("Enable"), box);
        AddControl(enableId, check);
        grid->addWidget(check, 0, 0, 1, 4);
        grid->setRowStretch(3, 1);
        line->addWidget(box, enableId == kGhostEnable ? 3 : 2);
        return std::pair{box, grid};
    };
    auto [ghost, ghostGrid] = group("Ghost", kGhostEnable);
    CProcessingToolDlg::AddSpinRow(*this, ghostGrid, ghost, 1, "Within (m)", kGhostRangeEdit, kGhostRangeSpin,
                                   m_spinBuddy);
    CProcessingToolDlg::AddSpinRow(*this, ghostGrid, ghost, 2, "Intensity", kGhostIntensityEdit, kGhostIntensitySpin,
                                   m_spinBuddy, kUnitLabelGhost);
    auto [wall, wallGrid] = group("Wall", kWallEnable);
    CProcessingToolDlg::AddSpinRow(*this, wallGrid, wall, 1, "(m)", kWallRangeEdit, kWallRangeSpin, m_spinBuddy);
    auto [average, averageGrid] = group("Average", kAverageEnable);
    CProcessingToolDlg::AddSpinRow(*this, averageGrid, average, 1, "Num Samples", kAverageEdit, kAverageSpin,
                                   m_spinBuddy);
    return row;
}

// The record into the intensity and ghost fields, in the main window's
// order: units, minimum, full scale, maximum, then the texts, which show the
// stored counts in the unit.
void CProcessingToolDlg2::LoadIntensityFields()
{
    m_config.FILTER_UNITS = IntensityRules::ValidUnit(m_config.FILTER_UNITS);
    m_unitIndex = m_config.FILTER_UNITS;
    RangeIntensitySpins(*this, m_config.FILTER_UNITS);
    m_check[kIntensityEnable] = m_config.ENABLE_SNR ? 1 : 0;
    SetSpinValue(kSnrMinSpin, static_cast<double>(m_config.SNR) * Factor());
    // The dialog has no sensor model control: the record's maximum was set
    // for the record's own model, not for the one the dialog was made with,
    // so loading it is no model change and must not rescale it.
    m_nFullScale = static_cast<uint16_t>(SensorFullScale(m_config.TQ_TYPE));
    UpdateFullScale();
    ApplySnrMaxRule();
    SetSpinValue(kPointsPerPulseSpin, m_config.POINTS_PER_PULSE);
    m_check[kCombinedCheck] = m_config.COMBINED ? 1 : 0;
    m_check[kOutFoldersCheck] = m_config.OUT_FOLDERS ? 1 : 0;
    m_check[kGhostEnable] = m_config.ENABLE_GHOST ? 1 : 0;
    SetSpinValue(kGhostRangeSpin, m_config.GHOST_RANGE_M);
    SetSpinValue(kGhostIntensitySpin, m_config.GHOST_INTENSITY);
    SetUnitLabels();
    m_text[kPointsPerPulseEdit] = std::to_string(m_config.POINTS_PER_PULSE);
    const float factor = Factor();
    m_text[kSnrMinEdit] = IntensityText(m_config.SNR, factor, m_config.FILTER_UNITS);
    m_text[kSnrMaxEdit] = IntensityText(m_config.SNR_MAX, factor, m_config.FILTER_UNITS);
    m_text[kGhostIntensityEdit] = IntensityText(m_config.GHOST_INTENSITY, factor, m_config.FILTER_UNITS);
    RememberIntensityText(kSnrMinSpin, m_config.SNR);
    RememberIntensityText(kSnrMaxSpin, m_config.SNR_MAX);
    RememberIntensityText(kGhostIntensitySpin, m_config.GHOST_INTENSITY);
    if (auto* spin = ControlAs<CNumSpinCtrl>(kGhostRangeSpin))
        m_text[kGhostRangeEdit] = spin->FormatValue(m_config.GHOST_RANGE_M);
    m_check[kForceSettingsCheck] = m_config.FORCE_SETTINGS ? 1 : 0;
}

// The fields just read into the record; the intensities go back to counts.
void CProcessingToolDlg2::SaveIntensityFields()
{
    if (m_unitIndex >= 0 && m_unitIndex < kUnitCount)
        m_config.FILTER_UNITS = static_cast<uint8_t>(m_unitIndex);
    const float factor = Factor();
    m_config.ENABLE_SNR = static_cast<uint8_t>(Checked(kIntensityEnable));
    m_config.SNR = m_shownCounts.CountsToStore(kSnrMinEdit, m_text[kSnrMinEdit], SpinValue(kSnrMinSpin), factor);
    m_config.SNR_MAX =
        m_shownCounts.CountsToStore(kSnrMaxEdit, m_text[kSnrMaxEdit], SpinValue(kSnrMaxSpin), factor);
    const int32_t points = SaturatingCast<int32_t>(SpinValue(kPointsPerPulseSpin));
    m_config.POINTS_PER_PULSE = static_cast<uint8_t>(std::clamp(points, 0, 255));
    m_config.COMBINED = static_cast<uint8_t>(Checked(kCombinedCheck));
    m_config.OUT_FOLDERS = static_cast<uint8_t>(Checked(kOutFoldersCheck));
    m_config.FORCE_SETTINGS = static_cast<uint8_t>(Checked(kForceSettingsCheck));
    m_config.DATA_TYPE = m_config.COMBINED ? 0 : 1;
    m_config.ENABLE_GHOST = static_cast<uint8_t>(Checked(kGhostEnable));
    m_config.GHOST_RANGE_M = static_cast<float>(SpinValue(kGhostRangeSpin));
    m_config.GHOST_INTENSITY = m_shownCounts.CountsToStore(kGhostIntensityEdit, m_text[kGhostIntensityEdit],
                                                          SpinValue(kGhostIntensitySpin), factor);
}

// Each filter's check enables its own fields.
void CProcessingToolDlg2::EnableFilterControls()
{
    static const std::vector<std::pair<int, std::vector<int>>> kGroups = {
        {kIntensityEnable, {kSnrMinEdit, kSnrMinSpin, kSnrMaxEdit, kSnrMaxSpin}},
        {kGhostEnable, {kGhostIntensityEdit, kGhostIntensitySpin, kGhostRangeEdit, kGhostRangeSpin}},
        {kWallEnable, {kWallRangeEdit, kWallRangeSpin}},
        {kAverageEnable, {kAverageEdit, kAverageSpin}},
    };
    for (const auto& [check, ids] : kGroups)
        for (int id : ids)
            EnableControl(id, Checked(check) != 0);
}

