#pragma once
// The remote settings dialog: on a master, edits the settings the master
// sends to its puppet. It works on a private copy of the master's live
// record whose folders the main window rewrote (the puppet reads the
// master's source folder and writes CRIAAT files into its "CRIAAT"
// subfolder). Accept stores the copy in the remote settings file, sends it to
// the puppet and points the master at the puppet's CRIAAT folder with E57
// output beside it; Cancel only hides the dialog.
//
// The controls carry the main window's ids; the dialog is modeless, made
// once and then shown and hidden.

#include "app/AppIcon.h"
#include "app/DialogBase.h"
#include "app/IntensityRules.h"
#include "app/MainWindowText.h"
#include "app/NumberText.h"
#include "foundation/ConfigRecord.h"

#include <array>
#include <map>
#include <string>

class CProcessingToolDlg;

class CProcessingToolDlg2 : public DialogBase {
    Q_OBJECT

public:
    static constexpr int kAccept = 1;
    static constexpr int kCancel = 2;

    CProcessingToolDlg2(DesktopServices& services, UiDispatcher& dispatcher, QWidget* parent = nullptr);

    bool OnInitDialog();
    // The record into the controls; the main window calls it after it set
    // the record.
    void LoadControlsFromSettings();
    void SaveControlsToSettings();
    void UpdateControlStates();

    void OnBnClickedAccept();
    void OnBnClickedCancel();

    ConfigRecord& Record() { return m_config; }
    void SetMainWindow(CProcessingToolDlg* window) { m_pMainWindow = window; }
    bool Shown() const { return m_bShown != 0; }
    void SetShown(bool shown) { m_bShown = shown ? 1 : 0; }
    bool Puppet() const { return m_bPuppet != 0; }
    bool SnrMaxOpen() const { return m_bSnrMaxOpen != 0; }
    int FullScale() const { return m_nFullScale; }
    const std::string& BoundText(int id) { return m_text[id]; }
    int BoundCheck(int id) { return m_check[id]; }

protected:
    void OnOK() override { OnBnClickedAccept(); }
    void OnCancel() override { OnBnClickedCancel(); }
    bool PreTranslateKey(QKeyEvent& key) override;

private:
    void CreateControls();
    void WireHandlers();
    void EnableClutterControls();
    void ApplyLightPreset();
    void OnClutterLevel(int level);
    void OnEnChangeSuffix();
    void OnInputRadio(int mode);
    void ShowInputKindControls(int mode);
    void OnBnClickedFileTransferClient();
    void OnFolderKillFocus(bool source);
    void SetTransferDirectoryText();
    QWidget* CreateRangeGroup();
    void OnClampKillFocus(int spinId);
    void OnNumericEditChange(int editId, size_t maxLength, bool refreshWhenKept);
    void EnableClutterRadios();
    // The intensity, units and ghost fields (CProcessingToolDlg2Intensity.cpp).
    QWidget* CreateIntensityGroup();
    QWidget* CreateOtherFiltersGroup();
    void LoadIntensityFields();
    void SaveIntensityFields();
    void EnableFilterControls();
    void UpdateFullScale();
    void ApplySnrMaxRule();
    void SetUnitLabels();
    void SetSensorLabel();
    void OnSnrMinKillFocus();
    void OnSnrMaxKillFocus();
    void OnCbnSelchangeUnits();
    float Factor() const;
    void ShowIntensityCounts(int spinId, int32_t counts);
    void RememberIntensityText(int spinId, int32_t counts);
    void OnRangeKillFocus(bool maxEdit);
    void OnAngleKillFocus(int editId);
    void SetSpinValue(int spinId, double value);
    double SpinValue(int spinId) { return ParseLeadingDouble(m_text[m_spinBuddy[spinId]]); }
    void ReadControls() { UpdateData(true); }
    void Refresh();
    int Checked(int id) { return m_check[id] > 0 ? 1 : 0; }

    uint8_t m_bPuppet = 1;
    ConfigRecord m_config{};
    uint8_t m_bShown = 0;
    CProcessingToolDlg* m_pMainWindow = nullptr;
    uint16_t m_nFullScale = 1800;
    std::string m_strTitle = "Brinemap Remote";
    QIcon m_hIcon = ApplicationIcon();
    uint8_t m_bInitializing = 1;
    uint8_t m_bSnrMaxOpen = 0;
    std::array<float, MainWindowText::kUnitCount> m_fUnitFactor{};
    IntensityRules::ShownCounts m_shownCounts; // what the intensity edits show

    std::map<int, std::string> m_text;
    std::map<int, int> m_check;
    std::map<int, int> m_spinBuddy; // spin id -> edit id
    int m_unitIndex = 0;            // the units combo's selection
    bool m_bRefreshing = false;     // the controls are being written
    bool m_bInChange = false;       // a change handler is running
};
