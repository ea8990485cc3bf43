#pragma once
// The remote settings dialog: on a master, edits the settings the master
// sends to its puppet. It works on a private copy of the master's live
// record whose folders the main window rewrote (the puppet reads the
// master's source folder and writes CRIAAT files into its "CRIAAT"
// subfolder). Accept stores the copy in the remote settings file, sends it to
// the puppet and points the master at the puppet's CRIAAT folder with E57
// output beside it; Cancel only hides the dialog: no control changes the
// record before Accept, and the next showing loads the controls from it.
//
// The controls carry the main window's ids; the dialog is modeless, made
// once and then shown and hidden.

#include "app/AppIcon.h"
#include "app/MainWindowText.h"
#include "app/NumberText.h"
#include "app/SettingsWindow.h"

#include <array>
#include <map>
#include <string>

class CProcessingToolDlg;

class CProcessingToolDlg2 : public SettingsWindow {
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

    // The puppet's record: the main window sets it before it loads the
    // controls; only Accept changes it from the dialog. The controls edit a
    // working copy of it (SettingsWindow's m_config), made at every load.
    ConfigRecord& Record() { return m_record; }
    void SetMainWindow(CProcessingToolDlg* window) { m_pMainWindow = window; }
    bool Shown() const { return m_bShown != 0; }
    void SetShown(bool shown) { m_bShown = shown ? 1 : 0; }
    bool Puppet() const { return m_bPuppet != 0; }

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
    void OnNumericEditChange(int editId, size_t maxLength, bool refreshWhenKept);
    void EnableClutterRadios();
    // The intensity, units and ghost fields (CProcessingToolDlg2Intensity.cpp).
    QWidget* CreateIntensityGroup();
    QWidget* CreateOtherFiltersGroup();
    void LoadIntensityFields();
    void SaveIntensityFields();
    void EnableFilterControls();
    void OnRangeKillFocus(bool maxEdit);
    void OnAngleKillFocus(int editId);

    ConfigRecord m_record{};
    uint8_t m_bPuppet = 1;
    uint8_t m_bShown = 0;
    CProcessingToolDlg* m_pMainWindow = nullptr;
    std::string m_strTitle = "Brinemap Remote";
    QIcon m_hIcon = ApplicationIcon();
    bool m_bInChange = false; // a change handler is running
};
