// Chained input kinds: the CRIAAT and SRIAT outputs of a RAW run taken as the
// inputs of a later run. An output never replaces an input of its own run
// and is never taken again as an input of either compact kind: a CRIAAT or
// SRIAT output of CRIAAT or SRIAT input into the searched source folders is
// refused, and the run ends by itself with its inputs
// untouched. A CRIAAT input is done once, whichever gravity bit it carries.

#include "tests/e2e/BoundedRun.h"
#include "tests/e2e/SurveyRun.h"

#include <chrono>
#include <sstream>

namespace {

using namespace e2e;

// Long enough for a slow sanitizer run of three small files; a run that
// feeds on its own outputs never ends without the limit.
constexpr auto kChainRunLimit = std::chrono::seconds(180);

// Whether a refusal line of the run names an output below the folder: the
// path whole, or, where the line would pass 255 characters, with middle
// folders left out ("…") but its start and its file name kept. Every
// refusal line keeps its reason to the end.
bool RefusalNamesAnOutputBelow(const std::string& output, const std::string& start, const std::string& folder,
                               const std::string& ending)
{
    const std::string reason =
        " would lie among the inputs (the source folder and its Zip7 folders): choose a target folder outside them";
    const std::string elision = "\u2026";
    bool named = false;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(start);
        if (at == std::string::npos)
            continue;
        EXPECT_LE(line.size(), std::string("error: ").size() + 255) << line;
        EXPECT_TRUE(line.ends_with(reason)) << line;
        if (!line.ends_with(reason))
            continue;
        const std::string path = line.substr(at + start.size(), line.size() - reason.size() - at - start.size());
        const size_t cut = path.find(elision);
        if (cut == std::string::npos) {
            named = named || (path.starts_with(folder + "/") && path.ends_with(ending));
            continue;
        }
        const std::string head = path.substr(0, cut), tail = path.substr(cut + elision.size());
        named =
            named || (folder.starts_with(head) && tail.ends_with(ending) && tail.find(elision) == std::string::npos);
    }
    return named;
}

class ChainedInputTest : public SurveyRun {
protected:
    // The driver over the configuration, ended when it outlives the limit.
    ProgramRun RunBounded() { return ::RunBounded(testsupport::ToolPath("brinemap-batch"), {Config()}, kChainRunLimit); }

    // A RAW run of the sample survey (three scans, the third in "Zip7") with
    // CRIAAT and SRIAT output: its target folder holds the chained inputs.
    void MakeChain()
    {
        MakeSurvey("raw", 3, [](ConfigRecord& c) { c.ENABLE_CRIAAT = c.ENABLE_SRIAT = 1; });
        ProgramRun raw = RunBounded();
        ASSERT_TRUE(raw.Succeeded()) << raw.Describe() << "\n" << raw.output;
        ASSERT_EQ(FilesBelow(Target()),
                  (std::set<std::string>{"survey_01.criaat", "survey_01.sriat", "survey_02.criaat", "survey_02.sriat",
                                         "Zip7/survey_03.criaat", "Zip7/survey_03.sriat"}));
    }

    // The chained inputs copied into a fresh source folder, and the
    // configuration aimed at it and the target folder, with the compact
    // output of the input's own kind or of the other.
    void ChainedSource(const std::string& source, int mode, const std::string& target, bool otherKind = false)
    {
        fs::create_directories(source);
        fs::copy(Target(), source, fs::copy_options::recursive);
        EditConfig([&](ConfigRecord& c) {
            std::snprintf(c.SOURCE, sizeof c.SOURCE, "%s", source.c_str());
            std::snprintf(c.TARGET, sizeof c.TARGET, "%s", target.c_str());
            c.INPUT_FILE_MODE = static_cast<uint8_t>(mode);
            NoOutputs(c);
            c.ENABLE_LAS = 1;
            c.DATA_TYPE = 2;
            if ((mode == 2) != otherKind)
                c.ENABLE_CRIAAT = 1;
            else
                c.ENABLE_SRIAT = 1;
        });
    }
};

TEST_F(ChainedInputTest, TargetAmongTheSearchedSourceFoldersIsRefusedAndTheRunEnds)
{
    MakeChain();
    struct Case {
        const char* what;
        int mode; // 2 CRIAAT, 3 SRIAT
        const char* target; // below the source folder
        bool otherKind = false; // the compact output of the other kind
    };
    const Case cases[] = {
        {"CRIAAT into its own folder", 2, ""},
        {"CRIAAT into its Zip7 folder", 2, "/Zip7"},
        {"CRIAAT into its own folder, spelt otherwise", 2, "/Zip7/.."},
        {"SRIAT into its own folder", 3, ""},
        {"SRIAT into its Zip7 folder", 3, "/Zip7"},
        // Each kind's run would re-do the other's outputs, without end.
        {"CRIAAT input, SRIAT output into its own folder", 2, "", true},
        {"SRIAT input, CRIAAT output into its Zip7 folder", 3, "/Zip7", true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = m_root.Path() + "/refused" + std::to_string(index++);
        ChainedSource(source, c.mode, source + c.target, c.otherKind);
        const FileBytes before = ReadFilesBelow(source);
        ASSERT_EQ(before.size(), 6u);

        ProgramRun run = RunBounded();
        ASSERT_FALSE(run.stopped) << "the run did not end by itself\n" << run.output;
        EXPECT_TRUE(run.exited && run.exitStatus == 1) << run.Describe() << "\n" << run.output;
        EXPECT_NE(run.output.find("Batch finished: 0 files done, 3 failed"), std::string::npos) << run.output;
        const bool criaat = (c.mode == 2) != c.otherKind;
        const std::string refusal = std::string("not processed, its ") + (criaat ? "CRIAAT" : "SRIAT") + " output ";
        EXPECT_TRUE(RefusalNamesAnOutputBelow(run.output, refusal, source + c.target, criaat ? ".criaat" : ".sriat"))
            << run.output;
        EXPECT_EQ(run.output.find("Processing File"), std::string::npos) << run.output;
        // Nothing written, nothing replaced.
        EXPECT_TRUE(ReadFilesBelow(source) == before);
    }
}

// The legitimate chain: the RAW run's outputs as the source of a later run
// into another folder, done once; a second run finds nothing to do.
TEST_F(ChainedInputTest, ChainIntoAnotherFolderIsDoneOnce)
{
    MakeChain();
    struct Case {
        const char* what;
        int mode;
        const char* ending;
    };
    const Case cases[] = {{"CRIAAT", 2, ".criaat"}, {"SRIAT", 3, ".sriat"}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = m_root.Path() + "/chain" + std::to_string(index++);
        const std::string target = source + "_out";
        ChainedSource(source, c.mode, target);
        const FileBytes before = ReadFilesBelow(source);

        ProgramRun first = RunBounded();
        ASSERT_TRUE(first.Succeeded()) << first.Describe() << "\n" << first.output;
        EXPECT_NE(first.output.find("Batch finished: 3 files done, 0 failed"), std::string::npos) << first.output;
        std::set<std::string> expected;
        for (const char* scan : {"survey_01", "survey_02", "Zip7/survey_03"})
            for (const char* ending : {"_u.las", c.ending})
                expected.insert(std::string(scan) + ending);
        EXPECT_EQ(FilesBelow(target), expected);

        ProgramRun second = RunBounded();
        ASSERT_TRUE(second.Succeeded()) << second.Describe() << "\n" << second.output;
        EXPECT_NE(second.output.find("Batch finished: 0 files done, 0 failed"), std::string::npos) << second.output;
        EXPECT_TRUE(ReadFilesBelow(source) == before);
    }
}

// A CRIAAT file records its own gravity alignment; reading it sets the
// configuration's. Its outputs are named without "_aL" whatever either
// says, so that the second run finds them all.
TEST_F(ChainedInputTest, CriaatInputOfEitherGravityBitIsDoneOnce)
{
    MakeSurvey("raw", 1, [](ConfigRecord&) {});
    const std::string source = m_root.Path() + "/gravity";
    fs::create_directories(source);
    // Scan flags (bits 29-31 of the scan word): 2 static, 6 static and gravity aligned.
    for (const auto& [name, flags] : {std::pair{"g0.criaat", "2"}, std::pair{"g1.criaat", "6"}}) {
        ProgramRun made = RunProgramAndWait(testsupport::ToolPath("criaatgen"),
                                            {source + "/" + name, "--count", "40", "--scan-flags", flags});
        ASSERT_TRUE(made.Succeeded()) << made.output;
    }
    const FileBytes inputs = ReadFilesBelow(source);
    for (int gravity : {0, 1}) {
        SCOPED_TRACE(gravity);
        const std::string target = m_root.Path() + "/gravity_out" + std::to_string(gravity);
        EditConfig([&](ConfigRecord& c) {
            std::snprintf(c.SOURCE, sizeof c.SOURCE, "%s", source.c_str());
            std::snprintf(c.TARGET, sizeof c.TARGET, "%s", target.c_str());
            c.INPUT_FILE_MODE = 2;
            c.GRAVITY_ALIGN = static_cast<uint8_t>(gravity);
            NoOutputs(c);
            c.ENABLE_LAS = c.ENABLE_CRIAAT = 1;
            c.DATA_TYPE = 2;
        });
        ProgramRun first = RunBounded();
        ASSERT_TRUE(first.Succeeded()) << first.Describe() << "\n" << first.output;
        EXPECT_NE(first.output.find("Batch finished: 2 files done, 0 failed"), std::string::npos) << first.output;
        EXPECT_EQ(FilesBelow(target), (std::set<std::string>{"g0_u.las", "g0.criaat", "g1_u.las", "g1.criaat"}));

        ProgramRun second = RunBounded();
        ASSERT_TRUE(second.Succeeded()) << second.Describe() << "\n" << second.output;
        EXPECT_NE(second.output.find("Batch finished: 0 files done, 0 failed"), std::string::npos) << second.output;
        EXPECT_EQ(second.output.find("Processing File"), std::string::npos) << second.output;
    }
    EXPECT_TRUE(ReadFilesBelow(source) == inputs);
}

} // namespace
