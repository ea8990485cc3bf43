// CRIAAT reader: header checks, the rebuilt scan header and mount settings,
// and the unpacking of the points.

#include "sensorfiles/ArchiveCriaat.h"

#include "foundation/Globals.h"
#include "foundation/PointArray.h"
#include "foundation/TimeBase.h"
#include "sensorfiles/HeaderConversion.h"
#include "sensorfiles/MountText.h"
#include "sensorfiles/ReturnGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The widest intensity field a header may claim; CheckHeader refuses wider ones, which keeps the
// shift 16 - width in ReadHeader between 0 and 15.
constexpr uint32_t kMaxIntensityWidth = 16;

// Adds the lengths of the whole months before the given one to the day, plus one after February in
// a leap year; with January 31 and February 28 in DaysPerMonth, 1 March 2024 gives 31 + 28 + 1 + 1
// = 61. The m <= 12 bound keeps a month above 12 from reading past the table.
uint16_t DayOfYear(uint32_t year, uint32_t month, uint32_t day)
{
    uint32_t days = day;
    for (uint32_t m = 1; m < month && m <= 12; ++m)
        days += static_cast<uint32_t>(DaysPerMonth[m - 1]);
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (leap && month > 2)
        ++days;
    return static_cast<uint16_t>(days);
}

// The pan-tilt rotations of the return geometry for the header's pan and
// tilt, without the lever arm, forward or undone.
struct PanTiltRotation {
    // Taken from the configuration's PAN_TILT_TYPE by UnpackPoints; with no configuration it stays
    // 0 and both Apply and Undo return the point unchanged.
    int type = 0; // PAN_TILT_TYPE; 0 turns nothing
    bool typeThreeChain = false;
    double tilt = 0.0; // radians
    double pan = 0.0;

    // Each turn is skipped when its angle is within 1e-4 radians of zero. The chained form turns
    // by pan plus a fixed offset, then, only when tilt is non-zero, by three fixed turns, the last
    // including the tilt. The plain form tilts (turning y and z) before it pans (turning x and y).
    Xyz Apply(Xyz p) const
    {
        if (type == 0)
            return p;
        if (typeThreeChain) {
            if (std::fabs(pan) > 1e-4)
                Turn(p.x, p.y, -(10.46 * DEG2RAD + pan));
            if (std::fabs(tilt) > 1e-4) {
                Turn(p.y, p.z, -0.59 * DEG2RAD);
                Turn(p.x, p.y, 0.9 * DEG2RAD);
                Turn(p.z, p.x, -(30.0 * DEG2RAD + tilt)); // x' = x cos E + z sin E
            }
            return p;
        }
        if (std::fabs(tilt) > 1e-4)
            Turn(p.y, p.z, tilt);
        if (std::fabs(pan) > 1e-4)
            Turn(p.x, p.y, -pan);
        return p;
    }

    // Runs Apply's turns in reverse order with opposite angles, under the same 1e-4 thresholds, so
    // Undo(Apply(p)) gives p back; UnpackPoints relies on this to rescale angles in the unturned
    // frame.
    Xyz Undo(Xyz p) const
    {
        if (type == 0)
            return p;
        if (typeThreeChain) {
            if (std::fabs(tilt) > 1e-4) {
                Turn(p.z, p.x, 30.0 * DEG2RAD + tilt);
                Turn(p.x, p.y, -0.9 * DEG2RAD);
                Turn(p.y, p.z, 0.59 * DEG2RAD);
            }
            if (std::fabs(pan) > 1e-4)
                Turn(p.x, p.y, 10.46 * DEG2RAD + pan);
            return p;
        }
        if (std::fabs(pan) > 1e-4)
            Turn(p.x, p.y, pan);
        if (std::fabs(tilt) > 1e-4)
            Turn(p.y, p.z, -tilt);
        return p;
    }

    // Writes RotatePair's result back into the two coordinates, so one call turns any pair of axes
    // in place.
    static void Turn(double& a, double& b, double angle)
    {
        Pair r = RotatePair(a, b, angle);
        a = r.a;
        b = r.b;
    }
};

} // namespace

// Close first drops any file and state left from an earlier read. The header is read and checked
// before anything is sized from it, then axes and packers are set up, then the scan header and the
// configuration are rebuilt.
bool ArchiveCriaat::ReadHeader(std::string_view path)
{
    Close();
    m_path = path;
    // A failed open returns false without logging here.
    if (!m_input.Open(path, BinaryFile::Mode::Read))
        return false;
    if (!m_input.Read(m_header.Data(), CriaatHeader::kSize)) {
        Log(0, "ArchiveCriaat Read of header failed");
        Close();
        return false;
    }
    if (!CheckHeader(m_input.Size())) {
        Close();
        return false;
    }

    for (int a = 0; a < 3; ++a) {
        // The stored minima are in 1e-4 m units: a stored -12345 gives -1.2345 m.
        m_min[a] = m_header.Minimum(a) * kMinimumUnit;
        m_step[a] = StepOf(m_header.Exponent(a));
        m_width[a] = std::min(m_header.Width(a), kMaxPackedWidth);
        // The maximum uses the uncapped width: minimum 0, width 10 and step 0.001 give 1.024 m.
        // ldexp keeps widths of 32 or more from overflowing an integer shift.
        m_max[a] = m_min[a] + std::ldexp(1.0, static_cast<int>(m_header.Width(a))) * m_step[a];
        m_packers[a].SetWidth(m_width[a]);
    }
    // All ones in the intensity width: 11 bits give 0xFFFF >> 5 = 2047, the code UnpackPoints
    // reads as saturated.
    m_intensityMaxCode = 0xFFFFu >> (16 - m_header.Width(3));
    m_packers[3].SetWidth(m_header.Width(3));
    m_count = m_header.PointCount();
    m_scanLines = m_header.ScanLines();
    m_pulsesPerLine = m_header.PulsesPerLine();
    // Each packer must hold m_count codes before ReadData reads the arrays into them.
    for (BitPacker& packer : m_packers)
        if (!packer.Reserve(m_count)) {
            Log(0, "ArchiveCriaat Resize of the buffers failed");
            Close();
            return false;
        }

    // BuildScanHeader needs m_min, m_max and m_scanLines set above, and for versions up to 2 it
    // clears old bits of the mount word, which ApplyMountToConfig then decodes.
    BuildScanHeader();
    ApplyMountToConfig();
    return true;
}

// A header that cannot be true is refused before anything is sized from it.
bool ArchiveCriaat::CheckHeader(int64_t fileSize)
{
    // Every refusal logs at level 2 with the path; ReadHeader then closes the file.
    const char* path = m_path.c_str();
    uint8_t version = m_header.Version();
    if (version < 1 || version > CriaatHeader::kWrittenVersion) {
        Log(2, "ERROR: %s: unknown file version %u", path, version);
        return false;
    }
    // An exponent of 0 gives a step of 0, which would put every point of that axis on the minimum.
    for (int a = 0; a < 3; ++a)
        if (m_header.Exponent(a) == 0) {
            Log(2, "ERROR: %s: resolution exponent of axis %d is 0", path, a);
            return false;
        }
    uint32_t intensityWidth = m_header.Width(3);
    if (intensityWidth == 0 || intensityWidth > kMaxIntensityWidth) {
        Log(2, "ERROR: %s: intensity width %u outside 1 to %u", path, intensityWidth, kMaxIntensityWidth);
        return false;
    }
    // UnpackPoints divides the point count by the line count, so zero lines must not get through.
    if (m_header.ScanLines() == 0) {
        Log(2, "ERROR: %s: zero scan lines", path);
        return false;
    }
    const int year = m_header.U16At(CriaatHeader::kYear);
    if (!TimeBaseDates(year)) {
        Log(2, "ERROR: %s: recorded in the year %d, outside the years %d to %d that can be dated", path, year,
            kTimeBaseFirstYear, kTimeBaseLastYear);
        return false;
    }
    if (const std::string field = ImpossibleCalendarField(m_header.Recorded(), SecondFraction::Tenths);
        !field.empty()) {
        Log(2, "ERROR: %s: recorded at a time that cannot be (%s)", path, field.c_str());
        return false;
    }
    // The header plus the four arrays' byte sizes at their widths; a zero from BufferBytes sets
    // need to UINT64_MAX, so the size test below refuses the file.
    uint64_t need = CriaatHeader::kSize;
    for (int field = 0; field < 4; ++field) {
        uint32_t width = field < 3 ? std::min(m_header.Width(field), kMaxPackedWidth) : intensityWidth;
        uint64_t bytes = BitPacker::BufferBytes(m_header.PointCount(), width);
        need = bytes == 0 ? UINT64_MAX : need + bytes;
        if (bytes == 0)
            break;
    }
    // A negative size, from a size that could not be read, is refused as well.
    if (fileSize < 0 || need > static_cast<uint64_t>(fileSize)) {
        Log(2, "ERROR: %s: %u points need %llu bytes, the file holds %lld", path, m_header.PointCount(),
            static_cast<unsigned long long>(need), static_cast<long long>(fileSize));
        return false;
    }
    // No memory sizing holds more points than the large one: a larger count
    // cannot come from a processed file, and zero-width arrays let a small
    // file claim millions of points, each of which would cost a record.
    const uint64_t limit = uint64_t{kLargePulsesPerFile} * MaxReturnsPerPulse.load();
    if (m_header.PointCount() > limit) {
        Log(2, "ERROR: %s: %u points above the limit of %llu", path, m_header.PointCount(),
            static_cast<unsigned long long>(limit));
        return false;
    }
    return true;
}

void ArchiveCriaat::BuildScanHeader()
{
    ScanFileHeader& h = m_scanHeader;
    h.Clear();
    CriaatMount mount = DecodeCriaatMount(m_header);
    int digit = mount.modelDigit;
    h.SetLineCount(m_scanLines);
    h.SetPatternLines(static_cast<uint16_t>(m_scanLines));
    h.SetAveragedPulses(1);
    h.SetPulsesPerLine(static_cast<uint16_t>(m_pulsesPerLine));
    h.SetScanMode(static_cast<uint8_t>(m_header.ScanMode()));
    h.SetClutterPercent(90);

    // Gain byte: first gain in the high nibble, second in the low, or the first twice when the
    // second is 0; 3 and 5 give 0x35, 3 and 0 give 0x33.
    uint32_t first = m_header.FirstGain();
    uint32_t second = m_header.SecondGain();
    uint32_t gain = second == 0 ? (first << 4) | first : (first << 4) | second;
    // A first gain of 0 leaves a value below 16, whose nibble is then copied up: 0 and 5 give
    // 0x05, then 0x55.
    if (gain < 16)
        gain |= gain << 4;
    h.SetGainByte(static_cast<uint8_t>(gain));

    char name[32];
    // For example, model digit 4 and serial number 7 give "TQ4-007", used as both sensor and
    // serial name.
    std::snprintf(name, sizeof name, "TQ%d-%03u", digit, m_header.SerialNumber());
    h.SetSensorName(name);
    h.SetSerialName(name);
    // Digits below 3 leave m_fullScale as it was, set by SetFullScale or the default of 1800.
    if (digit == 3) {
        h.SetConfigFolder("D:\\KW\\CFG");
        m_fullScale = 1800.0;
    } else if (digit > 3) {
        h.SetConfigFolder("/var/lib/kw/CFG");
        m_fullScale = 2040.0;
    }
    const size_t angles[4] = {ScanFileHeader::kPan, ScanFileHeader::kTilt, ScanFileHeader::kPitch,
                              ScanFileHeader::kRoll};
    // The inverse of AngleToShort: 32767 is 180 degrees, so a stored 16384 gives about 90.003
    // degrees.
    for (int i = 0; i < 4; ++i)
        h.SetF64At(angles[i], m_header.I16At(CriaatHeader::kAngles + 2 * i) * 180.0 / 32767.0);
    h.SetHeading(0.0);

    CalendarTime t = m_header.Recorded();
    t.dayOfYear = DayOfYear(t.year, t.month, t.day);
    h.SetTime(t);

    h.SetUpsample(2);
    h.SetUpsampleFactor(2.0);
    h.SetRangeOffsetNs(1.0f);
    h.SetRangeScale(4.0f);
    h.SetAngleShiftPulses(0.0f);
    // 65535 stands for an index of 2.0, so 43690 gives about 1.3333; the deviations are bytes in
    // steps of 1e-4 and 0.001 degrees.
    m_refractiveIndex = m_header.U16At(CriaatHeader::kRefractiveIndex) * 2.0 / 65535.0;
    m_refractiveIndexDeviation = m_header.U8At(CriaatHeader::kIndexDeviation) * 1e-4;
    m_attitudeDeviation = m_header.U8At(CriaatHeader::kAttitudeDeviation) * 0.001;
    // Version 1 files always take 1.3 and no deviation, whatever those bytes hold.
    if (m_header.Version() == 1) {
        m_refractiveIndex = 1.3;
        m_refractiveIndexDeviation = 0.0;
    }
    h.SetRefractiveIndex(m_refractiveIndex);
    // Read after the angle loop, so they are the file's pitch and roll in degrees.
    m_pitch = h.Pitch();
    m_roll = h.Roll();

    h.SetMountText(BuildMountText(mount));
    // A first range window from the distances of the minimum and maximum corners to the origin;
    // UnpackPoints replaces it with the ranges of the points it reads.
    double corner[2] = {0.0, 0.0};
    for (int a = 0; a < 3; ++a) {
        corner[0] += m_min[a] * m_min[a];
        corner[1] += m_max[a] * m_max[a];
    }
    h.SetRangeWindowStart(std::sqrt(corner[0]));
    h.SetRangeWindowEnd(std::sqrt(corner[1]));

    if (m_header.Version() <= 2) {
        // Older files kept other meanings in these bits.
        m_header.SetU16At(CriaatHeader::kMount, static_cast<uint16_t>(m_header.MountWord() & 0x7FFF));
        m_header.SetU16At(CriaatHeader::kSensor,
                          static_cast<uint16_t>((m_header.SensorWord() & 0x000F) | (first << 4)));
    }
    // Like every reader, hand on a header whose settings blocks are current.
    UpgradeEmbeddedSettings(h);
}

// The file's mount becomes the live configuration's (version 1 records only
// the static pan-tilt scan it was made for).
void ArchiveCriaat::ApplyMountToConfig()
{
    // Without a configuration only the scan header is rebuilt.
    if (!m_config)
        return;
    ConfigRecord& c = *m_config;
    CriaatMount mount = DecodeCriaatMount(m_header);
    // TQ_TYPE is the model digit plus one, kept only when it names a known model, so digit 3
    // becomes type 4.
    int tqType = mount.modelDigit + 1;
    if (tqType < static_cast<int>(SensorModelNames.size()))
        c.TQ_TYPE = tqType;
    if (m_header.Version() == 1) {
        c.STATIC_PROCESSING = 1;
        c.GRAVITY_ALIGN = 1;
        c.PAN_TILT_TYPE = 1;
        return;
    }
    // DIRECTION_SEL and INS_TYPE are the decoded values plus one; pan-tilt codes 0 to 3 become
    // types 1 to 4 and any other code 0, which turns nothing.
    c.FILTER_UNITS = 0;
    c.STATIC_PROCESSING = mount.staticProcessing ? 1 : 0;
    c.GRAVITY_ALIGN = mount.gravityAlign ? 1 : 0;
    c.DIRECTION_SEL = mount.direction + 1;
    c.INS_TYPE = mount.ins + 1;
    c.COLLAR_M = mount.collar ? kCriaatCollarHeight : 0.0;
    c.PAN_TILT_TYPE = static_cast<uint8_t>(mount.panTilt < 4 ? mount.panTilt + 1 : 0);
}

// Sums the whole file from offset 0 in 64 KiB chunks; WordSum keeps an odd byte across chunks, so
// the chunk size cannot shift the word pairing. The loop ends when ReadSome returns 0; only a
// failed seek returns false.
bool ArchiveCriaat::FileWordSum(uint16_t& sum)
{
    if (!m_input.Seek(0))
        return false;
    WordSum words;
    std::vector<uint8_t> chunk(1 << 16);
    for (;;) {
        size_t n = m_input.ReadSome(chunk.data(), chunk.size());
        if (n == 0)
            break;
        words.Add(chunk.data(), n);
    }
    sum = words.Value();
    return true;
}

bool ArchiveCriaat::ReadArrays()
{
    // The arrays follow the header as X, Y, Z and intensity, each of the size ReadHeader reserved;
    // RewindRead makes ReadBits start at the first code.
    if (!m_input.Seek(CriaatHeader::kSize))
        return false;
    for (BitPacker& packer : m_packers) {
        if (!m_input.Read(packer.Data(), packer.SizeBytes()))
            return false;
        packer.RewindRead();
    }
    return true;
}

bool ArchiveCriaat::ReadData(PointArray& points)
{
    if (!m_input.IsOpen())
        return false;
    uint16_t sum = 0;
    {
        // Both steps seek and read the one input file, so they run under m_fileLock.
        SemaphoreLock lock(m_fileLock);
        if (!ReadArrays()) {
            Log(0, "ArchiveCriaat Read of data failed");
            return false;
        }
        if (!FileWordSum(sum)) {
            Log(0, "ArchiveCriaat Read of data failed");
            return false;
        }
    }
    // Taken modulo 2^16, like the sum: a checksum of 0x9000 gives 0x2000.
    auto twice = static_cast<uint16_t>(2u * m_header.Checksum());
    if (sum != twice) {
        Log(0, "ArchiveCriaat Checksum of data failed 0x%X != 0x%X", sum, twice);
        return false;
    }
    points.SetCount(0);
    points.SetCursor(0);
    // Resize may leave the capacity short when memory runs out; the log below says how many points
    // fit.
    if (points.Capacity() < m_count)
        points.Resize(m_count);
    // Memory short: the array keeps what fits and says what it dropped.
    if (points.Capacity() < m_count)
        Log(1, "ArchiveCriaat %s: the point array holds %u of %u points, the rest are dropped", m_path.c_str(),
            points.Capacity(), m_count);
    UnpackPoints(points);
    StoreLineHeaders(points);
    return true;
}

// The file keeps no scan line headers: each line's is made from the file
// header (its time, refractive index and shape), so that the array's lines
// carry what a writer of line-based files needs. The pulse rate is unknown.
void ArchiveCriaat::StoreLineHeaders(PointArray& points) const
{
    // One header serves every line; only the line number changes. The pulse count is truncated to
    // 16 bits.
    ScanLineHeader h;
    h.Clear();
    h.SetTag(ScanLineHeader::kTagValue);
    h.SetTime(m_scanHeader.Time());
    h.SetRefractiveIndex(static_cast<float>(m_refractiveIndex));
    h.SetLineCount(static_cast<uint16_t>(m_scanLines));
    h.SetPulses(static_cast<uint16_t>(m_pulsesPerLine));
    // Points of the last partial line go one past the header's line count.
    for (uint32_t line = 0; line <= m_scanLines && line < PointArray::kLineHeaderCount; ++line) {
        h.SetLineNumber(static_cast<uint16_t>(line));
        points.StoreLineHeader(line, h);
    }
}

void ArchiveCriaat::UnpackPoints(PointArray& points)
{
    const ConfigRecord* c = m_config;
    // Angles are rescaled only when SCALE_AZ or SCALE_EL differs from 1 by more than 1e-4.
    bool rescale = c && (std::fabs(c->SCALE_AZ - 1.0) > 1e-4 || std::fabs(c->SCALE_EL - 1.0) > 1e-4);
    PanTiltRotation turn;
    turn.type = c ? c->PAN_TILT_TYPE : 0;
    turn.typeThreeChain = m_header.LetterNBit() && turn.type == 3;
    turn.tilt = m_scanHeader.Tilt() * DEG2RAD;
    turn.pan = m_scanHeader.Pan() * DEG2RAD;

    // The format keeps no time per point: every point carries the
    // recording's time from the header, as the lines' headers do.
    TimeTables tables{};
    InitTimeTables(tables);
    const int64_t recorded = CalendarToTicks(tables, m_scanHeader.Time());

    uint32_t perLine = std::max<uint32_t>(m_count / m_scanLines, 1);
    auto lineOf = [&](uint32_t i) { return std::min(i / perLine, m_scanLines); };
    double minRange = 1e300, maxRange = 0.0;
    float minAz = 1e30f, maxAz = -1e30f, minEl = 1e30f, maxEl = -1e30f;
    // Starts at 2000, so when no code is lower (or there are no points) 2000 is stored.
    uint32_t minCode = 2000;
    for (uint32_t i = 0; i < m_count; ++i) {
        uint32_t code[4] = {};
        for (int f = 0; f < 4; ++f)
            m_packers[f].ReadBits(code[f]);
        // For example, minimum 1.0 m, code 500 and step 0.001 give 1.5 m.
        Xyz p{m_min[0] + code[0] * m_step[0], m_min[1] + code[1] * m_step[1], m_min[2] + code[2] * m_step[2]};
        uint32_t ic = std::min(code[3], m_intensityMaxCode);
        // A fraction of full scale: code 1024 of 2047 at 1800 gives about 900.4. Non-zero codes
        // below 1.0 are raised to 1, so truncation keeps them non-zero.
        double intensity = m_fullScale * ic / m_intensityMaxCode;
        if (ic != 0 && intensity < 1.0)
            intensity = 1.0;
        // Taken before rescaling, which rebuilds the point at this same range.
        double range = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        if (rescale) {
            // In the unturned frame, azimuth and elevation are taken from y, scaled, and turned
            // back into a direction with y = 1 and their tangents as x and z; dividing by its
            // length and multiplying by the range keeps the distance.
            Xyz q = turn.Undo(p);
            double ta = std::tan(std::atan2(q.x, q.y) * c->SCALE_AZ);
            double te = std::tan(std::atan2(q.z, q.y) * c->SCALE_EL);
            double u = std::sqrt(ta * ta + 1.0 + te * te);
            p = turn.Apply(Xyz{range * ta / u, range / u, range * te / u});
        }
        double az = std::atan2(p.x, std::sqrt(p.z * p.z + p.y * p.y));
        double el = std::atan2(p.z, std::sqrt(p.x * p.x + p.y * p.y));

        uint32_t line = lineOf(i);
        // True for the first and last point of each line as lineOf assigns them.
        bool edge = i == 0 || lineOf(i - 1) != line || i + 1 == m_count || lineOf(i + 1) != line;
        PointRecord r{};
        r.x = p.x;
        r.y = p.y;
        r.z = p.z;
        r.azimuth = static_cast<float>(-az * RAD2DEG);
        r.elevation = static_cast<float>(el * RAD2DEG);
        r.range = range;
        r.intensity = static_cast<uint16_t>(intensity);
        r.peak = static_cast<uint16_t>(std::lround(intensity));
        // The writer leaves unused codes zero, so an all-zero X, Y and Z reads back as invalid.
        r.saturated = ic == m_intensityMaxCode ? 1 : 0;
        r.valid = (code[0] | code[1] | code[2]) != 0 ? 1 : 0;
        r.line = static_cast<uint16_t>(line);
        r.sequence = i;
        r.time = recorded;
        r.flags =
            static_cast<uint8_t>(((line & 1) ? PointRecord::kDirectionBit : 0) | (edge ? PointRecord::kEdgeBit : 0));
        points.Append(&r, 1);

        // Only points inside the configured range and, when enabled, intensity window count
        // towards the angle extents; range extents and the lowest code take every point.
        bool inWindow = c == nullptr || (range >= c->MIN_RANGE_M && range <= c->MAX_RANGE_M &&
                                         (!c->ENABLE_SNR || (intensity >= c->SNR && intensity <= c->SNR_MAX)));
        if (inWindow) {
            minAz = std::min(minAz, r.azimuth);
            maxAz = std::max(maxAz, r.azimuth);
            minEl = std::min(minEl, r.elevation);
            maxEl = std::max(maxEl, r.elevation);
        }
        minRange = std::min(minRange, range);
        maxRange = std::max(maxRange, range);
        minCode = std::min(minCode, ic);
    }

    Log(0, "ArchiveCriaat Read data in and set %d points", static_cast<int>(points.Count()));
    if (m_count > 0) {
        m_scanHeader.SetRangeWindowStart(minRange);
        m_scanHeader.SetRangeWindowEnd(maxRange);
    }
    m_scanHeader.SetF64At(96, minCode);
    // Set only when some point fell inside the window.
    if (minAz <= maxAz) {
        m_scanHeader.SetAzimuthStart(minAz);
        m_scanHeader.SetAzimuthEnd(maxAz);
        m_scanHeader.SetElevationStart(minEl);
        m_scanHeader.SetElevationEnd(maxEl);
    }
}
