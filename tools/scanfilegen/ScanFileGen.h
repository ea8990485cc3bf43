#pragma once
// Synthetic RAW (versions 3 to 7) and RIAAT (1.0 to 3.2) scan files for
// tests, written byte by byte from this file's own offsets, never from the
// readers' records, so a reader's fault shows.
//
// Named header fields take the distinct values of HeaderValues; bytes no
// reader interprets take a seeded pattern (ByteWriter::PatternByte); pulse
// data follow the formulas below, so tests compute what a reader must return
// from line, pulse and sample indices alone.

#include "tools/scanfilegen/ByteWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scanfilegen {

struct Version4 {
    uint8_t major, minor, patch, build;
};

// The values the generator writes into the named header fields.
struct HeaderValues {
    uint32_t lineCountField = 0; // u32 at 4 (RIAAT) ; 0: the line count
    uint16_t pulsesPerLine = 4;
    uint16_t averagedPulses = 1;
    float azimuthStart = -30.5f, azimuthEnd = 30.5f;
    float elevationStart = -10.25f, elevationEnd = 10.25f;
    uint8_t scanMode = 0;
    uint16_t clutterPercent = 20;
    uint16_t samplesPerSegment = 8;
    float digitiserRange = 0.5f, digitiserOffset = -0.125f;
    float triggerLevel = 12.5f, triggerDelay = 96.0f;
    float lineValue = 42.0f;
    uint8_t gainByte = 0x33;
    double refractiveIndex = 1.34;
    double upsampleFactor = 2.0;
    double temperature = 8.5, salinity = 35.25, pressure = 101.5;
    double rangeStart = 1.5, rangeEnd = 40.0;
    std::string unit = "UNIT-7", test = "TEST-3", fileName = "harbour", mount = "STPTZZ";
    int model = 4;
    char letter = 'N';
    int serial = 12;
    double pan = 10.5, tilt = -20.25, pitch = 1.125, roll = -2.625, heading = 181.5;
    // Time: 2025-03-01 10:20:30.4; fullYear picks the year form.
    bool fullYear = false;
    int month = -1; // -1: March in the chosen form; else written as given (corrupt months)
    uint8_t day = 1;
    uint16_t dayOfYear = 60;
    uint16_t hour = 10;
    uint8_t minute = 20, second = 30;
    uint32_t nanoseconds = 400000000;
    // A line clock in place of the fixed time above (when clockStart is not
    // 0): the header holds clockStart, whole seconds since 1970-01-01 with
    // the calendar of UTC (any year to 2100), and line l is dated clockStart
    // + l x lineMs milliseconds, carried over minutes, days and years.
    int64_t clockStart = 0;
    uint32_t lineMs = 0;
    uint8_t blockAMajor = 3, blockAMinor = 4, blockBMajor = 3, blockBMinor = 6;
    Version4 firmware{6, 7, 1, 23}, software{2, 10, 3, 4};
    std::string configFolder = "C:\\KW\\CFG";
    float rangeOffsetNs = 3.5f, rangeScale = 0.75f;
    float angleScales[4] = {1.01f, 1.02f, 1.03f, 1.04f};
    float waterK[3] = {0.5f, 0.25f, 0.125f};
    float panTilt[4] = {0.1f, 0.2f, 0.3f, 0.4f}; // PX, PY1, PZ, PY2
    float angleShift = 5.0f;
    uint32_t returnsPerPulse = 5;
    uint32_t upsample = 2;
    float beamElevation = -7.5f;
    bool unterminatedTexts = false; // fill every text field to its width
};

// Calibration pair k (0 to 12) as the generator writes it.
inline float CalibrationOffsetNs(int k) { return 4.0f + 0.125f * k; }
inline float CalibrationScale(int k) { return 1.0f + 0.015625f * k; }

// The sensor name text "TQ%d%c-%03d" of the values.
std::string SensorNameText(const HeaderValues& v);
// A text field's content as written (filled to width - 1 ... or width).
std::string FieldText(const std::string& text, size_t width, bool unterminated);

// Pulse data formulas (line l, pulse p, sample s, return j).
inline float PulseAzimuth(uint32_t l, uint32_t p) { return -30.0f + 0.5f * p + 0.001f * l; }
inline float PulseElevation(uint32_t l, uint32_t /*p*/) { return -10.0f + 0.25f * l; }
inline float PulseXOffset(uint32_t /*l*/, uint32_t p) { return 0.01f * p; }
inline float PulseZOffset(uint32_t l, uint32_t /*p*/) { return 0.02f * l; }
inline uint32_t PulseTimeWord(uint32_t l, uint32_t p) { return 1000u * p + l; }
inline float ReturnRange(uint32_t l, uint32_t p, uint32_t j) { return 2.0f + 0.5f * j + 0.01f * p + 0.1f * l; }
inline uint16_t ReturnIntensity(uint32_t l, uint32_t p, uint32_t j)
{
    return static_cast<uint16_t>(100 + 10 * j + p + l);
}
inline double PulseReference(uint32_t l, uint32_t p) { return 0.5 + 0.001 * p + l; }
inline uint16_t Sample(uint32_t l, uint32_t p, uint32_t s)
{
    return static_cast<uint16_t>((l * 97 + p * 31 + s * 7) & 0x3FFF);
}
inline float SecondMirrorAngle(uint32_t l) { return -10.0f + 0.25f * l; }
inline double LinePitch(uint32_t l) { return 1.0 + 0.5 * l; }
inline double LineRoll(uint32_t l) { return -1.0 - 0.25 * l; }
inline double LineHeading(uint32_t l) { return 90.0 + l; }

// Pulse data in place of the formulas above, for RAW lines of format 3
// (versions 5 to 7): scenes with real echoes (WallScan.h).
class PulseSource {
public:
    virtual ~PulseSource() = default;
    virtual float FirstAngle(uint32_t line, uint32_t pulse) const = 0;
    virtual float SecondAngle(uint32_t line) const = 0;
    virtual double Reference(uint32_t line, uint32_t pulse) const = 0;
    // Writes the pulse's samples into out[0 .. count-1].
    virtual void Samples(uint32_t line, uint32_t pulse, uint16_t* out, uint32_t count) const = 0;
};

// Pulse records in place of the formulas above, for RIAAT files: scenes
// with real returns (WallScan.h).
struct ReturnPulse {
    float azimuth = 0.0f, elevation = 0.0f; // degrees
    float xOffset = 0.0f, zOffset = 0.0f; // metres
    uint32_t timeWord = 0;
    std::vector<float> ranges; // one per return slot; missing slots are 0
    std::vector<uint16_t> intensities;
};

class ReturnSource {
public:
    virtual ~ReturnSource() = default;
    virtual ReturnPulse Pulse(uint32_t line, uint32_t pulse) const = 0;
};

// What to write besides the header values.
struct FileOptions {
    HeaderValues values;
    uint32_t lines = 2; // scan lines written (and the header's count)
    int patternLines = -1; // header u16 at 26 (the line count of RAW); -1: lines
    uint8_t lineFormat = 3; // RAW 5+: 3 or 4
    int linePulses = -1; // pulses per line in the line headers; -1: pulsesPerLine
    bool riaatOldLayout = false; // RIAAT 2.x: the old header layout
    uint32_t seed = 1;
    bool headerOnly = false;
    bool trailer = true;
    const PulseSource* pulses = nullptr; // RAW 5+ format 3: pulse data from here
    const ReturnSource* returns = nullptr; // RIAAT: pulse records from here
    float trailerValues[2] = {12.5f, 25.0f};
    // Corruptions, applied last.
    int64_t truncateAt = -1; // keep only the first k bytes
    int64_t junkAt = -1; // insert junkBytes bytes of 0xA5 at this offset
    uint32_t junkBytes = 0;
    // RIAAT returns for averaging: when not empty, the per-pulse term 0.01 p
    // of ReturnRange becomes pulseRangeOffsets[p % size], so pulses can share
    // ranges or fall a chosen distance apart.
    std::vector<float> pulseRangeOffsets;
    int faintReturn = -1; // this return is written with kFaintIntensity
    uint32_t faintCycle = 1; // ... on the pulses with p % faintCycle == 0
};

// An intensity below the averaging threshold of 20.
inline constexpr uint16_t kFaintIntensity = 10;

// The RIAAT return ranges and intensities a file of these options holds.
inline float FileReturnRange(const FileOptions& o, uint32_t l, uint32_t p, uint32_t j)
{
    if (o.pulseRangeOffsets.empty())
        return ReturnRange(l, p, j);
    return 2.0f + 0.5f * j + o.pulseRangeOffsets[p % o.pulseRangeOffsets.size()] + 0.1f * l;
}
inline uint16_t FileReturnIntensity(const FileOptions& o, uint32_t l, uint32_t p, uint32_t j)
{
    bool faint = static_cast<int>(j) == o.faintReturn && p % (o.faintCycle ? o.faintCycle : 1) == 0;
    return faint ? kFaintIntensity : ReturnIntensity(l, p, j);
}

// format: "raw3" .. "raw7", "riaat1.0", "riaat1.1" (1597-byte header, lines
// without prefix), "riaat1.2" (1697-byte header), "riaat2.N" (current header,
// or the old one with riaatOldLayout), "riaat3.0", "riaat3.1", "riaat3.2".
// Empty result for an unknown format.
std::vector<uint8_t> MakeScanFile(const std::string& format, const FileOptions& options);

// The header part alone, as it stands at the start of the file.
std::vector<uint8_t> RawHeader(int version, const FileOptions& options);
std::vector<uint8_t> RiaatHeader(int major, int minor, const FileOptions& options);

// The 14-byte calendar time of line `line` of the values' line clock.
void ClockTime(ByteWriter& w, size_t off, const HeaderValues& v, uint32_t line);

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace scanfilegen
