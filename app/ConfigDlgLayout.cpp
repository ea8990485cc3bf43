// The controls of the settings dialog, grouped as the operator knows them,
// each named by its control id.

#include "app/AutoRadioButton.h"
#include "app/CNumSpinCtrl.h"
#include "app/ConfigDlg.h"
#include "app/ConfigDlgIds.h"
#include "app/ConfigDlgRules.h"
#include "app/CtrlFpMinMax.h"
#include "app/CtrlMinMax.h"
#include "app/MountPicture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace ConfigDlgId;

namespace {

// Room for the longest text a field shows.
void FitWidth(QLineEdit* edit, const char* sample)
{
    // The minimum width is the sample's pixel advance in the edit's own font plus a fixed 12
    // pixels, so a sample such as "-5.000000" sets how narrow the field may get.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(sample) + 12);
}

} // namespace

// Builds every control of the dialog and registers each with AddControl under its id, so the
// handlers reach controls by id rather than by pointer. The groups go into four columns side by
// side, with the button row below them.
void ConfigDlg::BuildControls()
{
    // CustomizeWindowHint turns off the default title-bar hints, and only the title hint is added
    // back, so the frame shows a title and no title-bar buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle("Brinemap Settings");
    auto* top = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    top->addLayout(columns);

    // Each column ends with a stretch, so its groups pack at the top and any spare height collects
    // below the last group.
    auto* first = new QVBoxLayout;
    first->addWidget(BuildProcessingGroup());
    first->addWidget(BuildPanTiltGroup());
    first->addWidget(BuildOriginGroup());
    first->addStretch(1);
    auto* second = new QVBoxLayout;
    second->addWidget(BuildMountGroup());
    second->addWidget(BuildFactoryGroups());
    second->addStretch(1);
    auto* third = new QVBoxLayout;
    third->addWidget(BuildNavigationGroup());
    third->addWidget(BuildConstMotionGroup());
    third->addWidget(BuildClutterGroup());
    third->addStretch(1);
    auto* fourth = new QVBoxLayout;
    fourth->addWidget(BuildRemoteGroup());
    fourth->addStretch(1);
    // The columns are added left to right in the order first, second, third, fourth.
    for (QVBoxLayout* column : {first, second, third, fourth})
        columns->addLayout(column);
    top->addWidget(BuildButtons());
}

QWidget* ConfigDlg::BuildProcessingGroup()
{
    auto* group = new QGroupBox("Processing Type", this);
    auto* grid = new QGridLayout(group);
    // Places one radio at the given grid cell of this group and registers it under its id.
    auto radio = [&](int id, const char* text, int row, int column) {
        auto* button = new AutoRadioButton(text, group);
        grid->addWidget(button, row, column);
        AddControl(id, button);
    };
    radio(kStatic, "Static", 0, 0);
    radio(kFactoryMode, "FactoryMode", 0, 1);
    radio(kGravityAlign, "Gravity Align", 1, 0);
    radio(kTZero, "TZero", 1, 1);
    // ByScanLine and its filter count are created disabled, and nothing in this builder enables
    // them.
    auto* byLine = new QCheckBox("ByScanLine", group);
    byLine->setEnabled(false);
    grid->addWidget(byLine, 2, 0);
    AddControl(kByScanLine, byLine);
    grid->addWidget(new QLabel("ScanLine Filter Cnt", group), 3, 0);
    // AddCountEdit parents the edit to the dialog; adding it to the grid then moves it into the
    // group box. Its range is 1 to 10000, with width 5, scale 1.0 and no units.
    CtrlFpMinMax* filter = AddCountEdit(kScanLineFilter, 1, 10000, 5, 1.0f, "", "IDC_EDIT_LINE    ");
    filter->setEnabled(false);
    grid->addWidget(filter, 3, 1);
    radio(kUpsampleDefault, "Default", 4, 0);
    radio(kUpsample1, "Upsample1", 4, 1);
    radio(kUpsample2, "Upsample2", 5, 0);
    radio(kUpsample4, "Upsample4", 5, 1);
    return group;
}

QWidget* ConfigDlg::BuildPanTiltGroup()
{
    auto* group = new QGroupBox("Pan Tilt", this);
    auto* row = new QHBoxLayout(group);
    // The four pan-tilt radios share one row, each paired with its label.
    for (auto [id, text] : {std::pair{kPanTiltNone, "None"}, std::pair{kPanTiltSidus, "Sidus"},
                            std::pair{kPanTiltKw, "KW"}, std::pair{kPanTiltKyst, "Kyst"}}) {
        auto* button = new AutoRadioButton(text, group);
        row->addWidget(button);
        AddControl(id, button);
    }
    return group;
}

QWidget* ConfigDlg::BuildMountGroup()
{
    auto* group = new QGroupBox("Mount Selection", this);
    auto* grid = new QGridLayout(group);
    // One grid column: a bold title in row 0 and its radios from row 1 down.
    struct Column {
        const char* title;
        std::vector<std::pair<int, const char*>> radios;
    };
    // Type and Direction fill rows 1 to 6. INS and Mount fill only rows 1 to 3, which leaves rows
    // 4 and 5 of the Mount column (column 3) free for the collar height label and edit.
    const Column columns[] = {
        {"Type", {{kTq1, "TQ1"}, {kTq2, "TQ2"}, {kTq2_3km, "TQ2_3km"}, {kTq3, "TQ3"}, {kTq4, "TQ4"}, {kSpinner, "Spinner"}}},
        {"Direction",
         {{kPort, "Port"}, {kPortDown, "Port-Down"}, {kDown, "Down"}, {kStarboardDown, "Starboard-Down"},
          {kStarboard, "Starboard"}, {kInversionRings, "Inversion Rings"}}},
        {"INS", {{kPhins, "Phins"}, {kRovins, "Rovins"}, {kSprint, "Sprint"}}},
        {"Mount", {{kNoCollar, "No Collar"}, {kCollar, "Collar"}, {kInsulatingRing, "Insulating Ring"}}},
    };
    int column = 0;
    for (const Column& c : columns) {
        auto* title = new QLabel(c.title, group);
        title->setStyleSheet("font-weight: bold");
        grid->addWidget(title, 0, column);
        int row = 1;
        for (auto [id, text] : c.radios) {
            auto* button = new AutoRadioButton(text, group);
            grid->addWidget(button, row++, column);
            AddControl(id, button);
        }
        ++column;
    }
    // The collar height takes 0 to 1 with 4 decimals and has no predecessor in a chain (nullptr).
    m_collarHeight = new CtrlMinMax(0, 1, 4, kCollarHeight, nullptr, group);
    FitWidth(m_collarHeight, "0.00000");
    AddControl(kCollarHeight, m_collarHeight);
    grid->addWidget(new QLabel("INS to Plate in meters", group), 4, 3);
    grid->addWidget(m_collarHeight, 5, 3);
    m_picture = new MountPicture(group);
    AddControl(kMountPicture, m_picture);
    // The picture sits in column 4 and spans seven rows (0 to 6), the height of a title row plus
    // the six radios of the longest column.
    grid->addWidget(m_picture, 0, 4, 7, 1);
    return group;
}

QWidget* ConfigDlg::BuildOriginGroup()
{
    auto* group = new QGroupBox("Origin", this);
    auto* grid = new QGridLayout(group);
    // The UTM radio and zone edit share row 0. Latitude, longitude and depth take rows 1 to 3, and
    // the position type takes row 4.
    auto* utm = new AutoRadioButton("UTM Zone", group);
    AddControl(kUtmEnable, utm);
    auto* zone = new QLineEdit(group);
    FitWidth(zone, "Find");
    AddControl(kUtmZone, zone);
    grid->addWidget(utm, 0, 0);
    grid->addWidget(zone, 0, 1);
    // Each bounded decimal field is widened to the same "-360.000000000" sample, so the three
    // fields line up at one width.
    auto decimal = [&](int id, const char* label, double minimum, double maximum, int decimals, int row) {
        auto* edit = new CtrlMinMax(minimum, maximum, decimals, id, nullptr, group);
        FitWidth(edit, "-360.000000000");
        AddControl(id, edit);
        grid->addWidget(new QLabel(label, group), row, 0);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    // The bounds reach 0.000000001 past ±90 and ±360, one step of the nine shown decimals, so a
    // typed ±90 or ±360 still lies inside the range even under a strict comparison.
    m_latitude = decimal(kLatitude, "Latitude Deg", -90.000000001, 90.000000001, 9, 1);
    m_longitude = decimal(kLongitude, "Longitude Deg", -360.000000001, 360.000000001, 9, 2);
    m_depth = decimal(kDepth, "Depth m", -4000, 5000, 3, 3);
    auto* label = new QLabel("Position Type", group);
    AddControl(kPositionTypeLabel, label);
    // Items are added in PositionPresets order and then sorted by their text, ascending. A combo
    // index after the sort therefore matches the table index only while the labels sort in table
    // order.
    m_positionType = new QComboBox(group);
    for (const PositionPreset& preset : PositionPresets())
        m_positionType->addItem(preset.label);
    // A sorted list: the labels' leading numbers keep the table's order.
    m_positionType->model()->sort(0);
    AddControl(kPositionType, m_positionType);
    grid->addWidget(label, 4, 0);
    grid->addWidget(m_positionType, 4, 1);
    return group;
}

QWidget* ConfigDlg::BuildFactoryGroups()
{
    // The plain container has zero margins, so the two group boxes inside it line up with the
    // other groups of the column.
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* offsets = new QGroupBox("Ins Factory Offset (INS to Sensor)", box);
    auto* offsetLayout = new QVBoxLayout(offsets);
    AddControl(kOffsetGroup, offsets);
    // Each new edit receives the one built before it, so the first edit gets nullptr and every
    // later one points back. After the loop, the last edit is the chain's tail, and SetFactoryMode
    // calls ShowChain on it through back().
    CtrlMinMax* previous = nullptr;
    for (int i = 0; i < 3; ++i) {
        // The offsets use ids kOffsetFirst to kOffsetFirst+2, a range of -5 to 5 and 6 decimals.
        previous = new CtrlMinMax(-5, 5, 6, kOffsetFirst + i, previous, offsets);
        FitWidth(previous, "-5.000000");
        AddControl(kOffsetFirst + i, previous);
        offsetLayout->addWidget(previous);
        m_pOffsetEdits[static_cast<size_t>(i)] = previous;
    }
    offsetLayout->addStretch(1);
    auto* rotation = new QGroupBox("Ins Factory Rotation (x,y,z to x1,x2,x3)", box);
    auto* grid = new QGridLayout(rotation);
    AddControl(kRotationGroup, rotation);
    // The reset starts the rotation chain fresh, so its first edit does not link back to the last
    // offset edit.
    previous = nullptr;
    for (int i = 0; i < 9; ++i) {
        previous = new CtrlMinMax(-1, 1, 6, kRotationFirst + i, previous, rotation);
        FitWidth(previous, "-1.000000");
        AddControl(kRotationFirst + i, previous);
        // The nine edits fill the 3×3 grid row by row: i = 5 lands at row 5/3 = 1, column 5%3 = 2.
        grid->addWidget(previous, i / 3, i % 3);
        m_pRotationEdits[static_cast<size_t>(i)] = previous;
    }
    row->addWidget(offsets);
    row->addWidget(rotation);
    return box;
}

QWidget* ConfigDlg::BuildNavigationGroup()
{
    auto* group = new QGroupBox("NAV INS Options", this);
    auto* grid = new QGridLayout(group);
    // Pairs a line edit with a CNumSpinCtrl that has it as buddy. Only the spin is returned; the
    // edit stays reachable through Buddy().
    auto spinField = [&](int editId, int spinId, const char* label, int row) {
        auto* edit = new QLineEdit(group);
        FitWidth(edit, "-100.000000");
        auto* spin = new CNumSpinCtrl(group);
        spin->SetBuddy(edit);
        AddControl(editId, edit);
        AddControl(spinId, spin);
        grid->addWidget(new QLabel(label, group), row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(spin, row, 2);
        return spin;
    };
    m_xpfSpin = spinField(kXpfChannel, kXpfChannelSpin, "XPF Channel", 0);
    // The XPF channel text is read-only, so only its spin control changes it.
    m_xpfSpin->Buddy()->setReadOnly(true);
    m_timeShiftSpin = spinField(kTimeShift, kTimeShiftSpin, "Time Shift Sec", 1);
    return group;
}

QWidget* ConfigDlg::BuildConstMotionGroup()
{
    auto* group = new QGroupBox("Constant Motion - No NAV", this);
    auto* grid = new QGridLayout(group);
    // Built like spinField but by hand, with the Enable radio in row 0 and the value row in row 1.
    auto* enable = new AutoRadioButton("Enable", group);
    AddControl(kConstMotionEnable, enable);
    auto* edit = new QLineEdit(group);
    FitWidth(edit, "-100.000000");
    m_constMotionSpin = new CNumSpinCtrl(group);
    m_constMotionSpin->SetBuddy(edit);
    AddControl(kConstMotion, edit);
    AddControl(kConstMotionSpin, m_constMotionSpin);
    grid->addWidget(enable, 0, 0);
    grid->addWidget(new QLabel("m per Scan Line", group), 1, 0);
    grid->addWidget(edit, 1, 1);
    grid->addWidget(m_constMotionSpin, 1, 2);
    return group;
}

QWidget* ConfigDlg::BuildClutterGroup()
{
    auto* group = new QGroupBox("Clutter Filter", this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel("Clutter Filter Level", group), 0, 0, 1, 2);
    // The four levels fill a 2×2 block in rows 1 and 2: index 2 (Heavy) goes to row 1 + 2/2 = 2,
    // column 0. The fields below start at row 3.
    const std::pair<int, const char*> levels[] = {
        {kClutterLight, "Light"}, {kClutterMedium, "Medium"}, {kClutterHeavy, "Heavy"}, {kClutterManual, "Manual"}};
    int index = 0;
    for (auto [id, text] : levels) {
        auto* button = new AutoRadioButton(text, group);
        AddControl(id, button);
        grid->addWidget(button, 1 + index / 2, index % 2);
        ++index;
    }
    struct Field {
        int id;
        const char* label;
        const char* fieldName;
        const char* units;
        int maximum;
    };
    // Each field gives its id, its label, the name passed to CtrlFpMinMax, its units and its upper
    // bound. The lower bound is 1 for every field.
    const Field fields[] = {
        {kClusterSize, "Cluster Size (# cells)", "IDC_EDIT16", "Cells", 100},
        {kClutterBin, "Bin Size (# points)", "IDC_EDIT7", "Pts", 100},
        {kNeighborhood, "Neighborhood", "IDC_EDIT12", "Cells", 3},
        {kRangeMm, "Range mm", "Range mm", "mm", 500},
        {kPointScore, "Point Score", "IDC_EDIT14", "", 40},
        {kRequiredNeighbors, "Required Neighbors", "IDC_EDIT13", "Cnt", 49},
    };
    int row = 3;
    for (const Field& f : fields) {
        // Only Range mm gets width 4, scale 0.001f and SetIntegerMode(true). Every other field
        // gets width 0, scale 1.0f and SetIntegerMode(false).
        const bool range = f.id == kRangeMm;
        CtrlFpMinMax* edit = AddCountEdit(f.id, 1, f.maximum, range ? 4 : 0, range ? 0.001f : 1.0f, f.units, f.fieldName);
        edit->SetIntegerMode(range);
        FitWidth(edit, "00000");
        grid->addWidget(new QLabel(f.label, group), row, 0);
        grid->addWidget(edit, row++, 1);
    }
    return group;
}

QWidget* ConfigDlg::BuildRemoteGroup()
{
    auto* group = new QGroupBox("Remote Operations", this);
    AddControl(kRemoteGroup, group);
    auto* grid = new QGridLayout(group);
    int row = 0;
    // Puts the label in column 0 and the field in column 1, then advances the shared row. The
    // check boxes below also advance the same row.
    auto addRow = [&](const char* label, QWidget* field) {
        grid->addWidget(new QLabel(label, group), row, 0);
        grid->addWidget(field, row++, 1);
    };
    // Each tuple gives the id, label, field name and upper bound. All five edits use 0 as the
    // lower bound and width 5.
    const std::tuple<int, const char*, const char*, int> counts[] = {
        {kMasterTlmPort, "Master UDP Tlm Port", "IDC_EDIT_UDP_CMD ", 16384},
        {kMasterCmdPort, "Master UDP Cmd Port", "IDC_EDIT_UDP_TLM ", 16384},
        {kPuppetTlmPort, "Puppet UDP Tlm Port", "IDC_EDIT_UDP_TLM2", 16384},
        {kPuppetCmdPort, "Puppet UDP Cmd Port", "IDC_EDIT_UDP_CMD2", 16384},
        {kPacketSize, "Packet Size Bytes", "IDC_EDIT_PKT_SIZE", 64000},
    };
    // Number-style edits: only digits can be typed.
    auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
    // A single validator, owned by the dialog, is shared by all five edits. It accepts empty text
    // as well as any run of digits, so the upper bound is left to CtrlFpMinMax.
    for (auto [id, label, fieldName, maximum] : counts) {
        CtrlFpMinMax* edit = AddCountEdit(id, 0, maximum, 5, 1.0f, "", fieldName);
        edit->setValidator(digits);
        FitWidth(edit, "000000");
        addRow(label, edit);
    }
    for (auto [id, label] : {std::pair{kMasterIp, "Master IP Address"}, std::pair{kPuppetIp, "Puppet IP Address"}}) {
        auto* edit = new QLineEdit(group);
        FitWidth(edit, "255.255.255.255");
        AddControl(id, edit);
        addRow(label, edit);
    }
    auto* types = new QLineEdit(group);
    // The limit is the record's FILE_TYPES size less one, so the text plus its terminating null
    // fits the array.
    types->setMaxLength(sizeof(ConfigRecord::FILE_TYPES) - 1);
    AddControl(kFileTypes, types);
    addRow("File Type Filter", types);
    for (auto [id, label] : {std::pair{kAutoReset, "Auto Reset"}, std::pair{kZipFiles, "Zip Files"},
                             std::pair{kUnzipFiles, "Unzip Files"}}) {
        auto* check = new QCheckBox(label, group);
        AddControl(id, check);
        // Each check box spans both columns on a row of its own.
        grid->addWidget(check, row++, 0, 1, 2);
    }
    // Both scale edits take 0.5 to 1.5 with 6 decimals. The conditional assignment stores each
    // edit in its member.
    for (auto [id, label] : {std::pair{kScaleAz, "Scale Az"}, std::pair{kScaleEl, "Scale El "}}) {
        auto* edit = new CtrlMinMax(0.5, 1.5, 6, id, nullptr, group);
        FitWidth(edit, "1.500000");
        AddControl(id, edit);
        addRow(label, edit);
        (id == kScaleAz ? m_scaleAz : m_scaleEl) = edit;
    }
    return group;
}

QWidget* ConfigDlg::BuildButtons()
{
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    // The leading stretch pushes the three buttons to the right edge.
    row->addStretch(1);
    for (auto [id, text] : {std::pair{kAccept, "Accept"}, std::pair{kDefaults, "Defaults"},
                            std::pair{kDiscard, "Discard"}}) {
        auto* button = new QPushButton(text, box);
        // Enter is the dialog's own: it runs the focused button once.
        button->setAutoDefault(false);
        // Accept is the only button marked default.
        button->setDefault(id == kAccept);
        AddControl(id, button);
        row->addWidget(button);
    }
    return box;
}

CtrlFpMinMax* ConfigDlg::AddCountEdit(int id, int minimum, int maximum, int width, float scale, const char* units,
                                      const char* fieldName)
{
    // The edit is parented to the dialog and registered, but it is not placed; each caller adds it
    // to a layout.
    auto* edit = new CtrlFpMinMax(Services(), minimum, maximum, width, scale, units, fieldName, id, this);
    AddControl(id, edit);
    return edit;
}

// The texts the dialog exchanges with its edits; every other control is
// read and written by the handlers themselves.
void ConfigDlg::BindControls()
{
    // The spin buddies (XPF channel, time shift, constant motion), the UTM zone, the two IP
    // addresses and the file-type filter are all plain QLineEdits, and each is paired with its
    // string member here.
    BindText(kXpfChannel, m_strXpfChannel);
    BindText(kTimeShift, m_strTimeShift);
    BindText(kConstMotion, m_strConstMotion);
    BindText(kUtmZone, m_strUtmZone);
    BindText(kPuppetIp, m_strPuppetIp);
    BindText(kMasterIp, m_strMasterIp);
    BindText(kFileTypes, m_strFileTypes);
}
