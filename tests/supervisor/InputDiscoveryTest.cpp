#include "supervisor/InputDiscovery.h"

#include "foundation/OutputPaths.h"
#include "foundation/StatusLog.h"
#include "output/InputOutputs.h"
#include "platform/FieldText.h"
#include "platform/FileMark.h"
#include "platform/HostPath.h"
#include "processing/ProcessorInterface.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::TempDir;

class RecordingQueue : public TransferQueue {
public:
    void QueueFile(const std::string& path) override { queued.push_back(path); }
    std::vector<std::string> queued;
};

void SetText(char (&field)[512], const std::string& text)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

class InputDiscoveryTest : public testing::Test {
protected:
    InputDiscoveryTest() : log(nullptr, StatusLog::Threading::Manual), discovery(&log)
    {
        log.SetEchoSink([this](int, const char* text) { lines.push_back(text); });
        SetText(config.SOURCE, dir.File("src"));
        SetText(config.TARGET, dir.File("out"));
        SetText(config.FILE_TYPES, "*.7z");
        config.ENABLE_LAS = 1;
        config.ENABLE_CSV = 1;
        config.DATA_TYPE = 0;
        ::mkdir(dir.File("src").c_str(), 0777);
        ::mkdir(dir.File("out").c_str(), 0777);
        discovery.SetConfiguration(&config);
        discovery.SetTransferLink(&queue);
        discovery.SetSettleTime(kSettle);
        discovery.SetTimeSource([this] { return now; });
    }

    // One turn of the supervisor, the clock moved on by `later` first.
    void Turn(std::chrono::milliseconds later = std::chrono::milliseconds(0))
    {
        now += later;
        discovery.Rebuild();
    }
    // Two turns the settle time apart: inputs that held still are listed.
    void Look()
    {
        Turn();
        Turn(kSettle);
    }

    // Paths of the listed entries relative to the source folder.
    std::vector<std::string> Listed() const
    {
        std::vector<std::string> listed;
        const std::string source = dir.File("src") + "/";
        for (const InputFileEntry& e : discovery.Entries())
            listed.push_back(e.path.rfind(source, 0) == 0 ? e.path.substr(source.size()) : e.path);
        return listed;
    }
    // An output as the run makes it: marked with the input as it is now.
    void MadeFrom(const std::string& output, const std::string& input) const
    {
        testsupport::WriteText(HostPath(output), "");
        const KnownInput made = KnownInput::Of(FieldText(config.SOURCE), input, InputStamp::Of(input));
        ASSERT_TRUE(SetFileMark(output, output, OwnerMark::For(made, output).Text()));
    }
    std::string Logged() const
    {
        std::string all;
        for (const std::string& l : lines)
            all += l + "\n";
        return all;
    }

    static constexpr std::chrono::milliseconds kSettle{1000};
    TempDir dir;
    ConfigRecord config;
    StatusLog log;
    InputDiscovery discovery;
    InputDiscovery::TimePoint now{};
    RecordingQueue queue;
    std::vector<std::string> lines;
};

TEST_F(InputDiscoveryTest, TreeGivesTheExpectedCandidates)
{
    ASSERT_EQ(testsupport::RunProgram(
                  {"/bin/sh", testsupport::SourcePath("tests/supervisor/data/discovery_tree.sh"), dir.Path()}),
              0);
    // The first turn sees the inputs for the first time: they wait; the
    // transfer candidates are queued on every turn.
    Turn();
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(discovery.Settling(), 5);
    EXPECT_EQ(queue.queued, std::vector<std::string>{dir.File("out/Zip7/j.7z")});
    queue.queued.clear();
    Turn(kSettle);

    std::istringstream expected(
        testsupport::ReadText(testsupport::SourcePath("tests/supervisor/data/discovery_expected.txt")));
    std::vector<std::string> wanted;
    for (std::string line; std::getline(expected, line);)
        if (!line.empty())
            wanted.push_back(line);
    EXPECT_EQ(Listed(), wanted);
    // Every RAW file in the searched folders counts as found, listed or not.
    EXPECT_EQ(discovery.Found(), 7);
    EXPECT_EQ(discovery.Queued(), 5);
    EXPECT_EQ(queue.queued, std::vector<std::string>{dir.File("out/Zip7/j.7z")});

    // A second turn lists nothing twice.
    Look();
    EXPECT_EQ(Listed(), wanted);
}

TEST_F(InputDiscoveryTest, TransferTypesFromTheConfiguration)
{
    struct Case {
        const char* fileTypes;
        std::vector<std::string> types;
    };
    const Case cases[] = {
        {"*.7z,*.e57", {".7z", ".e57"}},
        {"", {".7z"}},
        {"*", {".7z"}},
        {"*.7z,,* .las", {".7z", " .las"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileTypes);
        SetText(config.FILE_TYPES, c.fileTypes);
        discovery.BuildTransferTypes();
        EXPECT_EQ(discovery.TransferTypes(), c.types);
    }
    SetText(config.FILE_TYPES, "*.7z,*.e57");
    discovery.BuildTransferTypes();
    struct Match {
        const char* path;
        bool matches;
    };
    const Match matches[] = {
        {"C:\\out\\Zip7\\a.7z", true},   {"C:\\out\\a.e57", true}, {"C:\\out\\a.7z.part", false},
        {"C:\\out\\x.7z\\a.las", false}, {"C:\\out\\a.7Z", false}, {"/out/b.7z", true},
    };
    for (const Match& m : matches) {
        SCOPED_TRACE(m.path);
        EXPECT_EQ(discovery.MatchesTransferType(m.path), m.matches);
    }
}

TEST_F(InputDiscoveryTest, HeaderVersionsOfEachKind)
{
    struct Case {
        int mode;
        const char* name;
        std::vector<uint8_t> head;
        bool listed;
        const char* message; // after "File" and the file's whole path
    };
    const Case cases[] = {
        {1, "v3.riaat", {3, 0}, true, nullptr},
        {1, "v4.riaat", {4, 0}, false, " has a header version 4, which is unsupported."},
        {1, "v0.riaat", {}, false, " has a header version 0, which is unsupported."},
        {2, "v4.criaat", {4}, true, nullptr},
        {2, "v5.criaat", {5}, false, " has a header version 5, which is unsupported."},
        {3, "ok.sriat", {4, 5}, true, nullptr},
        {3, "bad.sriat", {4, 6}, false, " has a header pkt 4, version 6, which is unsupported."},
        {0, "any.raw", {}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        testsupport::WriteAll(dir.File(std::string("src/") + c.name), c.head);
        discovery.SetInputMode(c.mode);
        discovery.Clear();
        Look();
        Turn(kSettle);
        std::vector<std::string> listed = Listed();
        EXPECT_EQ(std::find(listed.begin(), listed.end(), c.name) != listed.end(), c.listed);
        // A refused file counts as failed and is named once, however many
        // turns look at it.
        EXPECT_EQ(discovery.FailedCount(), c.listed ? 0u : 1u);
        if (c.message != nullptr) {
            // The whole path: a folder and its Zip7 folder may hold one name.
            EXPECT_EQ(lines, std::vector<std::string>{"File " + dir.File(std::string("src/") + c.name) + c.message})
                << Logged();
        }
        ::remove(dir.File(std::string("src/") + c.name).c_str());
    }
}

// An input the run cannot open is named and counts as failed, like one of
// an unsupported version; it is looked at again once it changes.
TEST_F(InputDiscoveryTest, UnreadableInputIsRefusedUntilItChanges)
{
    if (!testsupport::RunsUnprivileged())
        return;
    const std::string path = dir.File("src/locked.riaat");
    testsupport::WriteAll(path, {3, 0});
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    discovery.SetInputMode(1);
    Look();
    Turn(kSettle);
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(discovery.FailedCount(), 1u);
    EXPECT_EQ(lines,
              std::vector<std::string>{"ERROR: " + path + ": not processed, the file cannot be opened for reading"});

    ASSERT_EQ(::chmod(path.c_str(), 0644), 0); // a change of its status
    Look();
    EXPECT_EQ(Listed(), std::vector<std::string>{"locked.riaat"});
    EXPECT_EQ(discovery.FailedCount(), 0u);
}

// A source folder or a Zip7 folder the run cannot list, or whose entries
// it cannot look at (listed but not searched, mode 0644), hides its inputs:
// it is named once a run with the cause and counts as failed while it
// cannot be read; once readable again its inputs are listed.
TEST_F(InputDiscoveryTest, UnreadableSourceFolderIsNamedAndCountsFailed)
{
    if (!testsupport::RunsUnprivileged())
        return;
    struct Case {
        const char* folder; // below the test folder
        mode_t mode;
        std::vector<std::string> listed; // while it cannot be read
    };
    const Case cases[] = {
        {"src", 0000, {}}, {"src/Zip7", 0000, {"top.riaat"}}, {"src", 0644, {}}, {"src/Zip7", 0644, {"top.riaat"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.folder << " " << std::oct << c.mode);
        discovery.Clear();
        lines.clear();
        ::mkdir(dir.File("src/Zip7").c_str(), 0777);
        testsupport::WriteAll(dir.File("src/top.riaat"), {3, 0});
        testsupport::WriteAll(dir.File("src/Zip7/inner.riaat"), {3, 0});
        const std::string folder = dir.File(c.folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        discovery.SetInputMode(1);
        Look();
        Turn(kSettle);
        EXPECT_EQ(Listed(), c.listed);
        EXPECT_EQ(discovery.FailedCount(), 1u);
        EXPECT_EQ(lines, std::vector<std::string>{"ERROR: the source folder " + folder +
                                                  " cannot be read (Permission denied): its scan files are not "
                                                  "processed"});
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        Look();
        EXPECT_EQ(discovery.FailedCount(), 0u);
        EXPECT_EQ(Listed(), (std::vector<std::string>{"Zip7/inner.riaat", "top.riaat"}));
        std::filesystem::remove_all(dir.File("src/Zip7"));
        ::remove(dir.File("src/top.riaat").c_str());
    }
}

// A file that failed and has been removed since is no failure of the run.
TEST_F(InputDiscoveryTest, RemovedFailedInputNoLongerCounts)
{
    discovery.SetInputMode(1);
    testsupport::WriteAll(dir.File("src/refused.riaat"), {9, 0}); // a version no reader knows
    testsupport::WriteAll(dir.File("src/failed.riaat"), {3, 0});
    Look();
    ASSERT_EQ(Listed(), std::vector<std::string>{"failed.riaat"});
    discovery.MarkFailed(0);
    EXPECT_EQ(discovery.FailedCount(), 2u);
    ::remove(dir.File("src/refused.riaat").c_str());
    Turn(kSettle);
    EXPECT_EQ(discovery.FailedCount(), 1u);
    ::remove(dir.File("src/failed.riaat").c_str());
    Turn(kSettle);
    EXPECT_EQ(discovery.FailedCount(), 0u);
}

// An input the user may read but not write (mode 444) is judged by its
// outputs like any other: with every output in place it is done.
TEST_F(InputDiscoveryTest, ReadOnlyInputWithItsOutputsIsDone)
{
    if (!testsupport::RunsUnprivileged())
        return;
    discovery.SetInputMode(1);
    const std::string input = dir.File("src/kept.riaat");
    testsupport::WriteAll(input, {3, 0});
    // Recorded an hour ago: the outputs written below are newer.
    std::filesystem::last_write_time(input, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_EQ(::chmod(input.c_str(), 0444), 0);
    MadeFrom(dir.File("out/kept.las"), input);
    MadeFrom(dir.File("out/kept.csv"), input);
    Look();
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(discovery.FailedCount(), 0u);
}

TEST_F(InputDiscoveryTest, ExactOutputNamesInDesignPaths)
{
    testsupport::ScopedRoot root;
    SetText(config.SOURCE, "D:\\in");
    SetText(config.TARGET, "E:\\out");
    config.ENABLE_CSV = 0;
    config.ENABLE_E57 = 1;
    config.OUT_FOLDERS = 1;
    config.DATA_TYPE = 1;
    for (const char* folder : {"/D", "/D/in", "/E", "/E/out", "/E/out/Sat", "/E/out/UnSat", "/E/out/Filt"})
        ::mkdir((root.Path() + folder).c_str(), 0777);
    for (const char* name : {"/D/in/a.raw", "/D/in/b.raw"})
        testsupport::WriteText(root.Path() + name, "RAW");
    // a.raw: every output in its folder; b.raw: the filtered E57 missing.
    for (const char* name :
         {"/E/out/a_u.las", "/E/out/a_s.las", "/E/out/UnSat/a_u.e57", "/E/out/Sat/a_s.e57", "/E/out/Filt/a_f.e57",
          "/E/out/b_u.las", "/E/out/b_s.las", "/E/out/UnSat/b_u.e57", "/E/out/Sat/b_s.e57", "/E/out/b_f.e57"})
        MadeFrom(root.Path() + name,
                 root.Path() + "/D/in/" + std::string(name).substr(std::string(name).rfind('/') + 1, 1) + ".raw");
    Look();
    ASSERT_EQ(discovery.Entries().size(), 1u);
    EXPECT_EQ(discovery.Entries()[0].path, "D:\\in\\b.raw");
    EXPECT_TRUE(discovery.OutputExists("E:/out/Sat/a_s.e57"));
    EXPECT_FALSE(discovery.OutputExists("E:\\out\\a_s.e57"));
}

TEST_F(InputDiscoveryTest, FailedFileWaitsUntilItChanges)
{
    const std::string path = dir.File("src/a.raw");
    testsupport::WriteText(path, "RAW");
    Look();
    ASSERT_EQ(Listed(), std::vector<std::string>{"a.raw"});
    discovery.Entry(0)->in_progress = true;
    discovery.MarkFailed(0);

    Look();
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(discovery.NextFile(), nullptr);

    testsupport::WriteText(path, "RAW, copied in whole");
    Look();
    EXPECT_EQ(Listed(), std::vector<std::string>{"a.raw"});
}

TEST_F(InputDiscoveryTest, DoneFilesDoNotFillTheList)
{
    const size_t total = InputDiscovery::kMaxFileList + 1;
    for (size_t i = 0; i < total; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "src/f%05zu.raw", i);
        testsupport::WriteText(dir.File(name), "RAW");
    }
    Look();
    ASSERT_EQ(discovery.Entries().size(), InputDiscovery::kMaxFileList);
    for (size_t i = 0; i < InputDiscovery::kMaxFileList; ++i) {
        InputFileEntry* next = discovery.NextFile();
        ASSERT_NE(next, nullptr);
        next->in_progress = true;
        discovery.MarkDone(discovery.IndexOf(next));
    }
    EXPECT_EQ(discovery.NextFile(), nullptr);

    Look();
    EXPECT_EQ(Listed(), std::vector<std::string>{"f02000.raw"});

    // A stop forgets what was done.
    discovery.Clear();
    Look();
    EXPECT_EQ(discovery.Entries().size(), InputDiscovery::kMaxFileList);
}

// A file still being written (a recording, a copy) is listed only once its
// size and modification time have held still over the settle time.
TEST_F(InputDiscoveryTest, FileStillBeingWrittenWaitsUntilItHoldsStill)
{
    using std::chrono::milliseconds;
    const std::string path = dir.File("src/a.raw");
    testsupport::WriteText(path, "RAW, the first lines");
    struct Step {
        const char* what;
        milliseconds later;
        const char* append; // written before the turn
        bool listed;
        int settling;
    } steps[] = {
        {"first seen", milliseconds(0), nullptr, false, 1},
        {"grew since", milliseconds(1500), ", more lines", false, 1},
        {"still, but not for long enough", milliseconds(900), nullptr, false, 1},
        {"still over the settle time", milliseconds(100), nullptr, true, 0},
        {"listed once", milliseconds(5000), nullptr, true, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.append != nullptr)
            testsupport::WriteText(path, testsupport::ReadText(path) + step.append);
        Turn(step.later);
        EXPECT_EQ(Listed(), step.listed ? std::vector<std::string>{"a.raw"} : std::vector<std::string>{});
        EXPECT_EQ(discovery.Settling(), step.settling);
    }
    // The supervisor is told how long the wait lasts.
    testsupport::WriteText(dir.File("src/b.raw"), "RAW");
    Turn(milliseconds(10));
    EXPECT_EQ(discovery.UntilSettled(), kSettle);
    Turn(milliseconds(400));
    EXPECT_EQ(discovery.UntilSettled(), milliseconds(600));
}

// A split text output is there only with its first two parts: a first part
// alone is what a write that failed after it leaves.
TEST_F(InputDiscoveryTest, SplitOutputCountsOnlyWithItsFirstTwoParts)
{
    config.ENABLE_LAS = 0;
    config.ENABLE_CSV = 1;
    config.ENABLE_PCP = 1;
    struct Case {
        const char* what;
        std::vector<const char*> outputs;
        bool listed;
    } cases[] = {
        {"whole files", {"a.csv", "a.PCP"}, false},
        {"split outputs", {"aa.csv", "ab.csv", "ac.csv", "aa.PCP", "ab.PCP"}, false},
        {"first CSV part alone", {"aa.csv", "a.PCP"}, true},
        {"first PCP part alone", {"a.csv", "aa.PCP"}, true},
        {"second part alone", {"ab.csv", "a.PCP"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.File("out"));
        std::filesystem::create_directory(dir.File("out"));
        testsupport::WriteText(dir.File("src/a.raw"), "RAW");
        for (const char* name : c.outputs)
            MadeFrom(dir.File(std::string("out/") + name), dir.File("src/a.raw"));
        discovery.Clear();
        Look();
        EXPECT_EQ(Listed(), c.listed ? std::vector<std::string>{"a.raw"} : std::vector<std::string>{});
    }
}

// Outputs older than their input were made from an earlier version of it
// (a file replaced after a restart): the input is taken again.
TEST_F(InputDiscoveryTest, OutputsOlderThanTheirInputDoNotCount)
{
    namespace fs = std::filesystem;
    const std::string input = dir.File("src/a.raw");
    testsupport::WriteText(input, "RAW");
    for (const char* name : {"out/a.las", "out/a.csv"})
        MadeFrom(dir.File(name), input);
    Look();
    EXPECT_TRUE(Listed().empty());

    // The outputs made 10 s before the input's last change.
    const auto input_time = fs::last_write_time(input);
    for (const char* name : {"out/a.las", "out/a.csv"})
        fs::last_write_time(dir.File(name), input_time - std::chrono::seconds(10));
    discovery.Clear();
    Look();
    EXPECT_EQ(Listed(), std::vector<std::string>{"a.raw"});
}

// A file that changes after it was done is done again in the same run, even
// when its new modification time is older than its outputs (a copy that
// keeps the source's times).
TEST_F(InputDiscoveryTest, DoneFileThatChangesIsTakenAgain)
{
    namespace fs = std::filesystem;
    const std::string input = dir.File("src/a.raw");
    testsupport::WriteText(input, "RAW, cut short");
    Look();
    ASSERT_EQ(Listed(), std::vector<std::string>{"a.raw"});
    discovery.Entry(0)->in_progress = true;
    for (const char* name : {"out/a.las", "out/a.csv"})
        testsupport::WriteText(dir.File(name), "");
    discovery.MarkDone(0);
    Look();
    EXPECT_TRUE(Listed().empty());

    testsupport::WriteText(input, "RAW, cut short, and the lines after");
    fs::last_write_time(input, fs::last_write_time(dir.File("out/a.las")) - std::chrono::hours(1));
    Look();
    EXPECT_EQ(Listed(), std::vector<std::string>{"a.raw"});
}

// A file that failed because it could not be read is tried again once it is
// back: made readable again, or moved away and back (size and modification
// time unchanged, its status-change time new).
TEST_F(InputDiscoveryTest, FailedFileIsTriedAgainWhenItIsBack)
{
    const std::string input = dir.File("src/a.raw");
    const std::string away = dir.File("a.raw.away");
    struct Case {
        const char* what;
        std::function<void()> back;
    } cases[] = {
        {"made readable again",
         [&] {
             ::chmod(input.c_str(), 0);
             ::chmod(input.c_str(), 0644);
         }},
        {"moved away and back",
         [&] {
             ::rename(input.c_str(), away.c_str());
             ::rename(away.c_str(), input.c_str());
         }},
    };
    testsupport::WriteText(input, "RAW");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        discovery.Clear();
        Look();
        ASSERT_EQ(Listed(), std::vector<std::string>{"a.raw"});
        discovery.Entry(0)->in_progress = true;
        discovery.MarkFailed(0);
        Look();
        EXPECT_TRUE(Listed().empty());
        // The status-change time moves on the file system's clock tick.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.back();
        Look();
        EXPECT_EQ(Listed(), std::vector<std::string>{"a.raw"});
    }
}

// A CRIAAT or SRIAT input whose CRIAAT or SRIAT output would land in a
// searched source folder is refused once, counted failed, and never listed:
// that output would replace it or be taken again as an input of one compact
// kind or the other, each run re-doing the other's outputs without end.
TEST_F(InputDiscoveryTest, CompactOutputOfCompactInputAmongTheInputsIsRefused)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        int mode;
        bool criaat, sriat;
        const char* source;
        const char* target;
        std::vector<std::string> listed; // of the inputs Zip7/b and a, in name order
    };
    const Case cases[] = {
        {"CRIAAT into the source folder", 2, true, false, "s", "s", {}},
        {"CRIAAT into its Zip7 folder", 2, true, false, "s", "s/Zip7", {}},
        {"CRIAAT into a link to the source", 2, true, false, "s", "link", {}},
        {"CRIAAT into the source, spelt otherwise", 2, true, false, "s", "s/Zip7/..", {}},
        {"SRIAT into the source folder", 3, false, true, "s", "s", {}},
        {"SRIAT into its Zip7 folder", 3, false, true, "s", "s/Zip7", {}},
        // The source is the target's Zip7: only b's output lands in it.
        {"CRIAAT from the target's Zip7", 2, true, false, "t/Zip7", "t", {"a"}},
        {"CRIAAT into another folder", 2, true, false, "s", "t", {"Zip7/b", "a"}},
        {"CRIAAT input, SRIAT output into the source folder", 2, false, true, "s", "s", {}},
        {"SRIAT input, CRIAAT output into its Zip7 folder", 3, true, false, "s", "s/Zip7", {}},
        {"SRIAT input, both outputs into a link to the source", 3, true, true, "s", "link", {}},
        {"CRIAAT input, SRIAT output into another folder", 2, false, true, "s", "t", {"Zip7/b", "a"}},
        {"SRIAT input, LAS output only, into the source folder", 3, false, false, "s", "s", {"Zip7/b", "a"}},
        {"RAW input with CRIAAT and SRIAT output", 0, true, true, "s", "s", {"Zip7/b", "a"}},
    };
    const std::vector<uint8_t> heads[] = {{1}, {1, 0}, {4}, {4, 5}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = dir.File("case" + std::to_string(index++));
        const std::string source = root + "/" + c.source;
        fs::create_directories(source + "/Zip7");
        fs::create_directories(root + "/t");
        fs::create_directory_symlink(root + "/s", root + "/link");
        const std::string extension(InputExtension(c.mode));
        for (const char* name : {"/a", "/Zip7/b"})
            testsupport::WriteAll(source + name + extension, heads[c.mode]);
        SetText(config.SOURCE, source);
        SetText(config.TARGET, root + "/" + c.target);
        config.ENABLE_CRIAAT = c.criaat;
        config.ENABLE_SRIAT = c.sriat;
        discovery.SetInputMode(c.mode);
        discovery.Clear();
        lines.clear();
        Look();
        std::vector<std::string> listed;
        for (const InputFileEntry& e : discovery.Entries())
            listed.push_back(e.path.substr(source.size() + 1, e.path.size() - source.size() - 1 - extension.size()));
        EXPECT_EQ(listed, c.listed);
        const size_t refused = 2 - c.listed.size();
        EXPECT_EQ(discovery.FailedCount(), refused);
        size_t said = 0;
        for (const std::string& line : lines)
            said += line.find("not processed, its ") != std::string::npos;
        EXPECT_EQ(said, refused) << Logged();
        // Refused once: later turns neither list it nor say it again.
        Look();
        EXPECT_EQ(discovery.Entries().size(), c.listed.size());
        EXPECT_EQ(discovery.FailedCount(), refused);
    }
}

// A listed file is taken only while it is as it was when listed: one gone or
// changed since leaves the list, counted neither done nor failed, and the
// next rebuild looks at it afresh.
TEST_F(InputDiscoveryTest, ListedFileGoneOrChangedIsNotTaken)
{
    for (const char* name : {"src/a.raw", "src/b.raw", "src/c.raw"})
        testsupport::WriteText(dir.File(name), "RAW");
    Look();
    ASSERT_EQ(Listed(), (std::vector<std::string>{"a.raw", "b.raw", "c.raw"}));
    ::remove(dir.File("src/a.raw").c_str());
    testsupport::WriteText(dir.File("src/b.raw"), "RAW, grown since");
    InputFileEntry* next = discovery.TakeNext();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->path, dir.File("src/c.raw"));
    EXPECT_EQ(discovery.FailedCount(), 0u);
    EXPECT_EQ(discovery.WaitingFiles().files, 1);
    next->in_progress = true;
    discovery.MarkDone(discovery.IndexOf(next));
    EXPECT_EQ(discovery.TakeNext(), nullptr);
    Look();
    EXPECT_EQ(Listed(), std::vector<std::string>{"b.raw"});
}

// A file dated ahead of the clock (a recorder whose clock runs fast) is done
// once: its outputs, made after it, count on the next run. A change after
// its outputs were made still has it done again.
TEST_F(InputDiscoveryTest, InputDatedAheadIsDoneOnceUntilItChanges)
{
    namespace fs = std::filesystem;
    const std::string input = dir.File("src/a.raw");
    const std::vector<std::string> outputs = {dir.File("out/a.las"), dir.File("out/a.csv")};
    struct Case {
        const char* what;
        bool changedAfterOutputs;
        bool listed; // on the run after the one that made the outputs
    } cases[] = {
        {"dated a day ahead", false, false},
        {"dated a day ahead, rewritten after its outputs", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& o : outputs)
            fs::remove(o);
        testsupport::WriteText(input, "RAW");
        fs::last_write_time(input, fs::file_time_type::clock::now() + std::chrono::hours(24));
        discovery.Clear();
        Look();
        ASSERT_EQ(Listed(), std::vector<std::string>{"a.raw"});
        // The run makes the outputs (after the input's time was set).
        for (const std::string& o : outputs)
            MadeFrom(o, input);
        discovery.Entry(0)->in_progress = true;
        discovery.MarkDone(0);
        if (c.changedAfterOutputs) {
            // Outputs an hour old, then the input written again, again dated ahead.
            for (const std::string& o : outputs)
                fs::last_write_time(o, fs::file_time_type::clock::now() - std::chrono::hours(1));
            testsupport::WriteText(input, "RAW, written again");
            fs::last_write_time(input, fs::file_time_type::clock::now() + std::chrono::hours(24));
        }
        discovery.Clear(); // a new run
        Look();
        EXPECT_EQ(Listed(), c.listed ? std::vector<std::string>{"a.raw"} : std::vector<std::string>{});
    }
}

// A refused input is said once a run, counted failed, never listed, and
// refused again with its line on every later run; the other inputs go on.
TEST_F(InputDiscoveryTest, RefusalsAreSaidOncePerRunAndOnEveryRun)
{
    namespace fs = std::filesystem;
    testsupport::ScopedRoot root;
    const std::string in = root.Path() + "/D/in", out = root.Path() + "/E/out";
    struct Case {
        const char* what;
        int mode;
        const char* target;
        std::function<void()> make; // the refused input, with ok (or Zip7/ok) beside it
        const char* line;
        std::vector<std::string> listed;
    } cases[] = {
        {"a name holding a backslash",
         0,
         "E:\\out",
         [&] {
             testsupport::WriteText(in + "/Zip7\\ok.raw", "RAW");
             testsupport::WriteText(in + "/Zip7/ok.raw", "RAW");
         },
         "ERROR: file \"Zip7\\ok.raw\" in D:\\in: not processed, a backslash in a file name is a folder separator",
         {"D:\\in\\Zip7\\ok.raw"}},
        {"an input that is a link to its own output",
         2,
         "E:\\out",
         [&] {
             testsupport::WriteAll(out + "/a.criaat", {4});
             fs::create_symlink(out + "/a.criaat", in + "/a.criaat");
             testsupport::WriteAll(in + "/ok.criaat", {4});
         },
         "ERROR: D:\\in\\a.criaat: not processed, its output E:\\out\\a.criaat is the input itself",
         {"D:\\in\\ok.criaat"}},
        {"an output that is a link to its input",
         0,
         "E:\\out",
         [&] {
             testsupport::WriteText(in + "/a.raw", "RAW");
             fs::create_symlink(in + "/a.raw", out + "/a.las");
             testsupport::WriteText(out + "/a.csv", "");
             testsupport::WriteText(in + "/ok.raw", "RAW");
         },
         "ERROR: D:\\in\\a.raw: not processed, its output E:\\out\\a.las is the input itself",
         {"D:\\in\\ok.raw"}},
        {"a CRIAAT output among the inputs",
         2,
         "D:\\in",
         [&] { testsupport::WriteAll(in + "/Zip7/a.criaat", {4}); },
         "ERROR: D:\\in\\Zip7\\a.criaat: not processed, its CRIAAT output D:\\in\\Zip7\\a.criaat would lie among",
         {}},
    };
    SetText(config.SOURCE, "D:\\in");
    config.ENABLE_CSV = 1;
    config.ENABLE_LAS = 1;
    config.ENABLE_CRIAAT = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root.Path() + "/D");
        fs::remove_all(root.Path() + "/E");
        fs::create_directories(in + "/Zip7");
        fs::create_directories(out);
        c.make();
        SetText(config.TARGET, c.target);
        discovery.SetInputMode(c.mode);
        auto said = [&] {
            return std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.find(c.line) != std::string::npos; });
        };
        lines.clear();
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            discovery.Clear();
            Look();
            Look();
            EXPECT_EQ(said(), run) << Logged();
            EXPECT_EQ(discovery.FailedCount(), 1u);
            std::vector<std::string> listed;
            for (const InputFileEntry& e : discovery.Entries())
                listed.push_back(e.path);
            EXPECT_EQ(listed, c.listed);
        }
    }
}

// "_aL" names the outputs of RAW and RIAAT input only: a CRIAAT or SRIAT
// input's outputs carry no name part whatever its gravity bit, so its
// outputs are found whatever GRAVITY_ALIGN says.
TEST_F(InputDiscoveryTest, GravityAlignmentNamesOnlyRawAndRiaatOutputs)
{
    config.ENABLE_CSV = 0;
    config.GRAVITY_ALIGN = 1;
    struct Case {
        int mode;
        const char* output;
        bool listed;
    };
    const Case cases[] = {
        {0, "a_aL.las", false}, {0, "a.las", true},    {1, "a_aL.las", false}, {1, "a.las", true},
        {2, "a.las", false},    {2, "a_aL.las", true}, {3, "a.las", false},    {3, "a_aL.las", true},
    };
    const std::vector<uint8_t> heads[] = {{1}, {1, 0}, {4}, {4, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.output);
        std::filesystem::remove_all(dir.File("src"));
        std::filesystem::remove_all(dir.File("out"));
        std::filesystem::create_directory(dir.File("src"));
        std::filesystem::create_directory(dir.File("out"));
        const std::string input = "a" + std::string(InputExtension(c.mode));
        testsupport::WriteAll(dir.File("src/" + input), heads[c.mode]);
        MadeFrom(dir.File(std::string("out/") + c.output), dir.File("src/" + input));
        discovery.SetInputMode(c.mode);
        discovery.Clear();
        Look();
        EXPECT_EQ(Listed(), c.listed ? std::vector<std::string>{input} : std::vector<std::string>{});
    }
}

} // namespace

namespace {

// Two inputs are refused only where a final name both always write truly
// meets, and only in favour of an input that is read: s_f.e57 is s's filtered cloud and s_f's merged file (DATA_TYPE
// 3), but with DATA_TYPE 1 s_f writes s_f.e57 only as the placeholder of an empty scan, and in a moving survey named in
// UTM s_UTM31U_f.e57 and s_f_UTM31U.e57 never meet.
TEST_F(InputDiscoveryTest, OnlyNamesThatTrulyMeetRefuseAnInput)
{
    struct Case {
        const char* what;
        void (*edit)(ConfigRecord&);
        std::vector<std::string> listed;
        std::vector<uint8_t> keeperHead = {1, 0}; // s_f's first bytes
    };
    const Case cases[] = {
        {"merged and filtered E57", [](ConfigRecord& c) { c.DATA_TYPE = 3; }, {"s_f.riaat"}},
        {"E57 variants", [](ConfigRecord& c) { c.DATA_TYPE = 1; }, {"s.riaat", "s_f.riaat"}},
        {"E57 of the unsaturated points", [](ConfigRecord& c) { c.DATA_TYPE = 2; }, {"s.riaat", "s_f.riaat"}},
        {"moving survey in UTM",
         [](ConfigRecord& c) {
             c.DATA_TYPE = 3, c.STATIC_PROCESSING = 0, c.UTM_ZONE_ENABLE = 1, c.UTM_ZONE = 31, c.UTM_BAND = 'U';
         },
         {"s.riaat", "s_f.riaat"}},
        {"moving survey in UTM, zone from the navigation",
         [](ConfigRecord& c) { c.DATA_TYPE = 3, c.STATIC_PROCESSING = 0, c.UTM_ZONE_ENABLE = 1, c.UTM_ZONE = 0; },
         {"s.riaat", "s_f.riaat"}},
        // s_f is refused unread: it keeps no name, and s is processed.
        {"keeper of an unsupported version", [](ConfigRecord& c) { c.DATA_TYPE = 3; }, {"s.riaat"}, {9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config.ENABLE_LAS = config.ENABLE_CSV = 0;
        config.ENABLE_E57 = 1;
        config.STATIC_PROCESSING = 1;
        config.UTM_ZONE_ENABLE = 0;
        c.edit(config);
        std::filesystem::remove_all(dir.File("src"));
        std::filesystem::create_directory(dir.File("src"));
        testsupport::WriteAll(dir.File("src/s.riaat"), {1, 0});
        testsupport::WriteAll(dir.File("src/s_f.riaat"), c.keeperHead);
        discovery.SetInputMode(1);
        discovery.Clear();
        Look();
        EXPECT_EQ(Listed(), c.listed);
    }
}

} // namespace
