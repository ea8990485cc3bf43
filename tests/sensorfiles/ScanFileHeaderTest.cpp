/*
 * Checks the byte layout of ScanFileHeader and ScanLineHeader, the fixed-size records behind the
 * scan file and each scan line. Every table case fills a record with a known pattern, calls one
 * setter, checks the value through both the getter and the little-endian bytes, and then requires
 * every byte outside the field's offset and width to be unchanged. Further tests cover sensor-name
 * parsing, including a full unterminated name field, recognising the config folder written by the
 * sensor software, whole-record copies, and reads that run past the end.
 */
#include "foundation/ScanLineHeader.h"
#include "sensorfiles/ScanFileHeader.h"

#include "platform/Endian.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using H = ScanFileHeader;
using L = ScanLineHeader;

// Byte i gets (i*7+3) mod 256, so neighbouring bytes differ and a stray write is very likely to
// change one. Byte 184, for example, gets 1291 mod 256 = 11.
template <typename R> void FillPattern(R& r)
{
    for (size_t i = 0; i < R::kSize; ++i)
        r.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
}

// Each setter must write its value at the literal offset and nothing else.
template <typename R> struct FieldCase {
    const char* name;
    // Only bytes from offset up to offset+width may change. RunFieldTable skips exactly that range
    // when it compares.
    size_t offset;
    size_t width;
    std::function<void(R&)> set;
    // Each check tests both the getter's value and the raw bytes read with the le helpers, so a
    // getter and setter that agree on a wrong offset still fail.
    std::function<bool(const R&)> check; // getter and raw bytes at the offset
};

// Runs each case on a fresh patterned record. The ASSERT_EQ in the byte loop returns from this
// function at the first changed byte, so the cases after that one do not run.
template <typename R> void RunFieldTable(const std::vector<FieldCase<R>>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        R r;
        FillPattern(r);
        // The copy is taken after filling, so the comparison is against the pattern and not
        // against default bytes.
        R before = r;
        c.set(r);
        // EXPECT, not ASSERT, so a wrong value still goes on to the stray-byte scan.
        EXPECT_TRUE(c.check(r));
        for (size_t i = 0; i < R::kSize; ++i) {
            if (i >= c.offset && i < c.offset + c.width)
                continue;
            ASSERT_EQ(r.bytes[i], before.bytes[i]) << "byte " << i << " changed";
        }
    }
}

TEST(ScanFileHeader, NamedFieldsSitAtTheirOffsets)
{
    // Gives the checks a raw pointer to the record's bytes. A captureless lambda converts to a
    // function pointer, which each check lambda captures by value.
    const uint8_t* (*d)(const H&) = [](const H& h) { return h.Data(); };
    std::vector<FieldCase<H>> cases = {
        {"major", 0, 2, [](H& h) { h.SetMajorVersion(0x0305); },
         [d](const H& h) { return h.MajorVersion() == 0x0305 && le::GetU16(d(h), 0) == 0x0305; }},
        {"minor", 2, 2, [](H& h) { h.SetMinorVersion(0x0402); },
         [d](const H& h) { return h.MinorVersion() == 0x0402 && le::GetU16(d(h), 2) == 0x0402; }},
        {"line count", 4, 4, [](H& h) { h.SetLineCount(0xA1B2C3D4); },
         [d](const H& h) { return h.LineCount() == 0xA1B2C3D4 && le::GetU32(d(h), 4) == 0xA1B2C3D4; }},
        {"time", 8, 14,
         [](H& h) {
             CalendarTime t;
             // The file header stores the year as given, so 125 lands unchanged at 8. Month and
             // day are single bytes at 10 and 11, day of year and hour are 16-bit at 12 and 14,
             // and nanoseconds are 32-bit at 18, ending at 22 where the pulses field starts.
             t.year = 125, t.month = 2, t.day = 28, t.dayOfYear = 87, t.hour = 23, t.minute = 59, t.second = 58;
             t.nanoseconds = 123456789;
             h.SetTime(t);
         },
         [d](const H& h) {
             CalendarTime t = h.Time();
             return le::GetU16(d(h), 8) == 125 && d(h)[10] == 2 && d(h)[11] == 28 && le::GetU16(d(h), 12) == 87 &&
                    le::GetU16(d(h), 14) == 23 && d(h)[16] == 59 && d(h)[17] == 58 &&
                    le::GetU32(d(h), 18) == 123456789 && t.day == 28 && t.nanoseconds == 123456789;
         }},
        {"pulses per line", 22, 2, [](H& h) { h.SetPulsesPerLine(1450); },
         [d](const H& h) { return h.PulsesPerLine() == 1450 && le::GetU16(d(h), 22) == 1450; }},
        {"averaged", 24, 2, [](H& h) { h.SetAveragedPulses(4); },
         [d](const H& h) { return h.AveragedPulses() == 4 && le::GetU16(d(h), 24) == 4; }},
        {"pattern lines", 26, 2, [](H& h) { h.SetPatternLines(2047); },
         [d](const H& h) { return h.PatternLines() == 2047 && le::GetU16(d(h), 26) == 2047; }},
        {"azimuth start", 30, 4, [](H& h) { h.SetAzimuthStart(-30.5f); },
         [d](const H& h) { return h.AzimuthStart() == -30.5f && le::GetF32(d(h), 30) == -30.5f; }},
        {"azimuth end", 34, 4, [](H& h) { h.SetAzimuthEnd(30.25f); },
         [d](const H& h) { return h.AzimuthEnd() == 30.25f && le::GetF32(d(h), 34) == 30.25f; }},
        {"elevation start", 38, 4, [](H& h) { h.SetElevationStart(-15.0f); },
         [d](const H& h) { return h.ElevationStart() == -15.0f && le::GetF32(d(h), 38) == -15.0f; }},
        {"elevation end", 42, 4, [](H& h) { h.SetElevationEnd(15.5f); },
         [d](const H& h) { return h.ElevationEnd() == 15.5f && le::GetF32(d(h), 42) == 15.5f; }},
        {"scan mode", 46, 1, [](H& h) { h.SetScanMode(6); },
         [d](const H& h) { return h.ScanMode() == 6 && d(h)[46] == 6; }},
        {"clutter percent", 47, 2, [](H& h) { h.SetClutterPercent(35); },
         [d](const H& h) { return h.ClutterPercent() == 35 && le::GetU16(d(h), 47) == 35; }},
        {"samples per segment", 49, 2, [](H& h) { h.SetSamplesPerSegment(1900); },
         [d](const H& h) { return h.SamplesPerSegment() == 1900 && le::GetU16(d(h), 49) == 1900; }},
        {"segments", 51, 2, [](H& h) { h.SetSegmentCount(1440); },
         [d](const H& h) { return h.SegmentCount() == 1440 && le::GetU16(d(h), 51) == 1440; }},
        {"digitiser range", 55, 4, [](H& h) { h.SetDigitiserRange(0.5f); },
         [d](const H& h) { return h.DigitiserRange() == 0.5f && le::GetF32(d(h), 55) == 0.5f; }},
        {"digitiser offset", 59, 4, [](H& h) { h.SetDigitiserOffset(-0.25f); },
         [d](const H& h) { return h.DigitiserOffset() == -0.25f && le::GetF32(d(h), 59) == -0.25f; }},
        {"trigger level", 71, 4, [](H& h) { h.SetTriggerLevel(12.5f); },
         [d](const H& h) { return h.TriggerLevel() == 12.5f && le::GetF32(d(h), 71) == 12.5f; }},
        {"trigger delay", 75, 4, [](H& h) { h.SetTriggerDelay(96.0f); },
         [d](const H& h) { return h.TriggerDelay() == 96.0f && le::GetF32(d(h), 75) == 96.0f; }},
        {"line value", 83, 4, [](H& h) { h.SetLineValue(42.0f); },
         [d](const H& h) { return h.LineValue() == 42.0f && le::GetF32(d(h), 83) == 42.0f; }},
        {"gain byte", 87, 1, [](H& h) { h.SetGainByte(0x35); },
         [d](const H& h) { return d(h)[87] == 0x35 && h.FirstGain() == 3 && h.SecondGain() == 5 && !h.SingleGain(); }},
        {"refractive index", 88, 8, [](H& h) { h.SetRefractiveIndex(1.34); },
         [d](const H& h) { return h.RefractiveIndex() == 1.34 && le::GetF64(d(h), 88) == 1.34 && h.InWater(); }},
        {"upsample f64", 104, 8, [](H& h) { h.SetUpsampleFactor(4.0); },
         [d](const H& h) { return h.UpsampleFactor() == 4.0 && le::GetF64(d(h), 104) == 4.0; }},
        {"temperature", 120, 8, [](H& h) { h.SetWaterTemperature(-100.0); },
         [d](const H& h) { return !h.TemperatureMeasured() && le::GetF64(d(h), 120) == -100.0; }},
        {"salinity", 128, 8, [](H& h) { h.SetSalinity(35.1); },
         [d](const H& h) { return h.Salinity() == 35.1 && le::GetF64(d(h), 128) == 35.1; }},
        {"pressure", 136, 8, [](H& h) { h.SetPressure(201.5); },
         [d](const H& h) { return h.Pressure() == 201.5 && le::GetF64(d(h), 136) == 201.5; }},
        {"range start", 144, 8, [](H& h) { h.SetRangeWindowStart(1.5); },
         [d](const H& h) { return h.RangeWindowStart() == 1.5 && le::GetF64(d(h), 144) == 1.5; }},
        {"range end", 152, 8, [](H& h) { h.SetRangeWindowEnd(40.0); },
         [d](const H& h) { return h.RangeWindowEnd() == 40.0 && le::GetF64(d(h), 152) == 40.0; }},
        {"unit", 160, 24, [](H& h) { h.SetUnitText("UNIT-7"); },
         [d](const H& h) { return h.UnitText() == "UNIT-7" && le::GetText(d(h), 160, 24) == "UNIT-7"; }},
        {"test", 185, 24, [](H& h) { h.SetTestText("dock test"); },
         [d](const H& h) { return h.TestText() == "dock test" && le::GetText(d(h), 185, 24) == "dock test"; }},
        {"file name", 209, 24, [](H& h) { h.SetFileNameText("harbour"); },
         [d](const H& h) { return h.FileNameText() == "harbour" && le::GetText(d(h), 209, 24) == "harbour"; }},
        {"mount", 233, 128, [](H& h) { h.SetMountText("STPTZZ"); },
         [d](const H& h) { return h.MountText() == "STPTZZ" && le::GetText(d(h), 233, 128) == "STPTZZ"; }},
        {"sensor name", 362, 23, [](H& h) { h.SetSensorName(4, 'N', 12); },
         [d](const H& h) {
             // SetSensorName builds "TQ4N-012" from its parts, padding the serial 12 to three
             // digits, and the parser reads the same model, letter and serial back.
             SensorNameParts p = h.SensorNameFields();
             return le::GetText(d(h), 362, 23) == "TQ4N-012" && p.model == 4 && p.letter == 'N' && p.serial == 12;
         }},
        {"pan", 386, 8, [](H& h) { h.SetPan(10.5); },
         [d](const H& h) { return h.Pan() == 10.5 && le::GetF64(d(h), 386) == 10.5; }},
        {"tilt", 394, 8, [](H& h) { h.SetTilt(-20.5); },
         [d](const H& h) { return h.Tilt() == -20.5 && le::GetF64(d(h), 394) == -20.5; }},
        {"pitch", 402, 8, [](H& h) { h.SetPitch(1.25); },
         [d](const H& h) { return h.Pitch() == 1.25 && le::GetF64(d(h), 402) == 1.25; }},
        {"roll", 410, 8, [](H& h) { h.SetRoll(-2.75); },
         [d](const H& h) { return h.Roll() == -2.75 && le::GetF64(d(h), 410) == -2.75; }},
        {"heading", 418, 8, [](H& h) { h.SetHeading(359.5); },
         [d](const H& h) { return h.Heading() == 359.5 && le::GetF64(d(h), 418) == 359.5; }},
        {"block A version", 426, 2, [](H& h) { h.SetBlockAVersion(3, 4); },
         [d](const H& h) { return d(h)[426] == 3 && d(h)[427] == 4 && h.BlockAVersion() == 772; }},
        {"digitiser firmware", 869, 4,
         [](H& h) {
             // The four parts are stored in reverse: 23 lands at 869 and 6 at 872. They print as
             // v6.07.01.023.
             h.SetDigitiserFirmware({6, 7, 1, 23});
         },
         [d](const H& h) {
             return d(h)[869] == 23 && d(h)[870] == 1 && d(h)[871] == 7 && d(h)[872] == 6 &&
                    h.DigitiserFirmwareText() == "EC v6.07.01.023";
         }},
        {"sensor software", 873, 4,
         [](H& h) {
             // Stored reversed as well: 4 at 873 and 2 at 876, printing as v2.10.03.004.
             h.SetSensorSoftware({2, 10, 3, 4});
         },
         [d](const H& h) {
             return d(h)[873] == 4 && d(h)[876] == 2 && h.SensorSoftwareText() == "Tessaline v2.10.03.004";
         }},
        {"block B version", 1047, 2, [](H& h) { h.SetBlockBVersion(3, 6); },
         [d](const H& h) { return d(h)[1047] == 3 && d(h)[1048] == 6 && h.BlockBVersion() == 774; }},
        {"serial name", 1049, 64, [](H& h) { h.SetSerialName("TQ3P-207"); },
         [d](const H& h) {
             SensorNameParts p = h.SerialNameFields();
             return le::GetText(d(h), 1049, 64) == "TQ3P-207" && p.model == 3 && p.letter == 'P' && p.serial == 207;
         }},
        {"block B text 5", 1113 + 5 * 64, 64, [](H& h) { h.SetBlockBText(5, "six"); },
         [d](const H& h) { return h.BlockBText(5) == "six" && le::GetText(d(h), 1433, 64) == "six"; }},
        {"calibration gain 12", 1497, 8,
         [](H& h) {
             // Calibration entries are 8 bytes each, two floats, at 1497+8*i. Entry 0 is here, and
             // entry 12 below sits at 1497+96 = 1593; its end at 1601 meets the range offset.
             h.SetCalibration(0, {4.25f, 1.5f});
         },
         [d](const H& h) { return le::GetF32(d(h), 1497) == 4.25f && le::GetF32(d(h), 1501) == 1.5f; }},
        {"calibration air", 1593, 8,
         [](H& h) {
             // The first float of the entry is what Calibration(12).offsetNs returns; the second
             // float sits at 1597.
             h.SetCalibration(12, {4.5f, 1.0f});
         },
         [d](const H& h) { return h.Calibration(12).offsetNs == 4.5f && le::GetF32(d(h), 1597) == 1.0f; }},
        {"range offset", 1601, 4, [](H& h) { h.SetRangeOffsetNs(3.5f); },
         [d](const H& h) { return h.RangeOffsetNs() == 3.5f && le::GetF32(d(h), 1601) == 3.5f; }},
        {"range scale", 1605, 4, [](H& h) { h.SetRangeScale(0.75f); },
         [d](const H& h) { return h.RangeScale() == 0.75f && le::GetF32(d(h), 1605) == 0.75f; }},
        {"first angle scale -", 1609, 4, [](H& h) { h.SetFirstAngleScaleNegative(1.01f); },
         [d](const H& h) { return le::GetF32(d(h), 1609) == 1.01f; }},
        {"first angle scale +", 1613, 4, [](H& h) { h.SetFirstAngleScalePositive(1.02f); },
         [d](const H& h) { return le::GetF32(d(h), 1613) == 1.02f; }},
        {"second angle scale -", 1617, 4, [](H& h) { h.SetSecondAngleScaleNegative(1.03f); },
         [d](const H& h) { return le::GetF32(d(h), 1617) == 1.03f; }},
        {"second angle scale +", 1621, 4, [](H& h) { h.SetSecondAngleScalePositive(1.04f); },
         [d](const H& h) { return le::GetF32(d(h), 1621) == 1.04f && h.SecondAngleScalePositive() == 1.04f; }},
        {"k0", 1625, 4, [](H& h) { h.SetWaterK0(0.5f); }, [d](const H& h) { return h.WaterK0() == 0.5; }},
        {"k1", 1629, 4, [](H& h) { h.SetWaterK1(0.25f); }, [d](const H& h) { return le::GetF32(d(h), 1629) == 0.25f; }},
        {"k2", 1633, 4, [](H& h) { h.SetWaterK2(0.125f); },
         [d](const H& h) { return le::GetF32(d(h), 1633) == 0.125f; }},
        {"PX", 1653, 4, [](H& h) { h.SetPanTiltPx(0.1f); }, [d](const H& h) { return le::GetF32(d(h), 1653) == 0.1f; }},
        {"PY1", 1657, 4, [](H& h) { h.SetPanTiltPy1(0.2f); },
         [d](const H& h) { return le::GetF32(d(h), 1657) == 0.2f; }},
        {"PZ", 1661, 4, [](H& h) { h.SetPanTiltPz(0.3f); }, [d](const H& h) { return le::GetF32(d(h), 1661) == 0.3f; }},
        {"PY2", 1665, 4, [](H& h) { h.SetPanTiltPy2(0.4f); },
         [d](const H& h) { return le::GetF32(d(h), 1665) == 0.4f && h.ZeroRangeOffset() == 0.4f; }},
        {"angle shift", 1677, 4, [](H& h) { h.SetAngleShiftPulses(5.0f); },
         [d](const H& h) { return le::GetF32(d(h), 1677) == 5.0f; }},
        {"returns per pulse", 1693, 4, [](H& h) { h.SetReturnsPerPulse(5); },
         [d](const H& h) { return h.ReturnsPerPulse() == 5 && le::GetU32(d(h), 1693) == 5; }},
        {"upsample", 1697, 4, [](H& h) { h.SetUpsample(4); },
         [d](const H& h) { return h.Upsample() == 4 && le::GetU32(d(h), 1697) == 4; }},
        {"pulse rate", 1808, 2, [](H& h) { h.SetPulseRate(40000); },
         [d](const H& h) { return le::GetU16(d(h), 1808) == 40000; }},
        {"beam elevation", 1827, 4, [](H& h) { h.SetBeamElevation(-7.5f); },
         [d](const H& h) { return le::GetF32(d(h), 1827) == -7.5f; }},
        {"config folder", 1990, 64, [](H& h) { h.SetConfigFolder("/var/lib/kw/CFG"); },
         [d](const H& h) { return le::GetText(d(h), 1990, 64) == "/var/lib/kw/CFG" && h.WrittenBySensorSoftware(); }},
    };
    // Fields not in this table, such as 28-29 or 53-54, only appear as bytes that must stay
    // unchanged.
    RunFieldTable(cases);
}

TEST(ScanFileHeader, SensorNamesAndConfigFolders)
{
    struct NameCase {
        const char* text;
        int model;
        char letter;
        int serial;
    } names[] = {{"TQ4N-012", 4, 'N', 12}, {"TQ 5P-301", 5, 'P', 301}, {"TQXY", -1, 0, -1}, {"TQ2", 2, 0, -1}};
    for (const auto& c : names) {
        SCOPED_TRACE(c.text);
        H h;
        h.SetSensorName(std::string_view(c.text));
        SensorNameParts p = h.SensorNameFields();
        EXPECT_EQ(p.model, c.model);
        EXPECT_EQ(p.letter, c.letter);
        EXPECT_EQ(p.serial, c.serial);
    }
    // A full 23-byte field without terminator reads bounded.
    H h;
    // Fills all 23 bytes of the name with '7' and puts a non-NUL 'X' at 385, just past the field.
    // The name must stop at 23 characters without reading the 'X'.
    for (size_t i = 0; i < 23; ++i)
        h.bytes[362 + i] = '7';
    h.bytes[385] = 'X';
    EXPECT_EQ(h.SensorName(), std::string(23, '7'));
    EXPECT_EQ(h.SensorNameFields().model, 7);
    // Nine '7' digits make 777777777, so the serial stays within int range.
    EXPECT_EQ(h.SensorNameFields().serial, 777777777); // nine digits at most

    struct FolderCase {
        std::vector<uint8_t> bytes;
        bool sensor;
    } folders[] = {
        {{'C', ':', '\\', 'K', 'W', '\\', 'C', 'F', 'G', 0}, true},
        {{'D', ':', '\\', 'K', 'W', '\\', 'C', 'F', 'G', 0}, true},
        {{'C', ':', '\\', 'K', 'W', '\\', 'C', 'F', 'G', 'X'}, false},
        {{'E', ':', '\\', 'K', 'W', '\\', 'C', 'F', 'G', 0}, false},
    };
    for (const auto& c : folders) {
        H f;
        // CopyIn writes the raw bytes at 1990 over a default header, so no setter shapes the text.
        f.CopyIn(1990, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(f.WrittenBySensorSoftware(), c.sensor);
    }
}

TEST(ScanFileHeader, CopyKeepsEveryByte)
{
    H a;
    FillPattern(a);
    H b = a;
    EXPECT_EQ(a.bytes, b.bytes);
    // The copy keeps the pattern byte: 184*7+3 = 1291, and 1291 mod 256 = 11.
    EXPECT_EQ(b.U8At(184), static_cast<uint8_t>(184 * 7 + 3));
    EXPECT_EQ(b.U32At(2308), 0u) << "a field past the end reads as zero";
}

TEST(ScanLineHeader, NamedFieldsSitAtTheirOffsets)
{
    // The same raw-pointer helper as in the file header table, here for line headers.
    const uint8_t* (*d)(const L&) = [](const L& h) { return h.Data(); };
    std::vector<FieldCase<L>> cases = {
        {"tag", 0, 4, [](L& h) { h.SetTag(L::kTagValue); },
         [d](const L& h) { return le::GetU32(d(h), 0) == 0x00010A09; }},
        {"pulse count 32", 6, 4, [](L& h) { h.SetPulseCount32(70000); },
         [d](const L& h) { return h.PulseCount32() == 70000 && le::GetU32(d(h), 6) == 70000; }},
        {"nav offset", 10, 1, [](L& h) { h.SetNavigationOffset(9); }, [d](const L& h) { return d(h)[10] == 9; }},
        {"INS 1", 61, 36,
         [](L& h) {
             InsSample s;
             s.heading = 90.5f, s.roll = 1.5f, s.pitch = -2.5f, s.latitude = 57.25, s.longitude = -3.125;
             s.depth = 120.5f, s.timeWord = 0x1234;
             // Sample 1 takes 36 bytes from 61: heading, roll and pitch as floats at 61, 65 and
             // 69, latitude and longitude as doubles at 73 and 81, depth as a float at 89, and the
             // time word as 32 bits at 93.
             h.SetIns(1, s);
         },
         [d](const L& h) {
             InsSample s = h.Ins(1);
             return le::GetF32(d(h), 61) == 90.5f && le::GetF32(d(h), 65) == 1.5f && le::GetF32(d(h), 69) == -2.5f &&
                    le::GetF64(d(h), 73) == 57.25 && le::GetF64(d(h), 81) == -3.125 && le::GetF32(d(h), 89) == 120.5f &&
                    le::GetU32(d(h), 93) == 0x1234 && s.depth == 120.5f;
         }},
        {"pulse rate", 162, 4, [](L& h) { h.SetPulseRate(0x7FFFF); },
         [d](const L& h) { return le::GetU32(d(h), 162) == 0x7FFFF; }},
        {"attitude 3", 170, 2, [](L& h) { h.SetAttitude(3, -32767); },
         [d](const L& h) { return le::GetI16(d(h), 170) == -32767 && h.Attitude(3) == -32767; }},
        {"gain range", 172, 4, [](L& h) { h.SetGainRangeValue(4.99f); },
         [d](const L& h) { return le::GetF32(d(h), 172) == 4.99f; }},
        {"window centre", 273, 4, [](L& h) { h.SetRangeWindowCentre(20.5f); },
         [d](const L& h) { return le::GetF32(d(h), 273) == 20.5f; }},
        {"time", 283, 14,
         [](L& h) {
             CalendarTime t;
             t.year = 2025, t.month = 3, t.day = 1, t.nanoseconds = 5;
             // Unlike the file header, the line header stores the full year: 2025 lands at 283,
             // the month at 285, and the nanoseconds at 293. The field spans 14 bytes to 297,
             // where pan starts.
             h.SetTime(t);
         },
         [d](const L& h) { return le::GetU16(d(h), 283) == 2025 && d(h)[285] == 3 && le::GetU32(d(h), 293) == 5; }},
        {"pan", 297, 8, [](L& h) { h.SetPan(1.5); }, [d](const L& h) { return le::GetF64(d(h), 297) == 1.5; }},
        {"tilt", 305, 8, [](L& h) { h.SetTilt(2.5); }, [d](const L& h) { return le::GetF64(d(h), 305) == 2.5; }},
        {"pitch", 313, 8, [](L& h) { h.SetPitch(3.5); }, [d](const L& h) { return le::GetF64(d(h), 313) == 3.5; }},
        {"roll", 321, 8, [](L& h) { h.SetRoll(4.5); }, [d](const L& h) { return le::GetF64(d(h), 321) == 4.5; }},
        {"heading", 329, 8, [](L& h) { h.SetHeading(5.5); }, [d](const L& h) { return le::GetF64(d(h), 329) == 5.5; }},
        {"temperature", 337, 4, [](L& h) { h.SetTemperature(8.5f); },
         [d](const L& h) { return le::GetF32(d(h), 337) == 8.5f; }},
        {"salinity", 341, 4, [](L& h) { h.SetSalinity(35.5f); },
         [d](const L& h) { return le::GetF32(d(h), 341) == 35.5f; }},
        {"pressure", 345, 4, [](L& h) { h.SetPressure(99.5f); },
         [d](const L& h) { return le::GetF32(d(h), 345) == 99.5f; }},
        {"second gain", 349, 1, [](L& h) { h.SetSecondGain(5); }, [d](const L& h) { return d(h)[349] == 5; }},
        {"first gain", 350, 1, [](L& h) { h.SetFirstGain(3); }, [d](const L& h) { return d(h)[350] == 3; }},
        {"refractive index", 351, 4, [](L& h) { h.SetRefractiveIndex(1.33f); },
         [d](const L& h) { return le::GetF32(d(h), 351) == 1.33f; }},
        {"line value", 355, 4, [](L& h) { h.SetLineValue(42.5f); },
         [d](const L& h) { return le::GetF32(d(h), 355) == 42.5f; }},
        {"range start", 359, 4, [](L& h) { h.SetRangeStart(0.5f); },
         [d](const L& h) { return le::GetF32(d(h), 359) == 0.5f; }},
        {"range end", 363, 4, [](L& h) { h.SetRangeEnd(30.5f); },
         [d](const L& h) { return le::GetF32(d(h), 363) == 30.5f; }},
        {"line number", 367, 2, [](L& h) { h.SetLineNumber(3809); },
         [d](const L& h) { return le::GetU16(d(h), 367) == 3809; }},
        {"line count", 369, 2, [](L& h) { h.SetLineCount(3810); },
         [d](const L& h) { return le::GetU16(d(h), 369) == 3810; }},
        {"pulses", 371, 2, [](L& h) { h.SetPulses(1450); }, [d](const L& h) { return le::GetU16(d(h), 371) == 1450; }},
        {"returns", 373, 1, [](L& h) { h.SetReturnsPerPulse(5); }, [d](const L& h) { return d(h)[373] == 5; }},
    };
    RunFieldTable(cases);
    // The input is 999<<5 = 31968, plus 31 in the low five bits, plus bit 15 (32768), giving
    // 64767. Only bits 5 to 14 survive, so the result is 999.
    EXPECT_EQ(L::InsMilliseconds(999u << 5 | 31u | 1u << 15), 999u);
}

} // namespace
