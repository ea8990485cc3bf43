// The filters of the pass in their order, on a crafted static cloud.

#include "filters/FilterPass.h"

#include "filters/ClutterFilter.h"
#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"
#include "sensorfiles/PitchRollStats.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

PointRecord PassPt(double y, double range, uint8_t returnIndex, uint16_t peak, uint16_t intensity = 300)
{
    PointRecord p{};
    p.y = y;
    p.range = range;
    p.flags = returnIndex;
    p.peak = peak;
    p.intensity = intensity;
    p.valid = 1;
    return p;
}

class FilterPass : public testing::Test {
protected:
    FilterPass() : log(nullptr, StatusLog::Threading::Manual), clutter(&log)
    {
        log.SetEchoSink([this](int, const char* text) { lines.push_back(text); });
        config.STATIC_PROCESSING = 1;
        config.MIN_RANGE_M = 1.0f;
        config.MAX_RANGE_M = 30.0f;
        config.ENABLE_GHOST = 1;
        config.GHOST_INTENSITY = 500;
        config.GHOST_RANGE_M = 0.5f;
        config.ENABLE_WALL = 1;
        config.WALL_RANGE_M = 5.0f;
        context.config = &config;
        context.log = &log;
        context.snr = 100;
        context.snrMax = 1000;
        // Pulse 0: a strong, bright first return at 10 m with echoes 0.3
        // and 0.6 m behind; pulse 1: a first return at 0.5 m range (below
        // the range gate); pulse 2: a weak one; pulse 3: a first return at
        // y 18, off the wall.
        const std::vector<PointRecord> cloud = {PassPt(10, 10.0, 0, 1000, 1500), PassPt(10.3, 10.3, 1, 0),
                                                PassPt(10.6, 10.6, 2, 0),        PassPt(10, 0.5, 0, 10),
                                                PassPt(10, 10.0, 0, 10, 50),     PassPt(18, 18, 0, 10)};
        points.Resize(static_cast<uint32_t>(cloud.size()));
        points.Append(cloud.data(), static_cast<uint32_t>(cloud.size()));
        clutter.AttachPoints(&points);
    }
    std::vector<int> Valid() const
    {
        std::vector<int> v;
        for (uint32_t i = 0; i < points.Count(); ++i)
            v.push_back(points[i].valid);
        return v;
    }
    bool Logged(const std::string& text) const
    {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

    StatusLog log;
    ClutterFilter clutter;
    PointArray points;
    ConfigRecord config;
    FilterPassContext context;
    std::vector<std::string> lines;
};

// The range window holds whatever the filter switches: without a clutter
// object (clutter and intensity filters off) the gate still runs.
TEST_F(FilterPass, WithoutAClutterObjectTheRangeGateStillRuns)
{
    EXPECT_TRUE(RunPointFilters(points, context));
    // Range gate drops the 0.5 m point; ghost 0.3 m removed, 0.6 m kept; the
    // first returns left average y 12.7, so y 18 is off the 5 m wall band.
    EXPECT_EQ(Valid(), (std::vector<int>{1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(points[1].flags, 0x05);
    EXPECT_EQ(points[3].flags, 0x05);
}

TEST_F(FilterPass, RangeGateKeepsItsExceptions)
{
    struct Case {
        const char* name;
        int32_t phinsPositionType;
        uint8_t rotationZero;
    } cases[] = {{"position type 5", 5, 0}, {"rotation is zero", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.PHINS_POSITION_TYPE = c.phinsPositionType;
        config.ROTATION_ZERO = c.rotationZero;
        config.ENABLE_GHOST = config.ENABLE_WALL = 0;
        EXPECT_TRUE(RunPointFilters(points, context));
        EXPECT_EQ(Valid(), (std::vector<int>{1, 1, 1, 1, 1, 1}));
    }
}

TEST_F(FilterPass, WithAClutterObjectTheRangeGateAndIntensityRun)
{
    context.clutter = &clutter;
    context.intensityAtStart = true;
    EXPECT_TRUE(RunPointFilters(points, context));
    // Range gate drops the 0.5 m point, the intensity window the weak one,
    // the ghost filter the 0.3 m echo; the first returns left (y 10 and 18)
    // average 14, and the band of 5 m keeps everything else.
    EXPECT_EQ(Valid(), (std::vector<int>{1, 0, 1, 0, 0, 1}));
    EXPECT_EQ(points[0].saturated, 1);
    EXPECT_TRUE(Logged(" Intensity filter ..."));
    EXPECT_TRUE(Logged("      removed 1 points"));
    EXPECT_TRUE(Logged("      Moved 1 points to saturated."));
}

TEST_F(FilterPass, MissingClutterObjectIsReportedForIntensityAndClutter)
{
    context.intensityAtStart = true;
    config.ENABLE_CLUTTER = 1;
    context.createClutter = [] { return nullptr; };
    RunPointFilters(points, context);
    EXPECT_TRUE(Logged(" Intensity filter Skipped (not enough memory)"));
    EXPECT_TRUE(Logged(" Clutter filter Skipped (not enough memory)"));
}

TEST_F(FilterPass, TheIntensityFilterCreatesTheClutterObjectOnDemand)
{
    context.intensityAtStart = true;
    int created = 0;
    context.createClutter = [&] {
        ++created;
        return &clutter;
    };
    RunPointFilters(points, context);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(context.clutter, &clutter);
    EXPECT_EQ(points[4].valid, 0); // intensity 50 < 100
}

TEST_F(FilterPass, CriaatInputSkipsTheGhostFilterAndExplainsTheWall)
{
    config.INPUT_FILE_MODE = 2;
    RunPointFilters(points, context);
    EXPECT_EQ(points[1].valid, 1);
    EXPECT_TRUE(Logged("For CRIAAT data, Wall filter will remove all points +/- from whole average."));
    EXPECT_TRUE(Logged("    Todo - This would work a lot better with a strongest mode filter."));
}

TEST_F(FilterPass, AStopSkipsTheRestAndTheOutputs)
{
    context.stop = [] { return true; };
    EXPECT_FALSE(RunPointFilters(points, context));
    EXPECT_EQ(Valid(), (std::vector<int>{1, 1, 1, 1, 1, 1}));
}

TEST_F(FilterPass, AnEmptyArrayIsReported)
{
    points.SetCount(0);
    EXPECT_TRUE(RunPointFilters(points, context));
    EXPECT_TRUE(Logged("   Warning, no valid points computed."));
}

TEST_F(FilterPass, AttitudeWithGravityAlignmentIsShown)
{
    AttitudeStatistics stats;
    stats.meanPitch = 1.25;
    stats.pitchDeviation = 0.5;
    stats.minPitch = -2;
    stats.maxPitch = 3;
    stats.meanRoll = -0.125;
    ReportAttitude(stats, 1.5, -0.25, true, &log);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "   Pitch Hdr=   1.500, Av=   1.250, dev=0.500, min=  -2.000, max=   3.000 in Degrees",
                         "   Roll  Hdr=  -0.250, Av=  -0.125, dev=0.000, min=   0.000, max=   0.000 in Degrees",
                         "  ..."}));
}

TEST_F(FilterPass, AttitudeWithoutGravityAlignmentGoesOnlyToTheProcessingLog)
{
    testsupport::ScopedRoot root;
    std::filesystem::create_directories(root.Path() + "/C/KW/LOG");
    log.Processing().Start("settings", "scan.riaat");
    AttitudeStatistics stats;
    stats.meanPitch = 1.25;
    ReportAttitude(stats, 1.5, -0.25, false, &log);
    log.Processing().End();
    EXPECT_TRUE(lines.empty());
    std::string day;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Path()))
        if (entry.is_regular_file())
            day += testsupport::ReadText(entry.path().string());
    EXPECT_NE(day.find(" -   Pitch Hdr=   1.500, Av=   1.250, dev=0.000, min=   0.000, max=   0.000 in Degrees"),
              std::string::npos);
    EXPECT_NE(day.find(" -   Roll  Hdr=  -0.250, Av=   0.000,"), std::string::npos);
}

} // namespace
