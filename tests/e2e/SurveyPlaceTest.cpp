// End-to-end: an input is known by its name in its source folder and its
// recording, not by where it stands. A finished survey moved, renamed or
// copied with its files' attributes is still done; one copied without them
// is processed again; neither refuses its own inputs. Another recording of
// one name in another source folder, written into the same target, is
// refused and never writes over the first one's files; a second name of one
// file (a link) is another input, never the owner of the first one's files.

#include "platform/Folder.h"
#include "tests/e2e/SurveyRun.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>

namespace {

using namespace e2e;

void CsvAndLas(ConfigRecord& c) { c.ENABLE_CSV = c.ENABLE_LAS = 1; }

// The lines of a run that refuse an input.
size_t Refusals(const ProgramRun& run)
{
    const std::vector<std::string> lines = Complaints(run.output);
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("not processed") != std::string::npos || line.find("not written") != std::string::npos;
    }));
}

class SurveyPlaceTest : public SurveyRun {
protected:
    // The survey's settings pointed at the source and target below `folder`.
    void PointAt(const std::string& config, const std::string& source, const std::string& target)
    {
        std::vector<uint8_t> image = testsupport::ReadAll(config);
        ConfigRecord record{};
        record.Parse(image.data());
        SetFolderField(record.SOURCE, source);
        SetFolderField(record.TARGET, target);
        record.Serialize(image.data());
        testsupport::WriteAll(config, image);
    }

    ProgramRun RunConfig(const std::string& config)
    {
        ProgramRun run = RunProgramAndWait(testsupport::ToolPath("brinemap-batch"), {config});
        EXPECT_TRUE(run.started) << run.Describe();
        return run;
    }
};

struct PlaceCase {
    const char* what;
    // Puts the finished survey (its folder, below the root) in its new place
    // and gives that place; the settings file is the place's "riaat.cfg".
    std::string (*place)(const std::string& root);
    bool redone; // its inputs are processed again (their outputs lost their marks)
};

std::string Moved(const std::string& root)
{
    fs::rename(root + "/survey", root + "/moved");
    return root + "/moved";
}

std::string SourceRenamed(const std::string& root)
{
    fs::rename(root + "/survey/riaat/source", root + "/survey/riaat/scans");
    return root + "/survey";
}

std::string Copy(const std::string& root, const char* option)
{
    const int status = testsupport::RunProgram({"/bin/cp", option, root + "/survey", root + "/copy"});
    EXPECT_EQ(status, 0);
    return root + "/copy";
}

std::string CopiedWithAttributes(const std::string& root) { return Copy(root, "-a"); }
std::string CopiedPlainly(const std::string& root) { return Copy(root, "-r"); }

// The source was given through a link, which is gone now.
std::string LinkRemoved(const std::string& root)
{
    fs::remove(root + "/link");
    return root + "/survey";
}

TEST_F(SurveyPlaceTest, FinishedSurveyMovedOrCopiedKeepsItsInputsAndRefusesNone)
{
    const PlaceCase cases[] = {
        {"moved", Moved, false},
        {"source folder renamed", SourceRenamed, false},
        {"copied with cp -a while the original stays", CopiedWithAttributes, false},
        {"copied with cp -r", CopiedPlainly, true},
        {"link to the source removed", LinkRemoved, false},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* gone : {"survey", "moved", "copy", "link"})
            fs::remove_all(m_root.Path() + "/" + gone);
        MakeSurvey("riaat", 3, CsvAndLas);
        fs::create_directory_symlink(Source(), m_root.Path() + "/link");
        if (c.place == LinkRemoved)
            PointAt(Config(), m_root.Path() + "/link", Target());
        const ProgramRun first = RunConfig(Config());
        ASSERT_EQ(first.exitStatus, 0) << first.output;
        ASSERT_EQ(FilesBelow(Target()).size(), 6u);

        const std::string place = c.place(m_root.Path());
        const std::string source =
            fs::exists(place + "/riaat/scans") ? place + "/riaat/scans" : place + "/riaat/source";
        const std::string config = place + "/riaat.cfg", target = place + "/riaat/target";
        PointAt(config, source, target);
        const std::map<std::string, Standing> before = StandingBelow(target);
        const ProgramRun again = RunConfig(config);
        EXPECT_EQ(again.exitStatus, 0) << again.output;
        EXPECT_EQ(Refusals(again), 0u) << again.output;
        const std::string counts = c.redone ? "3 files done, 0 failed" : "0 files done, 0 failed";
        EXPECT_NE(again.output.find("Batch finished: " + counts), std::string::npos) << again.output;
        if (!c.redone) {
            EXPECT_EQ(StandingBelow(target), before);
        }
        // The original, where it stays, is still done too.
        if (fs::exists(Config())) {
            const ProgramRun original = RunConfig(Config());
            EXPECT_NE(original.output.find("Batch finished: 0 files done, 0 failed"), std::string::npos)
                << original.output;
        }
    }
}

// Two source folders, each with its own survey_01.riaat (another recording),
// write into one target: the second is refused on every run, naming the
// first with its folder, and the first one's files stay as they were.
TEST_F(SurveyPlaceTest, AnotherRecordingOfOneNameIntoTheSameTargetIsRefused)
{
    MakeSurveyIn(m_root.Path() + "/first", "riaat", 1, CsvAndLas);
    const std::string firstConfig = Config(), firstSource = Source(), target = Target();
    ASSERT_EQ(RunConfig(firstConfig).exitStatus, 0);
    const std::map<std::string, Standing> kept = StandingBelow(target);
    ASSERT_EQ(kept.size(), 2u);

    // Another recording: more lines, so another size.
    MakeSurveyIn(m_root.Path() + "/second", "riaat", 1, CsvAndLas, {"--lines", "8"});
    PointAt(Config(), Source(), target);
    const std::string line = Source() +
                             "/survey_01.riaat: not processed, its output survey_01.las is also the output of " +
                             ResolvedPath(firstSource) + "/survey_01.riaat, which keeps it";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const ProgramRun second = RunConfig(Config());
        EXPECT_EQ(second.exitStatus, 1) << second.output;
        EXPECT_NE(second.output.find("Batch finished: 0 files done, 1 failed"), std::string::npos) << second.output;
        EXPECT_NE(second.output.find(line), std::string::npos) << second.output;
        EXPECT_EQ(StandingBelow(target), kept);
    }
    const ProgramRun first = RunConfig(firstConfig);
    EXPECT_NE(first.output.find("Batch finished: 0 files done, 0 failed"), std::string::npos) << first.output;
    EXPECT_EQ(StandingBelow(target), kept);
}

// s.riaat is done (DATA_TYPE 0: s_f.e57 is its filtered cloud); s_f.riaat
// then appears as a second name of the same file, a hard or a symbolic
// link. It is another input, whose E57 file would be s's s_f.e57: it is
// refused, and s's files stay as they were.
TEST_F(SurveyPlaceTest, LinkToAnInputIsAnotherInputAndNeverTakesItsFiles)
{
    for (const bool hard : {true, false}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        fs::remove_all(m_root.Path() + "/survey");
        MakeSurvey("riaat", 1, [](ConfigRecord& c) { c.ENABLE_E57 = 1, c.DATA_TYPE = 0; });
        fs::rename(Source() + "/survey_01.riaat", Source() + "/s.riaat");
        ASSERT_EQ(Run().exitStatus, 0);
        ASSERT_EQ(FilesBelow(Target()), (std::set<std::string>{"s.e57", "s_f.e57"}));
        const std::map<std::string, Standing> kept = StandingBelow(Target());
        if (hard)
            fs::create_hard_link(Source() + "/s.riaat", Source() + "/s_f.riaat");
        else
            fs::create_symlink("s.riaat", Source() + "/s_f.riaat");
        for (int run = 0; run < 2; ++run) {
            const ProgramRun linked = RunLogged();
            EXPECT_EQ(linked.exitStatus, 1) << linked.output;
            EXPECT_NE(linked.output.find("Batch finished: 0 files done, 1 failed"), std::string::npos) << linked.output;
            EXPECT_NE(linked.output.find("s_f.riaat: not processed, its output s_f.e57 is also the output of s.riaat"),
                      std::string::npos)
                << linked.output;
            EXPECT_EQ(StandingBelow(Target()), kept);
        }
    }
}

// Another recording of the same size put in the input's place with the old
// modification time (touch -r): the header's recording time tells it from
// the one the outputs were made from, and it is processed again.
TEST_F(SurveyPlaceTest, AnotherRecordingPutBackWithTheOldTimeIsProcessedAgain)
{
    MakeSurvey("riaat", 1, CsvAndLas);
    const std::string input = Source() + "/survey_01.riaat";
    ASSERT_EQ(RunConfig(Config()).exitStatus, 0);
    const std::string other = m_root.Path() + "/other";
    ProgramRun made = RunProgramAndWait(
        testsupport::ToolPath("make_sample_survey"),
        {other, "--files", "0", "--riaat-files", "1", "--lines", "6", "--pulses", "24", "--start", "1700000000"});
    ASSERT_TRUE(made.Succeeded()) << made.output;
    const std::string recording = other + "/riaat/source/survey_01.riaat";
    ASSERT_EQ(fs::file_size(recording), fs::file_size(input));
    ASSERT_NE(testsupport::ReadAll(recording), testsupport::ReadAll(input));
    const fs::file_time_type time = fs::last_write_time(input);
    fs::copy_file(recording, input, fs::copy_options::overwrite_existing);
    fs::last_write_time(input, time);
    const ProgramRun again = RunConfig(Config());
    EXPECT_EQ(again.exitStatus, 0) << again.output;
    EXPECT_NE(again.output.find("Batch finished: 1 files done, 0 failed"), std::string::npos) << again.output;
}

// Outputs marked by an earlier build (the input's path, size and time)
// still belong to their input: a finished survey is not done again.
TEST_F(SurveyPlaceTest, OutputsMarkedByTheEarlierFormStayTheirInputs)
{
    MakeSurvey("riaat", 2, CsvAndLas);
    ASSERT_EQ(RunConfig(Config()).exitStatus, 0);
    for (const std::string& name : FilesBelow(Target())) {
        const std::string input = Source() + "/" + name.substr(0, name.find('.')) + ".riaat";
        struct stat st {};
        ASSERT_EQ(::stat(input.c_str(), &st), 0);
        const std::string older = input + "\n" + std::to_string(st.st_size) + " " +
                                  std::to_string(st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);
        ASSERT_EQ(::setxattr((Target() + "/" + name).c_str(), "user.brinemap.input", older.data(), older.size(), 0), 0);
    }
    const std::map<std::string, Standing> kept = StandingBelow(Target());
    const ProgramRun again = RunConfig(Config());
    EXPECT_NE(again.output.find("Batch finished: 0 files done, 0 failed"), std::string::npos) << again.output;
    EXPECT_EQ(StandingBelow(Target()), kept);
}

} // namespace
