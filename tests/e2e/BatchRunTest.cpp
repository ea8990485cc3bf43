// End-to-end runs of the headless driver over generated sample surveys:
// scans of a flat wall (tools/make_sample_survey) processed by
// brinemap-batch, the outputs checked by name and folder, by the
// independent format checkers (tests/tools) and by where their points lie.

#include "tests/e2e/BoundedRun.h"
#include "tests/e2e/FaultEnvironment.h"
#include "tests/e2e/SurveyRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SettingsFileStates.h"

#include <cmath>
#include <map>

namespace {

using namespace e2e;
using testsupport::ToolPath;

constexpr double kTolerance = 0.01; // metres
constexpr size_t kPulses = 6 * 24; // of each sample scan: 6 lines of 24 pulses

using BatchRunTest = SurveyRun;

void AllOutputs(ConfigRecord& c)
{
    c.ENABLE_CRIAAT = c.ENABLE_SRIAT = c.ENABLE_LAS = c.ENABLE_E57 = 1;
    c.ENABLE_CSV = c.ENABLE_NAVIEDIT = c.ENABLE_PCP = 1;
    c.ZIP_FILES = 1;
    c.DATA_TYPE = 3;
}

// The values of one field of every points table, from the E57 checker's
// "FIELD <path> <name> v1 v2 ..." lines.
std::vector<double> E57Field(const std::string& checkerOutput, const std::string& name)
{
    std::vector<double> values;
    std::istringstream lines(checkerOutput);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string tag, path, field;
        words >> tag >> path >> field;
        if (tag != "FIELD" || field != name)
            continue;
        for (double v; words >> v;)
            values.push_back(v);
    }
    return values;
}

TEST_F(BatchRunTest, EveryOutputAtItsMirroredNameThenASecondRunDoesNothing)
{
    MakeSurvey("raw", 3, AllOutputs);
    ProgramRun first = Run();
    EXPECT_TRUE(first.Succeeded()) << first.Describe() << "\n" << first.output;
    EXPECT_NE(first.output.find("Batch finished: 3 files done, 0 failed"), std::string::npos) << first.output;
    // The sample's headers agree with its configuration: nothing to warn of.
    EXPECT_EQ(Complaints(first.output), std::vector<std::string>{}) << first.output;
    EXPECT_EQ(first.output.find("Invalid Mount settings"), std::string::npos) << first.output;
    EXPECT_EQ(first.output.find("Configuration Version unexpected"), std::string::npos) << first.output;

    std::set<std::string> expected;
    const std::map<std::string, double> walls = {{"survey_01", 5.0}, {"survey_02", 4.0}, {"Zip7/survey_03", 6.0}};
    for (const auto& [name, wall] : walls) {
        for (const char* ending :
             {".criaat", ".sriat", "_s.las", "_u.las", ".e57", "_f.e57", ".csv", "_NaviEdit.csv", ".PCP"})
            expected.insert(name + ending);
        expected.insert("Zip7/" + name + ".7z");
    }
    const std::set<std::string> made = FilesBelow(Target());
    EXPECT_EQ(made, expected);

    for (const auto& [name, wall] : walls) {
        SCOPED_TRACE(name);
        const std::string base = Target() + "/" + name;
        // Formats, by the independent checkers.
        ProgramRun las = RunProgramAndWait(
            Python(), {testsupport::SourcePath("tests/tools/lascheck.py"), base + "_u.las", base + "_s.las"});
        EXPECT_TRUE(las.Succeeded()) << las.output;
        for (const char* e57 : {".e57", "_f.e57"}) {
            ProgramRun check =
                RunProgramAndWait(Python(), {testsupport::SourcePath("tests/tools/e57check.py"), base + e57});
            EXPECT_TRUE(check.Succeeded()) << base + e57 << ": " << check.output;
        }
        // The wall: every point on the plane y = distance of the sensor's
        // frame. Nearly every pulse gives a point (the filters may take a few).
        auto points = LasPoints(base + "_u.las");
        for (const auto& p : LasPoints(base + "_s.las"))
            points.push_back(p);
        EXPECT_GE(points.size(), kPulses * 95 / 100);
        EXPECT_LE(points.size(), kPulses);
        for (const auto& p : points)
            ASSERT_NEAR(p.xyz[1], wall, kTolerance);
        std::vector<double> csvY = CsvColumn(base + ".csv", "Y");
        EXPECT_EQ(csvY.size(), points.size());
        for (double y : csvY)
            ASSERT_NEAR(y, wall, kTolerance);
    }
    // E57 values: the checker prints every field of the merged file (its
    // output is kept to its tail, so read a file of its own).
    {
        const std::string dump = m_root.Path() + "/e57.txt";
        ProgramRun check = RunProgramAndWait("/bin/sh", {"-c", "\"$0\" \"$1\" \"$2\" > \"$3\"", Python(),
                                                         testsupport::SourcePath("tests/tools/e57check.py"),
                                                         Target() + "/survey_02.e57", dump});
        ASSERT_TRUE(check.Succeeded());
        std::vector<double> ys = E57Field(testsupport::ReadText(dump), "cartesianY");
        EXPECT_GE(ys.size(), kPulses * 95 / 100);
        for (double y : ys)
            ASSERT_NEAR(y, 4.0, kTolerance);
    }

    // Every output exists: the second run finds nothing to do.
    std::map<std::string, fs::file_time_type> times;
    for (const auto& f : made)
        times[f] = fs::last_write_time(Target() + "/" + f);
    ProgramRun second = Run();
    EXPECT_TRUE(second.Succeeded()) << second.output;
    EXPECT_NE(second.output.find("Batch finished: 0 files done, 0 failed"), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("Processing File"), std::string::npos);
    EXPECT_EQ(FilesBelow(Target()), made);
    for (const auto& f : made)
        EXPECT_EQ(fs::last_write_time(Target() + "/" + f), times[f]) << f;
}

TEST_F(BatchRunTest, CorruptInputFailsWithNoOutputsWhileTheOthersComplete)
{
    MakeSurvey("raw", 2, [](ConfigRecord& c) {
        c.ENABLE_LAS = c.ENABLE_CSV = c.ENABLE_CRIAAT = 1;
        c.DATA_TYPE = 2;
    });
    struct Case {
        const char* name;
        size_t keep; // bytes of a good scan kept, then junk
    } cases[] = {{"a_header_cut.raw", 1000}, {"b_junk_after_header.raw", 4000}};
    const std::vector<uint8_t> good = testsupport::ReadAll(Source() + "/survey_01.raw");
    for (const auto& c : cases) {
        std::vector<uint8_t> bad(good.begin(),
                                 good.begin() + static_cast<std::ptrdiff_t>(std::min(c.keep, good.size())));
        if (c.keep > 1000)
            bad.resize(bad.size() + 5000, 0xA5);
        testsupport::WriteAll(Source() + "/" + c.name, bad);
    }
    ProgramRun run = Run();
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find("Batch finished: 2 files done, 2 failed"), std::string::npos) << run.output;
    const std::set<std::string> expected = {"survey_01_u.las", "survey_01.csv", "survey_01.criaat",
                                            "survey_02_u.las", "survey_02.csv", "survey_02.criaat"};
    EXPECT_EQ(FilesBelow(Target()), expected);
}

TEST_F(BatchRunTest, OneEngineAndAllEnginesGiveIdenticalOutputs)
{
    MakeSurvey("raw", 1, [](ConfigRecord& c) {
        c.ENABLE_LAS = c.ENABLE_CSV = c.ENABLE_NAVIEDIT = c.ENABLE_CRIAAT = c.ENABLE_SRIAT = 1;
        c.DATA_TYPE = 1;
        c.ZIP_FILES = 0;
    });
    std::map<std::string, std::vector<uint8_t>> outputs[2];
    const char* processors[2] = {"2", "11"};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(processors[k]);
        fs::remove_all(Target());
        ProgramRun run = Run({"--processors", processors[k]});
        ASSERT_TRUE(run.Succeeded()) << run.output;
        EXPECT_NE(run.output.find(k == 0 ? "Initialized 1 processing Engines" : "Initialized 10 processing Engines"),
                  std::string::npos);
        for (const auto& f : FilesBelow(Target()))
            outputs[k][f] = testsupport::ReadAll(Target() + "/" + f);
    }
    ASSERT_EQ(outputs[0].size(), 6u);
    for (const auto& [name, bytes] : outputs[0]) {
        SCOPED_TRACE(name);
        ASSERT_EQ(outputs[1].count(name), 1u);
        EXPECT_TRUE(bytes == outputs[1][name]);
    }
}

// RIAAT input: the sample's RIAAT scans (returns already extracted) give
// their points on the walls at 5 and 4 m, with every output at its name and
// nothing to warn of.
TEST_F(BatchRunTest, RiaatSurveyPutsItsPointsOnTheWalls)
{
    MakeSurvey("riaat", 2, [](ConfigRecord& c) {
        c.ENABLE_LAS = c.ENABLE_CSV = c.ENABLE_CRIAAT = c.ENABLE_SRIAT = 1;
        c.DATA_TYPE = 2;
    });
    ProgramRun run = Run();
    ASSERT_TRUE(run.Succeeded()) << run.Describe() << "\n" << run.output;
    EXPECT_NE(run.output.find("Batch finished: 2 files done, 0 failed"), std::string::npos) << run.output;
    EXPECT_EQ(Complaints(run.output), std::vector<std::string>{}) << run.output;
    const std::map<std::string, double> walls = {{"survey_01", 5.0}, {"survey_02", 4.0}};
    std::set<std::string> expected;
    for (const auto& [name, wall] : walls)
        for (const char* ending : {"_u.las", ".csv", ".criaat", ".sriat"})
            expected.insert(name + ending);
    EXPECT_EQ(FilesBelow(Target()), expected);
    for (const auto& [name, wall] : walls) {
        SCOPED_TRACE(name);
        const std::string base = Target() + "/" + name;
        ProgramRun las =
            RunProgramAndWait(Python(), {testsupport::SourcePath("tests/tools/lascheck.py"), base + "_u.las"});
        EXPECT_TRUE(las.Succeeded()) << las.output;
        const auto points = LasPoints(base + "_u.las");
        EXPECT_GE(points.size(), kPulses * 95 / 100);
        EXPECT_LE(points.size(), kPulses);
        for (const auto& p : points)
            ASSERT_NEAR(p.xyz[1], wall, kTolerance);
        for (double y : CsvColumn(base + ".csv", "Y"))
            ASSERT_NEAR(y, wall, kTolerance);
    }
}

// With the RIAAT archive the only output, a RAW survey is archived: each
// file once, taken while its archive (named from its header) is missing and
// left alone once it is there.
TEST_F(BatchRunTest, ArchiveOnlySurveyIsArchivedOnceAndNotAgain)
{
    MakeSurvey("raw", 3, [](ConfigRecord& c) { c.ENABLE_RIAAT = 1; });
    ProgramRun first = Run();
    EXPECT_TRUE(first.Succeeded()) << first.Describe() << "\n" << first.output;
    EXPECT_NE(first.output.find("Batch finished: 3 files done, 0 failed"), std::string::npos) << first.output;
    const std::set<std::string> made = FilesBelow(Target());
    ASSERT_EQ(made.size(), 3u) << "one archive a scan";
    for (const std::string& name : made)
        EXPECT_TRUE(name.ends_with("_BRINEMAP.riaat")) << name;
    std::map<std::string, fs::file_time_type> times;
    for (const auto& f : made)
        times[f] = fs::last_write_time(Target() + "/" + f);

    ProgramRun second = Run();
    EXPECT_TRUE(second.Succeeded()) << second.output;
    EXPECT_NE(second.output.find("Batch finished: 0 files done, 0 failed"), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("Processing File"), std::string::npos) << second.output;
    EXPECT_EQ(FilesBelow(Target()), made);
    for (const auto& f : made)
        EXPECT_EQ(fs::last_write_time(Target() + "/" + f), times[f]) << f;

    // A missing archive is made again, for its own file only.
    const std::string gone = *made.begin();
    const std::vector<uint8_t> bytes = testsupport::ReadAll(Target() + "/" + gone);
    fs::remove(Target() + "/" + gone);
    ProgramRun third = Run();
    EXPECT_TRUE(third.Succeeded()) << third.output;
    EXPECT_NE(third.output.find("Batch finished: 1 files done, 0 failed"), std::string::npos) << third.output;
    EXPECT_EQ(FilesBelow(Target()), made);
    EXPECT_EQ(testsupport::ReadAll(Target() + "/" + gone), bytes);
}

// Whatever stands at the outputs' temporary names (left by a killed run, or
// put there by anyone who may write the target folder) is replaced without
// being opened or followed: the run neither hangs on a named pipe nor writes
// through a link, and every output is made.
TEST_F(BatchRunTest, LeftoversAtTheTemporaryNamesAreReplacedUnopened)
{
    MakeSurvey("raw", 1, [](ConfigRecord& c) {
        c.ENABLE_CRIAAT = c.ENABLE_SRIAT = c.ENABLE_LAS = c.ENABLE_E57 = 1;
        c.ZIP_FILES = 1;
        c.DATA_TYPE = 3;
    });
    using testsupport::Leftover;
    const std::string outside = m_root.Path() + "/elsewhere/precious.txt";
    const std::map<std::string, Leftover> leftovers = {
        {"survey_01_u.las.part", Leftover::NamedPipe},    {"survey_01_s.las.part", Leftover::LinkOutside},
        {"survey_01.criaat.part", Leftover::LinkOutside}, {"survey_01.sriat.part", Leftover::EmptyFolder},
        {"survey_01.e57.part", Leftover::Socket},         {"Zip7/survey_01.7z.part", Leftover::RegularFile},
    };
    for (const auto& [name, leftover] : leftovers)
        testsupport::PlaceLeftover(leftover, Target() + "/" + name, outside);

    ProgramRun run = Run();
    EXPECT_TRUE(run.Succeeded()) << run.Describe() << "\n" << run.output;
    EXPECT_NE(run.output.find("Batch finished: 1 files done, 0 failed"), std::string::npos) << run.output;
    const std::set<std::string> expected = {"survey_01_u.las", "survey_01_s.las", "survey_01.criaat", "survey_01.sriat",
                                            "survey_01.e57",   "survey_01_f.e57", "Zip7/survey_01.7z"};
    EXPECT_EQ(FilesBelow(Target()), expected);
    for (const auto& [name, leftover] : leftovers)
        testsupport::ExpectLeftoverGone(Target() + "/" + name, outside);
}

// The intervals the headless stations take from the environment are read
// one way: a value that is not a whole number of milliseconds within its
// variable's range is refused before anything is done, with a line naming
// the variable, and the station ends with 2. 0 is out of range where it
// would make a loop spin (the puppet's rest between looks at its folders),
// and taken where it does not (the settle time).
TEST_F(BatchRunTest, IntervalThatIsNotAWholeNumberInRangeIsRefused)
{
    MakeSurvey("raw", 1, [](ConfigRecord& c) {
        c.ENABLE_CSV = 1;
        c.SERVER_UDP_CMD_PORT = testsupport::FreeUdpPort();
        c.SERVER_UDP_TLM_PORT = testsupport::FreeUdpPort();
    });
    struct Case {
        const char* program;
        const char* variable;
        const char* value;
        const char* range;
    };
    const Case cases[] = {
        {"brinemap-batch", "BRINEMAP_SETTLE_MS", "abc", "0 to 3600000"},
        {"brinemap-batch", "BRINEMAP_SETTLE_MS", "-5", "0 to 3600000"},
        {"brinemap-batch", "BRINEMAP_SETTLE_MS", "2s", "0 to 3600000"},
        {"brinemap-batch", "BRINEMAP_SETTLE_MS", "99999999", "0 to 3600000"},
        {"brinemap-link", "BRINEMAP_SETTLE_MS", " 100", "0 to 3600000"},
        {"brinemap-link", "BRINEMAP_RESCAN_MS", "0", "1 to 3600000"},
        {"brinemap-link", "BRINEMAP_LINK_TICK_MS", "5.5", "1 to 3600000"},
        {"brinemap-link", "BRINEMAP_LINK_REOFFER_MS", "0x10", "1 to 3600000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.variable + "=" + c.value);
        ScopedEnvironment env;
        env.Set(c.variable, c.value);
        std::vector<std::string> arguments = {Config()};
        if (std::string(c.program) == "brinemap-link")
            arguments.push_back("--puppet");
        // Bounded: a puppet that ran on would be stopped after a minute.
        const ProgramRun run = RunBounded(ToolPath(c.program), arguments, std::chrono::seconds(60));
        EXPECT_TRUE(run.exited && run.exitStatus == 2) << run.Describe() << "\n" << run.output;
        EXPECT_EQ(run.output, std::string(c.program) + ": " + c.variable + " is '" + c.value +
                                  "', not a whole number of ms from " + c.range + "\n");
        EXPECT_EQ(FilesBelow(Target()), std::set<std::string>{});
    }

    // 0 where nothing spins: the input is taken once seen twice unchanged.
    ScopedEnvironment env;
    env.Set("BRINEMAP_SETTLE_MS", "0");
    const ProgramRun run = Run();
    EXPECT_TRUE(run.Succeeded()) << run.Describe() << "\n" << run.output;
    EXPECT_NE(run.output.find("Batch finished: 1 files done, 0 failed"), std::string::npos) << run.output;
}

} // namespace
