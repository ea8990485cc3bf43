// A survey's SRIAT output taken as input again: its LAS output holds the
// points of the first run's own LAS output, each within the SRIAT file's
// range step and angle step (and the LAS files' own scale).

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
// 6 lines of 24 pulses, one return a pulse; RAW scans (returns found in
// their waveforms, off the beam axis by the window's offsets) and RIAAT
// scans (returns as recorded).
TEST_F(SriatChainTest, ThroughSriatKeepsThePointsOfTheFirstRun)
{
    for (const char* kind : {"raw", "riaat"}) {
        SCOPED_TRACE(kind);
        MakeSurvey(kind, 1,
                   [](ConfigRecord& c) {
                       c.ENABLE_SRIAT = c.ENABLE_LAS = 1;
                       c.DATA_TYPE = 0;
                   },
                   {"--level", "1"});
        ProgramRun first = Run();
        ASSERT_TRUE(first.Succeeded()) << first.output;
        const std::string firstTarget = Target();
        const std::string firstLas = firstTarget + "/survey_01.las";
        ASSERT_TRUE(fs::exists(firstTarget + "/survey_01.sriat"));

        const std::string chain = std::string("sriat-") + kind;
        const std::string chainTarget = m_folder + "/" + chain + "/target";
        fs::create_directories(chainTarget);
        fs::copy_file(Config(), m_folder + "/" + chain + ".cfg");
        m_kind = chain;
        EditConfig([&](ConfigRecord& c) {
            NoOutputs(c);
            c.INPUT_FILE_MODE = 3;
            std::snprintf(c.SOURCE, sizeof c.SOURCE, "%s", firstTarget.c_str());
            std::snprintf(c.TARGET, sizeof c.TARGET, "%s", chainTarget.c_str());
            c.ENABLE_LAS = 1;
            c.DATA_TYPE = 0;
        });
        ProgramRun run = Run();
        ASSERT_TRUE(run.Succeeded()) << run.output;
        const std::string chainLas = chainTarget + "/survey_01.las";

        // Both files hold the points in the order of the first run's array.
        const std::vector<LasPoint> points = LasPoints(firstLas);
        const std::vector<LasPoint> chained = LasPoints(chainLas);
        ASSERT_EQ(points.size(), 6u * 24u);
        ASSERT_EQ(chained.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& a = points[i].xyz;
            const double range = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
            for (int k = 0; k < 3; ++k) {
                const double scales = LasScale(firstLas, k) / 2 + LasScale(chainLas, k) / 2;
                EXPECT_NEAR(chained[i].xyz[k], a[k], kRangeStep + range * kAngleStep + scales) << "axis " << k;
            }
        }
    }
}

} // namespace
