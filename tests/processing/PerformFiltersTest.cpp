// The filter pass inside the multi-core processor: a RAW scan of a flat wall
// processed end to end with the filters switched on.

#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/StatusLog.h"
#include "platform/HostPath.h"
#include "platform/ProcessorCount.h"
#include "processing/ProcessFileMultiCore.h"
#include "tests/support/TestSupport.h"
#include "tools/scanfilegen/WallScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using scanfilegen::WallScan;

class PerformFiltersTest : public ::testing::Test {
protected:
    static constexpr uint32_t kLines = 12;
    static constexpr uint32_t kPulses = 40;

    void SetUp() override
    {
        SetScanSizeLimits(5, 64, 64, 600);
        testsupport::WritePulseTemplate(WallScan::TemplateBytes());
        log.SetEchoSink([this](int, const char* text) {
            std::lock_guard lock(linesMutex);
            lines.push_back(text);
        });
        config.INPUT_FILE_MODE = ProcessFileMultiCore::kRaw;
        config.STATIC_PROCESSING = 1;
        config.POINTS_PER_PULSE = 1;
        config.MIN_RANGE_M = 0.5f;
        config.MAX_RANGE_M = 40.0f;
        config.INS_FACTORY_R_X1X = config.INS_FACTORY_R_X2Y = config.INS_FACTORY_R_X3Z = 1.0f;
    }
    void TearDown() override
    {
        SetProcessorCountOverride(0);
        SetNormalScanSizeLimits();
    }

    // Processes a 12-line wall scan 5 m ahead on two engines.
    PointArray& Run()
    {
        WallScan scene(5.0, kLines, kPulses);
        const std::string path = dir.File("wall.raw");
        EXPECT_TRUE(scanfilegen::WriteFile(path, scanfilegen::MakeScanFile("raw7", scene.Options(400))));
        SetProcessorCountOverride(3);
        processor = std::make_unique<ProcessFileMultiCore>(&config, &log);
        processor->SetIdleNotice([this](uint64_t) {
            std::lock_guard lock(idleMutex);
            idle = true;
            idleCv.notify_all();
        });
        EXPECT_TRUE(processor->InitEngines());
        EXPECT_TRUE(processor->ProcessFile(path, &config, 3, "", false));
        std::unique_lock lock(idleMutex);
        EXPECT_TRUE(idleCv.wait_for(lock, std::chrono::seconds(120), [&] { return idle; }));
        return *processor->MainPoints();
    }
    bool Logged(const std::string& text)
    {
        std::lock_guard lock(linesMutex);
        return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
    }

    testsupport::ScopedRoot root;
    testsupport::TempDir dir;
    ConfigRecord config{};
    StatusLog log{nullptr, StatusLog::Threading::Manual};
    std::unique_ptr<ProcessFileMultiCore> processor;
    std::mutex linesMutex;
    std::vector<std::string> lines;
    std::mutex idleMutex;
    std::condition_variable idleCv;
    bool idle = false;
};

TEST_F(PerformFiltersTest, AWallKeepsItsPointsAndSpansTheIntensityScale)
{
    config.ENABLE_GHOST = 1;
    config.GHOST_RANGE_M = 0.5f;
    config.ENABLE_WALL = 1;
    config.WALL_RANGE_M = 2.0f;
    PointArray& points = Run();
    ASSERT_EQ(points.Count(), kLines * kPulses);
    // TQ_TYPE 4 (the file's model): full scale 1800. The first two valid
    // records carry 1 and 1799 unsaturated; with no saturated record, the
    // last valid one 1 and the one before it 1800, saturated.
    const uint32_t n = points.Count();
    EXPECT_EQ(points[0].intensity, 1);
    EXPECT_EQ(points[1].intensity, 1799);
    EXPECT_EQ(points[n - 1].intensity, 1);
    EXPECT_EQ(points[n - 1].saturated, 1);
    EXPECT_EQ(points[n - 2].intensity, 1800);
    EXPECT_EQ(points[n - 2].saturated, 1);
    for (uint32_t i = 0; i < n; ++i)
        ASSERT_EQ(points[i].valid, 1) << i;
    EXPECT_TRUE(Logged(" Processing Complete!"));
}

TEST_F(PerformFiltersTest, IntensityAboveEveryReturnRemovesThemAll)
{
    config.ENABLE_SNR = 1;
    config.SNR = 65535;
    config.SNR_MAX = 65535;
    PointArray& points = Run();
    EXPECT_TRUE(Logged(" Intensity filter ..."));
    EXPECT_TRUE(Logged("      removed 480 points"));
    // No removed record comes back: the cloud is as empty as one without
    // records and becomes the five default points, four of them carrying
    // the extremes.
    EXPECT_TRUE(Logged("Warning, No valid points. Creating default intensity Range 5 points"));
    ASSERT_EQ(points.Count(), 5u);
    const uint16_t intensity[] = {1, 1799, 1, 1800, 100};
    for (uint32_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(points[k].x, k + 1.0);
        EXPECT_EQ(points[k].valid, 1);
        EXPECT_EQ(points[k].intensity, intensity[k]);
    }
}

TEST_F(PerformFiltersTest, StaticClutterPassRunsOnTheWall)
{
    config.ENABLE_CLUTTER = 1;
    config.CLUTTER_BIN = 1;
    config.CLUTTER_HOOD = 1;
    config.CLUTTER_RANGE_M = 1.0f;
    config.CLUTTER_PTCNT = 0;
    config.CLUTTER_NEXT = 0;
    PointArray& points = Run();
    ASSERT_NE(processor->Clutter(), nullptr);
    EXPECT_TRUE(Logged(" Clutter filter ..."));
    EXPECT_TRUE(Logged("Clutter angular removed 0 points"));
    // The range gate ran (a clutter object exists) and kept the wall.
    for (uint32_t i = 0; i < points.Count(); ++i)
        ASSERT_EQ(points[i].valid, 1) << i;
}

} // namespace
