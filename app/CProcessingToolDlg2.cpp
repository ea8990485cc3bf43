/*
 * Builds the remote settings dialog's controls, wires their notifications, and moves settings
 * between the controls and a working copy of the record. Each control is registered under an id
 * and bound to the entry under that id in the text, check or index stores; handlers call
 * ReadControls, change the stores or m_config, then Refresh. OnInitDialog sets a fixed starting
 * state. LoadControlsFromSettings copies m_record into m_config and the stores at each showing.
 * SaveControlsToSettings writes the stores back into m_config only, and UpdateControlStates
 * reapplies the show and enable rules.
 */
#include "app/CProcessingToolDlg2.h"

#include "app/AutoRadioButton.h"
#include "app/CLabel.h"
#include "app/CNumSpinCtrl.h"
#include "app/CProcessingToolDlg.h"
#include "app/DesktopServices.h"
#include "app/MainWindowIds.h"
#include "app/MainWindowText.h"
#include "foundation/FullScale.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <tuple>
#include <utility>

using namespace MainWindowId;
using namespace MainWindowText;

namespace {

// The index of each radio is the INPUT_FILE_MODE value it selects: 0 RAW, 1 RIAAT, 2 CRIAAT, 3
// SRIAT, in the same order as the captions in CreateControls.
constexpr int kInputRadios[] = {kRawRadio, kRiaatRadio, kCriaatRadio, kSriatRadio};
// The index of each radio is the level OnClutterLevel passes to ApplyClutterPreset, in the order
// of the captions Light, Medium, Heavy, Manual.
constexpr int kClutterRadios[] = {kClutterLight, kClutterMedium, kClutterHeavy, kClutterManual};
// Formatted into the title by OnInitDialog as %d.%02d.%02d.%03d, which gives 7.01.02.009.
constexpr int kVersion[] = {7, 1, 2, 9};

// Numeric edits and the longest text each keeps: the angle edits keep fewer
// characters here than in the main window. Only the range and angle edits
// refresh the controls when nothing was cut.
struct NumericEdit {
    int id;
    // Passed to FilterNumericText as the longest text the edit keeps.
    size_t maxLength;
    // When true, a change that FilterNumericText did not cut still calls Refresh.
    bool refreshWhenKept;
};
// WireHandlers installs one change handler per entry, and each lambda captures its own copy of the
// entry.
constexpr NumericEdit kNumericEdits[] = {
    {kSnrMinEdit, 48, false},         {kSnrMaxEdit, 48, false},   {kGhostIntensityEdit, 4, false},
    {kGhostRangeEdit, 7, false},      {kWallRangeEdit, 6, false}, {kAverageEdit, 6, false},
    {kPointsPerPulseEdit, 48, false}, {kMinRangeEdit, 48, true},  {kMaxRangeEdit, 48, true},
    {kStartAngleEdit, 9, true},       {kEndAngleEdit, 9, true},
};

// An output check and the record's flag it edits.
struct OutputCheck {
    int id;
    const char* label;
    // Pointer to member: LoadControlsFromSettings reads each flag into its check and
    // SaveControlsToSettings writes it back, so one entry gives both the control and its round
    // trip.
    uint8_t ConfigRecord::*flag;
};
// The order must match the places table in CreateControls, which has exactly eight cells; a ninth
// entry would index past its end.
const OutputCheck kOutputChecks[] = {
    {kLasCheck, "LAS format", &ConfigRecord::ENABLE_LAS},
    {kE57Check, "E57 format", &ConfigRecord::ENABLE_E57},
    {kCsvCheck, "", &ConfigRecord::ENABLE_CSV}, // its label 1049 says "CSV format"
    {kNaviEditCheck, "NaviEdit format", &ConfigRecord::ENABLE_NAVIEDIT},
    {kPcpCheck, "PCP", &ConfigRecord::ENABLE_PCP},
    {kRiaatCheck, "Make RIAAT file", &ConfigRecord::ENABLE_RIAAT},
    {kCriaatCheck, "Make Criaat", &ConfigRecord::ENABLE_CRIAAT},
    {kSriatCheck, "Make SRIAT", &ConfigRecord::ENABLE_SRIAT},
};

// Puts the caption in column 0 and a 320-pixel-wide edit in column 1 of the given row, and
// registers the edit under id.
QLineEdit* AddEdit(DialogBase& dlg, QGridLayout* grid, int row, int id, const char* label)
{
    auto* edit = new QLineEdit(&dlg);
    edit->setMinimumWidth(320);
    grid->addWidget(new QLabel(QObject::tr(label), &dlg), row, 0);
    grid->addWidget(edit, row, 1);
    dlg.AddControl(id, edit);
    return edit;
}

} // namespace

CProcessingToolDlg2::CProcessingToolDlg2(DesktopServices& services, UiDispatcher& dispatcher, QWidget* parent)
    : SettingsWindow(services, dispatcher, parent)
{
    // m_record starts from SetDefaults, with scratch as its other record; m_config is then copied
    // from it.
    ConfigRecord scratch;
    ConfigRecord::SetDefaults(scratch, m_record, false);
    // Both log pointers are cleared; only Accept sets a log, and only on the record it writes to
    // the file.
    m_record.m_pLog = nullptr;
    m_config.AssignSettings(m_record);
    m_config.m_pLog = nullptr;
    // The controls exist before WireHandlers attaches handlers to their ids.
    CreateControls();
    WireHandlers();
}

// Lays out from top to bottom: the folder edits, the range and intensity groups side by side, the
// other filters, the inputs and outputs, the clutter group, the client row, the transfer folder
// line and the buttons. The stores are bound last, once the groups made elsewhere have added their
// controls.
void CProcessingToolDlg2::CreateControls()
{
    auto* top = new QVBoxLayout(this);
    auto* folders = new QGridLayout;
    AddEdit(*this, folders, 0, kSourceEdit, "Remote Source Folder:");
    AddEdit(*this, folders, 1, kTargetEdit, "Remote Target Folder:");
    AddEdit(*this, folders, 2, kXpfEdit, "Remote XPF Folder:");
    AddEdit(*this, folders, 3, kSuffixEdit, "File Suffix");
    top->addLayout(folders);
    auto* filters = new QHBoxLayout;
    filters->addWidget(CreateRangeGroup());
    filters->addWidget(CreateIntensityGroup());
    top->addLayout(filters);
    top->addWidget(CreateOtherFiltersGroup());

    auto* kinds = new QGroupBox(tr("Input and outputs"), this);
    auto* grid = new QGridLayout(kinds);
    const char* inputNames[] = {"RAW", "RIAAT", "CRIAAT", "SRIAT"};
    for (int i = 0; i < 4; ++i) {
        auto* radio = new AutoRadioButton(tr(inputNames[i]), kinds);
        AddControl(kInputRadios[i], radio);
        grid->addWidget(radio, 0, i);
    }
    // Where each output check sits, and the labels beside the archives.
    const std::pair<int, int> places[] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {3, 3}, {3, 1}, {2, 1}};
    // Steps through places in step with kOutputChecks. For example, the RIAAT check (sixth) lands
    // at row 3, column 3, beside the RIAAT archive label at column 2, and the CRIAAT check
    // (seventh) lands at column 1, beside the CRIAAT archive label at column 0.
    int place = 0;
    for (const OutputCheck& c : kOutputChecks) {
        auto* check = new QCheckBox(tr(c.label), kinds);
        AddControl(c.id, check);
        // The CSV entry's caption is empty; its text lives in kCsvLabel, which OnInitDialog fills.
        if (c.id == kCsvCheck) {
            // The CSV check's caption is its label beside it, as in the main window.
            auto* csv = new QHBoxLayout;
            auto* label = new QLabel(kinds);
            AddControl(kCsvLabel, label);
            csv->addWidget(check);
            csv->addWidget(label, 1);
            grid->addLayout(csv, places[place].first, places[place].second);
        } else {
            grid->addWidget(check, places[place].first, places[place].second);
        }
        ++place;
    }
    // Both archive labels go in row 3 and are right-aligned so that they sit against the check to
    // their right.
    for (auto [id, text, column] :
         {std::tuple{kCriaatLabel, "CRIAAT archive:", 0}, std::tuple{kRiaatLabel, "RIAAT archive:", 2}}) {
        auto* label = new QLabel(tr(text), kinds);
        AddControl(id, label);
        grid->addWidget(label, 3, column, Qt::AlignRight);
    }
    const std::tuple<int, const char*, int> folderChecks[] = {{kCombinedCheck, "Sat and Unsat Combined", 0},
                                                              {kOutFoldersCheck, "Separate Output Folders", 2},
                                                              {kForceSettingsCheck, "Force Settings", 0}};
    // Each check spans two columns, and the row moves on only after a column-2 check: Combined
    // goes to (4,0), Separate Output Folders to (4,2), and Force Settings to (5,0).
    int checkRow = 4;
    for (auto [id, text, column] : folderChecks) {
        auto* check = new QCheckBox(tr(text), kinds);
        AddControl(id, check);
        grid->addWidget(check, checkRow, column, 1, 2);
        if (column == 2)
            ++checkRow;
    }
    top->addWidget(kinds);

    auto* clutter = new QGroupBox(tr("Clutter"), this);
    auto* cgrid = new QGridLayout(clutter);
    auto* enable = new QCheckBox(tr("Enable"), clutter);
    AddControl(kClutterEnable, enable);
    cgrid->addWidget(enable, 0, 0);
    const char* levels[] = {"Light", "Medium", "Heavy", "Manual"};
    for (int i = 0; i < 4; ++i) {
        auto* radio = new AutoRadioButton(tr(levels[i]), clutter);
        AddControl(kClutterRadios[i], radio);
        cgrid->addWidget(radio, 1, i);
    }
    auto* autoRange = new QCheckBox(tr("Auto Range"), clutter);
    auto* autoIntensity = new QCheckBox(tr("Auto Intensity"), clutter);
    AddControl(kAutoRange, autoRange);
    AddControl(kAutoIntensity, autoIntensity);
    cgrid->addWidget(autoRange, 2, 0, 1, 2);
    cgrid->addWidget(autoIntensity, 2, 2, 1, 2);
    top->addWidget(clutter);

    auto* clientRow = new QHBoxLayout;
    auto* client = new QCheckBox(tr("File Transfer Client"), this);
    AddControl(kMasterCheck, client);
    clientRow->addWidget(client);
    clientRow->addStretch();
    auto* sensor = new CLabel(this);
    AddControl(kSensorLabel, sensor);
    // SetSensorLabel fills this black label when the rules run.
    sensor->SetBackgroundColour(CLabel::kBlack);
    sensor->setAlignment(Qt::AlignCenter);
    sensor->setMinimumWidth(60);
    clientRow->addWidget(sensor);
    top->addLayout(clientRow);
    auto* transfer = new QLabel(this);
    transfer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // a long folder does not widen the dialog
    // With the Ignored policy, a minimum width of 1 lets the label shrink to almost nothing
    // instead of clipping the layout.
    transfer->setMinimumWidth(1);
    AddControl(kTransferDirectory, transfer);
    top->addWidget(transfer);

    auto* buttons = new QHBoxLayout;
    auto* accept = new QPushButton(tr("Accept"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    // Neither button becomes the default on focus, so Enter cannot press Accept; PreTranslateKey
    // also turns Enter into a focus move.
    for (QPushButton* b : {accept, cancel})
        b->setAutoDefault(false);
    AddControl(kAccept, accept);
    AddControl(kCancel, cancel);
    buttons->addStretch();
    buttons->addWidget(accept);
    buttons->addWidget(cancel);
    top->addLayout(buttons);

    // This list also binds the unit labels and the wall, average, SNR and ghost edits, which the
    // intensity and other-filter groups create. That is why the binding comes after those groups.
    for (int id : {kSourceEdit,     kTargetEdit,         kXpfEdit,      kSuffixEdit,     kTransferDirectory,
                   kCsvLabel,       kMinRangeEdit,       kMaxRangeEdit, kStartAngleEdit, kEndAngleEdit,
                   kWallRangeEdit,  kAverageEdit,        kSnrMinEdit,   kSnrMaxEdit,     kPointsPerPulseEdit,
                   kGhostRangeEdit, kGhostIntensityEdit, kUnitLabelMin, kUnitLabelMax,   kUnitLabelGhost})
        BindText(id, m_text[id]);
    for (int id : kInputRadios)
        BindCheck(id, m_check[id]);
    for (const OutputCheck& c : kOutputChecks)
        BindCheck(c.id, m_check[c.id]);
    for (int id : {kClutterEnable, kClutterLight, kClutterMedium, kClutterHeavy, kClutterManual, kAutoRange,
                   kAutoIntensity, kMasterCheck, kWallEnable, kAverageEnable, kIntensityEnable, kGhostEnable,
                   kCombinedCheck, kOutFoldersCheck, kForceSettingsCheck})
        BindCheck(id, m_check[id]);
    // The units combo binds by item index; OnInitDialog fills its items.
    BindComboIndex(kUnitsCombo, m_unitIndex);
}

QWidget* CProcessingToolDlg2::CreateRangeGroup()
{
    auto* box = new QGroupBox(tr("Range"), this);
    auto* grid = new QGridLayout(box);
    // Each row pairs an edit with its spin through AddSpinRow, which also records the pair in
    // m_spinBuddy.
    const std::tuple<const char*, int, int> rows[] = {{"Min Range", kMinRangeEdit, kMinRangeSpin},
                                                      {"Max Range", kMaxRangeEdit, kMaxRangeSpin},
                                                      {"Start Angle", kStartAngleEdit, kStartAngleSpin},
                                                      {"End Angle", kEndAngleEdit, kEndAngleSpin}};
    int row = 0;
    for (auto [caption, edit, spin] : rows)
        CProcessingToolDlg::AddSpinRow(*this, grid, box, row++, caption, edit, spin, m_spinBuddy);
    // The stretch goes on the row below the four entries (row 4) and keeps them at the top of the
    // group.
    grid->setRowStretch(row, 1);
    return box;
}

void CProcessingToolDlg2::WireHandlers()
{
    OnNotify(Notify::Clicked, kAccept, [this] { OnBnClickedAccept(); });
    OnNotify(Notify::Clicked, kCancel, [this] { OnBnClickedCancel(); });
    // mode and level are captured by value, so each radio keeps its own index.
    for (int mode = 0; mode < 4; ++mode)
        OnNotify(Notify::Clicked, kInputRadios[mode], [this, mode] { OnInputRadio(mode); });
    for (int level = 0; level < 4; ++level)
        OnNotify(Notify::Clicked, kClutterRadios[level], [this, level] { OnClutterLevel(level); });
    OnNotify(Notify::Change, kSuffixEdit, [this] { OnEnChangeSuffix(); });
    // Auto Intensity changes no field here; reading and refreshing keeps the stores and widgets in
    // step.
    OnNotify(Notify::Clicked, kAutoIntensity, [this] {
        ReadControls();
        Refresh();
    });
    OnNotify(Notify::SelChange, kUnitsCombo, [this] { OnCbnSelchangeUnits(); });
    OnNotify(Notify::Clicked, kClutterEnable, [this] { EnableClutterControls(); });
    OnNotify(Notify::Clicked, kMasterCheck, [this] { OnBnClickedFileTransferClient(); });
    OnNotify(Notify::KillFocus, kSourceEdit, [this] { OnFolderKillFocus(true); });
    OnNotify(Notify::KillFocus, kTargetEdit, [this] { OnFolderKillFocus(false); });
    for (const NumericEdit& e : kNumericEdits)
        OnNotify(Notify::Change, e.id, [this, e] { OnNumericEditChange(e.id, e.maxLength, e.refreshWhenKept); });
    // false marks the minimum edit and true the maximum edit for KeepRangeOrder.
    OnNotify(Notify::KillFocus, kMinRangeEdit, [this] { OnRangeKillFocus(false); });
    OnNotify(Notify::KillFocus, kMaxRangeEdit, [this] { OnRangeKillFocus(true); });
    for (int edit : {kStartAngleEdit, kEndAngleEdit})
        OnNotify(Notify::KillFocus, edit, [this, edit] { OnAngleKillFocus(edit); });
    // The wall and average edits are clamped against their own spins when they lose focus.
    OnNotify(Notify::KillFocus, kWallRangeEdit, [this] { OnClampKillFocus(kWallRangeSpin); });
    OnNotify(Notify::KillFocus, kAverageEdit, [this] { OnClampKillFocus(kAverageSpin); });
    OnNotify(Notify::KillFocus, kSnrMinEdit, [this] { OnSnrMinKillFocus(); });
    OnNotify(Notify::KillFocus, kSnrMaxEdit, [this] { OnSnrMaxKillFocus(); });
    // Any of the four filter checks reruns the filter enable rules between reading the controls
    // and refreshing them.
    for (int check : {kIntensityEnable, kGhostEnable, kWallEnable, kAverageEnable})
        OnNotify(Notify::Clicked, check, [this] {
            ReadControls();
            EnableFilterControls();
            Refresh();
        });
    // The handler reruns the show and enable rules on the current m_config and reports the message
    // as handled by returning 1.
    OnMessage(WM_CONFIG_APPLIED, [this](uintptr_t, intptr_t) {
        UpdateControlStates();
        return intptr_t{1};
    });
}

bool CProcessingToolDlg2::OnInitDialog()
{
    // While this is set, the focus and change handlers return at once, so filling the controls
    // raises no boxes and no cuts.
    m_bInitializing = 1;
    setWindowIcon(m_hIcon);
    char title[96];
    std::snprintf(title, sizeof title, "%s  version %d.%02d.%02d.%03d", m_strTitle.c_str(), kVersion[0], kVersion[1],
                  kVersion[2], kVersion[3]);
    setWindowTitle(QString::fromUtf8(title));
    // The clutter choices start at Light, with both automatic checks off and the filter disabled.
    for (int id : kClutterRadios)
        m_check[id] = id == kClutterLight ? 1 : 0;
    m_check[kAutoRange] = m_check[kAutoIntensity] = m_check[kClutterEnable] = 0;
    // Items are added only to an empty combo, so running this again does not add them twice.
    if (auto* units = ControlAs<QComboBox>(kUnitsCombo); units && units->count() == 0)
        for (const char* name : kUnitNames)
            units->addItem(QString::fromUtf8(name));
    // The full scale comes from the sensor type, and the unit factors derive from it before the
    // label and filter rules use them.
    m_nFullScale = static_cast<uint16_t>(SensorFullScale(m_config.TQ_TYPE));
    m_fUnitFactor = UnitFactors(m_nFullScale);
    EnableClutterRadios();
    EnableFilterControls();
    SetSensorLabel();
    // Mode 1 is RIAAT input, and the loop checks only radio index 1 to match.
    m_config.INPUT_FILE_MODE = 1;
    for (int mode = 0; mode < 4; ++mode)
        m_check[kInputRadios[mode]] = mode == 1 ? 1 : 0;
    CProcessingToolDlg::SetupSpins(*this);
    // With mode 1, the CRIAAT check and label stay shown, the RIAAT ones are hidden, and the RIAAT
    // check is cleared.
    ShowInputKindControls(1);
    ShowControl(kCsvCheck, true);
    m_text[kCsvLabel] = "CSV format";
    Refresh();
    m_bInitializing = 0;
    // Only the enable rules here: the record still holds the defaults, and
    // the intensity maximum rule would open the maximum of the record the
    // main window hands over next.
    ShowControl(kClutterEnable, true);
    ShowControl(kCriaatLabel, true);
    for (int id : {kSourceEdit, kTargetEdit, kXpfEdit})
        EnableControl(id, true);
    // m_bPuppet starts at 1, so the client check starts disabled until a loaded record says
    // otherwise.
    EnableControl(kMasterCheck, m_bPuppet == 0);
    Refresh();
    return true;
}

// A fresh working copy of the record: what an earlier showing left in the
// controls without Accept is gone. The puppet always reads RIAAT files and
// writes CRIAAT files; its clutter filter starts at the Light level.
void CProcessingToolDlg2::LoadControlsFromSettings()
{
    m_config.AssignSettings(m_record);
    m_config.INPUT_FILE_MODE = 1;
    m_config.ENABLE_CRIAAT = 1;
    m_text[kSourceEdit] = FieldText(m_config.SOURCE);
    m_text[kTargetEdit] = FieldText(m_config.TARGET);
    m_text[kXpfEdit] = FieldText(m_config.XPF);
    m_text[kSuffixEdit] = FieldText(m_config.SUFFIX);
    // ENABLE_CRIAAT was just forced to 1, so the CRIAAT check always starts checked.
    for (const OutputCheck& c : kOutputChecks)
        m_check[c.id] = m_config.*c.flag ? 1 : 0;
    // The spins get the record's values first; the loop below then overwrites the edit texts.
    SetSpinValue(kMinRangeSpin, m_config.MIN_RANGE_M);
    SetSpinValue(kMaxRangeSpin, m_config.MAX_RANGE_M);
    SetSpinValue(kStartAngleSpin, m_config.START_ANGLE_DEG);
    SetSpinValue(kEndAngleSpin, m_config.END_ANGLE_DEG);
    LoadIntensityFields();
    m_check[kWallEnable] = m_config.ENABLE_WALL ? 1 : 0;
    SetSpinValue(kWallRangeSpin, m_config.WALL_RANGE_M);
    m_check[kAverageEnable] = m_config.ENABLE_AVERAGE ? 1 : 0;
    SetSpinValue(kAverageSpin, m_config.NUM_AVERAGED);
    // The texts show the record's own values, not the spins' clamped ones,
    // as the main window shows its record: what Accept sends is what the
    // operator saw.
    for (auto [edit, value] : {std::pair{kMinRangeEdit, m_config.MIN_RANGE_M},
                               std::pair{kMaxRangeEdit, m_config.MAX_RANGE_M},
                               std::pair{kStartAngleEdit, m_config.START_ANGLE_DEG},
                               std::pair{kEndAngleEdit, m_config.END_ANGLE_DEG}})
        m_text[edit] = CProcessingToolDlg::FixedText(value);
    m_check[kClutterEnable] = m_config.ENABLE_CLUTTER ? 1 : 0;
    // Whatever level the record held, the controls reopen at Light with both automatic checks off,
    // and the record's range is kept.
    ApplyLightPreset();
    // The value stays 1 only when it was exactly 1, static processing is on and PAN_TILT_TYPE is
    // not 3. A GRAVITY_ALIGN of 2, for example, becomes 0.
    m_config.GRAVITY_ALIGN =
        (m_config.GRAVITY_ALIGN == 1 && m_config.STATIC_PROCESSING && m_config.PAN_TILT_TYPE != 3) ? 1 : 0;
    // A record with FILE_TX_CLIENT 0 makes the dialog a puppet, and UpdateControlStates below then
    // disables the client check.
    m_bPuppet = m_config.FILE_TX_CLIENT == 0 ? 1 : 0;
    m_check[kMasterCheck] = m_config.FILE_TX_CLIENT ? 1 : 0;
    SetTransferDirectoryText();
    // INPUT_FILE_MODE was forced to 1 above, so this always checks the RIAAT radio.
    for (int mode = 0; mode < 4; ++mode)
        m_check[kInputRadios[mode]] = mode == m_config.INPUT_FILE_MODE ? 1 : 0;
    ShowInputKindControls(m_config.INPUT_FILE_MODE);
    UpdateControlStates();
    Refresh();
}

void CProcessingToolDlg2::SaveControlsToSettings()
{
    // Reads the widgets first, so every store holds what the operator sees.
    ReadControls();
    StoreFieldText(m_config.SOURCE, m_text[kSourceEdit]);
    StoreFieldText(m_config.TARGET, m_text[kTargetEdit]);
    StoreFieldText(m_config.XPF, m_text[kXpfEdit]);
    StoreFieldText(m_config.SUFFIX, m_text[kSuffixEdit]);
    for (const OutputCheck& c : kOutputChecks)
        m_config.*c.flag = static_cast<uint8_t>(Checked(c.id));
    // The question is asked only when both PCP output and gravity alignment are on; Yes clears the
    // alignment, and No keeps both.
    if (m_config.ENABLE_PCP && m_config.GRAVITY_ALIGN &&
        Services().MessageBox(this, MainWindowText::kGravityForPcpQuestion, m_strTitle, MB_YESNO) == IDYES)
        m_config.GRAVITY_ALIGN = 0;
    // The range and angle values saved come from the spins, not the edit texts.
    m_config.MIN_RANGE_M = static_cast<float>(SpinValue(kMinRangeSpin));
    m_config.MAX_RANGE_M = static_cast<float>(SpinValue(kMaxRangeSpin));
    m_config.START_ANGLE_DEG = static_cast<float>(SpinValue(kStartAngleSpin));
    m_config.END_ANGLE_DEG = static_cast<float>(SpinValue(kEndAngleSpin));
    SaveIntensityFields();
    m_config.ENABLE_WALL = static_cast<uint8_t>(Checked(kWallEnable));
    m_config.WALL_RANGE_M = static_cast<float>(SpinValue(kWallRangeSpin));
    m_config.ENABLE_AVERAGE = static_cast<uint8_t>(Checked(kAverageEnable));
    // The spin value is truncated toward zero by the integer cast.
    m_config.NUM_AVERAGED = static_cast<int32_t>(SpinValue(kAverageSpin));
    m_config.ENABLE_CLUTTER = static_cast<uint8_t>(Checked(kClutterEnable));
    m_config.AUTO_RANGE = static_cast<uint8_t>(Checked(kAutoRange));
    m_config.AUTO_INTENSITY = static_cast<uint8_t>(Checked(kAutoIntensity));
    m_config.FILE_TX_CLIENT = static_cast<uint8_t>(Checked(kMasterCheck));
    // The transfer folder line is rebuilt from the saved TARGET and FILE_TYPES.
    SetTransferDirectoryText();
    Refresh();
}

// The show and enable rules on the dialog's record, with the full scale of
// its sensor model and the intensity maximum rule.
void CProcessingToolDlg2::UpdateControlStates()
{
    EnableClutterRadios();
    EnableFilterControls();
    SetSensorLabel();
    // The full scale is redone here because a loaded or applied record may name another sensor
    // type than the one OnInitDialog used.
    UpdateFullScale();
    ApplySnrMaxRule();
    EnableControl(kXpfEdit, true);
    EnableControl(kSourceEdit, true);
    EnableControl(kTargetEdit, true);
    // The client check can only be changed on a dialog that is not a puppet.
    EnableControl(kMasterCheck, m_bPuppet == 0);
}
