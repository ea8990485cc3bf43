// A RAW survey's SRIAT output taken as input again: its LAS output holds the
// points of the RAW run's own LAS output, each within the SRIAT file's range
// step and angle step (and the LAS files' own scale).

#include "tests/e2e/SurveyRun.h"

#include <cmath>
#include <filesystem>

namespace {

using namespace e2e;

using SriatChainTest = SurveyRun;

constexpr double kRangeStep = 8.0 / 16383.0; // metres
constexpr double kAngleStep = 360.0 / 262143.0 * 3.14159265358979323846 / 180.0; // radians

double LasScale(const std::string& path, int axis)
{
    const std::vector<uint8_t> b = testsupport::ReadAll(path);
    double v = 0.0;
    if (b.size() >= 155)
        std::memcpy(&v, &b[131 + 8 * axis], 8);
    return v;
}

// Walls at 5 m; every line at one elevation (the format holds one a file),
// 6 lines of 24 pulses, one return a pulse.
TEST_F(SriatChainTest, RawThroughSriatKeepsThePointsOfTheRawRun)
{
    MakeSurvey("raw", 1,
               [](ConfigRecord& c) {
                   c.ENABLE_SRIAT = c.ENABLE_LAS = 1;
                   c.DATA_TYPE = 0;
               },
               {"--level", "1"});
    ASSERT_TRUE(Run().Succeeded());
    const std::string rawLas = Target() + "/survey_01.las";
    ASSERT_TRUE(fs::exists(Target() + "/survey_01.sriat"));

    const std::string sriatTarget = m_folder + "/sriat/target";
    fs::create_directories(sriatTarget);
    const std::string rawTarget = Target();
    fs::copy_file(Config(), m_folder + "/sriat.cfg");
    m_kind = "sriat";
    EditConfig([&](ConfigRecord& c) {
        NoOutputs(c);
        c.INPUT_FILE_MODE = 3;
        std::snprintf(c.SOURCE, sizeof c.SOURCE, "%s", rawTarget.c_str());
        std::snprintf(c.TARGET, sizeof c.TARGET, "%s", sriatTarget.c_str());
        c.ENABLE_LAS = 1;
        c.DATA_TYPE = 0;
    });
    ProgramRun run = Run();
    ASSERT_TRUE(run.Succeeded()) << run.output;
    const std::string sriatLas = sriatTarget + "/survey_01.las";

    // Both files hold the points in the order of the RAW run's array.
    const std::vector<LasPoint> raw = LasPoints(rawLas);
    const std::vector<LasPoint> chained = LasPoints(sriatLas);
    ASSERT_EQ(raw.size(), 6u * 24u);
    ASSERT_EQ(chained.size(), raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& a = raw[i].xyz;
        const double range = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        for (int k = 0; k < 3; ++k) {
            const double scales = LasScale(rawLas, k) / 2 + LasScale(sriatLas, k) / 2;
            EXPECT_NEAR(chained[i].xyz[k], a[k], kRangeStep + range * kAngleStep + scales) << "axis " << k;
        }
    }
}

} // namespace
