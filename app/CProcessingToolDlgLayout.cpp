// The main window's controls, laid out in groups: folders and processing
// state across the top, input and output kinds and the link beneath, the
// filters in a row, the status list along the bottom. Every control carries
// its template id and is bound to one value.

#include "app/AutoRadioButton.h"
#include "app/C3DLed.h"
#include "app/CColorListBox.h"
#include "app/CLabel.h"
#include "app/CNumSpinCtrl.h"
#include "app/CProcessingToolDlg.h"
#include "app/MainWindowIds.h"
#include "app/MenuBarKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

using namespace MainWindowId;

namespace {

// The ids of every bound text and check, for the data exchange.
constexpr int kBoundTexts[] = {
    kSourceEdit, kTargetEdit, kSuffixEdit, kXpfEdit, kMinRangeEdit, kMaxRangeEdit, kStartAngleEdit, kEndAngleEdit,
    kSnrMinEdit, kSnrMaxEdit, kPointsPerPulseEdit, kGhostRangeEdit, kGhostIntensityEdit, kWallRangeEdit,
    kAverageEdit, kMillisPerPacketEdit, kExpectedRateEdit, kTransferSpeedEdit, kOverallStatus, kFileInProgress,
    kNavigationFile, kFileCounters, kTransferDirectory, kFileCount, kTotalTime, kRemainingTime,
    kRemainingAllFiles, kTlmRate, kCmdRate, kCsvLabel, kUnitLabelMin, kUnitLabelMax, kUnitLabelGhost,
    kStartProcessing, kRemoteStartProcessing};
constexpr int kBoundChecks[] = {kLasCheck,       kE57Check,       kCsvCheck,        kNaviEditCheck,   kPcpCheck,
                                kRiaatCheck,     kCriaatCheck,    kSriatCheck,      kCombinedCheck,   kOutFoldersCheck,
                                kForceSettingsCheck, kClutterEnable, kClutterLight, kClutterMedium, kClutterHeavy,
                                kClutterManual,  kAutoRange,      kAutoIntensity,   kIntensityEnable, kGhostEnable,
                                kWallEnable,     kAverageEnable,  kMasterCheck,     kRawRadio,        kRiaatRadio,
                                kCriaatRadio,    kSriatRadio};

QGroupBox* Group(QWidget* parent, const char* title) { return new QGroupBox(QString::fromUtf8(title), parent); }

// A label whose text comes from the data (folders, file names, rates): it
// takes the width its column has and never asks for more, so a long path
// does not widen the window; what does not fit is cut at the right.
QLabel* DataLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The Ignored policy makes the layout disregard the text's width hint, so setting a long path
    // never widens the group or the window; height stays Preferred, so the label keeps one text
    // line's height.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(1);
    return label;
}

} // namespace

// Builds the whole window: each Create…Group builds its widgets and registers them by id through
// AddControl. The status list is made here. One vertical layout then stacks the menu, the top row,
// the filter row and the list. BindControls and WireHandlers run last, after every id has been
// registered.
void CProcessingToolDlg::CreateControls()
{
    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(CreateFolderGroup());
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(CreateInputGroup());
    // Only the output group has a stretch factor in this row, so all spare width goes to it and
    // the input group keeps its natural width.
    kinds->addWidget(CreateOutputGroup(), 1);
    left->addLayout(kinds);
    auto* right = new QVBoxLayout;
    right->addWidget(CreateProcessingGroup());
    right->addWidget(CreateRemoteGroup());
    // Spare width is shared 3 to 2, so 500 extra pixels give roughly 300 to the folders and kinds
    // column and 200 to the processing and remote column.
    top->addLayout(left, 3);
    top->addLayout(right, 2);

    // The four filter groups get no stretch factors, so any spare width is shared out by the
    // layout alone.
    auto* filters = new QHBoxLayout;
    filters->addWidget(CreateRangeGroup());
    filters->addWidget(CreateClutterGroup());
    filters->addWidget(CreateIntensityGroup());
    filters->addWidget(CreateOtherFiltersGroup());

    // The list is parented to the window at once, so it has an owner before the main layout adopts
    // it.
    m_statusList = new CColorListBox(this);
    QFont listFont = m_statusList->font();
    listFont.setPointSize(10);
    m_statusList->setFont(listFont);
    m_statusList->setMinimumHeight(150);
    // Long lines (paths) scroll sideways rather than lose their ends.
    m_statusList->setTextElideMode(Qt::ElideNone);
    m_statusList->setUniformItemSizes(false); // the widest line sets the scroll range
    m_statusList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    AddControl(kStatusList, m_statusList);

    // Passing this makes the layout the window's own layout, and it takes the groups and their
    // layouts as children.
    auto* main = new QVBoxLayout(this);
    // The menu bar is placed above the layout's rows rather than in one of them, so it spans the
    // full width.
    main->setMenuBar(CreateMenu());
    main->addLayout(top);
    main->addLayout(filters);
    // With stretch 1 the list takes all spare height, and it never shrinks below the 150 pixels
    // set above.
    main->addWidget(m_statusList, 1);
    BindControls();
    WireHandlers();
}

QMenuBar* CProcessingToolDlg::CreateMenu()
{
    // The '&' marks each entry's letter for the keyboard; the captions show
    // without it.
    auto* bar = new QMenuBar(this);
    // Each action gets the object name that ControlName gives its id; WireCommands finds the
    // actions by those names with findChild, so an action without one would stay unconnected.
    bar->addAction(tr("&Settings"))->setObjectName(ControlName(kMenuSettings));
    bar->addAction(tr("&Parse Nav File"))->setObjectName(ControlName(kMenuParseNavFile));
    bar->addAction(tr("&Help"))->setObjectName(ControlName(kMenuHelp));
    m_menuKeys = new MenuBarKeys(*bar);
    return bar;
}

// Builds three picker rows, each a button in column 0 and an edit spanning columns 1 to 3, then
// the suffix row; row is 3 after the loop, so the suffix lands on the fourth row.
QWidget* CProcessingToolDlg::CreateFolderGroup()
{
    QGroupBox* box = Group(this, "Folders");
    auto* grid = new QGridLayout(box);
    const struct {
        int button;
        const char* caption;
        int edit;
    } rows[] = {{kSourceFolderButton, "Source Folder", kSourceEdit},
                {kTargetFolderButton, "Target Folder", kTargetEdit},
                {kXpfFolderButton, "XPF Folder", kXpfEdit}};
    int row = 0;
    for (const auto& r : rows) {
        auto* button = new QPushButton(tr(r.caption), box);
        auto* edit = new QLineEdit(box);
        AddControl(r.button, button);
        AddControl(r.edit, edit);
        grid->addWidget(button, row, 0);
        grid->addWidget(edit, row, 1, 1, 3);
        ++row;
    }
    auto* suffix = new QLineEdit(box);
    AddControl(kSuffixEdit, suffix);
    // Right-aligned in the button column, so the caption sits against its edit.
    grid->addWidget(new QLabel(tr("File Suffix"), box), row, 0, Qt::AlignRight);
    grid->addWidget(suffix, row, 1);
    // Only column 1 stretches, so the button column keeps the width of its widest caption.
    grid->setColumnStretch(1, 1);
    return box;
}

// Each of the four radios is registered under its own id and is listed one by one in kBoundChecks,
// so each is bound as a separate check and not as one group index.
QWidget* CProcessingToolDlg::CreateInputGroup()
{
    QGroupBox* box = Group(this, "Input");
    auto* column = new QVBoxLayout(box);
    const struct {
        int id;
        const char* caption;
    } radios[] = {{kRawRadio, "RAW"}, {kRiaatRadio, "RIAAT"}, {kCriaatRadio, "CRIAAT"}, {kSriatRadio, "SRIAT"}};
    for (const auto& r : radios) {
        auto* radio = new AutoRadioButton(tr(r.caption), box);
        AddControl(r.id, radio);
        column->addWidget(radio);
    }
    // The stretch pushes the radios to the top when the row is taller, since the output group
    // beside this one has five rows.
    column->addStretch(1);
    return box;
}

QWidget* CProcessingToolDlg::CreateOutputGroup()
{
    QGroupBox* box = Group(this, "Output");
    auto* grid = new QGridLayout(box);
    // Both helpers capture box and grid by reference; they are only called within this function,
    // while those locals still exist.
    auto check = [&](int id, const char* caption, int row, int column) {
        auto* c = new QCheckBox(tr(caption), box);
        AddControl(id, c);
        grid->addWidget(c, row, column);
    };
    auto label = [&](int id, const char* caption, int row, int column) {
        auto* l = new QLabel(tr(caption), box);
        AddControl(id, l);
        grid->addWidget(l, row, column);
    };
    check(kLasCheck, "LAS format", 0, 0);
    check(kE57Check, "E57 format", 1, 0);
    // The CSV row is a check with no caption plus a separate label. kCsvLabel is in kBoundTexts,
    // so the label's text comes from the bound value rather than from a fixed caption.
    auto* csv = new QHBoxLayout;
    auto* csvCheck = new QCheckBox(box);
    auto* csvLabel = new QLabel(box);
    AddControl(kCsvCheck, csvCheck);
    AddControl(kCsvLabel, csvLabel);
    csv->addWidget(csvCheck);
    csv->addWidget(csvLabel, 1);
    grid->addLayout(csv, 2, 0);
    check(kNaviEditCheck, "NaviEdit format", 3, 0);
    check(kPcpCheck, "PCP", 4, 0);
    check(kSriatCheck, "Make SRIAT", 0, 1);
    // The two archive labels are registered but not listed in kBoundTexts, so they keep the
    // captions given here.
    label(kCriaatLabel, "CRIAAT archive:", 1, 1);
    check(kCriaatCheck, "Make Criaat", 2, 1);
    label(kRiaatLabel, "RIAAT archive:", 3, 1);
    check(kRiaatCheck, "Make RIAAT file", 4, 1);
    check(kCombinedCheck, "Sat and Unsat Combined", 0, 2);
    check(kOutFoldersCheck, "Separate Output Folders", 1, 2);
    check(kForceSettingsCheck, "Force Settings", 2, 2);
    // Rows 0 to 4 are used; the stretch on row 5 takes leftover height so the checks stay packed
    // at the top.
    grid->setRowStretch(5, 1);
    return box;
}

QWidget* CProcessingToolDlg::CreateProcessingGroup()
{
    QGroupBox* box = Group(this, "Processing");
    auto* grid = new QGridLayout(box);
    auto* start = new QPushButton(tr("Start Processing"), box);
    // With autoDefault off, the button does not become the default button when it gets focus, so
    // Enter in an edit does not press it.
    start->setAutoDefault(false);
    AddControl(kStartProcessing, start);
    auto* sensor = new CLabel(box);
    AddControl(kSensorLabel, sensor);
    sensor->SetBackgroundColour(CLabel::kBlack);
    sensor->setAlignment(Qt::AlignCenter);
    sensor->setMinimumWidth(60);
    auto* progress = new QProgressBar(box);
    AddControl(kProcessingProgress, progress);
    grid->addWidget(start, 0, 0);
    grid->addWidget(sensor, 0, 1);
    grid->addWidget(progress, 1, 0, 1, 2);
    int row = 2;
    // The six status labels fill rows 2 to 7, each spanning columns 0 and 1 under the button and
    // the progress bar.
    for (int id : {kOverallStatus, kFileInProgress, kNavigationFile, kTotalTime, kRemainingTime, kRemainingAllFiles}) {
        auto* text = DataLabel(box);
        // Selectable so the operator can copy a file name or path from the status text.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        AddControl(id, text);
        grid->addWidget(text, row++, 0, 1, 2);
    }
    auto* counters = new QLabel(box);
    AddControl(kFileCounters, counters);
    // The counters take column 2 across rows 2 to 5, beside the first four status lines. Because
    // only column 0 stretches, column 2 keeps just its text's width.
    grid->addWidget(counters, 2, 2, 4, 1, Qt::AlignTop);
    grid->setColumnStretch(0, 1);
    return box;
}

QWidget* CProcessingToolDlg::CreateRemoteGroup()
{
    QGroupBox* box = Group(this, "Remote");
    auto* grid = new QGridLayout(box);
    auto* master = new QCheckBox(tr("Master"), box);
    auto* settings = new QPushButton(tr("Remote Settings"), box);
    auto* remoteStart = new QPushButton(tr("Remote Start Processing"), box);
    auto* led = new C3DLed(box);
    led->setFixedSize(22, 22);
    auto* progress = new QProgressBar(box);
    AddControl(kMasterCheck, master);
    AddControl(kRemoteSettings, settings);
    AddControl(kRemoteStartProcessing, remoteStart);
    AddControl(kLinkLed, led);
    AddControl(kTransferProgress, progress);
    // Neither remote button may become the default button, for the same reason as Start
    // Processing.
    for (QPushButton* b : {settings, remoteStart})
        b->setAutoDefault(false);
    grid->addWidget(master, 0, 0);
    grid->addWidget(settings, 0, 1);
    grid->addWidget(remoteStart, 0, 2);
    grid->addWidget(led, 0, 3);
    // The transfer bar spans all four columns of row 0: master, the two buttons and the LED.
    grid->addWidget(progress, 1, 0, 1, 4);
    int row = 2;
    // The file count is the link's (the files of the transfer table, the
    // peer's on a master): it stands under the transfer bar it counts for.
    for (int id : {kFileCount, kTransferDirectory, kTlmRate, kCmdRate}) {
        auto* text = DataLabel(box);
        AddControl(id, text);
        grid->addWidget(text, row++, 0, 1, 4);
    }
    // Of the three pacing edits only the rate is read-only; the milliseconds and the speed limit
    // take input.
    auto* millis = new QLineEdit(box);
    auto* rate = new QLineEdit(box);
    auto* speed = new QLineEdit(box);
    rate->setReadOnly(true);
    AddControl(kMillisPerPacketEdit, millis);
    AddControl(kExpectedRateEdit, rate);
    AddControl(kTransferSpeedEdit, speed);
    auto* pacing = new QHBoxLayout;
    pacing->addWidget(new QLabel(tr("Min millisec per packet:"), box));
    pacing->addWidget(millis);
    pacing->addWidget(new QLabel(tr("->"), box));
    pacing->addWidget(rate);
    pacing->addWidget(new QLabel(tr("kbps"), box));
    // The loop left row at 6, so pacing goes on row 6 and the limit on row 7; row is not advanced
    // after the last use.
    grid->addLayout(pacing, row++, 0, 1, 4);
    auto* limit = new QHBoxLayout;
    limit->addWidget(new QLabel(tr("Transfer Speed Limit"), box));
    limit->addWidget(speed);
    limit->addWidget(new QLabel(tr("kbps"), box));
    limit->addStretch(1);
    grid->addLayout(limit, row, 0, 1, 4);
    return box;
}

// An edit with its spin on its right, in one grid row after a caption.
void CProcessingToolDlg::AddSpinRow(DialogBase& dlg, QGridLayout* grid, QWidget* box, int row, const char* caption,
                                    int editId, int spinId, std::map<int, int>& buddies, int unitLabelId)
{
    auto* edit = new QLineEdit(box);
    auto* spin = new CNumSpinCtrl(box);
    edit->setMaximumWidth(80);
    // The spin takes the edit's hinted height so the two line up in one row.
    spin->setFixedSize(18, edit->sizeHint().height());
    spin->SetBuddy(edit);
    dlg.AddControl(editId, edit);
    dlg.AddControl(spinId, spin);
    // Records which edit each spin belongs to in the caller's map; a spin id passed twice would
    // overwrite its earlier entry.
    buddies[spinId] = editId;
    // Translated through QObject::tr, because the function works through dlg.
    grid->addWidget(new QLabel(QObject::tr(caption), box), row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(spin, row, 2);
    // An id of 0 means no unit label; the intensity and ghost rows pass kUnitLabel ids, which
    // kBoundTexts binds, so their unit text comes from the bound value.
    if (unitLabelId != 0) {
        auto* unit = new QLabel(box);
        dlg.AddControl(unitLabelId, unit);
        grid->addWidget(unit, row, 3);
    }
}

QWidget* CProcessingToolDlg::CreateRangeGroup()
{
    QGroupBox* box = Group(this, "Range");
    auto* grid = new QGridLayout(box);
    AddSpinRow(*this, grid, box, 0, "Min Range", kMinRangeEdit, kMinRangeSpin, m_spinBuddy);
    AddSpinRow(*this, grid, box, 1, "Max Range", kMaxRangeEdit, kMaxRangeSpin, m_spinBuddy);
    AddSpinRow(*this, grid, box, 2, "Start Angle", kStartAngleEdit, kStartAngleSpin, m_spinBuddy);
    AddSpinRow(*this, grid, box, 3, "End Angle", kEndAngleEdit, kEndAngleSpin, m_spinBuddy);
    // Spin rows 0 to 3 are filled; the stretch on row 4 keeps them at the top.
    grid->setRowStretch(4, 1);
    return box;
}

QWidget* CProcessingToolDlg::CreateClutterGroup()
{
    QGroupBox* box = Group(this, "Clutter");
    auto* grid = new QGridLayout(box);
    auto* enable = new QCheckBox(tr("Enable"), box);
    AddControl(kClutterEnable, enable);
    grid->addWidget(enable, 0, 0, 1, 2);
    const struct {
        int id;
        const char* caption;
    } radios[] = {{kClutterLight, "Light"}, {kClutterMedium, "Medium"}, {kClutterHeavy, "Heavy"}, {kClutterManual, "Manual"}};
    int i = 0;
    for (const auto& r : radios) {
        auto* radio = new AutoRadioButton(tr(r.caption), box);
        AddControl(r.id, radio);
        // Two radios per row: i 0 and 1 go to row 1, columns 0 and 1; i 2 and 3 go to row 2,
        // columns 0 and 1.
        grid->addWidget(radio, 1 + i / 2, i % 2);
        ++i;
    }
    auto* autoRange = new QCheckBox(tr("Auto Range"), box);
    auto* autoIntensity = new QCheckBox(tr("Auto Intensity"), box);
    AddControl(kAutoRange, autoRange);
    AddControl(kAutoIntensity, autoIntensity);
    grid->addWidget(autoRange, 3, 0, 1, 2);
    grid->addWidget(autoIntensity, 4, 0, 1, 2);
    // The auto checks fill rows 3 and 4 below the radios; row 5 takes leftover height.
    grid->setRowStretch(5, 1);
    return box;
}

QWidget* CProcessingToolDlg::CreateIntensityGroup()
{
    QGroupBox* box = Group(this, "Intensity");
    auto* grid = new QGridLayout(box);
    auto* enable = new QCheckBox(tr("Enable"), box);
    auto* units = new QComboBox(box);
    AddControl(kIntensityEnable, enable);
    AddControl(kUnitsCombo, units);
    grid->addWidget(enable, 0, 0);
    grid->addWidget(new QLabel(tr("Units"), box), 0, 1, Qt::AlignRight);
    // The combo spans columns 2 and 3, over the spin and unit-label columns of the rows below.
    grid->addWidget(units, 0, 2, 1, 2);
    AddSpinRow(*this, grid, box, 1, "Min", kSnrMinEdit, kSnrMinSpin, m_spinBuddy, kUnitLabelMin);
    AddSpinRow(*this, grid, box, 2, "Max", kSnrMaxEdit, kSnrMaxSpin, m_spinBuddy, kUnitLabelMax);
    // Points per Pulse passes no unit id, so its column 3 stays empty.
    AddSpinRow(*this, grid, box, 3, "Points per Pulse", kPointsPerPulseEdit, kPointsPerPulseSpin, m_spinBuddy);
    grid->setRowStretch(4, 1);
    return box;
}

// Ghost, Wall and Average, each a group with its "Enable" check over its
// fields, stacked in one column.
QWidget* CProcessingToolDlg::CreateOtherFiltersGroup()
{
    // A plain widget with no margins holds the three boxes, so its edges line up with the
    // neighbouring group boxes.
    auto* column = new QWidget(this);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    // Each group's Enable check spans four columns on row 0, matching the label, edit, spin and
    // unit columns that AddSpinRow fills from row 1.
    auto group = [&](const char* title, int enableId) {
        QGroupBox* box = Group(column, title);
        auto* grid = new QGridLayout(box);
        auto* check = new QCheckBox(tr("Enable"), box);
        AddControl(enableId, check);
        grid->addWidget(check, 0, 0, 1, 4);
        stack->addWidget(box);
        return std::pair{box, grid};
    };
    auto [ghost, ghostGrid] = group("Ghost", kGhostEnable);
    AddSpinRow(*this, ghostGrid, ghost, 1, "Within (m)", kGhostRangeEdit, kGhostRangeSpin, m_spinBuddy);
    AddSpinRow(*this, ghostGrid, ghost, 2, "Intensity", kGhostIntensityEdit, kGhostIntensitySpin, m_spinBuddy,
               kUnitLabelGhost);
    auto [wall, wallGrid] = group("Wall", kWallEnable);
    AddSpinRow(*this, wallGrid, wall, 1, "(m)", kWallRangeEdit, kWallRangeSpin, m_spinBuddy);
    auto [average, averageGrid] = group("Average", kAverageEnable);
    AddSpinRow(*this, averageGrid, average, 1, "Num Samples", kAverageEdit, kAverageSpin, m_spinBuddy);
    return column;
}

// Ties every listed text and check id to the entry with the same id in m_text or m_check, and the
// units combo's index to m_unitIndex. A control created above but left out of the two arrays is
// not bound here.
void CProcessingToolDlg::BindControls()
{
    for (int id : kBoundTexts)
        BindText(id, m_text[id]);
    for (int id : kBoundChecks)
        BindCheck(id, m_check[id]);
    BindComboIndex(kUnitsCombo, m_unitIndex);
}
