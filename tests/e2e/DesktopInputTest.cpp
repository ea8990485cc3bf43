// The desktop program as an operator works it: started on its own X display
// (Xvfb) with its own main loop and modal main window, and given real mouse
// clicks and key presses through the display (xdotool), aimed by screen
// position. Each row of the table opens one window (the settings dialog, its
// access-code dialog, the remote settings dialog, a folder picker, a message
// box, a question; the menu from the keyboard), works a control, types into a
// field, presses Accept/OK or Discard/Cancel or closes the main window as a
// window manager does, and checks the effect in the saved record or on the
// screen. The program's --control-map tells where each control is; nothing
// is called on a widget.

#include "foundation/ConfigRecord.h"
#include "platform/HostPath.h"
#include "platform/ProgramRunner.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kXdotool = "/usr/bin/xdotool";
// Every wait ends on a state that stays once reached; the bound only turns a
// window that never takes the input into a failure. It is wide: the program
// does some work on its window's thread (sizing the scan memory for a TQ4
// after Accept takes tens of seconds under the sanitizers on a loaded
// machine), and the window answers only after it.
constexpr auto kWaitLimit = 120s;
constexpr auto kPoll = 50ms;
// Polls a place must hold still before it is acted on (the map refreshes every 50 ms).
constexpr int kStillPolls = 3;
// The program's own end after SIGTERM (threads joined, settings saved) is
// slow under the sanitizers on a loaded machine.
constexpr auto kExitLimit = 120s;

constexpr const char* kMain = "Brinemap MASTER version 7.01.02.009";
constexpr const char* kSettings = "Parameters for Brinemap     version 7.01.02.009";
constexpr const char* kPassword = "Factory Password";
constexpr const char* kRemote = "Brinemap Remote  version 7.01.02.009";
constexpr const char* kSourcePicker = "Select Folder for Processing";
constexpr const char* kTargetPicker = "Select Folder Location to Save Data";
constexpr const char* kNewFolderName = "Make New Folder";
constexpr const char* kAnyWindow = "";

constexpr const char* kMenuSettings = "IDC_32771";

bool WaitFor(const std::function<bool()>& reached)
{
    const auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (!reached()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

// A line of the program's control map.
struct Place {
    std::string window, key;
    int x = 0, y = 0, width = 0, height = 0;
    std::string flags;
    std::optional<std::string> text; // what a text field shows
    bool Has(const std::string& flag) const { return (" " + flags + " ").find(" " + flag + " ") != std::string::npos; }
};

std::vector<Place> ReadMap(const std::string& path)
{
    std::vector<Place> places;
    std::istringstream lines(fs::exists(path) ? testsupport::ReadText(path) : std::string());
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        if (!line.empty() && line.back() == '\t')
            fields.emplace_back(); // an empty text field
        if (fields.size() != 7 && fields.size() != 8)
            continue;
        places.push_back({fields[0], fields[1], std::atoi(fields[2].c_str()), std::atoi(fields[3].c_str()),
                          std::atoi(fields[4].c_str()), std::atoi(fields[5].c_str()), fields[6],
                          fields.size() == 8 ? std::optional(fields[7]) : std::nullopt});
    }
    return places;
}

std::optional<Place> Find(const std::vector<Place>& map, const std::string& window, const std::string& key)
{
    for (const Place& p : map)
        if ((window.empty() || p.window == window) && p.key == key)
            return p;
    return std::nullopt;
}

bool SamePlace(const Place& a, const Place& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.flags == b.flags &&
           a.text == b.text;
}

// A title as an exact xdotool pattern.
std::string TitlePattern(const std::string& title)
{
    std::string pattern = "^";
    for (char c : title) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

ProgramRun Xdotool(const std::vector<std::string>& arguments) { return RunProgramAndWait(kXdotool, arguments); }

// What a row does, step by step.
enum class Do {
    Click,     // a left click on the control's middle
    PressOff,  // press on the control, let go beside it: the focus without the click
    Type,      // types the text (after "{root}" is replaced by the test's root)
    Key,       // presses the keys (xdotool names)
    Shown,     // waits until the control (or "window") is on screen
    Gone,      // waits until the window is off screen
    Focused,   // waits until the control has the keyboard focus ("window": the window takes the keys)
    Unfocused, // waits until the control has lost it, its window still shown
    Reads,     // waits until the text field shows exactly the text (after "{root}" is replaced)
    Absent,    // the control is not on screen now
    Close,     // the window takes the keyboard and is asked to close, as a window manager does on its close box
    Ended,     // waits until the program has ended by itself, with exit status 0
    Forget,    // removes the record file, so that its next writing shows
    Picture,   // keeps a picture of the window as artifact "<text>.png"
};

struct Step {
    Do what;
    const char* window = kAnyWindow;
    const char* key = "window";
    const char* text = "";
};

// A field of the saved record and the text it must read.
struct Expect {
    const char* name;
    std::function<std::string(const ConfigRecord&)> read;
    std::string value;
};

#define FIELD(f) #f, [](const ConfigRecord& r) { return std::to_string(r.f); }
#define TEXT(f) #f, [](const ConfigRecord& r) { return std::string(r.f); }

struct Row {
    const char* name;
    std::vector<Step> steps;
    std::vector<Expect> record;
    // Where the row's window saves: the remote settings keep a file of their own.
    const char* recordFile = kConfigFileName;
    // The engines' pulse template in the root at the start.
    bool pulseTemplate = true;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

Step Click(const char* window, const char* key) { return {Do::Click, window, key}; }
Step Shown(const char* window, const char* key = "window") { return {Do::Shown, window, key}; }
Step Gone(const char* window) { return {Do::Gone, window}; }
Step Type(const char* text) { return {Do::Type, kAnyWindow, "", text}; }
Step Key(const char* keys) { return {Do::Key, kAnyWindow, "", keys}; }
Step Forget() { return {Do::Forget}; }
Step Picture(const char* window, const char* name) { return {Do::Picture, window, "window", name}; }
Step OpenSettings() { return Click(kMain, kMenuSettings); }
Step Focused(const char* window, const char* key) { return {Do::Focused, window, key}; }
Step Reads(const char* window, const char* key, const char* text) { return {Do::Reads, window, key, text}; }

constexpr const char* kNoPulseTemplateMessage =
    "message:ERROR, allocating memory for point array! Run from /x64 only folder. Restart When conditions are "
    "fixed.  Cause: the pulse template {root}/C/KW/CFG/mf_pulse.bin cannot be opened: No such file or directory. "
    "The engines read it at every start, whatever the input kind: put the scanner's mf_pulse.bin there "
    "(\"C:\\KW\\CFG\\mf_pulse.bin\" below the program's root folder) and start again.";

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {"SettingsTq4Accept",
         {OpenSettings(), Shown(kSettings, "IDC_1170"), Picture(kSettings, "settings-before-tq4"),
          Click(kSettings, "IDC_1170"), {Do::Focused, kSettings, "IDC_1170"},
          Picture(kSettings, "settings-tq4-clicked"), Forget(), Click(kSettings, "IDC_1"), Gone(kSettings),
          OpenSettings(), Shown(kSettings, "IDC_1170"), Picture(kSettings, "settings-after-accept")},
         {{FIELD(TQ_TYPE), "5"}}},
        {"SettingsTq1Discard",
         {OpenSettings(), {Do::Focused, kSettings, "window"}, Click(kSettings, "IDC_1109"), Click(kSettings, "IDC_2"), Gone(kSettings), Forget(),
          OpenSettings(), Shown(kSettings)},
         {{FIELD(TQ_TYPE), "4"}}},
        {"SettingsTypedTextEscapeThenEnterOnAccept",
         {OpenSettings(), Click(kSettings, "IDC_1163"), Key("ctrl+a"), Type("*.sriat"),
          Reads(kSettings, "IDC_1163", "*.sriat"), Key("Escape"),
          {Do::Unfocused, kSettings, "IDC_1163"}, {Do::PressOff, kSettings, "IDC_1"},
          {Do::Focused, kSettings, "IDC_1"}, Forget(), Key("Return"), Gone(kSettings)},
         {{TEXT(FILE_TYPES), "*.sriat"}}},
        {"MessageBoxesOkOnMotionCorrections",
         {OpenSettings(), Click(kSettings, "IDC_1147"), Forget(), Click(kSettings, "IDC_1"),
          Shown(kAnyWindow, "message:The direction is invalid for motion, so selected downward pointing for you."),
          Click("Brinemap", "button:OK"),
          Shown(kAnyWindow, "message:The INS type is invalid for motion, so selected ROVINS for you."),
          Click("Brinemap", "button:OK"), Gone(kSettings)},
         {{FIELD(STATIC_PROCESSING), "0"}, {FIELD(DIRECTION_SEL), "3"}, {FIELD(INS_TYPE), "2"},
          {FIELD(MOUNT_SELECTION), "53"}}},
        {"MessageBoxOkGivesTheMainWindowBack",
         {Click(kMain, "IDC_1000"), Shown(kAnyWindow, "message:Invalid processing folders specified!"),
          Click("Brinemap", "button:OK"), Gone("Brinemap"), OpenSettings(), Shown(kSettings)},
         {}},
        {"AccessCodeOkEntersFactoryMode",
         {OpenSettings(), Click(kSettings, "IDC_1147"), Click(kSettings, "IDC_1150"), Shown(kPassword, "IDC_1216"),
          Click(kPassword, "IDC_1216"), Type("z9"), Click(kPassword, "IDC_1"), Gone(kPassword),
          Shown(kSettings, "IDC_1129")},
         {}},
        {"AccessCodeCancelWithTheCodeEntersFactoryMode",
         {OpenSettings(), Click(kSettings, "IDC_1147"), Click(kSettings, "IDC_1150"), Shown(kPassword, "IDC_1216"),
          Click(kPassword, "IDC_1216"), Type("z9"), Click(kPassword, "IDC_2"), Gone(kPassword),
          Shown(kSettings, "IDC_1129")},
         {}},
        {"AccessCodeWrongCodeStaysOut",
         {OpenSettings(), Click(kSettings, "IDC_1147"), Click(kSettings, "IDC_1150"), Shown(kPassword, "IDC_1216"),
          Click(kPassword, "IDC_1216"), Type("Z9"), Key("Return"), Gone(kPassword),
          {Do::Absent, kSettings, "IDC_1129"}},
         {}},
        {"AccessCodeTakesTheKeysAtEveryShowing",
         {OpenSettings(), Click(kSettings, "IDC_1147"), Click(kSettings, "IDC_1150"), Focused(kPassword, "IDC_1216"),
          Type("x"), Click(kPassword, "IDC_1"), Gone(kPassword), Click(kSettings, "IDC_1150"),
          Focused(kPassword, "IDC_1216"), Picture(kPassword, "access-code-second-showing"), Type("z9"),
          Key("Return"), Gone(kPassword), Shown(kSettings, "IDC_1129")},
         {}},
        {"RemoteSettingsQuestionYes",
         {Forget(), Click(kMain, "IDC_1005"), Click(kRemote, "IDC_1076"), Click(kRemote, "IDC_1"),
          Click("Brinemap Remote", "button:Yes"), Gone(kRemote)},
         {{FIELD(ENABLE_PCP), "1"}, {FIELD(GRAVITY_ALIGN), "0"}, {FIELD(FILE_TX_CLIENT), "0"}},
         kRemoteConfigFileName},
        {"RemoteSettingsQuestionNo",
         {Forget(), Click(kMain, "IDC_1005"), Click(kRemote, "IDC_1076"), Click(kRemote, "IDC_1"),
          Click("Brinemap Remote", "button:No"), Gone(kRemote)},
         {{FIELD(ENABLE_PCP), "1"}, {FIELD(GRAVITY_ALIGN), "1"}, {FIELD(FILE_TX_CLIENT), "0"}},
         kRemoteConfigFileName},
        {"RemoteSettingsOpenWithTheKeyboard",
         {Click(kMain, "IDC_1005"), {Do::Focused, kRemote, "window"}, Key("Escape"), Shown(kRemote)},
         {}},
        {"RemoteSettingsCancelKeepsTheRecord",
         {Click(kMain, "IDC_1005"), Click(kRemote, "IDC_1076"), Click(kRemote, "IDC_1038"),
          Click(kRemote, "IDC_1168"), Click(kRemote, "IDC_2"), Gone(kRemote), Forget(), Click(kMain, "IDC_1005"),
          Picture(kRemote, "remote-settings-after-cancel"), Click(kRemote, "IDC_1"), Gone(kRemote)},
         {{FIELD(ENABLE_PCP), "0"}, {FIELD(GRAVITY_ALIGN), "1"}, {FIELD(FILE_TX_CLIENT), "0"},
          {FIELD(ENABLE_CLUTTER), "0"}, {FIELD(CLUSTER_MIN_SIZE), "25"}},
         kRemoteConfigFileName},
        {"CloseWithARefusedFolderInAField",
         {Click(kMain, "IDC_1039"), Key("ctrl+a"), Type("{root}/s1.old"), Reads(kMain, "IDC_1039", "{root}/s1.old"),
          Key("Tab"),
          Shown(kAnyWindow, "message:File Source path has an invalid character \".\""),
          Click("Brinemap", "button:OK"), Gone("Brinemap"), Click(kMain, "IDC_1005"), Focused(kRemote, "IDC_1039"),
          Forget(), {Do::Close, kMain}, {Do::Ended}},
         {{TEXT(SOURCE), "{root}/s1.old"}}},
        {"MenuFromTheKeyboard",
         {Click(kMain, "IDC_1039"), Key("alt+s"), Shown(kSettings), Click(kSettings, "IDC_2"), Gone(kSettings),
          Click(kMain, "IDC_1039"), Key("F10"), Picture(kMain, "menu-after-f10"), Key("s"), Shown(kSettings),
          Click(kSettings, "IDC_2"), Gone(kSettings), Click(kMain, "IDC_1039"), Key("alt"), Key("s"),
          Shown(kSettings)},
         {}},
        {"FreshRootWithoutThePulseTemplate",
         {Shown("Brinemap", kNoPulseTemplateMessage), Picture("Brinemap", "missing-pulse-template"),
          Click("Brinemap", "button:OK"), {Do::Ended}},
         {},
         kConfigFileName,
         false},
        {"FolderPickerTypedFolderAndEnter",
         {Click(kMain, "IDC_1002"), Click(kSourcePicker, "folderEdit"), Focused(kSourcePicker, "folderEdit"),
          Key("ctrl+a"), Type("{root}/picked"), Reads(kSourcePicker, "folderEdit", "{root}/picked"),
          Picture(kSourcePicker, "folder-picker-typed"), Key("Return"), Gone(kSourcePicker), Forget(),
          OpenSettings(), Shown(kSettings)},
         {{TEXT(SOURCE), "{root}/picked"}}},
        {"FolderPickerRefusesAMissingFolder",
         {Click(kMain, "IDC_1002"), Click(kSourcePicker, "folderEdit"), Focused(kSourcePicker, "folderEdit"),
          Key("ctrl+a"), Type("{root}/pickedX"), Reads(kSourcePicker, "folderEdit", "{root}/pickedX"),
          Key("Return"), Key("BackSpace"), Reads(kSourcePicker, "folderEdit", "{root}/picked"), Key("Return"),
          Gone(kSourcePicker), Forget(), OpenSettings(), Shown(kSettings)},
         {{TEXT(SOURCE), "{root}/picked"}}},
        {"FolderPickerMakesANewTargetFolder",
         // Ending in "/", the typed path leaves no completion list open over the buttons.
         {Click(kMain, "IDC_1019"), Click(kTargetPicker, "folderEdit"), Key("ctrl+a"), Type("{root}/picked/"),
          Reads(kTargetPicker, "folderEdit", "{root}/picked/"), Click(kTargetPicker, "button:Make New Folder"),
          Focused(kNewFolderName, "window"), Picture(kNewFolderName, "folder-picker-new-folder-name"), Key("ctrl+a"),
          Type("survey7"), Key("Return"), Gone(kNewFolderName),
          Reads(kTargetPicker, "folderEdit", "{root}/picked/survey7"),
          Picture(kTargetPicker, "folder-picker-new-folder"), Key("Return"), Gone(kTargetPicker), Forget(), OpenSettings(), Shown(kSettings)},
         {{TEXT(TARGET), "{root}/picked/survey7"}}},
        {"FolderPickerCancel",
         {Click(kMain, "IDC_1002"), Shown(kSourcePicker, "folderEdit"), Click(kSourcePicker, "button:Cancel"), Gone(kSourcePicker), Forget(), OpenSettings(), Shown(kSettings)},
         {{TEXT(SOURCE), ""}}},
    };
    return rows;
}

// Two loopback ports side by side that nothing holds, below the 16384 the
// settings dialog's port edits allow.
int FreePortPair()
{
    const int first = 10000 + static_cast<int>(getpid() % 3000) * 2;
    for (int port = first; port < first + 200; port += 2)
        if (!testsupport::UdpPortHeld(port) && !testsupport::UdpPortHeld(port + 1))
            return port;
    return first;
}

std::string WithRoot(std::string text, const std::string& root)
{
    for (size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}"))
        text.replace(at, 6, root);
    return text;
}

// The X display for the whole table. Without auto-repeat ("-r"): xdotool
// presses and lets go of each key in two requests, and on a busy machine it
// can be held up between them past the repeat delay, so that the server
// repeats the key as if an operator held it down ("/tmp/brrinemap-…").
class Display {
public:
    Display(const std::string& log)
        : m_server({kXvfb, "-displayfd", "1", "-screen", "0", "1920x1200x24", "-nolisten", "tcp", "-r"}, log)
    {
        WaitFor([&] {
            std::istringstream lines(testsupport::ReadText(log));
            for (std::string line; std::getline(lines, line);)
                if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                    m_name = ":" + line;
            return !m_name.empty();
        });
    }
    const std::string& Name() const { return m_name; }

private:
    testsupport::ChildProcess m_server;
    std::string m_name;
};

class DesktopInputTest : public ::testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite()
    {
        if (!fs::exists(kXvfb) || !fs::exists(kXdotool))
            return;
        s_logs = std::make_unique<testsupport::TempDir>();
        s_display = std::make_unique<Display>(s_logs->File("xvfb.log"));
    }
    static void TearDownTestSuite()
    {
        s_display.reset();
        s_logs.reset();
    }

    void SetUp() override
    {
        if (!fs::exists(kXvfb) || !fs::exists(kXdotool))
            GTEST_SKIP() << "Xvfb or xdotool is missing (Debian packages xvfb and xdotool, installed by "
                            "scripts/setup): the desktop cannot be worked through a display";
        ASSERT_FALSE(s_display->Name().empty()) << testsupport::ReadText(s_logs->File("xvfb.log"));
        setenv("DISPLAY", s_display->Name().c_str(), 1);
        unsetenv("QT_QPA_PLATFORM"); // the display's own platform
        const std::string suppressions = "suppressions=" + testsupport::SourcePath("tests/e2e/desktop.lsan.supp");
        setenv("LSAN_OPTIONS", suppressions.c_str(), 1);
        m_map = m_root.Path() + "/controls.map";
        m_record = HostPath(GetParam().recordFile);
        WriteStartRecord();
        m_program = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{BRINEMAP_APP_PATH, "--control-map", m_map}, m_root.Path() + "/brinemap.log");
        ASSERT_TRUE(m_program->Started());
        ASSERT_TRUE(WaitFor([&] { return Find(ReadMap(m_map), kMain, kMenuSettings).has_value(); }))
            << Log();
    }

    void TearDown() override
    {
        if (m_program) {
            EXPECT_EQ(m_program->Terminate(kExitLimit), 0) << Log();
        }
    }

    // The defaults, with link ports of this test's own so that no other
    // program on the machine answers.
    void WriteStartRecord()
    {
        ConfigRecord copy, record;
        ConfigRecord::SetDefaults(copy, record, false);
        const int tlm = FreePortPair(), cmd = tlm + 1;
        record.CLIENT_UDP_TLM_PORT = record.SERVER_UDP_CMD_PORT = static_cast<uint16_t>(tlm);
        record.CLIENT_UDP_CMD_PORT = record.SERVER_UDP_TLM_PORT = static_cast<uint16_t>(cmd);
        fs::create_directories(fs::path(HostPath(kConfigFileName)).parent_path());
        ASSERT_TRUE(ConfigRecord::WriteConfigFile(record));
        fs::create_directories(m_root.Path() + "/picked");
        // The engines read the matched filter's pulse template at start-up.
        if (GetParam().pulseTemplate)
            testsupport::WritePulseTemplate(std::vector<uint8_t>(800, 0));
    }

    std::string Log() const
    {
        return "\n--- program log:\n" + testsupport::ReadText(m_root.Path() + "/brinemap.log") + "\n--- map:\n" +
               (fs::exists(m_map) ? testsupport::ReadText(m_map) : std::string());
    }

    std::optional<Place> WaitPlace(const Step& step, const std::function<bool(const Place&)>& ready)
    {
        std::optional<Place> place;
        const std::string key = WithRoot(step.key, m_root.Path());
        // A place counts once it has held still over several refreshes of
        // the map: a window may still be moved or laid out just after it
        // shows, and a click at a place it has left would be lost.
        std::optional<Place> earlier;
        int stillFor = 0;
        WaitFor([&] {
            place = Find(ReadMap(m_map), step.window, key);
            if (!place || !ready(*place)) {
                stillFor = 0;
                earlier.reset();
                return false;
            }
            stillFor = earlier && SamePlace(*earlier, *place) ? stillFor + 1 : 0;
            earlier = place;
            return stillFor >= kStillPolls;
        });
        return place && ready(*place) && stillFor >= kStillPolls ? place : std::nullopt;
    }

    bool WindowOnDisplay(const std::string& title, std::string* id = nullptr)
    {
        const ProgramRun run = Xdotool({"search", "--onlyvisible", "--name", TitlePattern(title)});
        if (id != nullptr)
            *id = run.output.substr(0, run.output.find('\n'));
        return run.Succeeded() && !run.output.empty();
    }

    void Run(const Step& step)
    {
        SCOPED_TRACE(std::string(step.window) + " / " + step.key + " / " + step.text);
        const auto enabled = [](const Place& p) { return p.Has("enabled"); };
        switch (step.what) {
        case Do::Click:
        case Do::PressOff: {
            const auto place = WaitPlace(step, enabled);
            ASSERT_TRUE(place) << "not on screen or not enabled" << Log();
            ASSERT_TRUE(step.window[0] == '\0' || WindowOnDisplay(step.window)) << Log();
            // Near the left end: a check box or radio takes a click only on
            // its box and text, not on the rest of its width.
            const std::string x = std::to_string(place->x + std::min(place->width, place->height) / 2);
            const std::string y = std::to_string(place->y + place->height / 2);
            const ProgramRun run = step.what == Do::Click
                ? Xdotool({"mousemove", "--sync", x, y, "click", "1"})
                : Xdotool({"mousemove", "--sync", x, y, "mousedown", "1", "mousemove", "--sync", x,
                           std::to_string(place->y - 3 * place->height), "mouseup", "1"});
            ASSERT_TRUE(run.Succeeded()) << run.output;
            break;
        }
        case Do::Type: {
            const ProgramRun run = Xdotool({"type", "--delay", "30", WithRoot(step.text, m_root.Path())});
            ASSERT_TRUE(run.Succeeded()) << run.output;
            break;
        }
        case Do::Key: {
            const ProgramRun run = Xdotool({"key", "--delay", "30", step.text});
            ASSERT_TRUE(run.Succeeded()) << run.output;
            break;
        }
        case Do::Shown:
            ASSERT_TRUE(WaitPlace(step, [](const Place&) { return true; })) << Log();
            break;
        case Do::Gone:
            ASSERT_TRUE(WaitFor([&] {
                return !Find(ReadMap(m_map), step.window, "window") && !WindowOnDisplay(step.window);
            })) << "still on screen"
                << Log();
            break;
        case Do::Focused:
            ASSERT_TRUE(WaitPlace(step, [](const Place& p) { return p.Has("focus") || p.Has("active"); })) << Log();
            break;
        case Do::Unfocused:
            ASSERT_TRUE(WaitPlace(step, [](const Place& p) { return !p.Has("focus"); })) << Log();
            break;
        case Do::Reads: {
            // Enter goes only once the field shows exactly what was typed: a
            // lost key, or a text the window set over the typed one, fails
            // here with the field's text, not later as a folder not found.
            const std::string text = WithRoot(step.text, m_root.Path());
            ASSERT_TRUE(WaitPlace(step, [&](const Place& p) { return p.text == text; })) << Log();
            break;
        }
        case Do::Absent:
            EXPECT_FALSE(Find(ReadMap(m_map), step.window, step.key)) << Log();
            break;
        case Do::Close: {
            // A window manager gives the window the keyboard when its frame
            // is clicked, then asks it to close.
            std::string id;
            ASSERT_TRUE(WaitFor([&] { return WindowOnDisplay(step.window, &id); })) << Log();
            ASSERT_TRUE(Xdotool({"windowfocus", "--sync", id}).Succeeded());
            EXPECT_EQ(testsupport::RunProgram({testsupport::ToolPath("close_window"), id}), 0);
            break;
        }
        case Do::Ended:
            ASSERT_EQ(m_program->WaitForExit(kExitLimit), 0) << Log();
            break;
        case Do::Forget:
            fs::remove(m_record);
            break;
        case Do::Picture: {
            std::string id;
            ASSERT_TRUE(WaitFor([&] { return WindowOnDisplay(step.window, &id); })) << Log();
            const std::string file = testsupport::ArtifactDir() + "/" + step.text + ".png";
            fs::remove(file);
            EXPECT_EQ(testsupport::RunProgram({testsupport::ToolPath("grab_window"), file, id}), 0) << file;
            EXPECT_TRUE(fs::exists(file)) << file;
            break;
        }
        }
    }

    // The record once it is written again and says what the row expects; a
    // record that never gets there is shown field by field.
    void CheckRecord(const std::vector<Expect>& expected)
    {
        if (expected.empty())
            return;
        ConfigRecord record;
        const auto matches = [&] {
            const std::vector<uint8_t> bytes = fs::exists(m_record) ? testsupport::ReadAll(m_record)
                                                                    : std::vector<uint8_t>();
            if (bytes.size() != ConfigRecord::kSize)
                return false;
            record.Parse(bytes.data());
            for (const Expect& e : expected)
                if (e.read(record) != WithRoot(e.value, m_root.Path()))
                    return false;
            return true;
        };
        if (WaitFor(matches))
            return;
        ASSERT_TRUE(fs::exists(m_record)) << "the record was not written" << Log();
        for (const Expect& e : expected)
            EXPECT_EQ(e.read(record), WithRoot(e.value, m_root.Path())) << e.name;
        ADD_FAILURE() << Log();
    }

    static std::unique_ptr<testsupport::TempDir> s_logs;
    static std::unique_ptr<Display> s_display;
    testsupport::ScopedRoot m_root;
    std::string m_map, m_record;
    std::unique_ptr<testsupport::ChildProcess> m_program;
};

std::unique_ptr<testsupport::TempDir> DesktopInputTest::s_logs;
std::unique_ptr<Display> DesktopInputTest::s_display;

} // namespace

TEST_P(DesktopInputTest, RealInputReachesTheWindow)
{
    for (const Step& step : GetParam().steps) {
        Run(step);
        if (HasFatalFailure())
            return;
    }
    CheckRecord(GetParam().record);
}

INSTANTIATE_TEST_SUITE_P(Windows, DesktopInputTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
