/*
 * Tests that convert raw and RIAAT header bytes of several versions into ScanFileHeader, that step
 * embedded settings blocks up by their version bytes, and that map gain codes and old line-header
 * layouts to current values. Input files come from the scanfilegen generator with options chosen
 * to differ from converter constants. A converted field then shows whether it came from the input
 * or from the converter. Each Converter row pairs a generator call with the matching conversion
 * function so the same checks can run over every format.
 */
#include "sensorfiles/HeaderConversion.h"

#include "platform/BinaryFile.h"
#include "platform/Endian.h"
#include "tests/support/TestSupport.h"
#include "tools/scanfilegen/ScanFileGen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

namespace gen = scanfilegen;
using H = ScanFileHeader;

// Options whose values differ from every constant a converter writes.
gen::FileOptions Distinct()
{
    // Three lines, returns per pulse 3 and upsample 4 differ from the constants the converters
    // set, as in the raw 3 test, which expects 5 and 2.
    gen::FileOptions o;
    o.lines = 3;
    o.values.gainByte = 0x35;
    o.values.returnsPerPulse = 3;
    o.values.upsample = 4;
    o.seed = 7;
    return o;
}

struct Converter {
    const char* name;
    std::function<std::vector<uint8_t>(const gen::FileOptions&)> make;
    std::function<void(std::span<const uint8_t>, H&)> convert;
};

// Each entry names the format, builds its header bytes with the generator and converts them into a
// header.
const Converter kRaw3{"RAW 3", [](auto& o) { return gen::RawHeader(3, o); }, ConvertRawHeaderV3};
const Converter kRaw4{"RAW 4", [](auto& o) { return gen::RawHeader(4, o); }, ConvertRawHeaderV4};
const Converter kRiaat1{"RIAAT 1", [](auto& o) { return gen::RiaatHeader(1, 1, o); }, ConvertRiaatHeaderV1};
const Converter kRiaat1Long{"RIAAT 1 long", [](auto& o) { return gen::RiaatHeader(1, 2, o); },
                            ConvertRiaatHeaderV1Long};
// This RIAAT 2 entry asks the generator for the old layout on a copy, so the caller's options stay
// unchanged.
const Converter kRiaat2{"RIAAT 2 old",
                        [](auto& o) {
                            gen::FileOptions old = o;
                            old.riaatOldLayout = true;
                            return gen::RiaatHeader(2, 9, old);
                        },
                        ConvertRiaatHeaderV2};

H Converted(const Converter& c, const gen::FileOptions& o)
{
    std::vector<uint8_t> in = c.make(o);
    H h;
    // Bytes a converter does not clear would keep 0xEE, so the checks that expect zeros at offsets
    // such as 428 or 1790 to 1805 catch partial clearing.
    h.bytes.fill(0xEE); // the converter must start from zero
    c.convert(in, h);
    return h;
}

// Fields every converter carries from the input's main part, compared with the values the
// generator writes.
void ExpectMainPart(const H& h, const gen::HeaderValues& v)
{
    EXPECT_EQ(h.Time().year, 125);
    EXPECT_EQ(h.Time().month, 2);
    EXPECT_EQ(h.Time().second, 30);
    EXPECT_EQ(h.Time().nanoseconds, 400000000u);
    EXPECT_EQ(h.PulsesPerLine(), v.pulsesPerLine);
    EXPECT_EQ(h.PatternLines(), 3);
    EXPECT_EQ(h.AzimuthStart(), -30.5f);
    EXPECT_EQ(h.ElevationEnd(), 10.25f);
    EXPECT_EQ(h.SamplesPerSegment(), 8);
    EXPECT_EQ(h.TriggerDelay(), 96.0f);
    EXPECT_EQ(h.LineValue(), 42.0f);
    // Distinct sets the gain byte to 0x35, so 0x55 shows that the converter rebuilds the high
    // nibble from the low one.
    EXPECT_EQ(h.GainByte(), 0x55) << "low nibble in both nibbles";
    EXPECT_EQ(h.RefractiveIndex(), 1.34);
    EXPECT_EQ(h.Salinity(), 35.25);
    EXPECT_EQ(h.RangeWindowEnd(), 40.0);
    EXPECT_EQ(h.UnitText(), "UNIT-7");
    EXPECT_EQ(h.MountText(), "STPTZZ");
    EXPECT_EQ(h.SensorName(), "TQ4N-012");
    EXPECT_EQ(h.Pan(), 10.5);
    EXPECT_EQ(h.Heading(), 181.5);
    EXPECT_EQ(h.BlockAVersion(), 0) << "converted blocks start at 0.0 and are stepped up later";
    EXPECT_EQ(h.BlockBVersion(), 0);
}

void ExpectProcessingBlock(const H& h)
{
    EXPECT_EQ(h.FirstAngleScaleNegative(), 1.01f);
    EXPECT_EQ(h.SecondAngleScalePositive(), 1.04f);
    EXPECT_EQ(h.WaterK0(), 0.5);
    EXPECT_EQ(h.WaterK2(), 0.125);
    EXPECT_EQ(h.PanTiltPx(), 0.1f);
    EXPECT_EQ(h.PanTiltPy2(), 0.4f);
    EXPECT_EQ(h.AngleShiftPulses(), 5.0f);
}

// Checks that all 13 calibration pairs and the range pair hold the generator's pair 0. This is how
// converters fill them when the input has only one pair.
void ExpectEveryPairIsTheOne(const H& h)
{
    for (int k = 0; k < 13; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(h.Calibration(k).offsetNs, gen::CalibrationOffsetNs(0));
        EXPECT_EQ(h.Calibration(k).scale, gen::CalibrationScale(0));
    }
    EXPECT_EQ(h.RangeOffsetNs(), gen::CalibrationOffsetNs(0));
    EXPECT_EQ(h.RangeScale(), gen::CalibrationScale(0));
}

TEST(HeaderConversion, RawV3Fields)
{
    gen::FileOptions o = Distinct();
    H h = Converted(kRaw3, o);
    ExpectMainPart(h, o.values);
    EXPECT_EQ(h.MajorVersion(), 3);
    EXPECT_EQ(h.MinorVersion(), 3);
    EXPECT_EQ(h.LineCount(), 3u) << "from the u16 at file offset 22";
    ExpectEveryPairIsTheOne(h);
    ExpectProcessingBlock(h);
    EXPECT_EQ(h.SerialName(), "TQ4N-012");
    EXPECT_EQ(h.ConfigFolder(), "D:\\KW\\CFG");
    // Raw version 3 gives 5 and 2 whatever the options say, so these values come from the
    // converter, not the file.
    EXPECT_EQ(h.ReturnsPerPulse(), 5u);
    EXPECT_EQ(h.Upsample(), 2u);
    EXPECT_EQ(h.U32At(1701), 43u);
    EXPECT_EQ(h.U32At(1705), 80u);
    EXPECT_EQ(h.UpsampleFactor(), 2.0);
    EXPECT_EQ(h.WaterTemperature(), 42.0) << "the f32 at file offset 79, widened";
    EXPECT_EQ(h.U8At(428), 0) << "no block parts";
}

TEST(HeaderConversion, RawV4AndRiaatFields)
{
    // pairRow selects between all pairs copied from one pair and RIAAT 1's per-pair values.
    struct Case {
        const Converter* c;
        uint16_t major, minor;
        bool pairRow; // every pair from the main part's one pair
        bool longLayout; // RIAAT 1697-byte layout
    } cases[] = {
        {&kRaw4, 4, 4, true, false},
        {&kRiaat1, 1, 1, false, false},
        {&kRiaat1Long, 1, 2, true, true},
        {&kRiaat2, 2, 4, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c->name);
        gen::FileOptions o = Distinct();
        H h = Converted(*c.c, o);
        ExpectMainPart(h, o.values);
        ExpectProcessingBlock(h);
        EXPECT_EQ(h.MajorVersion(), c.major);
        EXPECT_EQ(h.MinorVersion(), c.minor);
        EXPECT_EQ(h.LineCount(), 3u);
        EXPECT_EQ(h.TextAt(428, 64), "BLOCKA-0");
        EXPECT_EQ(h.TextAt(528, 64), "BLOCKA-100");
        EXPECT_EQ(h.TextAt(592, 64), "BLOCKA-164");
        // Only the long RIAAT 1 layout carries text at header offset 661. The others must leave it
        // empty.
        EXPECT_EQ(h.TextAt(661, 64), c.longLayout ? "BLOCKA-229" : "");
        EXPECT_EQ(h.TextAt(727, 64), "C:\\KW\\CFG");
        EXPECT_EQ(h.SerialName(), "TQ4N-012");
        EXPECT_EQ(h.BlockBText(5), "TEXT6");
        EXPECT_EQ(h.ConfigFolder(), "C:\\KW\\CFG");
        // The long layout gets 5 and 2 from the converter, while the other formats take 3 and 4
        // from the options.
        EXPECT_EQ(h.ReturnsPerPulse(), c.longLayout ? 5u : 3u);
        EXPECT_EQ(h.Upsample(), c.longLayout ? 2u : 4u);
        EXPECT_EQ(h.UpsampleFactor(), c.longLayout ? 2.0 : 4.0) << "the u32 at 1697 as f64";
        if (c.longLayout) {
            EXPECT_EQ(h.U32At(1701), 42u);
            EXPECT_EQ(h.U32At(1705), 120u);
        }
        if (c.pairRow) {
            ExpectEveryPairIsTheOne(h);
        } else {
            // RIAAT 1 carries its own offsets for pairs 0 to 5, while pair 6 and the range pair
            // stay zero.
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(h.Calibration(k).offsetNs, gen::CalibrationOffsetNs(k)) << k;
            EXPECT_EQ(h.Calibration(6).offsetNs, 0.0f) << "pairs 7 to 12 wait for the upgrade";
            EXPECT_EQ(h.Calibration(12).scale, gen::CalibrationScale(12));
            EXPECT_EQ(h.RangeOffsetNs(), 0.0f);
        }
        // The tail bytes 1790 to 1805 must stay zero in every format, so they also check that the
        // 0xEE fill was cleared.
        for (size_t off = 1790; off < 1806; ++off)
            EXPECT_EQ(h.U8At(off), 0) << off;
    }
}

// Ranges copied byte for byte: {header offset, input offset, bytes}. The
// upsample f64 at 104 is left out: it is set from the u32 at 1697 instead.
struct Span3 {
    // The header offset, the input offset and the byte count of one copied range.
    size_t out, in, n;
};

TEST(HeaderConversion, CopiedRangesMatchTheInput)
{
    struct Case {
        const Converter* c;
        std::vector<Span3> spans;
    } cases[] = {
        {&kRaw3, {{8, 4, 79}, {88, 84, 32}, {128, 124, 258}, {386, 502, 40}, {1685, 406, 8}}},
        {&kRaw4,
         {{8, 4, 79},
          {88, 84, 16},
          {112, 108, 274},
          {386, 502, 40},
          {428, 542, 229},
          {657, 771, 4},
          {727, 775, 64},
          {725, 839 + 652, 2},
          {1049, 839, 448},
          {1609, 839 + 504, 84},
          {1990, 839 + 588, 64},
          {1966, 1509, 24}}},
        {&kRiaat1,
         {{8, 6, 79},
          {88, 86, 16},
          {112, 110, 274},
          {386, 504, 40},
          {428, 544, 229},
          {657, 773, 4},
          {727, 777, 64},
          {725, 841 + 652, 2},
          {1049, 841, 496},
          {1593, 841 + 496, 8},
          {1609, 841 + 504, 84},
          {1966, 1511, 24}}},
        {&kRiaat1Long,
         {{8, 6, 79},
          {88, 86, 16},
          {112, 110, 274},
          {386, 504, 40},
          {428, 544, 229},
          {657, 544 + 293, 4},
          {661, 544 + 229, 64},
          {727, 544 + 297, 64},
          {725, 905 + 700, 2},
          {1049, 905, 448},
          {1609, 905 + 552, 84},
          {1966, 1611, 24}}},
        {&kRiaat2,
         {{8, 8, 79},
          {88, 88, 16},
          {112, 112, 274},
          {386, 506, 40},
          {428, 546, 229},
          {727, 546 + 233, 64},
          {1049, 843, 448},
          {1609, 843 + 504, 84},
          {1990, 1431, 64},
          {1966, 1513, 24}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c->name);
        gen::FileOptions o = Distinct();
        std::vector<uint8_t> in = c.c->make(o);
        H h = Converted(*c.c, o);
        for (const Span3& s : c.spans) {
            SCOPED_TRACE(testing::Message() << "header " << s.out << " from " << s.in);
            // This guards the memcmp against a range that runs past the generated input, so a
            // wrong table row fails cleanly instead of reading out of bounds.
            ASSERT_LE(s.in + s.n, in.size());
            EXPECT_EQ(std::memcmp(h.Data() + s.out, in.data() + s.in, s.n), 0);
        }
    }
}

TEST(HeaderConversion, ShortInputLeavesHeaderZero)
{
    // One byte short of the minimum raw version 4 input is enough for the converter to produce an
    // all-zero header.
    std::vector<uint8_t> in(kRawV4HeaderInput - 1, 0x11);
    H h;
    h.bytes.fill(0xEE);
    ConvertRawHeaderV4(in, h);
    for (uint8_t b : h.bytes)
        ASSERT_EQ(b, 0);
}

// Starting from a default-constructed header, where block A's version reads 0.0, every upgrade
// step runs. This leaves block A at 3.4 (bytes 426 and 427) and block B at 3.3 (bytes 1047 and
// 1048), with each step's default written.
TEST(SettingsUpgrade, BlockAFromZeroGetsEveryDefault)
{
    H h;
    UpgradeEmbeddedSettings(h);
    EXPECT_EQ(h.U8At(426), 3);
    EXPECT_EQ(h.U8At(427), 4);
    struct F32Case {
        size_t off;
        float v;
    } f32s[] = {{512, 100.0f}, {516, 100.0f}, {520, 2.0f},  {524, 0.2f},   {802, 100.0f},  {806, 100.0f},
                {810, 0.1f},   {836, 90.0f},  {840, 20.0f}, {844, 100.0f}, {848, -100.0f}, {852, 29.0f},
                {856, -29.0f}, {864, 15.0f},  {878, 1.0f},  {882, 0.02f},  {2074, 30.0f},  {2078, 22.0f},
                {2082, 1.2f},  {2086, 1.0f},  {2090, 2.0f}, {1770, 1.0f}};
    for (const auto& c : f32s)
        EXPECT_EQ(le::GetF32(h.Data(), c.off), c.v) << c.off;
    struct ByteCase {
        size_t off;
        uint8_t v;
    } bytes[] = {{791, 1}, {792, 2},    {793, 1}, {800, 1}, {801, 1}, {818, 1}, {831, 1}, {832, 0},
                 {833, 0}, {834, 0x78}, {835, 0}, {868, 1}, {869, 0}, {876, 0}, {877, 1}};
    for (const auto& c : bytes)
        EXPECT_EQ(h.U8At(c.off), c.v) << c.off;
    EXPECT_EQ(h.U16At(794), 3);
    EXPECT_EQ(h.U32At(796), 9600u);
    EXPECT_EQ(h.U32At(814), 4u);
    EXPECT_EQ(h.U32At(860), 1u);
    EXPECT_EQ(h.TextAt(1750, 16), "000000");
    EXPECT_EQ(h.U8At(1047), 3);
    EXPECT_EQ(h.U8At(1048), 3) << "block B stops at 3.3";
}

TEST(SettingsUpgrade, StepsFollowTheVersionBytePair)
{
    // Block A at 3.2 (bytes 3, 2) takes only the 3.3 and 3.4 steps; with the
    // pair swapped (2, 3 = 515) it would take all four.
    struct Case {
        // The step flags are detected through marker fields: 100 at offset 512 for block A's 3.1
        // step, bytes 1 and 0 at 868 for its 3.3 step, 30 at 2074 for block B's 3.1 step, and pair
        // 6 equal to pair 0 for block B's 3.2 step.
        uint8_t aMajor, aMinor, bMajor, bMinor, gain;
        bool step31, step33, bStep31, bStep32;
        uint8_t gainAfter;
        uint8_t aMinorAfter, bMinorAfter;
    } cases[] = {
        {3, 2, 3, 3, 0x35, false, true, false, false, 0x35, 4, 3},
        {2, 3, 3, 1, 0x35, true, true, false, true, 0x55, 4, 3},
        {3, 4, 3, 6, 0x35, false, false, false, false, 0x35, 4, 6},
        {3, 0, 2, 9, 0x35, true, true, true, true, 0x55, 4, 3},
        {3, 3, 3, 2, 0x35, false, false, false, false, 0x55, 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.aMajor) << "." << int(c.aMinor) << " / " << int(c.bMajor) << "."
                                        << int(c.bMinor));
        H h;
        // The header is filled with a varying non-zero byte pattern. A default then shows up only
        // where an upgrade step writes it, and the untouched check has real content to compare.
        for (size_t i = 0; i < H::kSize; ++i)
            h.bytes[i] = static_cast<uint8_t>(i * 13 + 5);
        h.SetBlockAVersion(c.aMajor, c.aMinor);
        h.SetBlockBVersion(c.bMajor, c.bMinor);
        h.SetGainByte(c.gain);
        H before = h;
        UpgradeEmbeddedSettings(h);
        EXPECT_EQ(h.F32At(512) == 100.0f, c.step31);
        EXPECT_EQ(h.U8At(868) == 1 && h.U8At(869) == 0, c.step33);
        EXPECT_EQ(h.F32At(2074) == 30.0f, c.bStep31);
        EXPECT_EQ(h.Calibration(6).offsetNs == h.Calibration(0).offsetNs, c.bStep32);
        EXPECT_EQ(h.GainByte(), c.gainAfter);
        EXPECT_EQ(h.U8At(427), c.aMinorAfter);
        EXPECT_EQ(h.U8At(1048), c.bMinorAfter);
        // Only the 3.4 / 3.6 row is already current, and it must come back byte for byte the same.
        if (c.aMinor == 4 && c.bMinor == 6) {
            EXPECT_EQ(h.bytes, before.bytes) << "current blocks are left untouched";
        }
    }
}

TEST(LineHeaderConversion, GainRangeValues)
{
    struct Case {
        unsigned gain;
        float value;
    } cases[] = {{0, 0.001f}, {1, 0.001f},  {4, 0.001f},  {5, 0.038f},  {9, 1.0f},
                 {13, 4.99f}, {17, 499.9f}, {21, 999.0f}, {24, 999.0f}, {200, 999.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(GainRangeValueFor(c.gain), c.value) << c.gain;
}

// Line 1 of a RIAAT 3.1 file (pulse records of 20 + 6 x 3 bytes) and of a 3.0 file hold
// the 3.1 and the older line layouts.
TEST(LineHeaderConversion, OldLayoutsBecomeCurrentHeaders)
{
    struct Case {
        const char* format;
        OldLineLayout layout;
        size_t lineStart; // first byte of line 1's header
    } cases[] = {
        {"riaat3.1", OldLineLayout::V31, 2310 + (7 + 374 + 4 * 38) + 7},
        {"riaat3.0", OldLineLayout::Older, 2310 + (7 + 373 + 4 * 38) + 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        gen::FileOptions o = Distinct();
        std::vector<uint8_t> file = gen::MakeScanFile(c.format, o);
        std::span<const uint8_t> in(file.data() + c.lineStart, c.layout == OldLineLayout::V31 ? 374 : 373);
        ScanLineHeader h;
        // The 0xEE fill makes the zero checks over bytes 183 to 272 and at 161 prove that the
        // builder clears the whole header.
        h.bytes.fill(0xEE);
        BuildRiaatLineHeader(c.layout, in, h);
        EXPECT_EQ(h.Tag(), 0x00010A09u);
        EXPECT_EQ(h.U16At(4), 0);
        EXPECT_EQ(h.PulseCount32(), 4u);
        EXPECT_EQ(h.NavigationOffset(), 1) << "line number in the old INS byte";
        InsSample s2 = h.Ins(2);
        EXPECT_EQ(s2.heading, 92.0f);
        EXPECT_EQ(s2.pitch, -1.0f);
        // The latitude for INS sample 2 is built from the line number 1 and the sample index 2 in
        // the generator's pattern.
        EXPECT_EQ(s2.latitude, 57.0 + 0.001 * 1 + 0.0001 * 2);
        EXPECT_EQ(s2.depth, 102.0f);
        EXPECT_EQ(s2.timeWord, (1u * 10 + 2) << 5);
        EXPECT_EQ(std::memcmp(h.Data() + 11 + 100 + 36, in.data() + 1 + 188 + 48, 14), 0) << "carried +48..+61";
        EXPECT_EQ(h.U8At(161), 0);
        EXPECT_EQ(h.PulseRate(), 40000u);
        EXPECT_EQ(h.U32At(166), 0u);
        EXPECT_EQ(h.GainRangeValue(), 0.001f) << "gain 3";
        EXPECT_EQ(h.U16At(176), 100);
        EXPECT_EQ(h.U16At(178), 100);
        EXPECT_EQ(h.U8At(180), 0);
        EXPECT_EQ(h.U16At(181), 10);
        for (size_t off = 183; off < 273; ++off)
            ASSERT_EQ(h.U8At(off), 0) << off;
        // The centre is the midpoint of the range window's start, 1.5, and its end, 40.
        EXPECT_EQ(h.RangeWindowCentre(), (1.5f + 40.0f) * 0.5f);
        EXPECT_EQ(h.U16At(277), 0);
        EXPECT_EQ(h.F32At(279), 0.0f);
        EXPECT_EQ(h.Time().second, 31);
        EXPECT_EQ(h.Pitch(), gen::LinePitch(1));
        EXPECT_EQ(h.Heading(), gen::LineHeading(1));
        EXPECT_EQ(h.Pressure(), 101.5f);
        EXPECT_EQ(h.FirstGain(), 3);
        EXPECT_EQ(h.SecondGain(), 3);
        EXPECT_EQ(h.RefractiveIndex(), 1.34f);
        EXPECT_EQ(h.LineValue(), 42.0f);
        EXPECT_EQ(h.RangeEnd(), 40.0f);
        EXPECT_EQ(h.LineNumber(), 1);
        EXPECT_EQ(h.LineCount(), 3);
        EXPECT_EQ(h.Pulses(), 4);
        EXPECT_EQ(h.ReturnsPerPulse(), 3);
    }
}

} // namespace
