/*
 * Tests PitchRollStats, which reduces per-line attitude values to the mean, the population
 * standard deviation, the minimum and the maximum of pitch and roll. They also test
 * RefractiveIndexAccumulator's running count, mean and deviation. Each expected deviation divides
 * by the number of values, not that number minus one.
 */
#include "sensorfiles/PitchRollStats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(PitchRollStatsTest, MinMaxMeanDeviation)
{
    // Pitch 1, 2 and 3 has mean 2 and variance (1 + 0 + 1) / 3, and roll -4, 0 and 4 has variance
    // 32 / 3.
    const std::vector<LineAttitude> lines{{1.0, -4.0, 9.0}, {2.0, 0.0, 9.0}, {3.0, 4.0, 9.0}};
    AttitudeStatistics s;
    PitchRollStats(lines, s);
    EXPECT_DOUBLE_EQ(s.meanPitch, 2.0);
    EXPECT_DOUBLE_EQ(s.pitchDeviation, std::sqrt(2.0 / 3.0));
    EXPECT_DOUBLE_EQ(s.minPitch, 1.0);
    EXPECT_DOUBLE_EQ(s.maxPitch, 3.0);
    EXPECT_DOUBLE_EQ(s.meanRoll, 0.0);
    EXPECT_DOUBLE_EQ(s.rollDeviation, std::sqrt(32.0 / 3.0));
    EXPECT_DOUBLE_EQ(s.minRoll, -4.0);
    EXPECT_DOUBLE_EQ(s.maxRoll, 4.0);
}

TEST(PitchRollStatsTest, NoLinesGiveZeros)
{
    AttitudeStatistics s;
    // The stale values show that an empty input overwrites every statistic with 0 rather than
    // leaving it alone.
    s.meanPitch = s.minRoll = 7.0;
    PitchRollStats({}, s);
    EXPECT_EQ(s.meanPitch, 0.0);
    EXPECT_EQ(s.minRoll, 0.0);
    EXPECT_EQ(s.pitchDeviation, 0.0);
}

TEST(RefractiveIndexAccumulatorTest, ShiftedMeanAndDeviation)
{
    struct Case {
        std::vector<double> values;
        double mean, deviation;
    };
    const Case cases[] = {
        {{}, 0.0, 0.0},
        {{1.34}, 1.34, 0.0},
        {{1.34, 1.34, 1.34}, 1.34, 0.0},
        {{1.33, 1.34, 1.35}, 1.34, 0.01 * std::sqrt(2.0 / 3.0)},
        {{1.0, 3.0}, 2.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.values.size() << " values, mean " << c.mean);
        RefractiveIndexAccumulator acc;
        for (double v : c.values)
            acc.Add(v);
        EXPECT_EQ(acc.Count(), c.values.size());
        EXPECT_NEAR(acc.Mean(), c.mean, 1e-14);
        EXPECT_NEAR(acc.Deviation(), c.deviation, 1e-12);
    }
}

} // namespace
