// The SRIAT writer: record bytes, packed widths, gap filling, statistics,
// closing; and a writer-then-reader round trip.

#include "sensorfiles/ArchiveSriat.h"

#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"
#include "platform/Endian.h"
#include "tests/support/ConfigLogFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

// Drives ArchiveSriat as a writer in a fixed call order and checks what it produces. Each test
// calls ApplySettings, Configure and FillFileHeader, then optionally OpenForWrite, AddPulse for
// each pulse, the EndLine chain for each line, EncodeEnvironment, WriteStatsRecord and Close. The
// fixture describes 8 pulses per line at 20000 Hz with two returns per pulse, and each test
// changes only what it needs before Start. The checks cover record byte offsets, the bit widths of
// packed arrays, gap filling, angle window selection, refused headers, and a read back through the
// same class. kUnit is the range per input unit, and kSriatAngleUnit is the degrees per angle
// code.
constexpr double kUnit = 1.0 / 16383.0;
constexpr double kSriatAngleUnit = 360.0 / 262143.0;

class SriatWrite : public testsupport::ConfigLogTest {
protected:
    // Defaults shared by every test: zero minimum range, a 0..0 angle window and two points per
    // pulse. The calendar time here is Unix second 1700000000 plus 0.25 s, which the record checks
    // below expect.
    SriatWrite()
    {
        config.MIN_RANGE_M = 0.0f;
        config.MAX_RANGE_M = 100.0f;
        config.START_ANGLE_DEG = 0.0f;
        config.END_ANGLE_DEG = 0.0f;
        config.THERMAL_START_DEG = 0.0f; // equal ends: every thermal sample, one per pulse
        config.THERMAL_STOP_DEG = 0.0f;
        config.SNR = 0;
        config.SNR_MAX = 4095;
        config.THERM_SNR_MAX = 4095;
        config.THERM_R0_MAX = 0xFFFFF;
        config.THERM_RATIO_MAX = 1.0f;
        config.POINTS_PER_PULSE = 2;

        header.SetPulsesPerLine(8);
        header.SetPatternLines(2);
        header.SetSerialName("TQ4n-017");
        line.SetTime(CalendarTime{2023, 11, 14, 318, 22, 13, 20, 250000000});
        line.SetPulseRate(20000);
        line.SetRefractiveIndex(1.34f);
        line.SetTemperature(19.0f);
        line.SetSalinity(35.0f);
        line.SetPressure(100.0f);
        line.SetGainRangeValue(1.0f);
    }

    // Configure and fill the file record; the pulse period becomes 50 us.
    void Start(ArchiveSriat& w)
    {
        // ASSERT_TRUE in a void helper only returns from Start, so the calling test keeps running
        // after a failure here.
        ASSERT_TRUE(w.ApplySettings(config));
        ASSERT_TRUE(w.Configure(header)) << All();
        ASSERT_TRUE(w.FillFileHeader(line));
    }
    // Builds one sample with an azimuth code, a microsecond time and both return words. The
    // expected codes below show that the writer stores range input divided by 8.
    static SriatSample Pulse(uint32_t azimuth, uint32_t timeUs, uint32_t range1, uint32_t intensity1, uint32_t range2,
                             uint32_t intensity2)
    {
        SriatSample s;
        s.SetAnglesAndTime(0, azimuth, timeUs);
        s.SetU32At(SriatSample::kFirstReturn, SriatSample::ReturnWord(range1, intensity1));
        s.SetU32At(SriatSample::kSecondReturn, SriatSample::ReturnWord(range2, intensity2));
        return s;
    }
    // Ends a line in the writer's required order. && stops at the first failing step, so a false
    // result does not say which step failed.
    bool EndLine(ArchiveSriat& w, uint16_t number)
    {
        line.SetLineNumber(number);
        return w.PackLine() && w.FillLineHeader(line) && w.FillSecondHeader(line) && w.WriteLine() &&
               w.UpdateLineStatistics(line);
    }

    TempDir dir;
    ScanFileHeader header;
    ScanLineHeader line;
};

TEST_F(SriatWrite, RecordBytesTagsAndSizes)
{
    const std::string path = dir.File("out/a.sriat");
    ArchiveSriat w(&log);
    Start(w);
    ASSERT_TRUE(w.OpenForWrite(path));
    for (uint16_t l = 0; l < 2; ++l) {
        for (uint32_t k = 0; k < 8; ++k) {
            SriatSample s =
                Pulse(1000 + 100 * k, 100000 * l + 50 * k, 160000 + 24 * k, 100 + k, 160800 + 24 * k, 40 + 2 * k);
            s.SetThermal(k + 1, 0, 100, 1000 + k, 500 + k, 30 + k);
            EXPECT_EQ(w.AddPulse(s), 1u);
        }
        ASSERT_TRUE(EndLine(w, l));
        // Line record of the line just written: 8 pulses, smallest codes and widths.
        const SriatLineRecord& r = w.LineRecord();
        EXPECT_EQ(r.U16At(SriatLineRecord::kPulsesStored), 8);
        EXPECT_EQ(r.SmallestRange(), 20000u);
        EXPECT_EQ(r.SmallestIntensity(), 40u);
        EXPECT_EQ(r.LargestRange(), 20121u);
        EXPECT_EQ(r.SmallestAngle(), 1000u);
        EXPECT_EQ(r.RangeWidth(), 7u); // spread 121
        EXPECT_EQ(r.IntensityWidth(), 7u); // spread 67
        EXPECT_EQ(r.AngleWidth(), 10u); // spread 700
        // Each packed section is slots × width / 8 bytes plus 5. The angle section is 8 × 10 bits
        // = 10 + 5 = 15 bytes; range and intensity are each 16 × 7 bits = 14 + 5 = 19 bytes.
        EXPECT_EQ(r.U32At(SriatLineRecord::kSectionSize), 63u + 15 + 19 + 19 + 13);
        EXPECT_EQ(w.ThermalRecord().U32At(SriatThermalRecord::kSectionSize), 38u + 8 + 8 + 8 + 9);
        EXPECT_EQ(r.U32At(SriatLineRecord::kSeconds), 1700000000u);
        // Pulse times rise by 100000 us per line, so each line starts 0.1 s after the one before.
        EXPECT_EQ(r.U32At(SriatLineRecord::kNanoseconds), 250000000u + 100000000u * l);
    }
    ASSERT_TRUE(w.EncodeEnvironment(50.0f));
    ASSERT_TRUE(w.WriteStatsRecord());
    ASSERT_TRUE(w.Close()) << All();

    const std::vector<uint8_t> b = testsupport::ReadAll(path);
    // Each line writes a 129-byte line record followed by a 71-byte thermal record. The file
    // record is 177 bytes and the statistics record is 46.
    const uint32_t lineBytes = 129 + 71;
    ASSERT_EQ(b.size(), 177u + 2 * lineBytes + 46);
    EXPECT_FALSE(FileExists(path + ".part"));
    EXPECT_EQ(b[0], 0x04);
    EXPECT_EQ(b[1], 0x05);
    EXPECT_EQ(le::GetU16(b.data(), 2), 2 * lineBytes); // patched on closing
    EXPECT_EQ(le::GetU32(b.data(), 4), 2 * lineBytes);
    EXPECT_EQ(le::GetU32(b.data(), 8), 1700000000u);
    EXPECT_EQ(b[24], '4');
    EXPECT_EQ(b[25], 'n');
    EXPECT_EQ(b[26], 17);
    // Pulses per line sit in the low 14 bits. The next field is pulses per line times pattern
    // lines, 8 × 2 = 16.
    EXPECT_EQ(le::GetU32(b.data(), 110) & 0x3FFF, 8u);
    EXPECT_EQ(le::GetU32(b.data(), 114), 16u);
    EXPECT_EQ(le::GetU32(b.data(), 122) & 0x1FFF, 4095u); // 19 C
    EXPECT_EQ(le::GetU32(b.data(), 122) >> 13, 20000u); // replaced only below 20000 Hz
    EXPECT_EQ(le::GetU16(b.data(), 118), 54612); // trunc(35 / 42 x 65535)
    // The stored range step is 8 input units, matching the division by 8 in the range codes.
    EXPECT_FLOAT_EQ(le::GetF32(b.data(), 127), static_cast<float>(8 * kUnit));
    for (uint32_t l = 0; l < 2; ++l) {
        SCOPED_TRACE(l);
        const size_t at = 177 + l * lineBytes;
        // Each line record and its thermal record open with fixed tag words, and the line number
        // sits 36 bytes into the line record.
        EXPECT_EQ(le::GetU32(b.data(), at), 0x3F0101u);
        EXPECT_EQ(le::GetU32(b.data(), at + 129), 0x260102u);
        EXPECT_EQ(le::GetU16(b.data(), at + 36), l);
    }
    const size_t stats = b.size() - 46;
    EXPECT_EQ(le::GetU32(b.data(), stats), 0x2E0505u);
    EXPECT_EQ(le::GetU32(b.data(), stats + 4), 2 * lineBytes);
    // 2 lines × 8 pulses × 2 returns = 32 slots, and one thermal sample per pulse gives 16.
    EXPECT_EQ(le::GetU32(b.data(), stats + 16), 32u); // return slots
    EXPECT_EQ(le::GetU32(b.data(), stats + 20), 16u); // thermal samples
    EXPECT_EQ(le::GetU16(b.data(), stats + 40), 2);
    EXPECT_EQ(le::GetU16(b.data(), stats + 33), 43908); // 1.34 x 0.5 x 65535
    EXPECT_EQ(b[stats + 39], 128); // 50 / 100 x 255, rounded
}

TEST_F(SriatWrite, WidthIsTheBitLengthOfTheSpread)
{
    struct Case {
        uint32_t spread;
        uint32_t width;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {255, 8}, {256, 9}, {8191, 13}, {8192, 14}, {131071, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spread);
        ArchiveSriat w(&log);
        Start(w);
        // The two pulses differ by exactly the spread in both range code (8 × spread / 8) and
        // angle. A spread of 0 still gets width 1.
        const uint32_t low = 0, high = 8 * c.spread;
        w.AddPulse(Pulse(1000, 0, low, 10, low, 10));
        w.AddPulse(Pulse(1000 + c.spread, 50, high, 10 + (c.spread & 0xFFF), high, 10));
        ASSERT_TRUE(w.PackLine());
        EXPECT_EQ(w.LineRecord().RangeWidth(), c.width);
        EXPECT_EQ(w.LineRecord().AngleWidth(), c.width);
        // Four slots (2 pulses × 2 returns) at width bits, integer-divided by 8, plus 5. For
        // example, width 17 gives 68 / 8 = 8, plus 5 = 13.
        EXPECT_EQ(w.Packer(ArchiveSriat::kRange).SizeBytes(), 4 * c.width / 8 + 5);
    }
}

TEST_F(SriatWrite, GapsAreFilledWithinCapacity)
{
    config.END_ANGLE_DEG = 360.0f; // a real window: the gap angle step is one pulse (45 degrees)
    ArchiveSriat w(&log);
    Start(w);
    const SriatLineArrays& a = w.LineArrays();
    EXPECT_EQ(w.AddPulse(Pulse(1000, 1000, 800, 50, 900, 60)), 1u);
    EXPECT_EQ(w.AddPulse(Pulse(1100, 1130, 800, 50, 900, 60)), 2u); // 2.6 periods: one gap pulse
    ASSERT_EQ(a.count, 6u);
    // The gap pulse fills slots 2 and 3, one per return, with zero range and intensity. Its time
    // is one period after the first pulse: 1000 + 50 = 1050.
    EXPECT_EQ(a.classCode[2], sriat::kGapFilled);
    EXPECT_EQ(a.classCode[3], sriat::kGapFilled);
    EXPECT_EQ(a.range[2], 0u);
    EXPECT_EQ(a.intensity[3], 0u);
    EXPECT_EQ(a.time[2], 1050u);
    EXPECT_EQ(a.time[3], 1050u);
    EXPECT_EQ(a.angle[1], 1000 + 32767); // 45 degrees in angle codes, truncated
    // Angles are kept per pulse, so index 1 is the gap pulse and index 2 the real second pulse,
    // while times and classes are per slot.
    EXPECT_EQ(a.angle[2], 1100);

    // An earlier time fills nothing; a huge step stops at the capacity (16 slots).
    EXPECT_EQ(w.AddPulse(Pulse(1200, 500, 800, 50, 900, 60)), 1u);
    EXPECT_EQ(a.count, 8u);
    // Going from 1200 at 500 us to 10000000 us spans many periods. Only 3 gap pulses plus the real
    // one fit before the 16 slots are full.
    EXPECT_EQ(w.AddPulse(Pulse(1300, 10000000, 800, 50, 900, 60)), 4u);
    EXPECT_EQ(a.count, 16u);
    // A full array takes nothing and returns 0.
    EXPECT_EQ(w.AddPulse(Pulse(1400, 10000050, 800, 50, 900, 60)), 0u);
    EXPECT_EQ(a.count, 16u);
}

TEST_F(SriatWrite, ThermalPhaseSkipAddsOneGapEntry)
{
    ArchiveSriat w(&log);
    Start(w);
    const SriatThermalArrays& t = w.ThermalArrays();
    // Phases 1, 2, 3 and then 6: the jump over 4 and 5 gives a single gap entry, not two.
    const uint32_t phases[] = {1, 2, 3, 6};
    for (uint32_t i = 0; i < 4; ++i) {
        SriatSample s = Pulse(1000 + i, 50 * i, 800, 50, 900, 60);
        s.SetThermal(phases[i], 2, 100, 1000, 500, 30);
        w.AddPulse(s);
    }
    ASSERT_EQ(t.count, 5u);
    EXPECT_EQ(t.classCode[3], sriat::kGapFilled);
    // The gap entry takes the time of the pulse before the skip, 50 × 2 = 100.
    EXPECT_EQ(t.time[3], 100u);
    EXPECT_EQ(t.classCode[4], sriat::kValid);
    // The thermal arrays hold 8 entries (every pulse of the line); more are dropped.
    for (uint32_t i = 0; i < 10; ++i) {
        SriatSample s = Pulse(2000 + i, 1000 + 50 * i, 800, 50, 900, 60);
        s.SetThermal(1 + i % 10, 2, 100, 1000, 500, 30);
        w.AddPulse(s);
    }
    EXPECT_EQ(t.count, 8u);
}

TEST_F(SriatWrite, AngleWindowWrapsThroughZero)
{
    header.SetPulsesPerLine(360);
    config.START_ANGLE_DEG = 300.0f;
    config.END_ANGLE_DEG = 60.0f;
    ArchiveSriat w(&log);
    Start(w);
    EXPECT_EQ(w.FileRecord().WindowPulses(), 121u); // 120 degrees of 1-degree pulses, plus the edge
    // Two return slots for each of the 121 window pulses.
    EXPECT_EQ(w.LineArrays().capacity, 242u);
    struct Case {
        double degrees;
        uint32_t taken;
    } cases[] = {{10.0, 1}, {59.0, 1}, {61.0, 0}, {200.0, 0}, {299.0, 0}, {301.0, 1}, {359.0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        // Degrees become angle codes by truncating degrees / kSriatAngleUnit.
        EXPECT_EQ(w.AddPulse(Pulse(static_cast<uint32_t>(c.degrees / kSriatAngleUnit), 0, 800, 50, 900, 60)), c.taken);
    }
}

TEST_F(SriatWrite, EmptyLineAndStatistics)
{
    ArchiveSriat w(&log);
    Start(w);
    ASSERT_TRUE(w.OpenForWrite(dir.File("e.sriat")));
    line.SetAttitude(1, 0);
    ASSERT_TRUE(EndLine(w, 0)); // no pulse at all
    EXPECT_EQ(w.LineRecord().U16At(SriatLineRecord::kPulsesStored), 0);
    EXPECT_EQ(w.LineRecord().RangeWidth(), 1u);
    // Four empty packed sections of 5 bytes each follow the 63-byte base, and the thermal record
    // does the same after its 38.
    EXPECT_EQ(w.LineRecord().U32At(SriatLineRecord::kSectionSize), 63u + 4 * 5);
    EXPECT_EQ(w.LineRecord().U32At(SriatLineRecord::kSeconds), 1700000000u);
    EXPECT_EQ(w.ThermalRecord().U32At(SriatThermalRecord::kSectionSize), 38u + 4 * 5);
    line.SetAttitude(1, 30000);
    ASSERT_TRUE(EndLine(w, 1));
    ASSERT_TRUE(w.EncodeEnvironment(0.0f));
    const SriatStatsRecord& s = w.StatsRecord();
    // Attitude values 0 and 30000 from the two lines average to 15000.
    EXPECT_EQ(s.U16At(SriatStatsRecord::kAttitudeMean), 15000);
    EXPECT_EQ(s.U8At(SriatStatsRecord::kAttitudeDeviation), 255); // 21213 / 0.01 saturates
    // Both lines carry the same refractive index, so its deviation is 0.
    EXPECT_EQ(s.U8At(SriatStatsRecord::kIndexDeviation), 0);
    EXPECT_EQ(s.U16At(SriatStatsRecord::kGainMean), 655); // 1.0 / 100 x 65535, rounded
    EXPECT_EQ(s.U16At(SriatStatsRecord::kLines), 2);
    EXPECT_TRUE(w.WriteStatsRecord());
    EXPECT_TRUE(w.Close());
}

TEST_F(SriatWrite, CloseNeverWritesAFileOpenedForReading)
{
    const std::string path = dir.File("r.sriat");
    ArchiveSriat w(&log);
    Start(w);
    ASSERT_TRUE(w.OpenForWrite(path));
    w.AddPulse(Pulse(1000, 0, 800, 50, 900, 60));
    ASSERT_TRUE(EndLine(w, 0));
    ASSERT_TRUE(w.EncodeEnvironment(0.0f));
    ASSERT_TRUE(w.WriteStatsRecord());
    ASSERT_TRUE(w.Close());
    // Snapshot taken after writing, compared below with the bytes after the reading object closes.
    const std::vector<uint8_t> before = testsupport::ReadAll(path);

    ArchiveSriat r(&log);
    r.ApplySettings(config);
    ASSERT_TRUE(r.Open(path));
    EXPECT_TRUE(r.Close());
    EXPECT_FALSE(r.Close()); // nothing open any more
    EXPECT_EQ(testsupport::ReadAll(path), before);
}

TEST_F(SriatWrite, HeadersThatCannotBeWrittenAreRefused)
{
    ArchiveSriat w(&log);
    w.ApplySettings(config);
    header.SetPulsesPerLine(0);
    // Zero pulses per line is refused. Its log message is checked below, together with the second
    // refusal's message.
    EXPECT_FALSE(w.Configure(header));
    header.SetPulsesPerLine(8);
    header.SetU8At(ScanFileHeader::kRefractiveIndex, 1); // processing configuration present ...
    header.SetU8At(ScanFileHeader::kProcessingConfiguration, 0); // ... with no thermal decimation
    // The log keeps both messages, so a single All() holds the text of each refusal.
    EXPECT_FALSE(w.Configure(header));
    EXPECT_NE(All().find("0 pulses per line"), std::string::npos) << All();
    EXPECT_NE(All().find("0 pulses per thermal sample"), std::string::npos) << All();
}

TEST_F(SriatWrite, RoundTripGivesBackThePoints)
{
    config.END_ANGLE_DEG = 360.0f;
    header.SetPulsesPerLine(10);
    header.SetPatternLines(3);
    const std::string path = dir.File("rt.sriat");
    ArchiveSriat w(&log);
    Start(w);
    ASSERT_TRUE(w.OpenForWrite(path));
    // Every line, pulse and return gets a different range input, so each point read back can be
    // matched to what was written.
    auto units = [](uint32_t l, uint32_t k, uint32_t r) { return 100000 + 37 * k + 1000 * l + 5000 * r; };
    auto angle = [](uint32_t l, uint32_t k) { return 5000 + 2000 * k + 7 * l; };
    for (uint16_t l = 0; l < 3; ++l) {
        for (uint32_t k = 0; k < 10; ++k)
            w.AddPulse(Pulse(angle(l, k), 1000000 * l + 50 * k, units(l, k, 0), 300 + k, units(l, k, 1), 20 + k));
        // Line numbers start at 1, so p.line is checked against l + 1.
        ASSERT_TRUE(EndLine(w, static_cast<uint16_t>(l + 1)));
    }
    ASSERT_TRUE(w.EncodeEnvironment(0.0f) && w.WriteStatsRecord() && w.Close()) << All();

    ArchiveSriat r(&log);
    r.ApplySettings(config);
    PointArray points;
    ASSERT_TRUE(r.Open(path)) << All();
    ASSERT_TRUE(r.ReadAll(points)) << All();
    // 3 lines × 10 pulses × 2 returns.
    ASSERT_EQ(points.Count(), 60u);
    // Expected start in 100 ns ticks: seconds after the offset 1262304000, times 10^7, plus 0.25 s
    // as 2500000 ticks.
    const int64_t startTicks = (1700000000LL - 1262304000LL) * 10'000'000 + 2'500'000;
    for (uint32_t i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        // Points come back in line, pulse, return order, 20 per line.
        const uint32_t l = i / 20, k = (i % 20) / 2, ret = i % 2;
        const PointRecord& p = points[i];
        EXPECT_EQ(p.ReturnIndex(), ret);
        EXPECT_EQ(p.line, l + 1);
        // Only the first and last point of each line are marked as edges.
        EXPECT_EQ(p.Edge(), i % 20 == 0 || i % 20 == 19);
        EXPECT_EQ(p.intensity, ret == 0 ? 300 + k : 20 + k);
        EXPECT_NEAR(p.range, units(l, k, ret) * kUnit, 8 * kUnit); // within one range step
        // Azimuth comes back negated, and the tolerance is one angle code.
        EXPECT_NEAR(-p.azimuth, angle(l, k) * kSriatAngleUnit, kSriatAngleUnit);
        const uint32_t t = 1000000 * l + 50 * k;
        EXPECT_EQ(p.sample, t);
        // The point's instant is its time plus its sample: T is counted once.
        EXPECT_EQ(p.time, startTicks);
        // The sample is in microseconds, so times 10 turns it into ticks.
        EXPECT_EQ(p.time + 10LL * p.sample, startTicks + 10LL * t);
    }
}

// Input that keeps no pulse rate or refractive index per line (CRIAAT)
// gives lines of rate 0 and index 0: the lines take the file record's rate
// (40000 Hz when the first line has none either) and the first sound index,
// so the file reads back.
TEST_F(SriatWrite, LinesWithoutRateOrIndexTakeTheFileRecords)
{
    config.END_ANGLE_DEG = 360.0f;
    struct Case {
        const char* what;
        uint32_t firstRate;
        float firstIndex;
        uint32_t fileRate;
        uint16_t indexCode; // trunc(index x 0.5 x 65535)
    } cases[] = {
        {"first line sound", 20000, 1.34f, 20000, 43908},
        {"no line sound", 0, 0.0f, 40000, 32767},
    };
    // In the second case no line has sound values. 32767 matches an index of 1.0 under the formula
    // in indexCode's comment.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File(std::string(c.what) + ".sriat");
        // line is shared across cases and the previous case left it at rate 0 and index 0, so the
        // first line's values are set again here.
        line.SetPulseRate(c.firstRate);
        line.SetRefractiveIndex(c.firstIndex);
        ArchiveSriat w(&log);
        Start(w);
        ASSERT_TRUE(w.OpenForWrite(path));
        for (uint16_t l = 0; l < 2; ++l) {
            for (uint32_t k = 0; k < 8; ++k)
                w.AddPulse(Pulse(1000 + 100 * k, 50 * k, 160000 + 24 * k, 100 + k, 160800, 40));
            // Only the second line loses its rate and index. Both lines must still report the file
            // record's rate and the same index code.
            if (l == 1) {
                line.SetPulseRate(0);
                line.SetRefractiveIndex(0.0f);
            }
            ASSERT_TRUE(EndLine(w, l));
            EXPECT_EQ(w.LineRecord().PulseRate(), c.fileRate);
            EXPECT_EQ(w.LineRecord().U16At(SriatLineRecord::kRefractiveIndex), c.indexCode);
        }
        ASSERT_TRUE(w.EncodeEnvironment(0.0f) && w.WriteStatsRecord() && w.Close()) << All();

        ArchiveSriat r(&log);
        r.ApplySettings(config);
        PointArray points;
        ASSERT_TRUE(r.Open(path)) << All();
        ASSERT_TRUE(r.ReadAll(points)) << All();
        // 2 lines × 8 pulses × 2 returns, so both lines read back.
        EXPECT_EQ(points.Count(), 32u);
    }
}

} // namespace
