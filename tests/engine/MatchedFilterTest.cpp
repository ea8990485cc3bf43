/*
 * Tests the software matched filter stage by stage and end to end. The stages are loading the
 * pulse template for an upsample factor, refusing settings that do not fit the buffers, linear
 * upsampling, correlation with the template, finding T0 and echo peaks, and turning a peak into
 * position, range, intensity and saturation. ProcessWaveform runs the whole chain. The stage tests
 * call Upsample, Correlate and ClearReturns, then either FindT0 or SetSearchStart and FindPeaks,
 * in that order. The fixture's waveforms place echoes at known raw samples with known amplitudes
 * above a baseline of 100.
 */
#include "tests/engine/MatchedFilterFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace mftest;

// Values 1000 + i² make each kept entry identifiable; at U = 2, entry 3 must hold 1000 + 36. U = 4
// keeps all 100 values, while U = 2 and U = 1 keep every second or fourth value and zero the rest,
// and the centre falls from 48 to 24 and 12. Repeating U = 4 last shows the full template comes
// back rather than a reduced one being reduced again.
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
        EXPECT_EQ(filter.PulseCentre(), c.upsample == 1 ? 12 : c.upsample == 2 ? 24 : 48);
        for (int i = 0; i < 100; ++i) {
            double expected = i < c.kept ? 1000.0 + (i * c.step) * (i * c.step) : 0.0;
            ASSERT_EQ(filter.PulseTemplate()[i], expected) << i;
        }
    }
}

TEST_F(MatchedFilterTest, MissingOrShortTemplateStopsInit)
{
    std::string path = HostPath("C:\\KW\\CFG\\mf_pulse.bin");
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists);
        // The fixture wrote a template in SetUp, so it is removed first; the second case writes
        // 799 bytes, one short of 100 eight-byte values.
        std::filesystem::remove(path);
        if (exists)
            testsupport::WriteAll(path, std::vector<uint8_t>(799, 0));
        lines.clear();
        MatchedFilter f(0, &log);
        EXPECT_FALSE(f.Init());
        // The cause, naming the file by its path, then the message of old.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].level, 2);
        EXPECT_EQ(lines[0].text, exists ? "ERROR the pulse template " + path + " holds fewer than 100 values"
                                        : "ERROR the pulse template " + path +
                                              " cannot be opened: No such file or directory");
        EXPECT_EQ(lines[1].level, 2);
        EXPECT_EQ(lines[1].text,
                  "ERROR Unable to read MF processing file. Require mf_pulse.bin in CFG folder. Exiting. ");
    }
}

// The line the operator reads with the start-up failure: the file, where it
// must be, and why it cannot be read; nothing when it can.
TEST_F(MatchedFilterTest, PulseTemplateFaultNamesTheFileAndWhereItMustBe)
{
    const std::string path = HostPath("C:\\KW\\CFG\\mf_pulse.bin");
    const std::string after = ". The engines read it at every start, whatever the input kind: put the scanner's "
                              "mf_pulse.bin there (\"C:\\KW\\CFG\\mf_pulse.bin\" below the program's root folder) "
                              "and start again.";
    // With a readable template the fault text is empty; otherwise it gives the cause Init logs,
    // prefixed with "Cause:" and followed by where to put the file.
    EXPECT_EQ(MatchedFilter::PulseTemplateFault(), "");
    testsupport::WriteAll(path, std::vector<uint8_t>(799, 0));
    EXPECT_EQ(MatchedFilter::PulseTemplateFault(),
              "Cause: the pulse template " + path + " holds fewer than 100 values" + after);
    std::filesystem::remove(path);
    EXPECT_EQ(MatchedFilter::PulseTemplateFault(),
              "Cause: the pulse template " + path + " cannot be opened: No such file or directory" + after);
}

// CheckSettings is static and names the fault against a given capacity; ApplySettings must refuse
// the same inputs with exactly one level-2 line. 4 × 1901 = 7604 is just past 7600 and 8 × 1900 =
// 15200 is far past it. 0xFFFFFFFF × 500 exceeds 32 bits yet still counts as Length, and n must be
// finite and positive.
TEST_F(MatchedFilterTest, RefusesSizesAndIndicesThatDoNotFit)
{
    ASSERT_TRUE(filter.Init());
    using Fault = MatchedFilter::SettingsFault;
    struct Case {
        const char* name;
        uint32_t upsample;
        uint32_t samples;
        double n;
        Fault fault;
    } cases[] = {
        {"upsample 0", 0, 500, 1.0, Fault::Upsample},
        {"no samples", 4, 0, 1.0, Fault::Samples},
        {"N x U beyond the buffers", 4, 1901, 1.0, Fault::Length},
        {"upsample beyond the buffers", 8, 1900, 1.0, Fault::Length},
        {"largest upsample", 0xFFFFFFFFu, 500, 1.0, Fault::Length},
        {"refractive index 0", 4, 500, 0.0, Fault::RefractiveIndex},
        {"refractive index not a number", 4, 500, std::nan(""), Fault::RefractiveIndex},
        {"refractive index infinite", 4, 500, HUGE_VAL, Fault::RefractiveIndex},
    };
    // 4 x 1900 upsampled values per buffer (the normal scan-size limits).
    EXPECT_EQ(MatchedFilter::BufferCapacity(), 7600u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        EXPECT_EQ(MatchedFilter::CheckSettings(Settings(c.upsample, c.samples, c.n), 7600), c.fault);
        EXPECT_FALSE(filter.ApplySettings(Settings(c.upsample, c.samples, c.n)));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 2);
    }
    EXPECT_EQ(MatchedFilter::CheckSettings(Settings(4, 1900), 7600), Fault::None);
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
        // The pulse starts at 228/U raw samples, 57 at U = 4 and 228 at U = 1, so the T0
        // correlation peak sits at 228 upsampled samples whatever U is.
        double t0Start = 228.0 / c.upsample; // correlation peak at 228 upsampled samples
        auto wave = Waveform(c.samples, {{t0Start, 800.0}, {t0Start + c.delay, 500.0}}, 2);
        bool found = false;
        filter.ProcessWaveform(wave.data(), 0.0, found);
        ASSERT_TRUE(found);
        const PeakCandidate& e = filter.Returns()[0];
        ASSERT_TRUE(e.valid);

        // 0.001 × 100 + 0.05 × 10 + 0.8 = 1.4 at temperature 10, applied only for n above 1.1.
        double correction = c.n > 1.1 ? k2 * 100.0 + k1 * 10.0 + k0 : 0.0; // upsampled samples
        double position = c.delay * c.upsample - correction;
        // For U = 4, delay 200, n = 1.34, offset 3 ns and scale 1.002: position is 800 − 1.4 =
        // 798.6, and time is 1.002 × 798.6 / 4 × 0.25 ns − 3 ns ≈ 47.01 ns. The range is then
        // 47.01 ns × c / 2.68 ≈ 5.26 m.
        double expected = kC / (2.0 * c.n) * (c.scale * position / c.upsample * kSample - c.offsetNs * 1e-9);
        EXPECT_NEAR(e.range, expected, 0.003);
        EXPECT_NEAR(e.position, position, 0.3);
        // The echo's 500 counts above the baseline, within noise and sampling.
        EXPECT_NEAR(e.intensity, 500, 25);
        EXPECT_EQ(e.saturated, 0);
        EXPECT_NEAR(e.rawIndex, t0Start + c.delay + 12, 0.5); // the raw pulse peaks 12 samples in
        // Linear interpolation shifts the correlation maximum by at most half a raw sample.
        EXPECT_NEAR(filter.T0().correlationIndex, 228, c.upsample / 2.0);
    }
}

// At U = 1 the T0 correlation peak must lie within 14 samples of 229: ±14 pass and ±15 fail.
// Amplitude 50 is too small and 1600 too large. An accepted T0 reports rawIndex 12 after its
// correlation index, where the pulse shape peaks (template point 48 at four points per raw
// sample).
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
    ASSERT_TRUE(Ready(Settings(1, 700)));
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " amplitude " << c.amplitude);
        auto wave = Waveform(700, {{229.0 + c.offset, c.amplitude}}, 2);
        // The stages ProcessWaveform would run are called by hand so FindT0 can be checked alone,
        // with ClearReturns before it in each case.
        filter.Upsample(wave.data());
        filter.Correlate();
        filter.ClearReturns();
        EXPECT_EQ(filter.FindT0(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(filter.T0().correlationIndex, 229 + c.offset);
            EXPECT_EQ(filter.T0().rawIndex, 229 + c.offset + 12);
        }
    }
}

// Full scale is 780, 1800 or 2040 counts for types 2, 4 and 5. The first echo peaks at full scale
// − 100 raw and the second at full scale + 110, so only the second saturates. It then ranks first,
// at rawIndex 300 + 12, and reports exactly the full scale as both intensity and amplitude.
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
        auto wave = Waveform(500, {{200.0, c.fullScale - 200.0}, {300.0, c.fullScale + 10.0}}, 2);
        bool found = false;
        filter.ProcessWaveform(wave.data(), 0.0, found);
        ASSERT_TRUE(found);
        const auto& r = filter.Returns();
        ASSERT_TRUE(r[0].valid && r[1].valid);
        EXPECT_NEAR(r[0].rawIndex, 312, 0.5); // the larger echo first
        EXPECT_EQ(r[0].saturated, 1);
        EXPECT_EQ(r[0].intensity, c.fullScale);
        EXPECT_EQ(r[0].amplitude, c.fullScale);
        EXPECT_EQ(r[1].saturated, 0);
        EXPECT_LT(r[1].amplitude, c.fullScale);
    }
}

// With T0 processing off, the position is the correlation peak vertex plus the pulse centre 48
// plus the pulse offset in upsampled samples; at U = 4, 3 raw samples of offset add 12. Range uses
// that position directly at n = 1. The pulse starting at raw 300 begins at upsampled 1200, so the
// position lands near 1248 plus the extra.
TEST_F(MatchedFilterTest, WithoutT0ThePulseOffsetAndCentreGiveThePosition)
{
    MatchedFilterSettings s = Settings(4, 500);
    s.tzeroProcessing = false;
    ASSERT_TRUE(Ready(s));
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
        EXPECT_NEAR(e.range, kC / 2.0 * (expected / 4.0 * kSample), 1e-6);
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
    auto wave = Waveform(500, {{200.0, 400.0}, {300.0, 400.0}, {400.0, 400.0}}, 0);
    filter.Upsample(wave.data());
    filter.Correlate();
    filter.ClearReturns();
    // No T0 is looked for here, so the search start is set by hand at 500, before the first echo
    // at upsampled 800.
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

// A constant 300 holds no echo, so with T0 processing on or off found must be cleared and each
// slot invalid.
TEST_F(MatchedFilterTest, FlatWaveformHasNoReturns)
{
    ASSERT_TRUE(filter.Init());
    std::vector<uint16_t> flat(500, 300);
    for (bool tzero : {true, false}) {
        SCOPED_TRACE(tzero);
        MatchedFilterSettings s = Settings(4, 500);
        s.tzeroProcessing = tzero;
        ASSERT_TRUE(filter.ApplySettings(s));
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
    wave[300] = 1000;
    // Linear upsampling spreads the spike from 0 to 1000 and back over upsampled 1197 to 1203,
    // with 1200 at the top.
    filter.Upsample(wave.data());
    filter.Correlate();
    const float* r = filter.Correlation();
    int best = 0;
    for (int m = 0; m < 2000; ++m)
        if (r[m] > r[best])
            best = m;
    EXPECT_EQ(best, 1200 - 48);
    EXPECT_NEAR(filter.PeakVertex(best), 1152.0, 0.5);
    EXPECT_EQ(r[1200 + 4], 0.0f); // nothing after the spike's support
}

// Each of the four steps between raw values adds a quarter of the difference: 100 to 108 gives
// 102, 104, 106, and 108 to 99 steps by −2.25. The last raw sample has no successor, so its four
// values repeat 99.
TEST_F(MatchedFilterTest, UpsamplingInterpolatesLinearlyAndRepeatsTheLast)
{
    ASSERT_TRUE(Ready(Settings(4, 3)));
    const uint16_t s[3] = {100, 108, 99};
    filter.Upsample(s);
    const float expected[12] = {100, 102, 104, 106, 108, 105.75f, 103.5f, 101.25f, 99, 99, 99, 99};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(filter.Upsampled()[i], expected[i]) << i;
}

// Long waveforms, every factor the scanners use and odd ones: each value is
// l x ((s[k+1] - s[k]) / U) + s[k] in single precision, one product and one
// sum, whatever the number of samples left over after blocks of four.
TEST_F(MatchedFilterTest, UpsamplingOfLongWaveformsIsTheLinearFormula)
{
    for (uint32_t u : {1u, 2u, 3u, 4u, 5u, 8u}) {
        for (uint32_t n : {5u, 6u, 7u, 8u, 9u, 37u}) {
            SCOPED_TRACE(std::to_string(u) + " x " + std::to_string(n));
            ASSERT_TRUE(Ready(Settings(u, n)));
            std::vector<uint16_t> s(n);
            for (uint32_t k = 0; k < n; ++k)
                s[k] = static_cast<uint16_t>((k * 7919u + 13u) % 4096u + (k % 3 == 0 ? 60000u : 0u));
            filter.Upsample(s.data());
            for (uint32_t k = 0; k + 1 < n; ++k) {
                // volatile makes the quotient and product round to float before the add, so the
                // expectation is one single-precision product then one sum, not a fused or wider
                // computation.
                volatile float slope = static_cast<float>(int(s[k + 1]) - int(s[k])) / static_cast<float>(u);
                for (uint32_t l = 0; l < u; ++l) {
                    volatile float product = static_cast<float>(l) * slope;
                    const float expected = product + static_cast<float>(s[k]);
                    ASSERT_EQ(filter.Upsampled()[k * u + l], expected) << k << " " << l;
                }
            }
            for (uint32_t l = 0; l < u; ++l)
                EXPECT_EQ(filter.Upsampled()[(n - 1) * u + l], static_cast<float>(s[n - 1]));
        }
    }
}

// Pair i holds (i, 1 + i/100), so the returned offset names the pair chosen. At n = 1.34, gains
// 12, 7, 2 and 1 pick pair 12 − gain, and gains 0 and 13 also give 11. At n = 1.0 and 1.0005 pair
// 12 is chosen whatever the gain, but 1.0011 with gain 5 gives 7, so the medium threshold lies
// between those two indices.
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
        // −1 matches no pair, so a call that writes nothing fails the checks.
        float offset = -1, scale = -1;
        filter.SelectCalibrationPair(c.n, c.gain, offset, scale);
        EXPECT_EQ(offset, static_cast<float>(c.pair));
        EXPECT_EQ(scale, 1.0f + c.pair / 100.0f);
    }
}

} // namespace
