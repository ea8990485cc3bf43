// End-to-end: two inputs of one source folder whose outputs would share a
// name. The input that would write over the other's output is refused with
// one line naming both inputs and the name, and counts as failed on every
// run; the other is processed as usual and its files are never touched.

#include "tests/e2e/SurveyRun.h"

#include <sys/stat.h>

#include <algorithm>

namespace {

using namespace e2e;

struct SharedCase {
    const char* name;
    const char* kind; // "riaat" or "raw"
    const char* keeper; // the input that keeps the shared name, and is done
    const char* refused; // the input refused
    void (*edit)(ConfigRecord&);
    std::vector<std::string> keeperOutputs; // an ending "*" matches any name so ending
    const char* shared; // the shared name, or its ending
};

class SharedOutputNameTest : public SurveyRun {
protected:
    // The survey's scans renamed to the two inputs; a RAW survey's one scan
    // is copied, so that both recordings' headers give one archive name.
    void MakeInputs(const SharedCase& c)
    {
        MakeSurvey(c.kind, c.kind == std::string("raw") ? 1 : 2, c.edit);
        std::vector<fs::path> scans;
        for (const auto& e : fs::directory_iterator(Source()))
            if (e.is_regular_file())
                scans.push_back(e.path());
        std::sort(scans.begin(), scans.end());
        ASSERT_FALSE(scans.empty());
        const std::string extension = std::string(".") + c.kind;
        fs::rename(scans[0], Source() + "/" + c.keeper + extension);
        if (scans.size() > 1)
            fs::rename(scans[1], Source() + "/" + c.refused + extension);
        else
            fs::copy_file(Source() + "/" + c.keeper + extension, Source() + "/" + c.refused + extension);
    }

    // The survey's one large scan as "big", and a small one as "biga".
    void MakeBigAndBiga()
    {
        fs::rename(Source() + "/survey_01.riaat", Source() + "/big.riaat");
        const std::string small = m_root.Path() + "/small";
        ProgramRun made =
            RunProgramAndWait(testsupport::ToolPath("make_sample_survey"),
                              {small, "--files", "0", "--riaat-files", "1", "--lines", "6", "--pulses", "24"});
        ASSERT_TRUE(made.Succeeded()) << made.output;
        fs::rename(small + "/riaat/source/survey_01.riaat", Source() + "/biga.riaat");
    }

    void ExpectRefusal(const SharedCase& c, const ProgramRun& run)
    {
        const std::string extension = std::string(".") + c.kind;
        size_t lines = 0;
        for (const std::string& line : Complaints(run.output))
            if (line.find("not processed") != std::string::npos) {
                ++lines;
                EXPECT_NE(line.find(Source() + "/" + c.refused + extension + ": not processed"), std::string::npos)
                    << line;
                EXPECT_NE(line.find(std::string(" ") + c.keeper + extension + ", which keeps it"), std::string::npos)
                    << line;
                EXPECT_NE(line.find(c.shared), std::string::npos) << line;
            }
        EXPECT_EQ(lines, 1u) << run.output;
    }

    void ExpectKeeperOutputs(const SharedCase& c)
    {
        const std::set<std::string> files = FilesBelow(Target());
        ASSERT_EQ(files.size(), c.keeperOutputs.size()) << ::testing::PrintToString(files);
        for (const std::string& expected : c.keeperOutputs) {
            const bool found = expected.starts_with("*")
                                   ? std::any_of(files.begin(), files.end(),
                                                 [&](const std::string& f) { return f.ends_with(expected.substr(1)); })
                                   : files.count(expected) == 1;
            EXPECT_TRUE(found) << expected << " among " << ::testing::PrintToString(files);
        }
    }
};

// s_f's E57 file is s's filtered one, s_NaviEdit's CSV is s's NaviEdit
// output; two RAW recordings with one header give one archive name.
TEST_F(SharedOutputNameTest, InputThatWouldOverwriteIsRefusedOnEveryRunAndTheOtherIsKept)
{
    const SharedCase cases[] = {
        {"filtered E57",
         "riaat",
         "s_f",
         "s",
         [](ConfigRecord& c) { c.ENABLE_E57 = 1, c.DATA_TYPE = 3; },
         {"s_f.e57", "s_f_f.e57"},
         "s_f.e57"},
        {"NaviEdit CSV",
         "riaat",
         "s_NaviEdit",
         "s",
         [](ConfigRecord& c) { c.ENABLE_CSV = c.ENABLE_NAVIEDIT = 1; },
         {"s_NaviEdit.csv", "s_NaviEdit_NaviEdit.csv"},
         "s_NaviEdit.csv"},
        {"RIAAT archive",
         "raw",
         "a",
         "b",
         [](ConfigRecord& c) { c.ENABLE_CSV = c.ENABLE_RIAAT = 1; },
         {"a.csv", "*_BRINEMAP.riaat"},
         "_BRINEMAP.riaat"},
    };
    for (const SharedCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root.Path() + "/survey");
        MakeInputs(c);
        const ProgramRun first = RunLogged();
        EXPECT_EQ(first.exitStatus, 1) << first.output;
        EXPECT_NE(first.output.find("Batch finished: 1 files done, 1 failed\n"), std::string::npos) << first.output;
        ExpectRefusal(c, first);
        ExpectKeeperOutputs(c);

        // The next run refuses it again and leaves every file as it was.
        const std::map<std::string, Standing> kept = StandingBelow(Target());
        const ProgramRun second = RunLogged();
        EXPECT_EQ(second.exitStatus, 1) << second.output;
        EXPECT_NE(second.output.find("Batch finished: 0 files done, 1 failed\n"), std::string::npos) << second.output;
        ExpectRefusal(c, second);
        EXPECT_EQ(StandingBelow(Target()), kept);
    }
}

// "big" has more than 250,000 points, so its CSV output is split into
// lettered parts, the first of which, "biga.csv", is the CSV output of the
// small input "biga". That is known only once big's parts are planned:
// big's CSV output fails then, on every run, before any part is written,
// and biga's file is never touched.
TEST_F(SharedOutputNameTest, SplitOutputReachingAnotherInputsNameFailsItsOwnFile)
{
    MakeSurvey("riaat", 1, [](ConfigRecord& c) { c.ENABLE_CSV = 1; }, {"--lines", "200", "--pulses", "1400"});
    MakeBigAndBiga();

    const std::string line = "error: ERROR: " + Source() +
                             "/big.riaat: CSV output not written, its part biga.csv "
                             "is also the output of biga.riaat";
    const ProgramRun first = RunLogged();
    EXPECT_EQ(first.exitStatus, 1) << first.output;
    EXPECT_NE(first.output.find("Batch finished: 1 files done, 1 failed\n"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find(line), std::string::npos) << first.output;
    EXPECT_EQ(FilesBelow(Target()), std::set<std::string>{"biga.csv"});

    const std::map<std::string, Standing> kept = StandingBelow(Target());
    const ProgramRun second = RunLogged();
    EXPECT_EQ(second.exitStatus, 1) << second.output;
    EXPECT_NE(second.output.find("Batch finished: 0 files done, 1 failed\n"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find(line), std::string::npos) << second.output;
    EXPECT_EQ(StandingBelow(Target()), kept);
}

// DATA_TYPE 0 and 3 write s's saturated and unsaturated scans as merge
// parts under temporary names: s_u's E57 file (s_u.e57) is no name of s's.
// s is done first, s_u arrives: both are done, and stay done.
TEST_F(SharedOutputNameTest, MergePartsAreNoInputsNames)
{
    for (const int dataType : {0, 3}) {
        SCOPED_TRACE(dataType);
        fs::remove_all(m_root.Path() + "/survey");
        MakeSurvey("riaat", 2, [dataType](ConfigRecord& c) { c.ENABLE_E57 = 1, c.DATA_TYPE = dataType; });
        const std::string held = m_root.Path() + "/survey/s_u.riaat";
        fs::rename(Source() + "/survey_01.riaat", Source() + "/s.riaat");
        fs::rename(Source() + "/survey_02.riaat", held);
        ASSERT_EQ(Run().exitStatus, 0);
        const std::map<std::string, Standing> first = StandingBelow(Target());
        fs::rename(held, Source() + "/s_u.riaat");
        for (const char* counts : {"1 files done, 0 failed", "0 files done, 0 failed"}) {
            const ProgramRun run = RunLogged();
            EXPECT_EQ(run.exitStatus, 0) << run.output;
            EXPECT_NE(run.output.find(std::string("Batch finished: ") + counts), std::string::npos) << run.output;
        }
        EXPECT_EQ(FilesBelow(Target()), (std::set<std::string>{"s.e57", "s_f.e57", "s_u.e57", "s_u_f.e57"}));
        for (const auto& [name, standing] : first)
            EXPECT_EQ(StandingBelow(Target())[name], standing) << name;
    }
}

// s.raw and s_f.raw, two recordings with one header, give one RIAAT archive
// name; with DATA_TYPE 0 s's filtered cloud s_f.e57 is s_f's E57 file, so s
// gives way to s_f and, giving way, keeps no name: s_f keeps the archive
// and is processed, s is refused on every run.
TEST_F(SharedOutputNameTest, InputThatGivesWayTakesNoArchive)
{
    MakeSurvey("raw", 1, [](ConfigRecord& c) { c.ENABLE_E57 = c.ENABLE_RIAAT = 1, c.DATA_TYPE = 0; });
    fs::rename(Source() + "/survey_01.raw", Source() + "/s.raw");
    fs::copy_file(Source() + "/s.raw", Source() + "/s_f.raw");
    for (const char* counts : {"1 files done, 1 failed", "0 files done, 1 failed"}) {
        const ProgramRun run = RunLogged();
        EXPECT_EQ(run.exitStatus, 1) << run.output;
        EXPECT_NE(run.output.find(std::string("Batch finished: ") + counts), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("/s.raw: not processed, its output s_f.e57 is also the output of s_f.raw"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("s_f.raw: not processed"), std::string::npos) << run.output;
    }
    const std::set<std::string> files = FilesBelow(Target());
    EXPECT_EQ(files.size(), 3u) << ::testing::PrintToString(files);
    EXPECT_TRUE(files.count("s_f.e57") && files.count("s_f_f.e57")) << ::testing::PrintToString(files);
    EXPECT_EQ(
        std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.ends_with("_BRINEMAP.riaat"); }),
        1);
}

// big's CSV output is split, and its first part, biga.csv, is biga's CSV
// file: big is refused as it writes. One line says so (no second line for
// the CSV output), the part a run cut short left of big's own (bigb.csv.part)
// goes, its LAS output stays; the next run refuses it with the same line,
// unprocessed, and writes nothing again.
TEST_F(SharedOutputNameTest, InputRefusedAsItWritesSaysOneLineAndIsNotDoneAgain)
{
    MakeSurvey("riaat", 1, [](ConfigRecord& c) { c.ENABLE_CSV = c.ENABLE_LAS = 1; },
               {"--lines", "200", "--pulses", "1400"});
    MakeBigAndBiga();
    fs::create_directories(Target());
    testsupport::WriteText(Target() + "/bigb.csv.part", "left by a run that was killed");

    const std::string line = "error: ERROR: " + Source() +
                             "/big.riaat: CSV output not written, its part biga.csv is also the output of biga.riaat";
    auto lines = [](const ProgramRun& run, const std::string& text) {
        const std::vector<std::string> all = Complaints(run.output);
        return std::count_if(all.begin(), all.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    const ProgramRun first = RunLogged();
    EXPECT_EQ(first.exitStatus, 1) << first.output;
    EXPECT_NE(first.output.find("Batch finished: 1 files done, 1 failed\n"), std::string::npos) << first.output;
    EXPECT_EQ(lines(first, line), 1) << first.output;
    EXPECT_EQ(lines(first, "big.riaat"), 1) << first.output;
    EXPECT_EQ(FilesBelow(Target()), (std::set<std::string>{"big.las", "biga.csv", "biga.las"}));

    const std::map<std::string, Standing> kept = StandingBelow(Target());
    const ProgramRun second = RunLogged();
    EXPECT_EQ(second.exitStatus, 1) << second.output;
    EXPECT_NE(second.output.find("Batch finished: 0 files done, 1 failed\n"), std::string::npos) << second.output;
    EXPECT_EQ(lines(second, line), 1) << second.output;
    EXPECT_EQ(second.output.find("Processing File"), std::string::npos) << second.output;
    EXPECT_EQ(StandingBelow(Target()), kept);
}

// A refusal line names the clashing output and the input that keeps it
// whole, however long the names: the input's own path gives way.
TEST_F(SharedOutputNameTest, RefusalKeepsLongNamesWhole)
{
    const std::string scan(45, 'q');
    MakeSurvey("riaat", 2, [](ConfigRecord& c) { c.ENABLE_E57 = 1, c.DATA_TYPE = 3; });
    fs::rename(Source() + "/survey_01.riaat", Source() + "/" + scan + ".riaat");
    fs::rename(Source() + "/survey_02.riaat", Source() + "/" + scan + "_f.riaat");
    const ProgramRun run = RunLogged();
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    const std::string names = ": not processed, its output " + scan + "_f.e57 is also the output of " + scan +
                              "_f.riaat, which keeps it: rename one of the two inputs";
    EXPECT_NE(run.output.find(names), std::string::npos) << run.output;
}

} // namespace
