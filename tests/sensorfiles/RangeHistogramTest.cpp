/*
 * Tests RangeHistogram, which keeps a ring window of the most recent samples binned by range into
 * 8334 bins across the scale, and SmoothingFilter. Weak returns and ranges at or below zero go to
 * bin 0, and too-distant ranges go to the last bin, 8333. Neither of these end bins yields a peak.
 * Up to five peaks are reported, strongest first, each with its range and intensity averaged over
 * the bins around it. The random test replays operations against a plain model of the window,
 * checking every bin after each step.
 */
#include "sensorfiles/RangeHistogram.h"
#include "sensorfiles/SmoothingFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace {

constexpr float kScale = 50.0f;

// Bin of a range with scale 50 m, written out from the binning rule.
int ExpectedBin(float range, int32_t intensity)
{
    // Samples with intensity below 20 go to bin 0 whatever their range.
    if (intensity < 20)
        return 0;
    // Rounding is half up. For example, 12 m gives 12 * 166.68 = 2000.16 and bin 2000, and 0.0031
    // m gives 0.517, then 1.017 after adding 0.5, and bin 1.
    double p = std::trunc(static_cast<double>(range) * 8334.0 / 50.0 + 0.5);
    if (p < 0)
        return 0;
    return p > 8333 ? 8333 : static_cast<int>(p);
}

// Adds `pulses` pulses of five samples each, all with the same range and intensity.
void AddPulses(RangeHistogram& h, int pulses, float range, int32_t intensity, float az = 0, float el = 0)
{
    const float r[5] = {range, range, range, range, range};
    const int32_t in[5] = {intensity, intensity, intensity, intensity, intensity};
    for (int i = 0; i < pulses; ++i)
        h.AddSamples(r, in, 5, az, el);
}

TEST(RangeHistogram, BinOfRange)
{
    struct Case {
        float range;
        int bin;
    };
    // 0.002 m gives 0.33, which is below the halfway point, so bin 0. Both 50 m and 400 m clamp to
    // the last bin.
    const Case cases[] = {{12.0f, 2000}, {0.0f, 0},     {-3.0f, 0},    {0.002f, 0},
                          {0.0031f, 1},  {50.0f, 8333}, {400.0f, 8333}};
    RangeHistogram h(20, kScale);
    EXPECT_DOUBLE_EQ(h.BinsPerMetre(), 8334.0 / 50.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.range);
        EXPECT_EQ(h.BinOf(c.range), c.bin);
    }
}

TEST(RangeHistogram, ZeroScaleCountsAsOneMetre)
{
    RangeHistogram h(5, 0.0f);
    // A scale of 0 is treated as 1 m, which avoids a division by zero.
    EXPECT_DOUBLE_EQ(h.BinsPerMetre(), 8334.0);
}

TEST(RangeHistogram, ResetPutsTheWholeWindowInBinZero)
{
    // A new window is filled with zero samples in bin 0, so it starts with its full count. One
    // pulse of five samples at 12 m then moves five of them out.
    RangeHistogram h(20, kScale);
    EXPECT_EQ(h.BinCount(0), 20);
    EXPECT_EQ(h.BinIntensitySum(0), 0);
    AddPulses(h, 1, 12.0f, 300);
    EXPECT_EQ(h.BinCount(0), 15);
    EXPECT_EQ(h.BinCount(2000), 5);
}

TEST(RangeHistogram, IdenticalRangesMakeOnePeak)
{
    RangeHistogram h(20, kScale);
    AddPulses(h, 4, 12.0f, 300);
    EXPECT_FLOAT_EQ(h.PeakRange(0), 12.0f);
    EXPECT_EQ(h.PeakIntensity(0), 300);
    EXPECT_EQ(h.PeakAt(0).bin, 2000);
    EXPECT_EQ(h.PeakAt(0).count, 20);
    for (int i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Unused peak slots report bin 3, a count of 0 and zero range and intensity.
        EXPECT_EQ(h.PeakAt(i).bin, 3);
        EXPECT_EQ(h.PeakAt(i).count, 0);
        EXPECT_EQ(h.PeakRange(i), 0.0f);
        EXPECT_EQ(h.PeakIntensity(i), 0);
    }
    // Indices outside 0..4 are held in range.
    EXPECT_FLOAT_EQ(h.PeakRange(-1), 12.0f);
    EXPECT_EQ(h.PeakRange(9), 0.0f);
}

TEST(RangeHistogram, PeaksAreOrderedByStrengthAndAveragedOverFiveBins)
{
    RangeHistogram h(40, kScale);
    // 10 m lands in bin 1666.8, rounded to 1667, and 10.006 m in bin 1667.8, rounded to 1668. Both
    // are within the five bins around 1667, so they merge into one peak.
    const float r[5] = {10.0f, 10.0f, 10.0f, 20.0f, 10.006f}; // 10.006 m: bin 1668, beside 1667
    const int32_t in[5] = {100, 101, 102, 200, 103};
    for (int i = 0; i < 2; ++i)
        h.AddSamples(r, in, 5, 0, 0);
    // 10 m: bins 1667 (6) and 1668 (2) -> one peak at 1667 with 8 samples.
    EXPECT_EQ(h.PeakAt(0).bin, 1667);
    EXPECT_EQ(h.PeakAt(0).count, 8);
    EXPECT_NEAR(h.PeakRange(0), (6 * 10.0 + 2 * 10.006) / 8, 1e-5);
    // 2 * (100 + 101 + 102 + 103) is 812, and 812 / 8 truncates to 101.
    EXPECT_EQ(h.PeakIntensity(0), (2 * (100 + 101 + 102 + 103)) / 8); // 101 (integer division)
    EXPECT_EQ(h.PeakAt(1).bin, 3334);
    EXPECT_FLOAT_EQ(h.PeakRange(1), 20.0f);
    EXPECT_EQ(h.PeakIntensity(1), 200);
}

TEST(RangeHistogram, EqualPeaksKeepRangeOrderAndOnlyFiveAreKept)
{
    // A window of 35 holds exactly seven pulses of five samples.
    RangeHistogram h(35, kScale);
    // Seven pulses at 2, 4, ... 14 m, five samples each; the first five found stay.
    for (int p = 0; p < 7; ++p)
        AddPulses(h, 1, 2.0f * (p + 1), 500);
    // All seven peaks tie at a count of 5, and the five with the lowest ranges keep their range
    // order.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(h.PeakRange(i), 2.0f * (i + 1));
        EXPECT_EQ(h.PeakAt(i).count, 5);
    }
    // A stronger peak later in range moves to the front.
    h.ClearSamples();
    AddPulses(h, 1, 2.0f, 500);
    // Two pulses give the 30 m peak a count of 10 against 5, so it ranks first despite its larger
    // range.
    AddPulses(h, 2, 30.0f, 500);
    EXPECT_FLOAT_EQ(h.PeakRange(0), 30.0f);
    EXPECT_FLOAT_EQ(h.PeakRange(1), 2.0f);
}

TEST(RangeHistogram, WindowDropsTheOldestPulses)
{
    // A window of 10 holds two pulses, so the third replaces the first and bin 5 m empties.
    RangeHistogram h(10, kScale);
    AddPulses(h, 1, 5.0f, 400);
    AddPulses(h, 1, 6.0f, 400);
    AddPulses(h, 1, 7.0f, 400);
    EXPECT_EQ(h.BinCount(ExpectedBin(5.0f, 400)), 0);
    EXPECT_FLOAT_EQ(h.PeakRange(0), 6.0f);
    EXPECT_FLOAT_EQ(h.PeakRange(1), 7.0f);
    EXPECT_EQ(h.PeakAt(2).count, 0);
}

TEST(RangeHistogram, OutliersFormNoPeak)
{
    struct Case {
        const char* what;
        float range;
        int32_t intensity;
        int bin;
    };
    const Case cases[] = {
        {"weak return", 12.0f, 19, 0},
        {"beyond the scale", 75.0f, 500, 8333},
        {"negative range", -1.0f, 500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RangeHistogram h(20, kScale);
        AddPulses(h, 4, c.range, c.intensity);
        EXPECT_EQ(h.BinCount(c.bin), 20);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(h.PeakAt(i).count, 0);
    }
}

TEST(RangeHistogram, AngleMeanLeavesOutDistantPulses)
{
    RangeHistogram h(20, kScale);
    AddPulses(h, 1, 12.0f, 300, 10.0f, -5.0f);
    AddPulses(h, 1, 12.0f, 300, 12.0f, -7.0f);
    AddPulses(h, 1, 12.0f, 300, 111.0f, -6.0f); // 100 degrees from the mean 11
    AddPulses(h, 1, 12.0f, 300, 11.0f, 100.0f); // elevation far off
    // The expected means hold whether a pulse is dropped whole or per angle. The azimuth of the
    // fourth pulse and the elevation of the third both equal the means of the first two.
    EXPECT_FLOAT_EQ(h.MeanAzimuth(), 11.0f);
    EXPECT_FLOAT_EQ(h.MeanElevation(), -6.0f);
    h.ClearSamples();
    EXPECT_FLOAT_EQ(h.MeanAzimuth(), 0.0f);
}

TEST(RangeHistogram, ClearAndResize)
{
    RangeHistogram h(20, kScale);
    AddPulses(h, 4, 12.0f, 300);
    // Clearing empties the window instead of refilling bin 0 the way construction does.
    h.ClearSamples();
    for (int b : {0, 2000})
        EXPECT_EQ(h.BinCount(b), 0) << b;
    // Twenty-five samples go into a window of 20, so the ring wraps and only the 8 m samples
    // remain.
    AddPulses(h, 5, 8.0f, 300); // fills and wraps the emptied window
    EXPECT_EQ(h.BinCount(ExpectedBin(8.0f, 300)), 20);
    EXPECT_EQ(h.BinCount(0), 0);
    // Resizing refills the new window with zero samples in bin 0 and drops the earlier content.
    ASSERT_TRUE(h.SetWindow(5));
    EXPECT_EQ(h.WindowSize(), 5);
    EXPECT_EQ(h.BinCount(0), 5);
    EXPECT_EQ(h.BinCount(ExpectedBin(8.0f, 300)), 0);
    // A size of 0 is raised to the minimum of 1.
    ASSERT_TRUE(h.SetWindow(0));
    EXPECT_EQ(h.WindowSize(), 1);
}

// Random operations against a plain model of the window: after every step the
// bins hold exactly the window's samples, and peak 0 is the strongest maximum.
TEST(RangeHistogram, RandomOperationsKeepBinsEqualToTheWindow)
{
    struct Sample {
        float range;
        int32_t intensity;
    };
    std::mt19937 rng(7);
    // Values 0 and 1 select clear and resize, each with a 1 in 20 chance, and the rest add one
    // pulse.
    std::uniform_int_distribution<int> op(0, 19);
    std::uniform_int_distribution<int> rangeStep(0, 40);
    std::uniform_int_distribution<int> intensity(0, 400);
    std::uniform_int_distribution<int> window(1, 30);

    int w = 12;
    RangeHistogram h(w, kScale);
    // The model mirrors the window: resize and construction fill it with zero samples that count
    // in bin 0, clear leaves empty slots that count nowhere, and next is the ring's write index.
    std::vector<std::optional<Sample>> model(w, Sample{0.0f, 0});
    int next = 0;
    for (int step = 0; step < 3000; ++step) {
        int o = op(rng);
        if (o == 0) {
            h.ClearSamples();
            model.assign(w, std::nullopt);
            next = 0;
        } else if (o == 1) {
            w = window(rng);
            ASSERT_TRUE(h.SetWindow(w));
            model.assign(w, Sample{0.0f, 0});
            next = 0;
        } else {
            float r[5];
            int32_t in[5];
            for (int i = 0; i < 5; ++i) {
                // Ranges run from 3 to 13 m, so peak bins stay far from both ends and the bin - 1
                // and bin + 1 reads below stay in bounds. Intensities from 0 to 399 put some
                // samples in bin 0 as weak returns.
                r[i] = 3.0f + 0.25f * rangeStep(rng);
                in[i] = intensity(rng);
                model[next] = Sample{r[i], in[i]};
                next = (next + 1) % w;
            }
            h.AddSamples(r, in, 5, 0, 0);
        }
        std::vector<int> count(8334, 0);
        std::vector<int64_t> intensitySum(8334, 0);
        std::vector<double> rangeSum(8334, 0.0);
        for (const auto& s : model) {
            if (!s)
                continue;
            int b = ExpectedBin(s->range, s->intensity);
            count[b] += 1;
            intensitySum[b] += s->intensity;
            // Bin 0 samples contribute no range to the bin's range sum.
            rangeSum[b] += b == 0 ? 0.0 : s->range;
        }
        for (int b = 0; b < 8334; ++b) {
            if (count[b] != h.BinCount(b) || intensitySum[b] != h.BinIntensitySum(b) ||
                std::fabs(rangeSum[b] - h.BinRangeSum(b)) > 1e-3)
                FAIL() << "step " << step << " bin " << b << ": count " << h.BinCount(b) << " expected " << count[b];
        }
        int bestStrength = 0;
        // A local maximum rises above the bin to its left and is at least the bin to its right.
        // Its strength is the count over the three bins centred on it.
        for (int i = 3; i < 8334 - 3; ++i)
            if (count[i - 1] < count[i] && count[i] >= count[i + 1])
                bestStrength = std::max(bestStrength, count[i - 1] + count[i] + count[i + 1]);
        int bin = h.PeakAt(0).bin;
        // When no maximum exists, the strength is 0 rather than being read around the empty slot's
        // bin.
        int strength = bestStrength ? count[bin - 1] + count[bin] + count[bin + 1] : 0;
        ASSERT_EQ(strength, bestStrength) << "step " << step;
    }
}

TEST(SmoothingFilter, ExponentialSmoothingWithDeviation)
{
    SmoothingFilter f;
    f.SetWeights(0.25f, 0.75f);
    // With weights 0.25 and 0.75, the input 4 gives 0.25 * 4 + 0.75 * 0 = 1. The deviation is then
    // the distance 4 - 1 = 3, and the input 1 gives 0.25 + 0.75 = 1 with deviation 0.
    EXPECT_FLOAT_EQ(f.Update(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(f.Deviation(), 0.0f);
    EXPECT_FLOAT_EQ(f.Update(4.0f), 1.0f);
    EXPECT_FLOAT_EQ(f.Deviation(), 3.0f);
    EXPECT_FLOAT_EQ(f.Update(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(f.Deviation(), 0.0f);
}

TEST(SmoothingFilter, BuiltFilterPassesSamplesThrough)
{
    // With no weights set, each output equals its input, so the deviation stays 0.
    SmoothingFilter f;
    for (float x : {3.0f, -2.5f, 7.0f}) {
        SCOPED_TRACE(x);
        EXPECT_FLOAT_EQ(f.Update(x), x);
        EXPECT_FLOAT_EQ(f.Deviation(), 0.0f);
    }
}

} // namespace
