// The headless drivers' command lines: a named pipe named as the
// configuration file is refused at once with a line naming it, rather than
// holding the driver in its open or read for ever; a malformed number given
// to an option is refused with a line naming it, before anything is read.
// The settings tool saves a record as the program saves its settings file.

#include "platform/ProgramRunner.h"
#include "tests/e2e/BoundedRun.h"
#include "tests/support/SettingsFileStates.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

TEST(BatchConfigurationTest, NamedPipeIsRefusedAtOnce)
{
    testsupport::TempDir dir;
    const std::string pipe = dir.File("config.bin");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const char* tool : {"brinemap-batch", "brinemap-link"}) {
        SCOPED_TRACE(tool);
        bool sawReader = false;
        ProgramRun run;
        {
            testsupport::PipeWatch watch(pipe);
            run = RunProgramAndWait(testsupport::ToolPath(tool), {pipe});
            sawReader = watch.SawReader();
        }
        EXPECT_FALSE(sawReader) << "the named pipe was opened to be read";
        EXPECT_TRUE(run.exited && run.exitStatus != 0) << run.Describe();
        EXPECT_NE(run.output.find("cannot open " + pipe + ": not a regular file but a named pipe"), std::string::npos)
            << run.output;
    }
}

struct BadNumber {
    const char* tool;
    std::vector<std::string> arguments; // the configuration file comes last
    const char* line;
};

TEST(BatchConfigurationTest, MalformedNumberIsRefusedWithALineNamingIt)
{
    const BadNumber cases[] = {
        {"brinemap-batch", {"--processors", "abc"}, "--processors takes a whole number from 1 to 4096, not \"abc\""},
        {"brinemap-batch", {"--processors", "0"}, "--processors takes a whole number from 1 to 4096, not \"0\""},
        {"brinemap-batch", {"--processors", "-3"}, "--processors takes a whole number from 1 to 4096, not \"-3\""},
        {"brinemap-batch", {"--processors", ""}, "--processors takes a whole number from 1 to 4096, not \"\""},
        {"brinemap-batch", {"--processors", "2x"}, "--processors takes a whole number from 1 to 4096, not \"2x\""},
        {"brinemap-link", {"--speed", "abc"}, "--speed takes a whole number of kbit/s from 0 to 65535, not \"abc\""},
        {"brinemap-link", {"--speed", "-5"}, "--speed takes a whole number of kbit/s from 0 to 65535, not \"-5\""},
        {"brinemap-link", {"--speed", "70000"},
         "--speed takes a whole number of kbit/s from 0 to 65535, not \"70000\""},
    };
    testsupport::TempDir dir;
    const std::string config = dir.File("missing.bin"); // never reached
    for (const BadNumber& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(config);
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments[0] + " '" + c.arguments[1] + "'");
        const ProgramRun run = RunProgramAndWait(testsupport::ToolPath(c.tool), arguments);
        EXPECT_TRUE(run.exited && run.exitStatus == 2) << run.Describe();
        EXPECT_NE(run.output.find(std::string(c.tool) + ": " + c.line + "\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("usage: " + std::string(c.tool)), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("cannot open"), std::string::npos) << run.output;
    }
    // An option at the end without its value says so.
    for (auto [tool, option] : {std::pair{"brinemap-batch", "--processors"}, std::pair{"brinemap-link", "--speed"}}) {
        const ProgramRun run = RunProgramAndWait(testsupport::ToolPath(tool), {config, option});
        EXPECT_TRUE(run.exited && run.exitStatus == 2) << run.Describe();
        EXPECT_NE(run.output.find(std::string(tool) + ": " + option + " needs a value"), std::string::npos)
            << run.output;
    }
}

float F32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    const uint32_t bits = bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                          static_cast<uint32_t>(bytes[offset + 3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A settings record for one's own folders, made and edited without the
// desktop, runs the driver; a refused value leaves the file as it was.
TEST(BatchConfigurationTest, SettingsRecordMadeAndEditedHeadlessRunsTheDriver)
{
    testsupport::ScopedRoot root;
    testsupport::WritePulseTemplate(std::vector<uint8_t>(800, 0));
    const std::string source = root.Path() + "/scans", target = root.Path() + "/out";
    ASSERT_TRUE(std::filesystem::create_directories(source));
    const std::string record = root.Path() + "/survey.cfg";
    const std::string tool = testsupport::ToolPath("make_config_record");
    ASSERT_EQ(testsupport::RunProgram({tool, "--new", record, "SOURCE=" + source, "TARGET=" + target,
                                       "INPUT_FILE_MODE=1", "MIN_RANGE_M=0.5", "MAX_RANGE_M=30"}),
              0);
    const std::vector<uint8_t> made = testsupport::ReadAll(record);
    ASSERT_EQ(made.size(), 3430u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(made.data()) + 84), source); // SOURCE
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(made.data()) + 596), target); // TARGET
    EXPECT_EQ(F32At(made, 11), 0.5f);                                                 // MIN_RANGE_M
    EXPECT_EQ(F32At(made, 15), 30.0f);                                                // MAX_RANGE_M
    EXPECT_EQ(made[57], 1);                                                           // INPUT_FILE_MODE

    for (const char* refused : {"MAX_RANGE_M=abc", "MAX_RANGE_M=", "NO_SUCH_KEY=1", "INPUT_FILE_MODE=1.5"}) {
        const ProgramRun run = RunProgramAndWait(tool, {"--edit", record, refused});
        EXPECT_TRUE(run.exited && run.exitStatus == 2) << refused << ": " << run.Describe();
        EXPECT_EQ(testsupport::ReadAll(record), made) << refused;
    }
    ASSERT_EQ(testsupport::RunProgram({tool, "--edit", record, "MAX_RANGE_M=12.5"}), 0);
    std::vector<uint8_t> edited = testsupport::ReadAll(record);
    EXPECT_EQ(F32At(edited, 15), 12.5f);
    std::copy(made.begin() + 15, made.begin() + 19, edited.begin() + 15);
    EXPECT_EQ(edited, made); // nothing else changed

    const ProgramRun run = RunProgramAndWait(testsupport::ToolPath("brinemap-batch"), {record});
    EXPECT_TRUE(run.Succeeded()) << run.output;
    EXPECT_NE(run.output.find("Batch finished: 0 files done, 0 failed"), std::string::npos) << run.output;
}

// A record that cannot be read is refused in one line that names the tool,
// as its other refusals do, and says what stands there.
TEST(BatchConfigurationTest, SettingsToolNamesItselfWhenTheRecordCannotBeRead)
{
    testsupport::TempDir dir;
    const std::string dangling = dir.File("dangling.cfg"), missing = dir.File("missing.cfg");
    std::filesystem::create_symlink(dir.File("nowhere.cfg"), dangling);
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Case cases[] = {
        {{"--edit", dangling, "MAX_RANGE_M=20"},
         "make_config_record: " + dangling + " is a symbolic link that leads nowhere\n"},
        {{"--show", dangling}, "make_config_record: " + dangling + " is a symbolic link that leads nowhere\n"},
        {{"--edit", missing, "MAX_RANGE_M=20"}, "make_config_record: " + missing + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments[1]);
        const ProgramRun run = RunProgramAndWait(testsupport::ToolPath("make_config_record"), c.arguments);
        EXPECT_TRUE(run.exited && run.exitStatus == 1) << run.Describe();
        EXPECT_EQ(run.output, c.line);
        EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere.cfg")));
    }
}

// What stands at or beside the record that make_config_record --edit saves.
enum class EditStand {
    OwnedByAnother, // mode 600, owned by nobody
    Link, // the record is a symbolic link to the file that holds it
    LinkAtNew, // a link to another file at the name the tool once wrote to
    PipeAtNew, // a named pipe there
    LinkAtPart, // a link to another file at the temporary name of the save
};

TEST(BatchConfigurationTest, SettingsToolSavesAsTheProgramDoes)
{
    struct Case {
        const char* name;
        EditStand stand;
    };
    const Case cases[] = {
        {"600 owned by nobody", EditStand::OwnedByAnother}, {"symbolic link", EditStand::Link},
        {"link at .new", EditStand::LinkAtNew},            {"named pipe at .new", EditStand::PipeAtNew},
        {"link at .part", EditStand::LinkAtPart},
    };
    const std::string tool = testsupport::ToolPath("make_config_record");
    const passwd* nobody = getpwnam("nobody");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stand == EditStand::OwnedByAnother && (geteuid() != 0 || nobody == nullptr)) {
            std::printf("skipped (needs root and the user nobody): %s\n", c.name);
            continue;
        }
        testsupport::TempDir dir;
        const std::string record = dir.File("survey.cfg");
        const std::string held = c.stand == EditStand::Link ? dir.File("held/survey.cfg") : record;
        std::filesystem::create_directories(std::filesystem::path(held).parent_path());
        ASSERT_EQ(testsupport::RunProgram({tool, "--new", held, "MAX_RANGE_M=30"}), 0);
        const std::vector<uint8_t> made = testsupport::ReadAll(held);
        const std::string outside = dir.File("outside.bin");
        switch (c.stand) {
        case EditStand::OwnedByAnother:
            ASSERT_EQ(::chmod(record.c_str(), 0600), 0);
            ASSERT_EQ(::chown(record.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            break;
        case EditStand::Link: std::filesystem::create_symlink(held, record); break;
        case EditStand::LinkAtNew:
            testsupport::PlaceLeftover(testsupport::Leftover::LinkOutside, record + ".new", outside);
            break;
        case EditStand::PipeAtNew: ASSERT_EQ(::mkfifo((record + ".new").c_str(), 0644), 0); break;
        case EditStand::LinkAtPart:
            testsupport::PlaceLeftover(testsupport::Leftover::LinkOutside, record + ".part", outside);
            break;
        }

        const ProgramRun run = RunBounded(tool, {"--edit", record, "MAX_RANGE_M=12.5"}, std::chrono::seconds(60));
        EXPECT_TRUE(run.Succeeded()) << run.Describe() << "\n" << run.output;
        std::vector<uint8_t> edited = testsupport::ReadAll(held);
        ASSERT_EQ(edited.size(), 3430u);
        EXPECT_EQ(F32At(edited, 15), 12.5f);
        std::copy(made.begin() + 15, made.begin() + 19, edited.begin() + 15);
        EXPECT_EQ(edited, made); // nothing else changed

        struct stat st {};
        ASSERT_EQ(::lstat(record.c_str(), &st), 0);
        switch (c.stand) {
        case EditStand::OwnedByAnother:
            EXPECT_EQ(st.st_mode & 07777u, 0600u);
            EXPECT_EQ(st.st_uid, nobody->pw_uid);
            EXPECT_EQ(st.st_gid, nobody->pw_gid);
            break;
        case EditStand::Link: EXPECT_TRUE(S_ISLNK(st.st_mode)); break;
        case EditStand::LinkAtNew:
        case EditStand::LinkAtPart:
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(testsupport::ReadAll(outside), testsupport::OutsideBytes()) << "written through the link";
            break;
        case EditStand::PipeAtNew:
            EXPECT_TRUE(S_ISREG(st.st_mode));
            ASSERT_EQ(::lstat((record + ".new").c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            break;
        }
    }
}

// The generator's plain form saves as the other forms do: a named pipe at
// OUT is refused at once and left, and a link at OUT is written through:
// the file it names is replaced beside itself, never cut and rewritten in
// place (a second name of the old file still holds the old bytes).
TEST(BatchConfigurationTest, GeneratorRecordIsSavedAsEveryRecordIs)
{
    const std::string tool = testsupport::ToolPath("make_config_record");
    {
        SCOPED_TRACE("named pipe");
        testsupport::TempDir dir;
        const std::string out = dir.File("record.bin");
        ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
        const ProgramRun run = RunBounded(tool, {out}, std::chrono::seconds(60));
        EXPECT_TRUE(run.exited && run.exitStatus == 1) << run.Describe() << "\n" << run.output;
        EXPECT_NE(run.output.find("not a regular file but a named pipe"), std::string::npos) << run.output;
        struct stat st {};
        ASSERT_EQ(::lstat(out.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
    {
        SCOPED_TRACE("symbolic link");
        testsupport::TempDir dir;
        const std::string out = dir.File("record.bin"), held = dir.File("held.bin"), second = dir.File("second");
        const std::vector<uint8_t> old(100, 0x5A);
        testsupport::WriteAll(held, old);
        ASSERT_EQ(::link(held.c_str(), second.c_str()), 0);
        std::filesystem::create_symlink(held, out);
        const ProgramRun run = RunBounded(tool, {out}, std::chrono::seconds(60));
        EXPECT_TRUE(run.Succeeded()) << run.Describe() << "\n" << run.output;
        EXPECT_TRUE(std::filesystem::is_symlink(out));
        EXPECT_EQ(testsupport::ReadAll(held).size(), 3430u);
        EXPECT_EQ(testsupport::ReadAll(second), old) << "the file was rewritten in place";
    }
}

// Several saves of one file at once (make_config_record --edit, each with
// its own value) each write under a temporary name of their own: every save
// succeeds, the file holds one whole record with one of the values, and no
// temporary is left. When they shared one name, a save now and then removed
// another's temporary, which then failed saying the file was left as it was
// though it had changed.
TEST(BatchConfigurationTest, SavesOfOneFileAtOnceAllSucceed)
{
    const std::string tool = testsupport::ToolPath("make_config_record");
    testsupport::TempDir dir;
    const std::string record = dir.File("survey.cfg");
    ASSERT_EQ(testsupport::RunProgram({tool, "--new", record}), 0);
    const float values[] = {11.0f, 22.0f, 33.0f};
    constexpr int kRounds = 80;
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ProgramRun runs[std::size(values)];
        std::vector<std::thread> savers;
        for (size_t i = 0; i < std::size(values); ++i)
            savers.emplace_back([&, i] {
                runs[i] = RunBounded(tool, {"--edit", record, "MAX_RANGE_M=" + std::to_string(values[i])},
                                     std::chrono::seconds(60));
            });
        for (std::thread& t : savers)
            t.join();
        for (const ProgramRun& run : runs)
            EXPECT_TRUE(run.Succeeded()) << run.Describe() << "\n" << run.output;
        const std::vector<uint8_t> saved = testsupport::ReadAll(record);
        ASSERT_EQ(saved.size(), 3430u);
        EXPECT_NE(std::find(std::begin(values), std::end(values), F32At(saved, 15)), std::end(values));
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            EXPECT_EQ(entry.path().string(), record) << "left beside the record";
    }
}

} // namespace
