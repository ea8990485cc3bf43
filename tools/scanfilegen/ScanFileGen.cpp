// Layouts written here (offsets from the start of each record):
//
// Current file header (2310 bytes; RAW 5-7, RIAAT 2.x current, 3.x):
//   0 u16 major, 2 u16 minor, 4 u32 lines, 8 time (u16 year, u8 month,
//   u8 day, u16 day of year, u16 hour, u8 minute, u8 second, u32 ns),
//   22 u16 pulses, 24 u16 averaged, 26 u16 pattern lines, 30..42 4 x f32
//   azimuth/elevation start/end, 46 u8 scan mode, 47 u16 clutter percent,
//   49 u16 samples, 51 u16 segments, 55 f32 digitiser range, 59 f32 offset,
//   71 f32 trigger level, 75 f32 trigger delay, 83 f32 line value, 87 u8
//   gains, 88 f64 refractive index, 104 f64 upsample, 120/128/136 f64
//   temperature/salinity/pressure, 144/152 f64 range window, 160 unit[24],
//   185 test[24], 209 file name[24], 233 mount[128], 362 sensor name[23],
//   386..418 5 x f64 pan, tilt, pitch, roll, heading; 426/427 block A
//   version; 869/873 firmware/software (build, patch, minor, major); 1047/
//   1048 block B version; 1049 serial name[64]; 1113 6 x text[64]; 1497 13
//   x {f32, f32} calibration; 1601 f32 range offset; 1605 range scale;
//   1609..1621 angle scales; 1625..1633 k0..k2; 1653..1665 PX, PY1, PZ,
//   PY2; 1677 angle shift; 1693 u32 returns; 1697 u32 upsample; 1827 f32
//   beam elevation; 1990 config folder[64].
// Older file headers: the main part moved by a shift (-4 RAW 3/4, -2 RIAAT
//   1, 0 RIAAT 2 old) with pan..heading at 502/504/506, one calibration pair
//   at 382/384/386, and (but RAW 3) a block A part and a block B part.
// Line headers: current 374; 3.1 layout 374 with the old INS block (a byte
//   and three 94-byte samples) in 0..282 and one gain at 350; the older 373
//   layout: INS as 3.1, 283 time, 297 5 x f64, 337 3 x f32, 349 gain, 350
//   refractive index, 354 line value, 358/362 range window, 366 line, 368
//   lines, 370 pulses, 372 returns; its bytes 283..372 are the 90-byte form.

#include "tools/scanfilegen/ScanFileGen.h"

#include <cstdio>
#include <fstream>

namespace scanfilegen {

namespace {

constexpr size_t kHeaderSize = 2310;

struct Layout {
    long shift; // file offset minus current-header offset, main part
    size_t panAt; // pan..heading
    size_t pairAt; // the one calibration pair of older layouts (0: none)
    size_t blockAAt; // block A part (0: none)
    bool longLayout; // RIAAT 1697-byte layout
    size_t blockBAt; // block B part (0: none)
    size_t size; // bytes of the whole header in the file
};

std::string Fitted(const std::string& text, size_t width, bool unterminated)
{
    if (!unterminated)
        return text.substr(0, width - 1);
    std::string s = text;
    while (s.size() < width)
        s += 'X';
    return s.substr(0, width);
}

void Text(ByteWriter& w, size_t off, size_t width, const std::string& text, const HeaderValues& v)
{
    w.TextAt(off, width, Fitted(text, width, v.unterminatedTexts));
}

void Time(ByteWriter& w, size_t off, const HeaderValues& v, uint32_t extraSeconds)
{
    if (v.clockStart != 0) {
        ClockTime(w, off, v, 0);
        return;
    }
    w.U16At(off, v.fullYear ? 2025 : 125);
    int month = v.month >= 0 ? v.month : (v.fullYear ? 3 : 2);
    w.U8At(off + 2, static_cast<uint8_t>(month));
    w.U8At(off + 3, v.day);
    w.U16At(off + 4, v.dayOfYear);
    w.U16At(off + 6, v.hour);
    w.U8At(off + 8, v.minute);
    w.U8At(off + 9, static_cast<uint8_t>((v.second + extraSeconds) % 60));
    w.U32At(off + 10, v.nanoseconds);
}

// Main part fields 4..385 at their current offsets plus the layout's shift.
void MainPart(ByteWriter& w, size_t base, const Layout& l, const FileOptions& o)
{
    const HeaderValues& v = o.values;
    auto at = [&](size_t off) { return static_cast<size_t>(static_cast<long>(base + off) + l.shift); };
    uint16_t pattern = static_cast<uint16_t>(o.patternLines >= 0 ? o.patternLines : o.lines);
    if (l.shift > -4) // RAW 3/4 have no u32 line count
        w.U32At(at(4), v.lineCountField ? v.lineCountField : o.lines);
    Time(w, at(8), v, 0);
    w.U16At(at(22), v.pulsesPerLine);
    w.U16At(at(24), v.averagedPulses);
    w.U16At(at(26), pattern);
    w.F32At(at(30), v.azimuthStart);
    w.F32At(at(34), v.azimuthEnd);
    w.F32At(at(38), v.elevationStart);
    w.F32At(at(42), v.elevationEnd);
    w.U8At(at(46), v.scanMode);
    w.U16At(at(47), v.clutterPercent);
    w.U16At(at(49), v.samplesPerSegment);
    w.U16At(at(51), v.pulsesPerLine);
    w.F32At(at(55), v.digitiserRange);
    w.F32At(at(59), v.digitiserOffset);
    w.F32At(at(71), v.triggerLevel);
    w.F32At(at(75), v.triggerDelay);
    w.F32At(at(83), v.lineValue);
    w.U8At(at(87), v.gainByte);
    w.F64At(at(88), v.refractiveIndex);
    w.F64At(at(104), v.upsampleFactor);
    w.F64At(at(120), v.temperature);
    w.F64At(at(128), v.salinity);
    w.F64At(at(136), v.pressure);
    w.F64At(at(144), v.rangeStart);
    w.F64At(at(152), v.rangeEnd);
    Text(w, at(160), 24, v.unit, v);
    Text(w, at(185), 24, v.test, v);
    Text(w, at(209), 24, v.fileName, v);
    Text(w, at(233), 128, v.mount, v);
    Text(w, at(362), 23, SensorNameText(v), v);
    const double angles[5] = {v.pan, v.tilt, v.pitch, v.roll, v.heading};
    for (size_t i = 0; i < 5; ++i)
        w.F64At(base + l.panAt + 8 * i, angles[i]);
}

// The processing fields of block B from 1601, at `delta` from their current
// offsets (a part's words start at 1609 in all layouts that hold them).
void ProcessingFields(ByteWriter& w, long delta, bool withRangePair, const HeaderValues& v)
{
    auto at = [&](size_t off) { return static_cast<size_t>(static_cast<long>(off) + delta); };
    if (withRangePair) {
        w.F32At(at(1601), v.rangeOffsetNs);
        w.F32At(at(1605), v.rangeScale);
    }
    for (size_t i = 0; i < 4; ++i)
        w.F32At(at(1609 + 4 * i), v.angleScales[i]);
    for (size_t i = 0; i < 3; ++i)
        w.F32At(at(1625 + 4 * i), v.waterK[i]);
    for (size_t i = 0; i < 4; ++i)
        w.F32At(at(1653 + 4 * i), v.panTilt[i]);
    w.F32At(at(1677), v.angleShift);
}

void Pairs(ByteWriter& w, size_t off, int first, int count)
{
    for (int k = first; k < first + count; ++k) {
        w.F32At(off + 8 * static_cast<size_t>(k - first), CalibrationOffsetNs(k));
        w.F32At(off + 8 * static_cast<size_t>(k - first) + 4, CalibrationScale(k));
    }
}

void CurrentBlocks(ByteWriter& w, size_t base, const HeaderValues& v)
{
    w.U8At(base + 426, v.blockAMajor);
    w.U8At(base + 427, v.blockAMinor);
    const Version4* versions[2] = {&v.firmware, &v.software};
    for (size_t i = 0; i < 2; ++i) {
        size_t off = base + 869 + 4 * i;
        w.U8At(off, versions[i]->build);
        w.U8At(off + 1, versions[i]->patch);
        w.U8At(off + 2, versions[i]->minor);
        w.U8At(off + 3, versions[i]->major);
    }
    w.U8At(base + 1047, v.blockBMajor);
    w.U8At(base + 1048, v.blockBMinor);
    Text(w, base + 1049, 64, SensorNameText(v), v);
    for (size_t i = 0; i < 6; ++i)
        Text(w, base + 1113 + 64 * i, 64, "TEXT" + std::to_string(i + 1), v);
    Pairs(w, base + 1497, 0, 13);
    ProcessingFields(w, static_cast<long>(base), true, v);
    w.U32At(base + 1693, v.returnsPerPulse);
    w.U32At(base + 1697, v.upsample);
    w.F32At(base + 1827, v.beamElevation);
    Text(w, base + 1990, 64, v.configFolder, v);
}

// Block A part: text 0, 9 words 64, text 100, text 164, byte 228, word 229,
// text 233; the long layout has a text at 229, the word at 293, text at 297.
// The last text becomes the header's 727 text (the folder of long layouts).
void BlockAPart(ByteWriter& w, size_t at, bool longLayout, const HeaderValues& v)
{
    Text(w, at + 0, 64, "BLOCKA-0", v);
    Text(w, at + 100, 64, "BLOCKA-100", v);
    Text(w, at + 164, 64, "BLOCKA-164", v);
    if (longLayout)
        Text(w, at + 229, 64, "BLOCKA-229", v);
    Text(w, at + (longLayout ? 297 : 233), 64, v.configFolder, v);
}

// Block B part: 7 texts, 6 pairs at 448, the air pair at 496 (544 long),
// words for 1609 on at 504 (552 long), folder at 588 (short only), returns
// and upsample at 654, 658 (short only).
void BlockBPart(ByteWriter& w, size_t at, bool longLayout, const HeaderValues& v)
{
    Text(w, at, 64, SensorNameText(v), v);
    for (size_t i = 0; i < 6; ++i)
        Text(w, at + 64 + 64 * i, 64, "TEXT" + std::to_string(i + 1), v);
    Pairs(w, at + 448, 0, 6);
    Pairs(w, at + (longLayout ? 544 : 496), 12, 1);
    ProcessingFields(w, static_cast<long>(at) + (longLayout ? 552 : 504) - 1609, false, v);
    if (!longLayout) {
        Text(w, at + 588, 64, v.configFolder, v);
        w.U32At(at + 654, v.returnsPerPulse);
        w.U32At(at + 658, v.upsample);
    }
}

Layout OldLayout(const std::string& kind)
{
    if (kind == "raw3")
        return {-4, 502, 382, 0, false, 0, 4 + 538};
    if (kind == "raw4")
        return {-4, 502, 382, 542, false, 839, 4 + 1593};
    if (kind == "riaat1short")
        return {-2, 504, 0, 544, false, 841, 2 + 1597};
    if (kind == "riaat1long")
        return {-2, 504, 384, 544, true, 905, 2 + 1697};
    return {0, 506, 386, 546, false, 843, 4 + 1597}; // riaat2 old
}

std::vector<uint8_t> OldHeader(const std::string& kind, uint16_t major, uint16_t minor, const FileOptions& o)
{
    Layout l = OldLayout(kind);
    ByteWriter w;
    w.PatternAt(0, l.size, o.seed);
    w.U16At(0, major);
    if (l.shift != -2)
        w.U16At(2, minor);
    MainPart(w, 0, l, o);
    if (l.blockAAt)
        BlockAPart(w, l.blockAAt, l.longLayout, o.values);
    if (l.blockBAt)
        BlockBPart(w, l.blockBAt, l.longLayout, o.values);
    if (l.pairAt) {
        w.F32At(l.pairAt, CalibrationOffsetNs(0));
        w.F32At(l.pairAt + 4, CalibrationScale(0));
    }
    if (kind == "raw3") {
        // RAW 3 keeps its sensor description in the main header.
        for (size_t i = 0; i < 4; ++i)
            w.F32At(390 + 4 * i, o.values.angleScales[i]);
        w.F64At(414, o.values.waterK[2]);
        w.F64At(422, o.values.waterK[1]);
        w.F64At(430, o.values.waterK[0]);
        for (size_t i = 0; i < 3; ++i)
            w.F32At(442 + 4 * i, o.values.panTilt[i]);
        w.F32At(458, o.values.panTilt[3]);
        w.F32At(486, o.values.angleShift);
    }
    return w.bytes;
}

std::vector<uint8_t> CurrentHeader(uint16_t major, uint16_t minor, const FileOptions& o)
{
    ByteWriter w;
    w.PatternAt(0, kHeaderSize, o.seed);
    w.U16At(0, major);
    w.U16At(2, minor);
    MainPart(w, 0, {0, 386, 0, 0, false, 0, kHeaderSize}, o);
    CurrentBlocks(w, 0, o.values);
    return w.bytes;
}

} // namespace

// Calendar fields of a day count from 1970-01-01 (Hinnant, "chrono-Compatible
// Low-Level Date Algorithms", civil_from_days).
static void CivilFromDays(int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

void ClockTime(ByteWriter& w, size_t off, const HeaderValues& v, uint32_t line)
{
    const int64_t ms = v.clockStart * 1000 + static_cast<int64_t>(line) * v.lineMs;
    const int64_t days = ms / 86'400'000, rest = ms % 86'400'000;
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    int jan1Year = 0, m = 0, d = 0;
    int64_t jan1 = days;
    do { // back to 1 January of the year
        CivilFromDays(--jan1, jan1Year, m, d);
    } while (jan1Year == year);
    w.U16At(off, static_cast<uint16_t>(v.fullYear ? year : year - 1900));
    w.U8At(off + 2, static_cast<uint8_t>(v.fullYear ? month : month - 1));
    w.U8At(off + 3, static_cast<uint8_t>(day));
    w.U16At(off + 4, static_cast<uint16_t>(days - jan1));
    w.U16At(off + 6, static_cast<uint16_t>(rest / 3'600'000));
    w.U8At(off + 8, static_cast<uint8_t>(rest / 60'000 % 60));
    w.U8At(off + 9, static_cast<uint8_t>(rest / 1000 % 60));
    w.U32At(off + 10, static_cast<uint32_t>(rest % 1000) * 1'000'000u);
}

std::string SensorNameText(const HeaderValues& v)
{
    char text[32];
    std::snprintf(text, sizeof text, "TQ%d%c-%03d", v.model, v.letter, v.serial);
    return text;
}

std::string FieldText(const std::string& text, size_t width, bool unterminated)
{
    return Fitted(text, width, unterminated);
}

std::vector<uint8_t> RawHeader(int version, const FileOptions& o)
{
    if (version == 3 || version == 4)
        return OldHeader(version == 3 ? "raw3" : "raw4", static_cast<uint16_t>(version), 0, o);
    return CurrentHeader(static_cast<uint16_t>(version), 0, o);
}

std::vector<uint8_t> RiaatHeader(int major, int minor, const FileOptions& o)
{
    if (major == 1)
        return OldHeader(minor <= 1 ? "riaat1short" : "riaat1long", 1, 0, o);
    if (major == 2 && o.riaatOldLayout)
        return OldHeader("riaat2", 2, static_cast<uint16_t>(minor), o);
    return CurrentHeader(static_cast<uint16_t>(major), static_cast<uint16_t>(minor), o);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

} // namespace scanfilegen
