/*
 * Covers the paths that do not correlate a raw waveform: peak records written by the sensor, and
 * setting up a job from a scan file header. For hardware records the test calls ReadHardwareT0,
 * SetSearchStart with T0WindowEnd, SelectHardwarePeaks and ComputeHardwareRanges in that order on
 * one 96-byte block. SetHeader copies the header's processing block into Settings and resolves the
 * upsample against the config, with the global UpsampleWarningArmed gating a one-time warning. It
 * also sizes LineRecord, and after a header it refuses, ProcessWaveform finds nothing.
 */
#include "foundation/ConfigRecord.h"
#include "tests/engine/MatchedFilterFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace mftest;

// Record fields before packing; raw must stay below 4096, since HardwareRecords ORs it into the
// low 12 bits under the amplitude.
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
        // Truncating 228.5 × 65536 gives 0x00E48000, whose upper 16 bits are index 228 and whose
        // lower half holds the fraction.
        le::PutU32(bytes.data(), r * 16 + 8, static_cast<uint32_t>(records[r].position * 65536.0));
        le::PutU32(bytes.data(), r * 16 + 12, (records[r].amplitude << 12) | records[r].raw);
    }
    return bytes;
}

// Only record 0 is filled. Index, amplitude, intensity and exact position are kept whether or not
// T0 is valid, and prominence is the packed amplitude times 256, so 77 gives 19712. Validity needs
// raw from 50 to 2010 inclusive, and with U = 4 and 500 samples index 2000 (from 2000.5) passes
// while 2001 fails.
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
        // Record 2 at 1500.75 ranks first in each case. In the first case record 3 at 400 ties it
        // and, being earlier, outranks record 5. Record 3 is then dropped for lying before the
        // search start, and record 5 does not move up, so the second slot stays empty.
        auto bytes = HardwareRecords({{228.5, 9, 900},
                                      {1028.25, 300, 900},
                                      {1500.75, 700, 2040},
                                      {400.0, c.thirdAmplitude, 500},
                                      {1200.0, 100, 300},
                                      {1300.0, 700, 600}});
        filter.ReadHardwareT0(bytes.data());
        filter.SetSearchStart(filter.T0WindowEnd());
        filter.SelectHardwarePeaks(bytes.data());
        filter.ComputeHardwareRanges();
        const auto& r = filter.Returns();
        // At temperature 10 the water correction is 0.001 × 100 + 0.05 × 10 + 0.8 = 1.4 upsampled
        // samples, used only for n above 1.1.
        double correction = c.n > 1.1 ? k2 * 100.0 + k1 * 10.0 + k0 : 0.0;
        auto rangeOf = [&](double position) {
            // Delay after T0 in upsampled samples, divided by U = 4, times 0.25 ns, times c/2n.
            // For 1500.75 in air: 1272.25 / 4 × 2.5e-10 s × c / 2 ≈ 11.92 m.
            return kC / (2.0 * c.n) * ((position - 228.5 - correction) / 4.0 * kSample);
        };

        ASSERT_TRUE(r[0].valid);
        EXPECT_EQ(r[0].correlationIndex, 1500);
        EXPECT_EQ(r[0].saturated, 1); // raw amplitude above 2039
        EXPECT_EQ(r[0].intensity, 2040);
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
        // The hardware path fills at most the first two slots.
        for (size_t i = 2; i < r.size(); ++i)
            EXPECT_EQ(r[i].valid, 0);
    }
}

// Each processing value is distinct, so a copy from the wrong field would show. The u32 and double
// upsample agree, and calibration pair k is (k + 0.5, 1 + k/64), so pair 12 reads (12.5, 1.1875).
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
    for (int k = 0; k < 13; ++k)
        h.SetCalibration(k, {static_cast<float>(k) + 0.5f, 1.0f + k / 64.0f});
    return h;
}

// Type and T0 processing come from the config and everything else from the header; n = 1.34 counts
// as water. At U = 2 the template keeps 50 values centred at 24, and the waveform is 2 × 640 =
// 1280 long. A consistent header logs nothing.
TEST_F(MatchedFilterTest, SetHeaderTakesTheProcessingBlock)
{
    ConfigRecord config{};
    config.TQ_TYPE = 2;
    config.TZERO_PROCESSING = 1;
    ASSERT_TRUE(filter.Init());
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
    EXPECT_TRUE(lines.empty());
}

// The file's u32 upsample wins over both the config and the header's double copy, which SetHeader
// rewrites to 2.0. A configured value different from the file's logs one line, worded for RAW or
// RIAAT input, and disarms UpsampleWarningArmed. A disarmed flag, a matching value or 0 logs
// nothing.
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
    // The flag is global, so it is cleared for the tests that follow.
    UpsampleWarningArmed = false;
}

// Each refused header logs at level 2 and leaves the filter unable to run, so ProcessWaveform
// reports nothing found. 0x40000000 × 500 does not fit in 32 bits, and that header must still be
// refused.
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
        // found starts true so the check proves ProcessWaveform cleared it.
        bool found = true;
        std::vector<uint16_t> wave(2000, 100);
        filter.ProcessWaveform(wave.data(), 0.0, found);
        EXPECT_FALSE(found);
    }
}

// Init sizes data for 1450 pulses of 20 + 6 × 5 = 50 each, 72500 in all. SetHeader then sets
// dataSize from the header's 300 pulses of 3 returns, 300 × 38 = 11400, and copies n into the line
// header. FreeBuffers empties the data.
TEST_F(MatchedFilterTest, LineRecordFollowsTheBuffersAndTheJob)
{
    ASSERT_TRUE(filter.Init());
    EXPECT_EQ(filter.LineRecord().data.size(), size_t{1450} * (20 + 6 * 5)); // MaxPointsPerLine pulses of 5 returns
    ConfigRecord config{};
    ScanFileHeader h = JobHeader(4, 500, 1.34);
    h.SetPulsesPerLine(300);
    h.SetReturnsPerPulse(3);
    h.SetUpsample(2); // the u32 is the file's factor
    ASSERT_TRUE(filter.SetHeader(h, config, InputMode::Raw));
    const RiaatLineRecord& r = filter.LineRecord();
    EXPECT_EQ(r.fileHeaderSize, 2310u);
    EXPECT_EQ(r.lineHeaderPartSize, 381u);
    EXPECT_EQ(r.header.Upsample(), 2u);
    EXPECT_EQ(r.header.UpsampleFactor(), 2.0);
    EXPECT_EQ(r.dataSize, 300u * (20 + 6 * 3));
    EXPECT_FLOAT_EQ(r.lineHeader.RefractiveIndex(), 1.34f);
    filter.FreeBuffers();
    EXPECT_TRUE(filter.LineRecord().data.empty());
}

} // namespace
