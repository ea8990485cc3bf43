#pragma once
// The settings dialog: every setting the main window does not show (the
// processing type, sensor model, pan-tilt unit, mount direction, INS and
// collar, origin and UTM zone, the factory INS offset and rotation, the
// navigation options and constant motion, the clutter filter, the remote
// operation and the azimuth and elevation scales).
//
// It edits a working copy of the whole configuration holder and never the
// live one: Accept copies the working copy over the live holder (on the UI
// thread; the engines read their own copies per file), writes the
// configuration file when anything changed and tells its owner through two
// window messages; Discard reloads the working copy from the file; Defaults
// loads the built-in defaults, which only Accept commits.
//
// The frame (life cycle, UpdateControls, the buttons and keys) is in
// ConfigDlg.cpp, the controls in ConfigDlgLayout.cpp, the radio side (mount
// selection, static, factory mode) in ConfigDlgMount.cpp and the value
// fields in ConfigDlgFields.cpp.

#include "app/DialogBase.h"
#include "app/PasswordDlg.h"
#include "foundation/ConfigRecord.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>

class CNumSpinCtrl;
class CtrlFpMinMax;
class CtrlMinMax;
class FactoryAccessCode;
class MountPicture;
class QComboBox;

class ConfigDlg : public DialogBase, public FactoryModeTarget {
    Q_OBJECT

public:
    // 'owner' receives the settings-applied and stop-and-exit messages (may
    // be null); without an access code the application's settings hold it.
    ConfigDlg(DesktopServices& services, UiDispatcher& dispatcher, DialogBase* owner,
              std::unique_ptr<FactoryAccessCode> accessCode = nullptr, QWidget* parent = nullptr);
    ~ConfigDlg() override;

    // The owner's Settings command: take the live holder into the working
    // copy, refresh the controls, then show the dialog when it is hidden or
    // hide it when it is shown.
    void ShowOrHide(ConfigRecord* liveConfig);

    // Every control from the working copy, with the enable rules.
    void UpdateControls();
    void ShowMountPicture();
    void SetStaticMode(bool isStatic);
    // 5 enters factory mode, 0 leaves it.
    void SetFactoryMode(int mode) override;
    bool IsFactoryMode() const override { return m_bFactory; }
    // MOUNT_SELECTION from the sensor, direction, INS and pan-tilt.
    void UpdateMountSelection();

    void OnBnClickedAccept();
    void OnBnClickedDiscard();
    void OnBnClickedDefaults();

    bool IsShown() const { return m_bShown; }
    void SetShown(bool shown) { m_bShown = shown; }
    ConfigRecord* LiveConfig() const { return m_pLiveConfig; }
    const ConfigRecord& WorkConfig() const { return m_workConfig; }
    int MountSelection() const { return m_nMountSelection; }
    int MountPictureId() const;
    PasswordDlg* PasswordDialog() const { return m_pPasswordDlg.get(); }

protected:
    // The frame's OK and Cancel are the Accept and Discard buttons.
    void OnOK() override;
    void OnCancel() override;
    // Enter on a button runs it once; Enter elsewhere and Escape move on.
    bool PreTranslateKey(QKeyEvent& key) override;

private:
    // Layout (ConfigDlgLayout.cpp).
    void BuildControls();
    QWidget* BuildProcessingGroup();
    QWidget* BuildPanTiltGroup();
    QWidget* BuildMountGroup();
    QWidget* BuildOriginGroup();
    QWidget* BuildFactoryGroups();
    QWidget* BuildNavigationGroup();
    QWidget* BuildConstMotionGroup();
    QWidget* BuildRemoteGroup();
    QWidget* BuildClutterGroup();
    QWidget* BuildButtons();
    CtrlFpMinMax* AddCountEdit(int id, int minimum, int maximum, int width, float scale, const char* units,
                               const char* fieldName);
    void BindControls();

    // Frame (ConfigDlg.cpp).
    void OnInitDialog();
    void SetUpSpins();
    void ApplyStaticRecordRules();
    void ShowSpinValues();
    void UpdateModeRadios();
    void UpdateUtmZoneText();
    void UpdateSensorAndDirectionRadios();
    void UpdateConstMotion();
    void UpdateCollar();
    void ApplyEnableRules();
    void UpdateNetworkFields();
    void ShowClutterValues();
    void CorrectForMotion();
    void StoreButtonStates();
    void CommitToLive();
    void SendToOwner(unsigned message);

    // Radio side (ConfigDlgMount.cpp).
    void WireMountHandlers();
    void OnSensorRadio(int id);
    void OnPanTiltRadio(int id);
    void OnDirectionRadio(int id);
    void OnInversionRings();
    void OnInsRadio(int id);
    void OnCollar();
    void OnInsulatingRing();
    void OnNoCollar();
    void OnStaticToggle();
    void OnFactoryModeClicked();
    void OnGravityToggle();
    void OnUtmToggle();
    void OnConstMotionToggle();
    void OnTZeroToggle();
    void OnUpsampleRadio(int id);
    bool ToggleFlag(int id, bool& flag);
    void EnableMountRadios(bool motion);
    void EnterStaticMount();
    void ShowCollarHeight();

    // Value fields (ConfigDlgFields.cpp).
    void WireFieldHandlers();
    // A field stores a value only when the operator changed it: typed into
    // it (or stepped it with its spin) since the dialog last showed it.
    void OnOperatorEdit(int id, std::function<void()> filter = nullptr);
    bool OperatorEdited(int id) const { return m_editedFields.count(id) != 0; }
    void ForgetEdits(std::initializer_list<int> ids);
    void OnDecimalChange(CtrlMinMax* edit);
    void OnDecimalKillFocus(int id);
    void OnChainKillFocus(CtrlMinMax* head, int count);
    void OnSpinTextChange(int id, std::string& text, bool digitsOnly);
    void OnSpinKillFocus(int id);
    void OnUtmZoneKillFocus();
    void OnPositionTypeChanged();
    void ApplyClutterLevel(int level);
    void OnClutterManual();
    void OnCountSetFocus(int id);
    void OnCountKillFocus();
    void OnClutterCountChange(int id);
    void OnIpChange(int id, std::string& text);
    void OnIpKillFocus(int id, std::string& text, char (&field)[32]);
    void ShowOffsets();
    void ShowRotation();
    void ShowOrigin();
    void EnableClutterCounts(bool enable);
    CtrlFpMinMax* CountEdit(int id) const;

    DialogBase* m_pOwner;
    std::unique_ptr<FactoryAccessCode> m_accessCode;

    bool m_bShown = false;
    ConfigRecord* m_pLiveConfig = nullptr;
    ConfigRecord m_workConfig;

    // Texts exchanged with their edits.
    std::string m_strXpfChannel;
    std::string m_strTimeShift;
    std::string m_strConstMotion;
    std::string m_strUtmZone = "Find";
    std::string m_strPuppetIp = "127.0.0.1";
    std::string m_strMasterIp = "127.0.0.1";
    std::string m_strFileTypes;

    // Range edits and spins (children of the dialog).
    CtrlMinMax* m_latitude = nullptr;
    CtrlMinMax* m_longitude = nullptr;
    CtrlMinMax* m_depth = nullptr;
    CtrlMinMax* m_collarHeight = nullptr;
    CtrlMinMax* m_scaleAz = nullptr;
    CtrlMinMax* m_scaleEl = nullptr;
    std::array<CtrlMinMax*, 3> m_pOffsetEdits{};
    std::array<CtrlMinMax*, 9> m_pRotationEdits{};
    CNumSpinCtrl* m_xpfSpin = nullptr;
    CNumSpinCtrl* m_timeShiftSpin = nullptr;
    CNumSpinCtrl* m_constMotionSpin = nullptr;
    QComboBox* m_positionType = nullptr;
    MountPicture* m_picture = nullptr;
    CtrlFpMinMax* m_pFocusedEdit = nullptr;

    int m_nMountSelection = 0;
    std::unique_ptr<PasswordDlg> m_pPasswordDlg;
    int m_nUtmZone = 0;
    char m_chUtmBand = '-';
    int m_nPanTilt = 0;

    // The fields the operator changed since the dialog last showed them.
    std::set<int> m_editedFields;
    // What check 1209 showed: the check is locked, so Accept keeps the key
    // unless the check differs from what the record gave it.
    int m_nByScanLineShown = 0;

    bool m_bInitializing = true;
    bool m_bConstMotion = false;
    bool m_bUtm = false;
    bool m_bStatic = false;
    bool m_bTZero = false;
    bool m_bGravity = false;
    bool m_bFactory = false;
    bool m_bInsulatingRing = false;
    bool m_bCollar = false;
    bool m_bNoCollar = false;
    bool m_bInversionRings = false;
};
