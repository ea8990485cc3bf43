// End-to-end runs checking values that other software reads from the
// outputs, decoded by the independent checkers (tests/tools): recording
// times, E57 intensities at each sensor model's full scale, the range window
// and the records that stand in for an empty cloud.

#include "tests/e2e/SurveyRun.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace e2e;

using OutputValuesTest = SurveyRun;

// The E57 checker's listing of a file (written to a file of its own: a
// run's output is kept to its tail).
std::string DecodeE57(const std::string& e57, const std::string& listing)
{
    ProgramRun check = RunProgramAndWait("/bin/sh", {"-c", "\"$0\" \"$1\" \"$2\" > \"$3\"", Python(),
                                                     testsupport::SourcePath("tests/tools/e57check.py"), e57, listing});
    EXPECT_TRUE(check.Succeeded()) << e57;
    return testsupport::ReadText(listing);
}

// A leaf of the listing ("<path> Float <value>"); NaN when absent.
double Leaf(const std::string& listing, const std::string& path)
{
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(path + " Float ", 0) == 0)
            return std::stod(line.substr(path.size() + 7));
    return std::nan("");
}

// The values of one field over every points table of the listing.
std::vector<double> Field(const std::string& listing, const std::string& name)
{
    std::vector<double> values;
    std::istringstream lines(listing);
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

// A RAW scan and a RIAAT scan recorded at the same instant (2025-03-01
// 10:20:30.4, as the sample writes both) are dated alike.
TEST_F(OutputValuesTest, RawAndRiaatOfOneInstantGiveTheSameTimes)
{
    auto outputs = [](ConfigRecord& c) {
        c.ENABLE_LAS = c.ENABLE_E57 = 1;
        c.DATA_TYPE = 2;
    };
    MakeSurvey("raw", 1, outputs, {"--riaat-files", "1"});
    ASSERT_TRUE(Run().Succeeded());
    m_kind = "riaat";
    EditConfig([&](ConfigRecord& c) {
        NoOutputs(c);
        outputs(c);
    });
    ASSERT_TRUE(Run().Succeeded());

    struct Case {
        const char* kind;
        const char* name;
    } cases[] = {{"raw", "survey_01"}, {"riaat", "survey_02"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string base = m_folder + "/" + c.kind + "/target/" + c.name;
        // Seconds since 2000-01-01: 9191 days (seven of them leap days) and
        // 10:20:30.4.
        const std::string listing = DecodeE57(base + "_u.e57", m_root.Path() + "/" + c.kind + ".txt");
        EXPECT_DOUBLE_EQ(Leaf(listing, "/creationDateTime/dateTimeValue"), 9191 * 86400.0 + 37230.4);
        // Adjusted GPS time (less 1e9 s) of the first pulse: the same instant
        // from 1980-01-06, 18 leap seconds ahead of UTC.
        const auto points = LasPoints(base + "_u.las");
        ASSERT_FALSE(points.empty());
        EXPECT_NEAR(points.front().gpsTime, 16491 * 86400.0 + 37230.4 + 18 - 1e9, 1e-6);
    }
}

// The sample's scans come from a TQ3 sensor (full scale 1800); a copy whose
// sensor name says TQ1 (full scale 780) goes first. Each file's E57 points
// reach 65535 at its own full scale, and its largest unsaturated intensity
// (full scale - 1) is scaled by that full scale.
TEST_F(OutputValuesTest, E57IntensityUsesTheFullScaleOfEachFilesSensor)
{
    MakeSurvey("raw", 1, [](ConfigRecord& c) {
        c.ENABLE_E57 = 1;
        c.DATA_TYPE = 3;
    });
    std::vector<uint8_t> tq1 = testsupport::ReadAll(Source() + "/survey_01.raw");
    ASSERT_GT(tq1.size(), 1100u);
    ASSERT_EQ(tq1[364], '3');
    tq1[364] = tq1[1051] = '1'; // model digit of the sensor and serial names
    testsupport::WriteAll(Source() + "/a_tq1.raw", tq1);
    ProgramRun run = Run();
    ASSERT_TRUE(run.Succeeded()) << run.output;
    EXPECT_NE(run.output.find("Batch finished: 2 files done, 0 failed"), std::string::npos) << run.output;

    struct Case {
        const char* name;
        double fullScale;
    } cases[] = {{"a_tq1", 780}, {"survey_01", 1800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string listing = DecodeE57(Target() + "/" + c.name + ".e57", m_root.Path() + "/e57.txt");
        const std::vector<double> intensity = Field(listing, "intensity");
        ASSERT_FALSE(intensity.empty());
        EXPECT_EQ(*std::max_element(intensity.begin(), intensity.end()), 65535.0);
        EXPECT_EQ(std::count(intensity.begin(), intensity.end(), std::floor((c.fullScale - 1) * 65535 / c.fullScale)),
                  1);
    }
}

// A RAW wall at 5 m with a 30 to 40 m window and every filter off: none of
// its points is kept. The outputs are those of any cloud whose records were
// all removed: none of them comes back; the five default points take their
// place, four with the intensity extremes (1 and full scale - 1
// unsaturated, 1 and full scale saturated), each a first return, so the LAS
// checker finds every return number within its number of returns and the
// header's points-by-return equal to the records'.
TEST_F(OutputValuesTest, RangeWindowHoldsWithEveryFilterOffAndAnEmptyCloudStaysConsistent)
{
    struct Case {
        int32_t dataType;
        std::vector<const char*> las;
    } cases[] = {{0, {".las"}}, {1, {"_s.las", "_u.las"}}};
    MakeSurvey("raw", 1, [](ConfigRecord&) {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataType);
        EditConfig([&](ConfigRecord& cfg) {
            cfg.ENABLE_LAS = cfg.ENABLE_CSV = 1;
            cfg.DATA_TYPE = c.dataType;
            cfg.MIN_RANGE_M = 30.0f;
            cfg.MAX_RANGE_M = 40.0f;
            cfg.ENABLE_CLUTTER = cfg.ENABLE_SNR = cfg.ENABLE_GHOST = cfg.ENABLE_WALL = 0;
        });
        fs::remove_all(Target());
        ProgramRun run = Run();
        ASSERT_TRUE(run.Succeeded()) << run.output;

        size_t records = 0;
        for (const char* ending : c.las) {
            const std::string las = Target() + "/survey_01" + ending;
            ProgramRun check = RunProgramAndWait(Python(), {testsupport::SourcePath("tests/tools/lascheck.py"), las});
            EXPECT_TRUE(check.Succeeded()) << ending << ": " << check.output;
            records += LasPoints(las).size();
        }
        EXPECT_EQ(records, 5u);
        const std::vector<double> returns = CsvColumn(Target() + "/survey_01.csv", "ReturnNum");
        ASSERT_FALSE(returns.empty());
        for (double r : returns)
            EXPECT_LT(r, 5.0);
    }
}

// The sample's own configuration gives every output kind points to show: the
// PCP file holds a point line for each point it counts.
TEST_F(OutputValuesTest, SampleConfigurationWritesPointsIntoEveryOutputKind)
{
    m_folder = m_root.Path() + "/survey";
    ProgramRun made = RunProgramAndWait(testsupport::ToolPath("make_sample_survey"),
                                        {m_folder, "--files", "1", "--riaat-files", "0", "--lines", "6", "--pulses", "24"});
    ASSERT_TRUE(made.Succeeded()) << made.output;
    ProgramRun run = Run();
    ASSERT_TRUE(run.Succeeded()) << run.output;

    std::istringstream pcp(testsupport::ReadText(Target() + "/survey_01.PCP"));
    long counted = -1, lines = 0;
    bool data = false;
    for (std::string line; std::getline(pcp, line);) {
        if (line.rfind("POINTS ", 0) == 0)
            counted = std::stol(line.substr(7));
        else if (data && !line.empty() && line[0] != '#')
            ++lines;
        data = data || line == "DATA ascii";
    }
    EXPECT_GT(counted, 0);
    EXPECT_EQ(lines, counted);
    EXPECT_EQ(static_cast<long>(LasPoints(Target() + "/survey_01.las").size()), counted);
    const std::string listing = DecodeE57(Target() + "/survey_01.e57", m_root.Path() + "/e57.txt");
    EXPECT_EQ(static_cast<long>(Field(listing, "cartesianX").size()), counted);
    EXPECT_FALSE(CsvColumn(Target() + "/survey_01.csv", "X").empty());
    EXPECT_NE(testsupport::ReadText(Target() + "/survey_01_NaviEdit.csv").find('\n'), std::string::npos);
}

} // namespace
