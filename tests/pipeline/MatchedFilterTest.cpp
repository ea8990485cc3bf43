/*
 * Tests a matched filter that upsamples raw 12-bit waveforms, correlates them with a pulse
 * template read from mf_pulse.bin, picks a T0 reference peak and echo peaks, and turns peak
 * positions into ranges. The fixture writes a synthetic template into the host config folder
 * before each test, catches every log line through an echo sink, and binds one filter to that log.
 * Init always comes before ApplySettings or SetHeader. Step-by-step tests call Upsample, Correlate
 * and ClearReturns, then FindT0 or FindPeaks, while hardware tests go ReadHardwareT0,
 * SetSearchStart, SelectHardwarePeaks, ComputeHardwareRanges. Waveforms use seeded noise, so every
 * run sees the same samples.
 */
#include "Utils/MatchedFilter.h"
#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"
#include "platform/Endian.h"
#include "platform/HostPath.h"
#include "platform/Rand15.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Speed of light in m/s; every expected range below is kC / (2n) times a time of flight.
constexpr double kC = 299792458.0;
constexpr double kSample = 2.5e-10; // raw sample interval, seconds

// The synthetic transmitted pulse: an asymmetric gamma-like shape with its
// maximum 1 at x = 48 on the template's grid (four points per raw sample).
double PulseShape(double x)
{
    // Zero at and before the origin, so an echo adds nothing to samples before its start.
    if (x <= 0.0)
        return 0.0;
    // u^3 e^(3(1-u)) has its only maximum at u = 1, where it is exactly 1; for example x = 24
    // gives 0.125 * e^1.5, about 0.56.
    double u = x / 48.0;
    return u * u * u * std::exp(3.0 * (1.0 - u));
}

// The template file is 100 little-endian doubles, 800 bytes, with value(i) at byte i * 8;
// captureless lambdas convert to the function pointer.
std::vector<uint8_t> TemplateBytes(double (*value)(int))
{
    std::vector<uint8_t> bytes(800);
    for (int i = 0; i < 100; ++i)
        le::PutF64(bytes.data(), static_cast<size_t>(i) * 8, value(i));
    return bytes;
}

void WriteTemplate(const std::vector<uint8_t>& bytes)
{
    // The same host-mapped path is removed and rewritten by the missing-file test, so the two must
    // stay equal.
    std::string path = HostPath("C:\\KW\\CFG\\mf_pulse.bin");
    // Makes the CFG folder first so the write works on a fresh test root.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testsupport::WriteAll(path, bytes);
}

// The raw peak of an echo is baseline 100 plus amplitude, 12 raw samples after start (the shape's
// 48 divided by four grid points per sample).
struct Echo {
    double start; // raw samples, where the pulse shape begins
    double amplitude;
};

// Raw samples: baseline, seeded noise of +-noise counts, and pulses whose
// shape is the template's, sampled once per raw sample; cut to 12 bits.
std::vector<uint16_t> Waveform(uint32_t n, const std::vector<Echo>& echoes, int noise, uint32_t seed = 7)
{
    // A fixed seed makes the noise, and so every peak position, repeat exactly across runs.
    Rand15 rng(seed);
    std::vector<uint16_t> s(n);
    for (uint32_t k = 0; k < n; ++k) {
        double v = 100.0;
        for (const auto& e : echoes) {
            // Multiplying by 4 maps raw samples onto the template's grid; samples before start
            // give negative x and so nothing.
            double x = (k - e.start) * 4.0;
            // Only the first 50 raw samples after start receive the pulse.
            if (x < 200.0)
                v += e.amplitude * PulseShape(x);
        }
        // With noise 2 the modulus is 5, giving five possible offsets per sample.
        if (noise > 0)
            v += rng.Next() % (2 * noise + 1) - noise;
        // Values are capped at 4095, the 12-bit ceiling, so saturation tests see a clipped peak;
        // the baseline keeps them well above zero.
        s[k] = static_cast<uint16_t>(std::lround(std::min(v, 4095.0)));
    }
    return s;
}

class MatchedFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every log line is kept with its level, so tests can check how many errors or warnings
        // were written and their exact text.
        log.SetEchoSink([this](int level, const char* text) { lines.push_back({level, text}); });
        // Tests that need another template overwrite this file before calling Init.
        WriteTemplate(TemplateBytes([](int i) { return PulseShape(i); }));
    }

    // Short-circuits: settings are applied only if the template loaded.
    bool Ready(const MatchedFilterSettings& s) { return filter.Init() && filter.ApplySettings(s); }

    struct Line {
        int level;
        std::string text;
    };
    // Constructed first and destroyed last of the members, so it outlasts the log and the filter.
    testsupport::ScopedRoot root;
    StatusLog log{nullptr, StatusLog::Threading::Manual};
    std::vector<Line> lines;
    // Declared after log, so the log the filter points to is built before it and destroyed after
    // it.
    MatchedFilter filter{0, &log};
};

// Only the type, sizes and refractive index are set; every other field keeps its default.
MatchedFilterSettings Settings(uint32_t upsample, uint32_t samples, double n = 1.0)
{
    MatchedFilterSettings s;
    s.tqType = 4;
    s.upsample = upsample;
    s.samples = samples;
    s.refractiveIndex = n;
    return s;
}

// Template values 1000 + i^2 make each source index recognisable; with U = 4 all 100 are kept, U =
// 2 keeps every second (50), U = 1 every fourth (25), and the rest read as zero.
TEST_F(MatchedFilterTest, TemplateKeepsEveryStepthValueForTheUpsample)
{
    WriteTemplate(TemplateBytes([](int i) { return 1000.0 + i * i; }));
    struct Case {
        uint32_t upsample;
        int kept;
        int step;
    } cases[] = {{4, 100, 1}, {2, 50, 2}, {1, 25, 4}, {4, 100, 1}};
    ASSERT_TRUE(filter.Init());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upsample);
        ASSERT_TRUE(filter.ApplySettings(Settings(c.upsample, 500)));
        EXPECT_EQ(filter.TemplateLength(), c.kept);
        // The pulse centre scales with U: 48 at U = 4, 24 at U = 2, 12 at U = 1.
        EXPECT_EQ(filter.PulseCentre(), c.upsample == 1 ? 12 : c.upsample == 2 ? 24 : 48);
        for (int i = 0; i < 100; ++i) {
            // For U = 2 and i = 3 the kept value is the source's index 6, 1000 + 36 = 1036.
            double expected = i < c.kept ? 1000.0 + (i * c.step) * (i * c.step) : 0.0;
            ASSERT_EQ(filter.PulseTemplate()[i], expected) << i;
        }
    }
}

// Both a missing file and one of 799 bytes, one short of the 800 needed, must fail Init with a
// single level-2 error.
TEST_F(MatchedFilterTest, MissingOrShortTemplateStopsInit)
{
    std::string path = HostPath("C:\\KW\\CFG\\mf_pulse.bin");
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists);
        // Removed first so the first case really has no file.
        std::filesystem::remove(path);
        if (exists)
            testsupport::WriteAll(path, std::vector<uint8_t>(799, 0));
        lines.clear();
        MatchedFilter f(0, &log);
        EXPECT_FALSE(f.Init());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 2);
        EXPECT_EQ(lines[0].text,
                  "ERROR Unable to read MF processing file. Require mf_pulse.bin in CFG folder. Exiting. ");
    }
}

// Each refusal must log exactly one level-2 error; 4 x 1900 = 7600 upsampled samples is accepted
// while 4 x 1901 = 7604 is not.
TEST_F(MatchedFilterTest, RefusesSizesAndIndicesThatDoNotFit)
{
    ASSERT_TRUE(filter.Init());
    struct Case {
        const char* name;
        uint32_t upsample;
        uint32_t samples;
        double n;
    } cases[] = {
        {"upsample 0", 0, 500, 1.0},
        {"no samples", 4, 0, 1.0},
        {"N x U beyond the buffers", 4, 1901, 1.0},
        {"upsample beyond the buffers", 8, 1900, 1.0},
        {"refractive index 0", 4, 500, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        EXPECT_FALSE(filter.ApplySettings(Settings(c.upsample, c.samples, c.n)));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 2);
    }
    // Accepted after all the refusals, so a refused setting leaves the filter usable.
    EXPECT_TRUE(filter.ApplySettings(Settings(4, 1900)));
}

// T0 at the expected index and an echo a known delay later: the range is
// c / 2n times the delay (less the water correction), whatever U and n.
TEST_F(MatchedFilterTest, RangeOfAnEchoIsHalfTheDelayAtTheSpeedInTheMedium)
{
    struct Case {
        uint32_t upsample;
        uint32_t samples;
        double delay; // raw samples (U = 1 must reach past the T0 window end of 500)
        double n;
        float offsetNs, scale;
    } cases[] = {
        {4, 500, 200, 1.0, 0.0f, 1.0f},   {2, 500, 200, 1.0, 0.0f, 1.0f},    {1, 700, 300, 1.0, 0.0f, 1.0f},
        {4, 500, 200, 1.34, 0.0f, 1.0f},  {2, 500, 200, 1.34, 0.0f, 1.0f},   {1, 700, 300, 1.34, 0.0f, 1.0f},
        {4, 1900, 1500, 1.0, 0.0f, 1.0f}, {4, 500, 200, 1.34, 3.0f, 1.002f},
    };
    // Water coefficients; at 10 degrees the correction is 0.001 * 100 + 0.05 * 10 + 0.8 = 1.4
    // upsampled samples.
    const double k0 = 0.8, k1 = 0.05, k2 = 0.001;
    const float temperature = 10.0f;
    ASSERT_TRUE(filter.Init());
    filter.SetWaterTemperature(temperature);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "U=" << c.upsample << " n=" << c.n << " delay=" << c.delay);
        MatchedFilterSettings s = Settings(c.upsample, c.samples, c.n);
        s.k0 = k0, s.k1 = k1, s.k2 = k2;
        s.rangeOffsetNs = c.offsetNs;
        s.rangeScale = c.scale;
        ASSERT_TRUE(filter.ApplySettings(s));
        // For U = 4 the first pulse starts at raw sample 57, so its correlation peak sits at
        // upsampled 228.
        double t0Start = 228.0 / c.upsample; // correlation peak at 228 upsampled samples
        auto wave = Waveform(c.samples, {{t0Start, 800.0}, {t0Start + c.delay, 500.0}}, 2);
        bool found = false;
        filter.ProcessWaveform(wave.data(), 0.0, found);
        ASSERT_TRUE(found);
        const PeakCandidate& e = filter.Returns()[0];
        ASSERT_TRUE(e.valid);

        // Only n above 1.1 counts as water and gets the temperature correction; air gets none.
        double correction = c.n > 1.1 ? k2 * 100.0 + k1 * 10.0 + k0 : 0.0; // upsampled samples
        double position = c.delay * c.upsample - correction;
        // For U = 4, delay 200, n = 1 and no offset: position 800, 800 / 4 * 2.5e-10 = 5e-8 s,
        // times c / 2 gives about 7.495 m.
        double expected = kC / (2.0 * c.n) * (c.scale * position / c.upsample * kSample - c.offsetNs * 1e-9);
        EXPECT_NEAR(e.range, expected, 0.003);
        EXPECT_NEAR(e.position, position, 0.3);
        // The intensity follows the second echo's amplitude of 500 counts, within noise and
        // interpolation.
        EXPECT_NEAR(e.intensity, 500, 25);
        EXPECT_EQ(e.saturated, 0);
        EXPECT_NEAR(e.rawIndex, t0Start + c.delay + 12, 0.5); // the raw pulse peaks 12 samples in
        // Linear interpolation shifts the correlation maximum by at most half a raw sample.
        EXPECT_NEAR(filter.T0().correlationIndex, 228, c.upsample / 2.0);
    }
}

// The T0 peak must fall within 14 upsampled samples of 229 and its amplitude must be plausible; 50
// is too weak and 1600 (1700 raw with the baseline) too strong.
TEST_F(MatchedFilterTest, T0WindowIsOpenAt15AndAmplitudeMustBePlausible)
{
    struct Case {
        int offset; // T0 correlation peak minus the expected 229
        double amplitude;
        bool accepted;
    } cases[] = {
        {14, 800, true}, {-14, 800, true}, {15, 800, false}, {-15, 800, false},
        {0, 800, true},  {0, 50, false},   {0, 1600, false}, // raw peak 1700 counts with the baseline
    };
    // With U = 1 upsampled and raw indices coincide, so offsets map one to one.
    ASSERT_TRUE(Ready(Settings(1, 700)));
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " amplitude " << c.amplitude);
        auto wave = Waveform(700, {{229.0 + c.offset, c.amplitude}}, 2);
        filter.Upsample(wave.data());
        filter.Correlate();
        filter.ClearReturns();
        EXPECT_EQ(filter.FindT0(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(filter.T0().correlationIndex, 229 + c.offset);
            // The raw index is 12 after the correlation index because the pulse peaks 12 raw
            // samples after it starts.
            EXPECT_EQ(filter.T0().rawIndex, 229 + c.offset + 12);
        }
    }
}

// Each TQ type has its own full scale: 780 for type 2, 1800 for type 4, 2040 for type 5.
TEST_F(MatchedFilterTest, SaturatedEchoTakesTheFullScale)
{
    struct Case {
        int tqType;
        int fullScale;
    } cases[] = {{2, 780}, {4, 1800}, {5, 2040}};
    ASSERT_TRUE(filter.Init());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tqType);
        MatchedFilterSettings s = Settings(4, 500);
        s.tqType = c.tqType;
        s.tzeroProcessing = false;
        ASSERT_TRUE(filter.ApplySettings(s));
        // The first echo peaks at fullScale - 100 raw counts, below full scale; the second at
        // fullScale + 110, above it.
        auto wave = Waveform(500, {{200.0, c.fullScale - 200.0}, {300.0, c.fullScale + 10.0}}, 2);
        bool found = false;
        filter.ProcessWaveform(wave.data(), 0.0, found);
        ASSERT_TRUE(found);
        const auto& r = filter.Returns();
        ASSERT_TRUE(r[0].valid && r[1].valid);
        // The second echo starts at raw 300 and peaks at 312; being larger it is ranked first.
        EXPECT_NEAR(r[0].rawIndex, 312, 0.5); // the larger echo first
        EXPECT_EQ(r[0].saturated, 1);
        EXPECT_EQ(r[0].intensity, c.fullScale);
        EXPECT_EQ(r[0].amplitude, c.fullScale);
        EXPECT_EQ(r[1].saturated, 0);
        EXPECT_LT(r[1].amplitude, c.fullScale);
    }
}

// Without T0 the position is the peak vertex plus the pulse centre 48 plus the time offset in
// upsampled samples.
TEST_F(MatchedFilterTest, WithoutT0ThePulseOffsetAndCentreGiveThePosition)
{
    MatchedFilterSettings s = Settings(4, 500);
    s.tzeroProcessing = false;
    ASSERT_TRUE(Ready(s));
    // One waveform is reused for every offset, so only the offset changes the position.
    auto wave = Waveform(500, {{300.0, 600.0}}, 2);
    struct Case {
        double offsetSeconds;
        double extraSamples; // U x offset / 2.5e-10
    } cases[] = {{0.0, 0.0}, {3 * kSample, 12.0}, {-1.5 * kSample, -6.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extraSamples);
        bool found = false;
        filter.ProcessWaveform(wave.data(), c.offsetSeconds, found);
        ASSERT_TRUE(found);
        const PeakCandidate& e = filter.Returns()[0];
        double expected = filter.PeakVertex(e.correlationIndex) + 48.0 + c.extraSamples;
        EXPECT_NEAR(e.position, expected, 1e-9);
        // With no T0 to subtract, the range comes straight from the position: c / 2 times position
        // / 4 raw samples of 2.5e-10 s.
        EXPECT_NEAR(e.range, kC / 2.0 * (expected / 4.0 * kSample), 1e-6);
        // Raw start 300 is upsampled 1200, so the peak lands near 1248 before the offset.
        EXPECT_NEAR(e.position, 1200.0 + 48.0 + c.extraSamples, 2.0); // the pulse starts at 1200
    }
}

// Three equal echoes on a flat baseline: the second and third have exactly
// equal prominence (each measured from the first rising value after the
// shared valley); the earlier stays ahead of the later in the table.
TEST_F(MatchedFilterTest, EqualPeaksKeepTheEarlierFirst)
{
    MatchedFilterSettings s = Settings(4, 500);
    s.tzeroProcessing = false;
    ASSERT_TRUE(Ready(s));
    // With no noise the three echoes are exact copies, so any prominence difference comes from the
    // peak search alone.
    auto wave = Waveform(500, {{200.0, 400.0}, {300.0, 400.0}, {400.0, 400.0}}, 0);
    filter.Upsample(wave.data());
    filter.Correlate();
    filter.ClearReturns();
    // Starting at 500 keeps the search clear of the early samples the T0 window would cover.
    filter.SetSearchStart(500);
    ASSERT_TRUE(filter.FindPeaks());
    const auto& r = filter.Returns();
    ASSERT_TRUE(r[0].valid && r[1].valid && r[2].valid);
    EXPECT_GT(r[0].prominence, r[1].prominence);
    EXPECT_EQ(r[1].prominence, r[2].prominence);
    // Echoes 100 raw samples apart are 400 upsampled samples apart.
    EXPECT_EQ(r[1].correlationIndex, r[0].correlationIndex + 400);
    EXPECT_EQ(r[2].correlationIndex, r[0].correlationIndex + 800);
    EXPECT_NEAR(r[0].correlationIndex, 800, 2);
}

TEST_F(MatchedFilterTest, FlatWaveformHasNoReturns)
{
    ASSERT_TRUE(filter.Init());
    // A constant 300 counts has no pulse, in either T0 mode.
    std::vector<uint16_t> flat(500, 300);
    for (bool tzero : {true, false}) {
        SCOPED_TRACE(tzero);
        MatchedFilterSettings s = Settings(4, 500);
        s.tzeroProcessing = tzero;
        ASSERT_TRUE(filter.ApplySettings(s));
        // Preset to true so the test proves ProcessWaveform clears it.
        bool found = true;
        filter.ProcessWaveform(flat.data(), 0.0, found);
        EXPECT_FALSE(found);
        for (const auto& e : filter.Returns())
            EXPECT_EQ(e.valid, 0);
    }
}

// A single raw spike: the correlation answers with the template reversed,
// its maximum where the template's own maximum (48) meets the spike.
TEST_F(MatchedFilterTest, ImpulsePinsTheLagDirection)
{
    ASSERT_TRUE(Ready(Settings(4, 500)));
    std::vector<uint16_t> wave(500, 0);
    // Raw sample 300 becomes upsampled 1200; linear interpolation spreads it from 1197 to 1203.
    wave[300] = 1000;
    filter.Upsample(wave.data());
    filter.Correlate();
    const float* r = filter.Correlation();
    int best = 0;
    for (int m = 0; m < 2000; ++m)
        if (r[m] > r[best])
            best = m;
    // Lag m pairs template point j with upsampled sample m + j, so the template's maximum at 48
    // meets the spike at lag 1152.
    EXPECT_EQ(best, 1200 - 48);
    EXPECT_NEAR(filter.PeakVertex(best), 1152.0, 0.5);
    // At lag 1204 every sample the template reaches is past the spike and zero.
    EXPECT_EQ(r[1200 + 4], 0.0f); // nothing after the spike's support
}

TEST_F(MatchedFilterTest, UpsamplingInterpolatesLinearlyAndRepeatsTheLast)
{
    ASSERT_TRUE(Ready(Settings(4, 3)));
    const uint16_t s[3] = {100, 108, 99};
    filter.Upsample(s);
    // Between samples the value moves by a quarter of the difference per step, e.g. 108 to 99
    // falls by 2.25; the last sample is repeated U times.
    const float expected[12] = {100, 102, 104, 106, 108, 105.75f, 103.5f, 101.25f, 99, 99, 99, 99};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(filter.Upsampled()[i], expected[i]) << i;
}

TEST_F(MatchedFilterTest, CalibrationPairFollowsMediumAndGain)
{
    MatchedFilterSettings s = Settings(4, 500);
    for (int i = 0; i < MatchedFilterSettings::kPairCount; ++i)
        s.pairs[static_cast<size_t>(i)] = {static_cast<float>(i), 1.0f + i / 100.0f};
    ASSERT_TRUE(Ready(s));
    struct Case {
        float n;
        uint8_t gain;
        int pair;
    } cases[] = {{1.34f, 12, 0}, {1.34f, 7, 5},  {1.34f, 2, 10},   {1.34f, 1, 11}, {1.34f, 13, 11},
                 {1.34f, 0, 11}, {1.0f, 12, 12}, {1.0005f, 5, 12}, {1.0011f, 5, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n=" << c.n << " gain=" << int(c.gain));
        float offset = -1, scale = -1;
        filter.SelectCalibrationPair(c.n, c.gain, offset, scale);
        EXPECT_EQ(offset, static_cast<float>(c.pair));
        EXPECT_EQ(scale, 1.0f + c.pair / 100.0f);
    }
}

struct HardwareRecord {
    double position; // samples
    uint32_t amplitude;
    uint32_t raw;
};

// Six 16-byte peak records as the sensor writes them: position in 1/65536
// samples at 8 (index = its upper 16 bits), amplitude and raw amplitude at 12.
std::vector<uint8_t> HardwareRecords(const std::vector<HardwareRecord>& records)
{
    std::vector<uint8_t> bytes(96, 0xEE); // the bytes the filter does not read
    for (size_t r = 0; r < records.size(); ++r) {
        // Fixed point with 16 fraction bits: 228.5 becomes 0x00E48000, whose upper 16 bits give
        // index 228.
        le::PutU32(bytes.data(), r * 16 + 8, static_cast<uint32_t>(records[r].position * 65536.0));
        // The record's amplitude sits above a 12-bit raw amplitude in one word.
        le::PutU32(bytes.data(), r * 16 + 12, (records[r].amplitude << 12) | records[r].raw);
    }
    return bytes;
}

// The cases put the accepted raw amplitude between 50 and 2010 and the index at no more than 2000,
// for which 2000.5 counts and 2001.0 does not.
TEST_F(MatchedFilterTest, HardwareT0IsPlausibleOnlyWithinIndexAndAmplitude)
{
    struct Case {
        double position;
        uint32_t raw;
        bool valid;
    } cases[] = {{228.5, 50, true},    {228.5, 49, false},  {228.5, 2010, true},
                 {228.5, 2011, false}, {2000.5, 900, true}, {2001.0, 900, false}};
    ASSERT_TRUE(Ready(Settings(4, 500)));
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.position << " " << c.raw);
        auto bytes = HardwareRecords({{c.position, 77, c.raw}});
        filter.ReadHardwareT0(bytes.data());
        EXPECT_EQ(filter.T0().valid, c.valid);
        EXPECT_EQ(filter.T0().correlationIndex, static_cast<int>(c.position));
        EXPECT_EQ(filter.T0().amplitude, static_cast<int>(c.raw));
        EXPECT_EQ(filter.T0().intensity, static_cast<int>(c.raw));
        // Prominence comes from the record's amplitude field scaled by 256, here 77 * 256.
        EXPECT_EQ(filter.T0().prominence, 77.0f * 256.0f);
        EXPECT_EQ(filter.T0().position, c.position);
    }
}

// The two strongest records (the first of equals ahead: records 2, 5 and in
// the first case 3 share the top amplitude) become the returns;
// one before the search start is dropped; ranges count from T0.
TEST_F(MatchedFilterTest, HardwarePeaksTakeTheTwoStrongestRecords)
{
    const double k0 = 0.8, k1 = 0.05, k2 = 0.001;
    struct Case {
        const char* name;
        uint32_t thirdAmplitude;
        double n;
        double secondPosition; // 0: the second return is dropped
    } cases[] = {
        {"second before the search start", 700, 1.0, 0.0},
        {"second the later of equals", 200, 1.0, 1300.0},
        {"in water", 200, 1.34, 1300.0},
    };
    ASSERT_TRUE(filter.Init());
    filter.SetWaterTemperature(10.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MatchedFilterSettings s = Settings(4, 500, c.n);
        s.tqType = 5;
        s.k0 = k0, s.k1 = k1, s.k2 = k2;
        ASSERT_TRUE(filter.ApplySettings(s));
        // Record 0 is the T0; record 3 at 400 lies before the search start and record 5 at 1300
        // shares the top amplitude 700 with record 2.
        auto bytes = HardwareRecords({{228.5, 9, 900},
                                      {1028.25, 300, 900},
                                      {1500.75, 700, 2040},
                                      {400.0, c.thirdAmplitude, 500},
                                      {1200.0, 100, 300},
                                      {1300.0, 700, 600}});
        filter.ReadHardwareT0(bytes.data());
        // Peaks before the end of the T0 window are not taken as returns.
        filter.SetSearchStart(filter.T0WindowEnd());
        filter.SelectHardwarePeaks(bytes.data());
        filter.ComputeHardwareRanges();
        const auto& r = filter.Returns();
        double correction = c.n > 1.1 ? k2 * 100.0 + k1 * 10.0 + k0 : 0.0;
        auto rangeOf = [&](double position) {
            return kC / (2.0 * c.n) * ((position - 228.5 - correction) / 4.0 * kSample);
        };

        ASSERT_TRUE(r[0].valid);
        EXPECT_EQ(r[0].correlationIndex, 1500);
        EXPECT_EQ(r[0].saturated, 1); // raw amplitude above 2039
        EXPECT_EQ(r[0].intensity, 2040);
        // The position counts from T0 at 228.5 and drops the water correction: 1272.25 in air,
        // 1270.85 in water.
        EXPECT_DOUBLE_EQ(r[0].position, 1500.75 - 228.5 - correction);
        EXPECT_NEAR(r[0].range, rangeOf(1500.75), 1e-5);
        if (c.secondPosition == 0.0) {
            EXPECT_EQ(r[1].valid, 0);
            EXPECT_EQ(r[1].range, 0.0f);
            EXPECT_EQ(r[1].correlationIndex, 0);
        } else {
            ASSERT_TRUE(r[1].valid);
            EXPECT_EQ(r[1].saturated, 0);
            EXPECT_EQ(r[1].intensity, 600);
            EXPECT_NEAR(r[1].range, rangeOf(c.secondPosition), 1e-5);
        }
        for (size_t i = 2; i < r.size(); ++i)
            EXPECT_EQ(r[i].valid, 0);
    }
}

// Every processing field gets a distinct value, so each can be traced into the settings by
// SetHeader.
ScanFileHeader JobHeader(uint32_t upsample, uint16_t samples, double n)
{
    ScanFileHeader h;
    h.SetUpsample(upsample);
    h.SetUpsampleFactor(upsample);
    h.SetSamplesPerSegment(samples);
    h.SetRefractiveIndex(n);
    h.SetRangeOffsetNs(2.5f);
    h.SetRangeScale(1.01f);
    h.SetWaterK0(0.75f);
    h.SetWaterK1(0.5f);
    h.SetWaterK2(0.25f);
    // Thirteen calibration pairs with offset k + 0.5 and scale 1 + k / 64.
    for (int k = 0; k < 13; ++k)
        h.SetCalibration(k, {static_cast<float>(k) + 0.5f, 1.0f + k / 64.0f});
    return h;
}

TEST_F(MatchedFilterTest, SetHeaderTakesTheProcessingBlock)
{
    ConfigRecord config{};
    config.TQ_TYPE = 2;
    config.TZERO_PROCESSING = 1;
    ASSERT_TRUE(filter.Init());
    // Upsample 2 with 640 samples gives a 50-point template, centre 24 and 1280 upsampled samples.
    ASSERT_TRUE(filter.SetHeader(JobHeader(2, 640, 1.34), config, InputMode::Raw));
    const MatchedFilterSettings& s = filter.Settings();
    EXPECT_EQ(s.tqType, 2);
    EXPECT_TRUE(s.tzeroProcessing);
    EXPECT_EQ(s.samples, 640u);
    EXPECT_EQ(s.upsample, 2u);
    EXPECT_EQ(s.refractiveIndex, 1.34);
    EXPECT_EQ(s.rangeOffsetNs, 2.5f);
    EXPECT_EQ(s.rangeScale, 1.01f);
    EXPECT_EQ(s.k0, 0.75);
    EXPECT_EQ(s.k1, 0.5);
    EXPECT_EQ(s.k2, 0.25);
    EXPECT_EQ(s.pairs[12].offsetNs, 12.5f);
    EXPECT_EQ(s.pairs[12].scale, 1.0f + 12 / 64.0f);
    EXPECT_TRUE(filter.IsWater());
    EXPECT_EQ(filter.CurrentUpsample(), 2u);
    EXPECT_EQ(filter.TemplateLength(), 50);
    EXPECT_EQ(filter.PulseCentre(), 24);
    EXPECT_EQ(filter.WaveformLength(), 1280u);
    EXPECT_EQ(filter.T0WindowEnd(), 500);
    // A consistent header writes no log line.
    EXPECT_TRUE(lines.empty());
}

// The file's u32 upsample always wins over the config and the header's double copy; a mismatch
// warns once, and the warning disarms UpsampleWarningArmed.
TEST_F(MatchedFilterTest, SetHeaderKeepsTheFileUpsampleAndWarnsOncePerFile)
{
    struct Case {
        const char* name;
        InputMode mode;
        int configured;
        bool armed;
        const char* message; // null: nothing logged
    } cases[] = {
        {"RAW", InputMode::Raw, 4, true,
         "Warning, the processing upsample of 4 != Factory Upsample 2, inconsistant header data."},
        {"RIAAT", InputMode::Riaat, 1, true,
         "Ignoring the processing upsample selection, RIAAT was made with 2 upsample."},
        {"already warned for this file", InputMode::Raw, 4, false, nullptr},
        {"same as the file", InputMode::Raw, 2, true, nullptr},
        {"taken from the file", InputMode::Raw, 0, true, nullptr},
    };
    ASSERT_TRUE(filter.Init());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRecord config{};
        config.TQ_TYPE = 4;
        config.UPSAMPLE = c.configured;
        // A global shared with the filter, set per case to simulate a file already warned for.
        UpsampleWarningArmed = c.armed;
        lines.clear();
        ScanFileHeader h = JobHeader(2, 500, 1.0);
        h.SetUpsampleFactor(4.0); // the double copy disagrees; the u32 is the file's
        ASSERT_TRUE(filter.SetHeader(h, config, c.mode));
        EXPECT_EQ(filter.CurrentUpsample(), 2u);
        EXPECT_EQ(filter.Header().Upsample(), 2u);
        EXPECT_EQ(filter.Header().UpsampleFactor(), 2.0);
        if (c.message) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, c.message);
            EXPECT_FALSE(UpsampleWarningArmed);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
    // Reset so later tests do not inherit an armed or disarmed warning.
    UpsampleWarningArmed = false;
}

// After each refusal the filter must also report nothing found when asked to process, so it never
// works from the refused sizes.
TEST_F(MatchedFilterTest, SetHeaderRefusesAHeaderThatCannotBeTrue)
{
    struct Case {
        const char* name;
        uint32_t upsample;
        uint16_t samples;
        double n;
    } cases[] = {{"upsample 0", 0, 500, 1.0},
                 {"samples 0", 4, 0, 1.0},
                 {"N x U beyond the buffers", 4, 2000, 1.0},
                 {"huge upsample", 0x40000000u, 500, 1.0},
                 {"refractive index 0", 4, 500, 0.0}};
    ConfigRecord config{};
    ASSERT_TRUE(filter.Init());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        EXPECT_FALSE(filter.SetHeader(JobHeader(c.upsample, c.samples, c.n), config, InputMode::Raw));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().level, 2);
        bool found = true;
        // 2000 samples, enough for every refused sample count.
        std::vector<uint16_t> wave(2000, 100);
        filter.ProcessWaveform(wave.data(), 0.0, found);
        EXPECT_FALSE(found);
    }
}

} // namespace
