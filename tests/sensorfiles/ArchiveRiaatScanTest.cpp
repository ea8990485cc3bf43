// ArchiveRiaat data pass: the direction flag and line marker of every pulse,
// the pipeline angle window, and averaging over the range histogram, from
// generated files whose pulse values follow the generator's formulas.

#include "sensorfiles/ArchiveRiaat.h"

#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"
#include "tests/support/TestSupport.h"
#include "tools/scanfilegen/ScanFileGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace gen = scanfilegen;

constexpr uint32_t kReturns = 5;

// Opens a generated RIAAT 3.2 file and reads single lines of it.
struct ScanReader {
    testsupport::TempDir dir;
    std::unique_ptr<ConfigRecord> config = std::make_unique<ConfigRecord>();
    StatusLog log{nullptr, StatusLog::Threading::Manual};
    std::unique_ptr<ArchiveRiaat> riaat;
    PointArray points;

    ScanReader()
    {
        config->TQ_TYPE = 5; // "TQ4" names model 5
        config->STATIC_PROCESSING = 1;
        config->SCALE_AZ = 1.0f;
        config->SCALE_EL = 1.0f;
        config->START_ANGLE_DEG = 0.0f;
        config->END_ANGLE_DEG = 360.0f;
        riaat = std::make_unique<ArchiveRiaat>(config.get(), &log);
        points.Resize(20000);
    }
    bool Open(const gen::FileOptions& o)
    {
        std::string path = dir.File("scan.riaat");
        testsupport::WriteAll(path, gen::MakeScanFile("riaat3.2", o));
        return riaat->Open(path);
    }
    bool ReadLine(uint32_t n)
    {
        points.SetCount(0);
        bool grew = false;
        riaat->SetupRangeHistogram(config.get());
        return riaat->ReadScanRiaat(n, points, kReturns, -1.0f, 100.0f, grew, 0.0f, false);
    }
};

// ---- Direction flag and line marker ----

TEST(ArchiveRiaatScan, DirectionFlagAndLineMarkerOfEveryPulse)
{
    // 20 pulses per line. The direction flag is the scan's own direction
    // where the rule's quotient is odd and the reverse elsewhere; `trueFrom`
    // to `trueTo` (half open) are the pulses whose flag ends up set.
    struct Case {
        const char* what;
        uint8_t scanMode;
        bool azimuthReversed;
        bool elevationReversed;
        uint32_t line;
        std::set<uint32_t> markers;
        uint32_t trueFrom, trueTo;
    };
    const Case cases[] = {
        {"mode 0 line 0", 0, false, false, 0, {16, 17}, 0, 0},
        {"mode 0 line 1", 0, false, false, 1, {16, 17}, 16, 20},
        {"mode 0 line 2", 0, false, false, 2, {16, 17}, 0, 16},
        {"mode 0 line 1, azimuth reversed", 0, true, false, 1, {16, 17}, 0, 16},
        {"mode 1 line 2", 1, false, false, 2, {16, 17}, 0, 16},
        {"mode 6 line 0", 6, false, false, 0, {1, 2}, 0, 0},
        {"mode 6 line 1", 6, false, false, 1, {2, 3}, 3, 20},
        {"mode 6 line 5", 6, false, false, 5, {6, 7}, 7, 20},
        {"mode 6 line 19", 6, false, false, 19, {0, 1}, 0, 0},
        {"mode 4 line 0", 4, false, false, 0, {1}, 0, 0},
        {"mode 4 line 1", 4, false, false, 1, {0, 18}, 19, 20},
        {"mode 4 line 3", 4, false, false, 3, {14, 17}, 17, 20},
        {"mode 4 line 15", 4, false, false, 15, {5}, 5, 20},
        {"mode 4 line 1, elevation reversed", 4, false, true, 1, {0, 18}, 0, 19},
        {"mode 4 line 1, azimuth reversed", 4, true, false, 1, {0, 18}, 19, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gen::FileOptions o;
        o.lines = c.line + 1;
        o.values.pulsesPerLine = 20;
        o.values.scanMode = c.scanMode;
        if (c.azimuthReversed)
            std::swap(o.values.azimuthStart, o.values.azimuthEnd);
        if (c.elevationReversed)
            std::swap(o.values.elevationStart, o.values.elevationEnd);
        ScanReader r;
        ASSERT_TRUE(r.Open(o));
        ASSERT_TRUE(r.ReadLine(c.line));
        ASSERT_EQ(r.points.Count(), 20 * kReturns); // modes 1 and 6 keep their invalid returns
        for (uint32_t i = 0; i < 20; ++i)
            for (uint32_t j = 0; j < kReturns; ++j) {
                SCOPED_TRACE(testing::Message() << "pulse " << i << " return " << j);
                const PointRecord& p = r.points[i * kReturns + j];
                EXPECT_EQ(p.sample, gen::PulseTimeWord(c.line, i));
                EXPECT_EQ(p.Edge(), c.markers.count(i) == 1);
                EXPECT_EQ(p.Direction(), i >= c.trueFrom && i < c.trueTo);
            }
    }
}

// ---- Pipeline scans ----

TEST(ArchiveRiaatScan, PipelineAngleWindowMarkersAndZeroRangeOffset)
{
    // 100 pulses: azimuth -30 + 0.5 p + 0.001 l, so the window edges fall on
    // whole pulses, and a marker stands within 360 / 100 x 1.5 = 5.4 degrees
    // of either window angle.
    struct Case {
        const char* what;
        char letter;
        uint8_t scanMode;
        float start, end;
        uint32_t line;
        uint32_t storedPulses; // points / 5
        uint32_t firstValid, lastValid; // pulses of the window, inclusive
        bool zeroOffset; // letter P takes the zero-range offset off
        bool markers; // pulses 10 to 30 and 70 to 90, near -20 and 10
    };
    const Case cases[] = {
        {"P, window -20 to 10, line 0", 'P', 0, -20.0f, 10.0f, 0, 61, 20, 80, true, true},
        {"M, window -20 to 10, line 1 (pulse 80 at 10.001)", 'M', 0, -20.0f, 10.0f, 1, 60, 20, 79, false, true},
        {"M, start above end: every azimuth", 'M', 0, 300.0f, 60.0f, 0, 100, 0, 99, false, false},
        {"M, -20 to 10 given backwards: every azimuth", 'M', 0, 10.0f, -20.0f, 0, 100, 0, 99, false, true},
        {"M, mode 6 keeps the returns outside the window", 'M', 6, -20.0f, 10.0f, 0, 100, 20, 80, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gen::FileOptions o;
        o.lines = c.line + 1;
        o.values.pulsesPerLine = 100;
        o.values.letter = c.letter;
        o.values.scanMode = c.scanMode;
        ScanReader r;
        r.config->START_ANGLE_DEG = c.start;
        r.config->END_ANGLE_DEG = c.end;
        ASSERT_TRUE(r.Open(o));
        EXPECT_EQ(r.config->TQ_LETTER, c.letter);
        ASSERT_TRUE(r.ReadLine(c.line));
        ASSERT_EQ(r.points.Count(), c.storedPulses * kReturns);
        const bool everyPulse = c.storedPulses == 100;
        for (uint32_t n = 0; n < c.storedPulses; ++n) {
            uint32_t pulse = everyPulse ? n : c.firstValid + n;
            float az = gen::PulseAzimuth(c.line, pulse);
            bool marker = c.markers && ((pulse >= 10 && pulse <= 30) || (pulse >= 70 && pulse <= 90));
            bool inWindow = pulse >= c.firstValid && pulse <= c.lastValid;
            for (uint32_t j = 0; j < kReturns; ++j) {
                SCOPED_TRACE(testing::Message() << "pulse " << pulse << " return " << j);
                const PointRecord& p = r.points[n * kReturns + j];
                EXPECT_EQ(p.sample, gen::PulseTimeWord(c.line, pulse));
                EXPECT_FLOAT_EQ(p.azimuth, -az);
                EXPECT_TRUE(p.Direction());
                EXPECT_EQ(p.Edge(), marker);
                bool valid = inWindow && (c.scanMode != 6 || j < 3);
                EXPECT_EQ(p.valid, valid ? 1 : 0);
                float range = gen::ReturnRange(c.line, pulse, j);
                if (c.zeroOffset)
                    range -= o.values.panTilt[3]; // block B 1665
                EXPECT_FLOAT_EQ(static_cast<float>(p.range), range);
            }
        }
    }
}

// ---- Averaging ----

// One histogram peak as the test expects it: return j of the group's pulses
// q whose bit is set in `pulses`.
struct ExpectedPeak {
    uint32_t j;
    uint32_t pulses;
};

struct AveragedReturn {
    double range = 0.0;
    int32_t intensity = 0;
    int64_t weight = 0;
};

// The five returns of the averaged pulse of group g from the generator's
// formulas: each peak's mean range and integer mean intensity, slots past
// the peaks repeating the last one, ordered by intensity x samples.
std::vector<AveragedReturn> ExpectedReturns(const gen::FileOptions& o, uint32_t l, uint32_t firstPulse,
                                            const std::vector<ExpectedPeak>& peaks)
{
    std::vector<AveragedReturn> out(kReturns);
    for (uint32_t slot = 0; slot < kReturns && !peaks.empty(); ++slot) {
        const ExpectedPeak& peak = peaks[std::min<size_t>(slot, peaks.size() - 1)];
        double rangeSum = 0.0;
        int32_t intensitySum = 0;
        int32_t count = 0;
        for (uint32_t q = 0; q < 32; ++q) {
            if (!(peak.pulses >> q & 1))
                continue;
            rangeSum += gen::FileReturnRange(o, l, firstPulse + q, peak.j);
            intensitySum += gen::FileReturnIntensity(o, l, firstPulse + q, peak.j);
            ++count;
        }
        out[slot] = {rangeSum / count, intensitySum / count, static_cast<int64_t>(intensitySum / count) * count};
    }
    std::stable_sort(out.begin(), out.end(), [](const AveragedReturn& a, const AveragedReturn& b) {
        return a.weight > b.weight;
    });
    return out;
}

TEST(ArchiveRiaatScan, AveragedPulsesCarryThePeakMeans)
{
    // Range scale 50 m over 8334 bins: a bin is 6 mm, the returns of one
    // pulse lie 0.5 m apart, and a peak's mean takes the two bins either side.
    const float kStray = 0.009f; // 1.5 bins: inside the peak's five bins
    const float kFar = 0.1f; // 16.7 bins: a peak of its own
    struct Case {
        const char* what;
        std::vector<float> offsets; // per pulse of a group, added to every range
        int faintReturn;
        uint32_t faintCycle;
        int averaged;
        uint32_t pulses;
        std::vector<ExpectedPeak> peaks; // in the histogram's order
    };
    const Case cases[] = {
        {"four pulses, one range per return", {0.0f}, -1, 1, 4, 8,
         {{0, 0xF}, {1, 0xF}, {2, 0xF}, {3, 0xF}, {4, 0xF}}},
        {"a stray pulse beside the peak bin", {0.0f, 0.0f, 0.0f, kStray}, -1, 1, 4, 8,
         {{0, 0xF}, {1, 0xF}, {2, 0xF}, {3, 0xF}, {4, 0xF}}},
        {"two groups per return: the first five peaks", {0.0f, 0.0f, kFar, kFar}, -1, 1, 4, 12,
         {{0, 0x3}, {0, 0xC}, {1, 0x3}, {1, 0xC}, {2, 0x3}}},
        {"a faint last return repeats the last peak", {0.0f}, 4, 1, 4, 8,
         {{0, 0xF}, {1, 0xF}, {2, 0xF}, {3, 0xF}}},
        {"half the samples of the farthest return faint: it weighs least", {0.0f}, 4, 2, 4, 8,
         {{0, 0xF}, {1, 0xF}, {2, 0xF}, {3, 0xF}, {4, 0xA}}},
        {"three pulses", {0.0f}, -1, 1, 3, 9, {{0, 0x7}, {1, 0x7}, {2, 0x7}, {3, 0x7}, {4, 0x7}}},
    };
    const uint32_t l = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gen::FileOptions o;
        o.lines = 2;
        o.values.pulsesPerLine = static_cast<uint16_t>(c.pulses);
        o.pulseRangeOffsets = c.offsets;
        o.faintReturn = c.faintReturn;
        o.faintCycle = c.faintCycle;
        ScanReader r;
        r.config->ENABLE_AVERAGE = 1;
        r.config->NUM_AVERAGED = c.averaged;
        ASSERT_TRUE(r.Open(o));
        ASSERT_TRUE(r.ReadLine(l));
        const uint32_t groups = c.pulses / static_cast<uint32_t>(c.averaged);
        ASSERT_EQ(r.points.Count(), groups * kReturns);
        for (uint32_t g = 0; g < groups; ++g) {
            const uint32_t first = g * static_cast<uint32_t>(c.averaged);
            std::vector<AveragedReturn> expected = ExpectedReturns(o, l, first, c.peaks);
            float azimuthSum = 0.0f, elevationSum = 0.0f;
            for (int q = 0; q < c.averaged; ++q) {
                azimuthSum += gen::PulseAzimuth(l, first + q);
                elevationSum += gen::PulseElevation(l, first + q);
            }
            // The time word of the pulse at half the count (1-based).
            const uint32_t timePulse = first + std::max(c.averaged / 2, 1) - 1;
            for (uint32_t j = 0; j < kReturns; ++j) {
                SCOPED_TRACE(testing::Message() << "group " << g << " return " << j);
                const PointRecord& p = r.points[g * kReturns + j];
                EXPECT_NEAR(p.range, expected[j].range, 1e-5);
                EXPECT_EQ(p.intensity, expected[j].intensity);
                EXPECT_EQ(p.ReturnIndex(), j);
                EXPECT_EQ(p.sample, gen::PulseTimeWord(l, timePulse));
                EXPECT_NEAR(p.azimuth, -azimuthSum / c.averaged, 1e-4);
                EXPECT_NEAR(p.elevation, elevationSum / c.averaged, 1e-4);
            }
        }
    }
}

} // namespace
