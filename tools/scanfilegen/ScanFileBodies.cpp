// Scan-line records and trailers of the synthetic files.
//
// RAW 5+ line: 7-byte prefix (u16 line format, u32 record size, u8 3), line
//   header (90 bytes for 5, 373 for 6: the current header without byte 349,
//   374 for 7), tail (f32 second mirror angle for format 3; 17 bytes for
//   format 4), then format 3: N f32 first mirror angles, N f64 pulse
//   references, N u32 time words, N x S u16 samples; format 4: N x 96 bytes
//   whose first u64 is (time word x 1000) << 36.
// RAW 3/4 line: u16 0x1CEC, u16 0x0FFE, time, f32 second mirror angle, P f32
//   first mirror angles (1 in scan modes 1 and 6), N f64, N u32, N x S u16.
// RIAAT line: header part (3.2+: prefix + 374; 3.1: prefix + 374 3.1 layout;
//   3.0: prefix + 373; 2.x and 1.2: prefix + 90; 1.0/1.1: 90), then P pulse
//   records: f32 azimuth, f32 elevation, f32 x offset, f32 z offset, u32 time
//   word, R f32 ranges, R u16 intensities. Prefix: u16 3, u32 size, u8 3.
// Trailer: f32, f32, u16 0x0F0F.

#include "tools/scanfilegen/ScanFileGen.h"

namespace scanfilegen {

namespace {

enum class LineLayout { Current, V31, Older };

uint32_t LinePulses(const FileOptions& o)
{
    return o.linePulses >= 0 ? static_cast<uint32_t>(o.linePulses) : o.values.pulsesPerLine;
}

void LineTime(ByteWriter& w, size_t off, const HeaderValues& v, uint32_t line)
{
    if (v.clockStart != 0) {
        ClockTime(w, off, v, line);
        return;
    }
    w.U16At(off, v.fullYear ? 2025 : 125);
    w.U8At(off + 2, static_cast<uint8_t>(v.month >= 0 ? v.month : (v.fullYear ? 3 : 2)));
    w.U8At(off + 3, v.day);
    w.U16At(off + 4, v.dayOfYear);
    w.U16At(off + 6, v.hour);
    w.U8At(off + 8, v.minute);
    w.U8At(off + 9, static_cast<uint8_t>((v.second + line) % 60));
    w.U32At(off + 10, v.nanoseconds);
}

// INS sample s of line l; packed (50 bytes) or old (94 bytes, fields at
// +0, +4, +8, +24, +32, +40, +44; the rest pattern).
void InsSample(ByteWriter& w, size_t off, uint32_t l, uint32_t s, bool packed)
{
    w.F32At(off + 0, 90.0f + s);
    w.F32At(off + 4, 0.5f * s);
    w.F32At(off + 8, -0.5f * s);
    w.F64At(off + (packed ? 12 : 24), 57.0 + 0.001 * l + 0.0001 * s);
    w.F64At(off + (packed ? 20 : 32), -3.0 - 0.001 * l);
    w.F32At(off + (packed ? 28 : 40), 100.0f + s);
    w.U32At(off + (packed ? 32 : 44), (l * 10 + s) << 5);
}

// The fields from 283 on; the older layout has one gain byte and the rest
// one byte lower.
void LineTail(ByteWriter& w, LineLayout layout, uint32_t l, const FileOptions& o)
{
    const HeaderValues& v = o.values;
    LineTime(w, 283, v, l);
    const double angles[5] = {v.pan, v.tilt, LinePitch(l), LineRoll(l), LineHeading(l)};
    for (size_t i = 0; i < 5; ++i)
        w.F64At(297 + 8 * i, angles[i]);
    w.F32At(337, static_cast<float>(v.temperature));
    w.F32At(341, static_cast<float>(v.salinity));
    w.F32At(345, static_cast<float>(v.pressure));
    size_t d = layout == LineLayout::Older ? 1 : 0;
    if (layout == LineLayout::Current)
        w.U8At(349, v.gainByte & 0x0F);
    w.U8At(350 - d, static_cast<uint8_t>(v.gainByte >> 4));
    w.F32At(351 - d, static_cast<float>(v.refractiveIndex));
    w.F32At(355 - d, v.lineValue);
    w.F32At(359 - d, static_cast<float>(v.rangeStart));
    w.F32At(363 - d, static_cast<float>(v.rangeEnd));
    w.U16At(367 - d, static_cast<uint16_t>(l));
    w.U16At(369 - d, static_cast<uint16_t>(o.lines));
    w.U16At(371 - d, static_cast<uint16_t>(LinePulses(o)));
    w.U8At(373 - d, static_cast<uint8_t>(v.returnsPerPulse));
}

std::vector<uint8_t> LineHeader(LineLayout layout, uint32_t l, const FileOptions& o)
{
    ByteWriter w;
    size_t size = layout == LineLayout::Older ? 373 : 374;
    w.PatternAt(0, size, o.seed + 1000 + l);
    if (layout == LineLayout::Current) {
        w.U32At(0, 0x00010A09);
        w.U32At(6, LinePulses(o));
        w.U8At(10, static_cast<uint8_t>(l));
        for (uint32_t s = 0; s < 3; ++s)
            InsSample(w, 11 + 50 * s, l, s, true);
        w.U32At(162, 40000 + l);
    } else {
        w.U8At(0, static_cast<uint8_t>(l));
        for (uint32_t s = 0; s < 3; ++s)
            InsSample(w, 1 + 94 * s, l, s, false);
    }
    LineTail(w, layout, l, o);
    return w.bytes;
}

void Prefix(ByteWriter& w, uint16_t format, uint32_t size) { w.U16(format), w.U32(size), w.U8(3); }

uint32_t Returns(const FileOptions& o, bool fixedFive) { return fixedFive ? 5u : o.values.returnsPerPulse; }

void SourcedReturns(ByteWriter& w, uint32_t l, const FileOptions& o, uint32_t returns)
{
    for (uint32_t p = 0; p < o.values.pulsesPerLine; ++p) {
        const ReturnPulse r = o.returns->Pulse(l, p);
        w.F32(r.azimuth);
        w.F32(r.elevation);
        w.F32(r.xOffset);
        w.F32(r.zOffset);
        w.U32(r.timeWord);
        for (uint32_t j = 0; j < returns; ++j)
            w.F32(j < r.ranges.size() ? r.ranges[j] : 0.0f);
        for (uint32_t j = 0; j < returns; ++j)
            w.U16(j < r.intensities.size() ? r.intensities[j] : uint16_t{0});
    }
}

void RiaatPulses(ByteWriter& w, uint32_t l, const FileOptions& o, uint32_t returns)
{
    if (o.returns) {
        SourcedReturns(w, l, o, returns);
        return;
    }
    for (uint32_t p = 0; p < o.values.pulsesPerLine; ++p) {
        w.F32(PulseAzimuth(l, p));
        w.F32(PulseElevation(l, p));
        w.F32(PulseXOffset(l, p));
        w.F32(PulseZOffset(l, p));
        w.U32(PulseTimeWord(l, p));
        for (uint32_t j = 0; j < returns; ++j)
            w.F32(FileReturnRange(o, l, p, j));
        for (uint32_t j = 0; j < returns; ++j)
            w.U16(FileReturnIntensity(o, l, p, j));
    }
}

void RiaatLine(ByteWriter& w, int major, int minor, uint32_t l, const FileOptions& o)
{
    LineLayout layout = LineLayout::Current;
    bool prefix = true;
    bool shortForm = false;
    if (major < 3) {
        layout = LineLayout::Older;
        shortForm = true;
        prefix = !(major == 1 && minor <= 1);
    } else if (minor == 0) {
        layout = LineLayout::Older;
    } else if (minor == 1) {
        layout = LineLayout::V31;
    }
    std::vector<uint8_t> header = LineHeader(layout, l, o);
    if (shortForm)
        header.assign(header.begin() + 283, header.end()); // the 90-byte form
    uint32_t returns = Returns(o, major == 1 && minor == 2);
    uint32_t size =
        (prefix ? 7u : 0u) + static_cast<uint32_t>(header.size()) + o.values.pulsesPerLine * (20u + 6u * returns);
    if (prefix)
        Prefix(w, 3, size);
    w.Append(header);
    RiaatPulses(w, l, o, returns);
}

void RawLineOld(ByteWriter& w, uint32_t l, const FileOptions& o)
{
    const HeaderValues& v = o.values;
    uint32_t n = v.pulsesPerLine;
    uint32_t angles = (v.scanMode == 1 || v.scanMode == 6) ? 1 : n;
    w.U16(0x1CEC);
    w.U16(0x0FFE);
    LineTime(w, w.Size(), v, l);
    w.F32(SecondMirrorAngle(l));
    for (uint32_t p = 0; p < angles; ++p)
        w.F32(PulseAzimuth(l, p));
    for (uint32_t p = 0; p < n; ++p)
        w.F64(PulseReference(l, p));
    for (uint32_t p = 0; p < n; ++p)
        w.U32(PulseTimeWord(l, p));
    for (uint32_t p = 0; p < n; ++p)
        for (uint32_t s = 0; s < v.samplesPerSegment; ++s)
            w.U16(Sample(l, p, s));
}

// Tail and pulse data of a format-3 line from a pulse source.
void SourcedPulses(ByteWriter& w, uint32_t l, uint32_t n, uint32_t samples, const PulseSource& source)
{
    w.F32(source.SecondAngle(l));
    for (uint32_t p = 0; p < n; ++p)
        w.F32(source.FirstAngle(l, p));
    for (uint32_t p = 0; p < n; ++p)
        w.F64(source.Reference(l, p));
    for (uint32_t p = 0; p < n; ++p)
        w.U32(PulseTimeWord(l, p));
    std::vector<uint16_t> wave(samples);
    for (uint32_t p = 0; p < n; ++p) {
        source.Samples(l, p, wave.data(), samples);
        for (uint16_t s : wave)
            w.U16(s);
    }
}

void RawLineNew(ByteWriter& w, int version, uint32_t l, const FileOptions& o)
{
    const HeaderValues& v = o.values;
    uint32_t n = LinePulses(o);
    std::vector<uint8_t> header;
    if (version <= 5) {
        std::vector<uint8_t> older = LineHeader(LineLayout::Older, l, o);
        header.assign(older.begin() + 283, older.end());
    } else {
        header = LineHeader(LineLayout::Current, l, o);
        if (version == 6) // without the second gain byte: the first gain stands at 349
            header.erase(header.begin() + 349);
    }
    bool format4 = o.lineFormat == 4;
    uint32_t tail = format4 ? 17 : 4;
    uint32_t data = format4 ? 96 * n : 2 * n * (v.samplesPerSegment + 8u);
    Prefix(w, o.lineFormat, 7 + static_cast<uint32_t>(header.size()) + tail + data);
    w.Append(header);
    if (format4) {
        w.PatternAt(w.Size(), 17, o.seed + 2000 + l);
        for (uint32_t p = 0; p < n; ++p) {
            size_t at = w.Size();
            w.PatternAt(at, 96, o.seed + 3000 + l);
            w.U64At(at, static_cast<uint64_t>(PulseTimeWord(l, p)) * 1000u << 36);
        }
        return;
    }
    if (o.pulses) {
        SourcedPulses(w, l, n, v.samplesPerSegment, *o.pulses);
        return;
    }
    w.F32(SecondMirrorAngle(l));
    for (uint32_t p = 0; p < n; ++p)
        w.F32(PulseAzimuth(l, p));
    for (uint32_t p = 0; p < n; ++p)
        w.F64(PulseReference(l, p));
    for (uint32_t p = 0; p < n; ++p)
        w.U32(PulseTimeWord(l, p));
    for (uint32_t p = 0; p < n; ++p)
        for (uint32_t s = 0; s < v.samplesPerSegment; ++s)
            w.U16(Sample(l, p, s));
}

bool ParseFormat(const std::string& f, bool& raw, int& major, int& minor)
{
    raw = f.rfind("raw", 0) == 0;
    std::string rest = f.substr(raw ? 3 : 5);
    if (!raw && f.rfind("riaat", 0) != 0)
        return false;
    size_t dot = rest.find('.');
    try {
        major = std::stoi(rest.substr(0, dot));
        minor = dot == std::string::npos ? 0 : std::stoi(rest.substr(dot + 1));
    } catch (...) {
        return false;
    }
    return raw ? major >= 3 && major <= 7 : major >= 1 && major <= 3;
}

void Corrupt(std::vector<uint8_t>& bytes, const FileOptions& o)
{
    if (o.junkAt >= 0 && static_cast<size_t>(o.junkAt) <= bytes.size())
        bytes.insert(bytes.begin() + o.junkAt, o.junkBytes, 0xA5);
    if (o.truncateAt >= 0 && static_cast<size_t>(o.truncateAt) < bytes.size())
        bytes.resize(static_cast<size_t>(o.truncateAt));
}

} // namespace

std::vector<uint8_t> MakeScanFile(const std::string& format, const FileOptions& o)
{
    bool raw = false;
    int major = 0, minor = 0;
    if (!ParseFormat(format, raw, major, minor))
        return {};
    ByteWriter w;
    w.Append(raw ? RawHeader(major, o) : RiaatHeader(major, minor, o));
    for (uint32_t l = 0; l < o.lines && !o.headerOnly; ++l) {
        if (raw && major <= 4)
            RawLineOld(w, l, o);
        else if (raw)
            RawLineNew(w, major, l, o);
        else
            RiaatLine(w, major, minor, l, o);
    }
    if (o.trailer && !o.headerOnly) {
        w.F32(o.trailerValues[0]);
        w.F32(o.trailerValues[1]);
        w.U16(0x0F0F);
    }
    Corrupt(w.bytes, o);
    return w.bytes;
}

} // namespace scanfilegen
