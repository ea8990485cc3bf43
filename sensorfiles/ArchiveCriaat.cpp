// CRIAAT writer and the parts shared with the reader (ArchiveCriaatRead.cpp).

#include "sensorfiles/ArchiveCriaat.h"

#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"
#include "platform/HostPath.h"
#include "platform/Saturate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

namespace {

// Used on every axis until ScanExtents picks an exponent; StepOf(13) = 0.001 / 1.3² ≈ 0.000592.
constexpr uint8_t kDefaultExponent = 13;
constexpr uint32_t kDefaultWidthWord = 0x1641042; // widths 8, 8, 8, 11
// Sets bits 29, 30 and 31 of the scan word, the bits later written for sensor digit 3, static
// processing and gravity alignment.
constexpr uint32_t kDefaultScanWord = 7u << 29;
// The scan word holds pulses in its low 14 bits and lines in the 11 bits above them, so the
// largest values are 16383 and 2047.
constexpr uint32_t kMaxPulsesField = (1u << 14) - 1;
constexpr uint32_t kMaxLinesField = (1u << 11) - 1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Bits of the clutter and filter switches in the sensor word (54).
uint16_t FilterBits(const ConfigRecord& c)
{
    uint16_t bits = 0;
    if (c.ENABLE_CLUTTER) {
        if (c.CLUTTER_LVL <= 3)
            bits |= static_cast<uint16_t>(1u << (8 + c.CLUTTER_LVL));
        if (c.AUTO_RANGE)
            bits |= 1u << 12;
        if (c.AUTO_INTENSITY)
            bits |= 1u << 13;
    }
    if (c.ENABLE_GHOST)
        bits |= 1u << 14;
    if (c.ENABLE_AVERAGE)
        bits |= 1u << 15;
    return bits;
}

// Bits needed for a code; at least 1.
uint32_t WidthFor(uint64_t maxCode) { return std::max<uint32_t>(1, static_cast<uint32_t>(std::bit_width(maxCode))); }

// Why a CRIAAT file is not written, as text for the caller's line.
std::string CriaatRefusalText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text past 255 characters is cut by vsnprintf.
std::string CriaatRefusalText(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

constexpr char kAxisNames[] = "XYZ";

} // namespace

// Sums bytes as little-endian 16-bit words and treats successive calls as one stream: an odd last
// byte waits in m_pending and becomes the low byte of the next call's first word. Add of 01 02 03
// then Add of 04 adds 0x0201 and 0x0403, the same as one Add of all four. Only the low 16 bits are
// kept, and a 32-bit wrap does not change them.
void WordSum::Add(const uint8_t* data, size_t n)
{
    size_t i = 0;
    if (m_pending >= 0 && n > 0) {
        m_sum += static_cast<uint32_t>(m_pending) | (static_cast<uint32_t>(data[0]) << 8);
        m_pending = -1;
        i = 1;
    }
    for (; i + 1 < n; i += 2)
        m_sum += static_cast<uint32_t>(data[i]) | (static_cast<uint32_t>(data[i + 1]) << 8);
    if (i < n)
        m_pending = data[i];
    m_sum &= 0xFFFF;
}

uint16_t WordSum::Value() const
{
    // A byte still pending counts as a word with a zero high byte, as if the stream were padded
    // with one zero.
    uint32_t sum = m_sum + (m_pending >= 0 ? static_cast<uint32_t>(m_pending) : 0);
    return static_cast<uint16_t>(sum);
}

ArchiveCriaat::ArchiveCriaat(ConfigRecord* config, StatusLog* log) : m_config(config), m_log(log)
{
    // Until ScanExtents sets the real widths, every packer is at the widest width with room for
    // 256 codes.
    for (BitPacker& packer : m_packers) {
        packer.SetWidth(kMaxPackedWidth);
        packer.Reserve(256); // 256 x 31 / 8 + 5 = 997 bytes until a file sizes them
    }
    m_header.SetU8At(CriaatHeader::kVersion, CriaatHeader::kWrittenVersion);
    for (int axis = 0; axis < 3; ++axis) {
        m_header.SetU8At(CriaatHeader::kExponent + axis, kDefaultExponent);
        m_step[axis] = StepOf(kDefaultExponent);
    }
    m_header.SetU32At(CriaatHeader::kWidths, kDefaultWidthWord);
    m_header.SetU32At(CriaatHeader::kScan, kDefaultScanWord);
}

ArchiveCriaat::~ArchiveCriaat() { Close(); }

void ArchiveCriaat::Close()
{
    m_output.Abandon(); // an unfinished output never reaches its final name
    if (m_input.IsOpen()) {
        m_input.Close();
    }
}

void ArchiveCriaat::Log(int level, const char* format, ...) const
{
    if (!m_log)
        return;
    va_list args;
    va_start(args, format);
    m_log->LogLevelV(level, format, args);
    va_end(args);
}

int16_t ArchiveCriaat::AngleToShort(double degrees)
{
    // NaN fails this test too, so it writes 0, as does anything beyond ±1000 degrees.
    if (!(std::fabs(degrees) <= 1000.0))
        return 0;
    // Wrapping into ±180 and then scaling maps 180 to 32767; 270 becomes -90 and then -16383 after
    // truncation toward zero.
    while (degrees > 180.0)
        degrees -= 360.0;
    while (degrees < -180.0)
        degrees += 360.0;
    return static_cast<int16_t>(degrees * 32767.0 / 180.0);
}

double ArchiveCriaat::StepOf(uint32_t exponent)
{
    // Exponent 0 gives a step of 0 rather than a division by zero.
    if (exponent == 0)
        return 0.0;
    // The step falls with the square of exponent / 10: exponent 20 gives 0.001 / 4 = 0.00025.
    double e = exponent / 10.0;
    return 0.001 / (e * e);
}

// Must run before OpenForWrite, which writes m_count into the header, and before WriteData, which
// refuses points that no longer match m_count, m_min and m_max. Invalid points are skipped. A
// valid point with an infinite or NaN coordinate refuses the whole file.
bool ArchiveCriaat::ScanExtents(const PointArray& points, const ScanFileHeader* scanHeader)
{
    m_failure.clear();
    double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                    std::numeric_limits<double>::max()};
    double hi[3] = {-lo[0], -lo[0], -lo[0]};
    uint32_t count = 0;
    for (uint32_t i = 0; i < points.Count(); ++i) {
        const PointRecord& p = points[i];
        if (!p.valid)
            continue;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            m_failure = CriaatRefusalText("point %u has a coordinate that is not a number", i);
            return false;
        }
        const double v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], v[a]);
            hi[a] = std::max(hi[a], v[a]);
        }
        ++count;
    }
    if (count == 0) {
        m_failure = "no valid point";
        return false;
    }

    uint32_t exponent = kDefaultExponent;
    // Scan modes 1 and 6 take the exponent from the averaged pulses: 16 pulses give 3 + trunc(10 ×
    // 2) = 23 and a step of 0.001 / 2.3² ≈ 0.000189. Other modes keep 13.
    if (scanHeader && (scanHeader->ScanMode() == 1 || scanHeader->ScanMode() == 6))
        exponent = 3 + static_cast<uint32_t>(10.0 * std::pow(scanHeader->AveragedPulses(), 0.25));
    double step = StepOf(exponent);

    uint32_t widths[3];
    int32_t minima[3];
    for (int a = 0; a < 3; ++a) {
        // The stored minimum lies a whole step below the true one, so every
        // valid point has a code of at least 1 on every axis and never reads
        // back as the all-zero code of an unused entry.
        double units = std::floor((lo[a] - step) / kMinimumUnit);
        if (units < std::numeric_limits<int32_t>::min() || units > std::numeric_limits<int32_t>::max()) {
            m_failure = CriaatRefusalText("the %c extent %.3f to %.3f m does not fit the file's 32-bit minima",
                                          kAxisNames[a], lo[a], hi[a]);
            return false;
        }
        minima[a] = static_cast<int32_t>(units);
        double stored = minima[a] * kMinimumUnit;
        // The largest code is the highest point's distance above the stored minimum in steps,
        // rounded. It must stay below 2 to the kMaxPackedWidth, and WidthFor then gives the bits
        // each code of the axis takes.
        double maxCode = std::trunc((hi[a] - stored) / step + 0.5);
        if (maxCode >= static_cast<double>(1u << kMaxPackedWidth)) {
            m_failure = CriaatRefusalText("the %c extent %.3f to %.3f m needs more than %u bits a code", kAxisNames[a],
                                          lo[a], hi[a], kMaxPackedWidth);
            return false;
        }
        widths[a] = WidthFor(static_cast<uint64_t>(maxCode));
    }

    // Members and header change only here, after all three axes pass, so a refused extent leaves
    // the previous values in place.
    for (int a = 0; a < 3; ++a) {
        m_min[a] = minima[a] * kMinimumUnit;
        m_max[a] = hi[a];
        m_step[a] = step;
        m_width[a] = widths[a];
        // The exponent byte is capped at 255, while m_step keeps the uncapped step.
        m_header.SetU8At(CriaatHeader::kExponent + a, static_cast<uint8_t>(std::min<uint32_t>(exponent, 255)));
        m_header.SetI32At(CriaatHeader::kMinimum + 4 * a, minima[a]);
        m_header.SetWidth(a, widths[a]);
        m_packers[a].SetWidth(widths[a]);
    }
    m_header.SetWidth(3, kIntensityWidth);
    m_packers[3].SetWidth(kIntensityWidth);
    m_intensityMaxCode = kIntensityMaxCode;
    m_count = count;
    m_header.SetU32At(CriaatHeader::kPointCount, count);
    for (BitPacker& packer : m_packers)
        if (!packer.Reserve(count)) {
            m_failure = CriaatRefusalText("no memory for %u points", count);
            m_count = 0;
            return false;
        }
    return true;
}

bool ArchiveCriaat::OpenForWrite(std::string_view path, const ScanFileHeader* scanHeader, double attitudeDeviation,
                                 double refractiveIndex, double refractiveIndexDeviation)
{
    // Close abandons any output not yet committed before a new one begins.
    Close();
    m_path = path;
    std::error_code ec;
    // A failure to make the directories is ignored here; Open then fails if the folder is missing.
    std::filesystem::create_directories(std::filesystem::path(HostPath(path)).parent_path(), ec);
    if (!m_output.Open(path))
        return false;

    m_header.SetU8At(CriaatHeader::kVersion, CriaatHeader::kWrittenVersion);
    // The point returns take three bits at bit 0 of the widths word and are capped at 7; without a
    // config, 5 is written.
    uint32_t returns = m_config ? std::min<uint32_t>(m_config->POINTS_PER_PULSE, 7) : 5;
    m_header.SetU32At(CriaatHeader::kWidths, CriaatHeader::WithBits(m_header.WidthWord(), 0, 3, returns));
    // m_count comes from the last ScanExtents. FillHeaderFromConfig must follow, because it edits
    // words this call fills.
    FillHeaderFromScan(scanHeader, m_count);
    FillHeaderFromConfig();
    // The deviations are stored in units of 0.0001 and 0.001, each capped at 255. The refractive
    // index is scaled by half of 65535, so 1.0003 stores about 32777.
    m_header.SetU8At(CriaatHeader::kIndexDeviation,
                     SaturatingCast<uint8_t>(std::min(refractiveIndexDeviation / 1e-4, 255.0)));
    m_header.SetU8At(CriaatHeader::kAttitudeDeviation,
                     SaturatingCast<uint8_t>(std::min(attitudeDeviation / 0.001, 255.0)));
    m_header.SetU16At(CriaatHeader::kRefractiveIndex, SaturatingCast<uint16_t>(refractiveIndex * 0.5 * 65535.0));
    // Checksum and size stay zero until WriteData seeks back and writes the header again.
    m_header.SetU16At(CriaatHeader::kChecksum, 0);
    m_header.SetU32At(CriaatHeader::kFileSize, 0);
    if (!m_output.Write(m_header.Data(), CriaatHeader::kSize)) {
        m_output.Abandon();
        return false;
    }
    return true;
}

void ArchiveCriaat::FillHeaderFromScan(const ScanFileHeader* scanHeader, uint32_t count)
{
    // Without a scan header a default one is used, stamped with the local time now.
    ScanFileHeader local;
    if (scanHeader == nullptr) {
        CalendarTime now;
        GetLocalCalendarTime(now);
        local.SetTime(now);
    }
    const ScanFileHeader& h = scanHeader ? *scanHeader : local;

    // The third character of the serial name, when it is a digit, goes into the low nibble of the
    // sensor word; a 3 also sets bit 29 of the scan word.
    char digitChar = static_cast<char>(h.U8At(ScanFileHeader::kSerialName + 2));
    uint32_t digit = IsDigit(digitChar) ? static_cast<uint32_t>(digitChar - '0') : 0;
    SensorNameParts name = h.SerialNameFields();
    // The serial number modulo 32 fills bits 27 to 31 of the widths word; a missing or zero serial
    // writes 0.
    uint32_t serial = name.serial > 0 ? static_cast<uint32_t>(name.serial) % 32 : 0;
    m_header.SetU32At(CriaatHeader::kWidths, CriaatHeader::WithBits(m_header.WidthWord(), 27, 5, serial));

    CalendarTime t = h.Time();
    // A year below 1000 is taken as counted from 1900 with months from 0, so both are shifted.
    uint32_t year = t.year < 1000 ? t.year + 1900u : t.year;
    uint32_t month = t.year < 1000 ? t.month + 1u : t.month;
    // Month, day, hour, minute, second and tenths of a second take 4, 6, 5, 6, 6 and 5 bits from
    // bit 0 upward, each capped at its field's largest value.
    uint32_t timeWord = std::min<uint32_t>(month, 15) | (std::min<uint32_t>(t.day, 63) << 4) |
                        (std::min<uint32_t>(t.hour, 31) << 10) | (std::min<uint32_t>(t.minute, 63) << 15) |
                        (std::min<uint32_t>(t.second, 63) << 21) |
                        (std::min<uint32_t>(t.nanoseconds / 100000000u, 31) << 27);
    m_header.SetU16At(CriaatHeader::kYear, static_cast<uint16_t>(std::min<uint32_t>(year, 65535)));
    m_header.SetU32At(CriaatHeader::kTime, timeWord);
    const double angles[4] = {h.Pan(), h.Tilt(), h.Pitch(), h.Roll()};
    for (int i = 0; i < 4; ++i)
        m_header.SetI16At(CriaatHeader::kAngles + 2 * i, AngleToShort(angles[i]));

    // Lines and pulses that cover the points actually kept.
    uint32_t pulses = h.PulsesPerLine();
    uint32_t lines = h.PatternLines();
    // When the pattern is missing or needs more points than were kept, lines and pulses are
    // rebuilt from the count. 1000 points with 300 pulses and no lines give 3 lines of 333 pulses.
    if (pulses == 0 || lines == 0 || static_cast<uint64_t>(count) < static_cast<uint64_t>(pulses) * lines) {
        pulses = std::max<uint32_t>(pulses, 1);
        lines = std::max<uint32_t>(count / pulses, 1);
        pulses = std::max<uint32_t>(count / lines, 1);
    }
    // Fields too small for the values are clamped, never wrapped.
    pulses = std::min(pulses, kMaxPulsesField);
    lines = std::min(lines, kMaxLinesField);
    uint32_t scan = pulses | (lines << 14) | (static_cast<uint32_t>(h.FirstGain()) << 25) | (digit == 3 ? 1u << 29 : 0);
    m_header.SetU32At(CriaatHeader::kScan, scan);

    // Modes above 7 are written as 5, so the mode always fits the word's low three bits.
    uint32_t mode = h.ScanMode() > 7 ? 5 : h.ScanMode();
    bool letterN = h.U8At(ScanFileHeader::kSerialName + 3) == 'N';
    m_header.SetU16At(CriaatHeader::kMount, static_cast<uint16_t>(mode | (letterN ? 1u << 10 : 0)));
    m_header.SetU16At(CriaatHeader::kSensor,
                      static_cast<uint16_t>(digit | (static_cast<uint32_t>(h.SecondGain()) << 4)));
}

// Runs after FillHeaderFromScan. It rewrites only its own bits of the scan and mount words and the
// sensor word's high byte, and keeps what that call wrote.
void ArchiveCriaat::FillHeaderFromConfig()
{
    if (!m_config)
        return;
    const ConfigRecord& c = *m_config;
    uint32_t scan = m_header.ScanWord();
    scan = CriaatHeader::WithBits(scan, 30, 1, c.STATIC_PROCESSING ? 1 : 0);
    scan = CriaatHeader::WithBits(scan, 31, 1, c.GRAVITY_ALIGN ? 1 : 0);
    m_header.SetU32At(CriaatHeader::kScan, scan);

    // Values outside the code groups are written as the group's "none".
    uint32_t direction =
        (c.DIRECTION_SEL >= 1 && c.DIRECTION_SEL <= 7) ? static_cast<uint32_t>(c.DIRECTION_SEL - 1) : 5;
    uint32_t ins = (c.INS_TYPE >= 1 && c.INS_TYPE <= 4) ? static_cast<uint32_t>(c.INS_TYPE - 1) : 3;
    uint32_t panTilt = (c.PAN_TILT_TYPE >= 1 && c.PAN_TILT_TYPE <= 4) ? c.PAN_TILT_TYPE - 1u : 4;
    uint32_t mount = m_header.MountWord();
    mount = CriaatHeader::WithBits(mount, 3, 3, direction);
    mount = CriaatHeader::WithBits(mount, 6, 3, ins);
    mount = CriaatHeader::WithBits(mount, 9, 1, c.COLLAR_M > 0.0 ? 1 : 0);
    mount = CriaatHeader::WithBits(mount, 11, 3, panTilt);
    m_header.SetU16At(CriaatHeader::kMount, static_cast<uint16_t>(mount));
    m_header.SetU16At(CriaatHeader::kSensor, static_cast<uint16_t>((m_header.SensorWord() & 0xFF) | FilterBits(c)));
}

// Every failure after the output is open abandons it, so a refused or half-written file is never
// committed.
bool ArchiveCriaat::WriteData(const PointArray& points)
{
    m_failure.clear();
    if (!m_output.IsOpen())
        return false;
    // Find the last valid point and check, before anything is packed, that
    // the points are those the extents were taken from: every code must fit
    // its width and every packed point its reserved place.
    uint32_t last = 0;
    uint32_t valid = 0;
    bool outside = false;
    for (uint32_t i = 0; i < points.Count(); ++i) {
        const PointRecord& p = points[i];
        if (!p.valid)
            continue;
        last = i + 1;
        ++valid;
        const double v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a)
            outside = outside || !(v[a] >= m_min[a] && v[a] <= m_max[a]);
    }
    if (valid != m_count || outside || m_count == 0) {
        m_failure = "the points changed since their extents were taken";
        m_output.Abandon();
        return false;
    }
    if (!PackPoints(points, last)) {
        m_failure = "packing failed";
        m_output.Abandon();
        return false;
    }

    // The checksum is the word sum of the header (zero checksum and size) and the four streams as
    // one byte stream, plus both 16-bit halves of the file size, all modulo 65536.
    uint64_t size = CriaatHeader::kSize;
    WordSum sum;
    sum.Add(m_header.Data(), CriaatHeader::kSize); // checksum and size are 0 here
    bool ok = true;
    for (BitPacker& packer : m_packers) {
        ok = ok && m_output.Write(packer.Data(), packer.SizeBytes());
        sum.Add(packer.Data(), packer.SizeBytes());
        size += packer.SizeBytes();
    }
    // A file of 4 GiB or more cannot state its size in 32 bits and fails.
    if (size > std::numeric_limits<uint32_t>::max())
        ok = false;
    auto size32 = static_cast<uint32_t>(size);
    m_header.SetU32At(CriaatHeader::kFileSize, size32);
    m_header.SetU16At(CriaatHeader::kChecksum, static_cast<uint16_t>(sum.Value() + (size32 & 0xFFFF) + (size32 >> 16)));
    // The header is written again at offset 0 with its size and checksum, and only then is the
    // output committed.
    ok = ok && m_output.File().Seek(0) && m_output.Write(m_header.Data(), CriaatHeader::kSize);
    ok = ok && m_output.Commit();
    if (!ok)
        m_output.Abandon(); // the file error says why
    return ok;
}

// Reserve rewinds each packer, so codes start at each stream's beginning. Valid saturated points
// are skipped and leave their reserved entries at the all-zero code.
bool ArchiveCriaat::PackPoints(const PointArray& points, uint32_t last)
{
    for (BitPacker& packer : m_packers)
        if (!packer.Reserve(m_count)) // zeroes the buffers and rewinds
            return false;
    // Full scale is 1800 when m_fullScale is not positive.
    const double fullScale = m_fullScale > 0.0 ? m_fullScale : 1800.0;
    for (uint32_t i = 0; i < last; ++i) {
        const PointRecord& p = points[i];
        if (!p.valid || p.saturated)
            continue;
        const double v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            // Values are raised to the stored minimum and rounded to the nearest step; 0.5 m above
            // the minimum at a step of 0.00025 gives code 2000.
            auto code = SaturatingCast<uint32_t>((std::max(v[a], m_min[a]) - m_min[a]) / m_step[a] + 0.5);
            if (!m_packers[a].WriteBits(code))
                return false;
        }
        double intensity = std::clamp(static_cast<double>(p.intensity), 0.0, fullScale);
        auto code = SaturatingCast<uint32_t>(intensity / fullScale * kIntensityMaxCode + 0.5);
        // A positive intensity above 0.1 that rounds to code 0 is written as 1, so it stays apart
        // from zero intensity.
        if (code == 0 && intensity > 0.1)
            code = 1;
        if (!m_packers[3].WriteBits(code))
            return false;
    }
    return true;
}
