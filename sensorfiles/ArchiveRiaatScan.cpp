// ArchiveRiaat: one scan line into points. Per pulse: angle scales, the
// MultiGain range correction, the extents, the direction flag and line
// marker, the zero-range offset of letter-P scans, optional averaging over
// the range histogram, then one point per kept return through the return
// geometry.
//
// MultiGain, with K = c / (2 n) (n the line's refractive index) and gains J
// (recorded) and L (true):
//   range' = ((range / K + delay[J] 1e-9) scale[L] / scale[J] - delay[L] 1e-9) K

#include "sensorfiles/ArchiveRiaat.h"

#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/TimeBase.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Turns one scan line of the open file into point records. ReadScanRiaat maps the index through
// the line order, seeks with the re-synchronised position, checks the prefix and the line's year,
// and updates the smoothing filters and attitude. It then fills a LineContext with the settings
// that every pulse of the line shares. Each whole pulse record is gain-corrected and widens the
// angle extents. It gets its direction and marker, and may be folded into an average by
// AveragePulse, before StorePulse appends its returns under the point array's lock. The widened
// extents go back to the shared header once the line is done.
struct ArchiveRiaat::LineContext {
    uint32_t line = 0; // f
    uint16_t lineNumber = 0; // line header 367
    CalendarTime time;
    ReturnGeometry geometry;
    AttitudeAngles chain;
    uint32_t returnsKept = 0;
    float rangeMin = 0.0f;
    float rangeMax = 0.0f;
    bool pipeline = false;
    int scanMode = 0;
    bool direction = false;
    bool marker = false;
    float extraOffset = 0.0f;
};

namespace {

// The C++ remainder keeps the dividend's sign, so a negative odd value such as -1 counts as not
// odd.
bool Odd(int64_t v) { return v % 2 == 1; }

// Direction flag and line marker of pulse i of a line of v pulses, line
// number w, for non-pipeline scans.
void DirectionAndMarker(int scanMode, int64_t i, int64_t v, int64_t w, bool forward, bool& direction, bool& marker)
{
    bool keep = true;
    if (scanMode == 6) {
        marker = v > 0 && (i == (w + 1) % v || i == (w + 2) % v);
        keep = Odd((i + w * v - 2) / (v + 1));
    } else if (scanMode == 4) {
        marker = v > 1 && (i == (v - w) % (v - 1) || i == (v - 2 * w) % (v - 1));
        keep = v > 1 && Odd((i + v * (w - 1)) / (v - 1));
    } else {
        marker = i == 16 || i == 17;
        keep = v > 0 && Odd((i + w * v - 16) / v);
    }
    direction = keep ? forward : !forward;
}

} // namespace

bool ArchiveRiaat::ReadScanRiaat(uint32_t index, PointArray& points, uint32_t returnsKept, float rangeMin,
                                 float rangeMax, bool& extentsGrew, float constantMotionOffset, bool constantMotion)
{
    uint32_t f = index < m_lineOrder.size() ? m_lineOrder[index] : index;
    SemaphoreLock lock(m_lock);
    if (!RequireOpen())
        return false;
    if (f >= PointArray::kLineHeaderCount)
        return false; // no line block for it
    riaat::LinePrefix prefix;
    ScanLineHeader header;
    if (!m_file.Seek(LinePosition(f)) || !ReadLineHeaderBytes(prefix, header)) {
        if (!m_eofLogged)
            LogLevel(2, "Reached end of file - no more data.");
        m_eofLogged = true;
        return false;
    }
    // No re-synchronisation happens here; a moved line is reached only through the shifts already
    // in m_resyncs.
    if (VersionLayout().prefix && !PrefixGood(prefix)) {
        LogLevel(2, "Header looks corrupt, skipping data");
        return false;
    }
    const int year = FullYearOf(header.Time());
    if (!TimeBaseDates(year)) {
        // FirstUndatedLine sets m_lineUndated even when nothing is logged, so ReadError then
        // reports the file unreadable.
        if (FirstUndatedLine())
            LogLevel(2,
                     "ERROR: %s: scan line %u: recorded in the year %d, outside the years %d to %d that can be dated",
                     m_path.c_str(), f, year, kTimeBaseFirstYear, kTimeBaseLastYear);
        return false;
    }
    m_prefix = prefix;
    m_lineHeader = header;
    points.StoreLineHeader(f, header);
    const ConfigRecord& c = *m_config;

    // The filters are fed once per line read, in read order, so the smoothed angles depend on the
    // order in which lines are requested.
    m_pitch.Update(static_cast<float>(header.Pitch()));
    m_roll.Update(static_cast<float>(header.Roll()));
    m_pan.Update(static_cast<float>(header.Pan()));
    m_tilt.Update(static_cast<float>(header.Tilt()));
    std::string serial = m_header.SerialName();
    char letter = serial.size() > 3 ? serial[3] : 0;
    m_letterN = letter == 'N';
    m_letterP = letter == 'P';
    m_letterM = letter == 'M';

    LineContext line;
    line.line = f;
    line.lineNumber = header.LineNumber();
    line.time = header.Time();
    ReturnGeometry g = m_geometry;
    g.constantMotion = constantMotion;
    line.geometry = EffectiveGeometry(g);
    AttitudeAngles lineAngles{m_pitch.Value(), m_roll.Value(), m_tilt.Value(), m_pan.Value()};
    AttitudeAngles fileAngles{m_meanPitch, m_meanRoll, m_header.Tilt(), m_header.Pan()};
    // The result replaces m_attitude and is used for every return of this line.
    m_attitude = RiaatLineAttitudeMatrix(line.geometry, lineAngles, m_attitude);
    line.chain = SelectChainAngles(line.geometry, lineAngles, fileAngles);
    line.pipeline = m_letterP || m_letterM;
    line.scanMode = m_header.ScanMode();
    line.extraOffset = constantMotionOffset;

    // Extents start from the shared header's limits, each pair low to high.
    ScanFileHeader& shared = m_sharedHeader ? *m_sharedHeader : m_header;
    float az0 = shared.AzimuthStart(), az1 = shared.AzimuthEnd();
    float el0 = shared.ElevationStart(), el1 = shared.ElevationEnd();
    float azLo = std::min(az0, az1), azHi = std::max(az0, az1);
    float elLo = std::min(el0, el1), elHi = std::max(el0, el1);
    const float azLo0 = azLo, azHi0 = azHi, elLo0 = elLo, elHi0 = elHi;

    // MultiGain: the gain this line was really recorded with.
    int recorded = header.FirstGain(), actual = recorded;
    int hi = m_header.FirstGain(), lo = m_header.SecondGain();
    if (m_multiGainActive && hi != lo && header.RefractiveIndex() > 1.005f) {
        int step = static_cast<int>(f / m_linesPerStep);
        actual = m_stepSign > 0 ? std::min(hi + step, lo) : std::max(hi - step, lo);
        if (actual != recorded) {
            m_lineHeader.SetFirstGain(static_cast<uint8_t>(actual));
            if (!m_multiGainLogged)
                LogLevel(1, "Header miss-match, Correcting MultiGain laser scan data.");
            m_multiGainLogged = true;
        }
    }

    bool forward = line.scanMode == 4 ? m_header.ElevationEnd() > m_header.ElevationStart()
                                      : m_header.AzimuthEnd() > m_header.AzimuthStart();
    bool synthetic = !c.STATIC_PROCESSING && (c.PHINS_POSITION_TYPE == 5 || c.ROTATION_ZERO);
    // The header sizes the line; its own pulse count never reads beyond it.
    uint32_t pulses = std::min<uint32_t>(header.Pulses(), m_pulses);
    size_t recordSize = riaat::PulseRecordSize(m_returns);
    m_pulseData.resize(static_cast<size_t>(pulses) * recordSize);
    // Only whole records are used. If got covers 2.5 records, pulses 0 and 1 are stored and the
    // call returns false.
    size_t got = pulses ? m_file.ReadSome(m_pulseData.data(), m_pulseData.size()) : 0;
    bool lastWhole = pulses == 0 || got == m_pulseData.size();
    // Averages never span lines, so a last group shorter than NUM_AVERAGED pulses yields no
    // points.
    m_averageCount = 0;
    if (m_averaging && m_histogram)
        m_histogram->ClearSamples();
    // One and a half pulse spacings of a full turn; 1000 pulses give 0.54 degrees of tolerance for
    // the pipeline marker.
    const double halfWidth = pulses ? 360.0 / pulses * 1.5 : 0.0;

    for (uint32_t i = 0; i < pulses && (i + 1) * recordSize <= got; ++i) {
        riaat::Pulse p = riaat::GetPulse(m_pulseData.data() + i * recordSize, m_returns);
        float az = p.azimuth * c.SCALE_AZ;
        float el = p.elevation * c.SCALE_EL;
        if (actual != recorded)
            for (uint32_t j = 0; j < m_returns; ++j)
                p.ranges[j] = static_cast<float>(CorrectRange(p.ranges[j], recorded, actual));
        // The extents use the negated azimuth, as the point record stores it, and ignore angles
        // beyond ±360. They grow before the synthetic and line-count skips, so skipped pulses
        // still widen them.
        if (-az >= -360.0f && -az <= 360.0f) {
            azLo = std::min(azLo, -az);
            azHi = std::max(azHi, -az);
        }
        if (el >= -360.0f && el <= 360.0f) {
            elLo = std::min(elLo, el);
            elHi = std::max(elHi, el);
        }
        uint32_t returns = m_returns;
        line.returnsKept = returnsKept;
        line.rangeMin = rangeMin;
        line.rangeMax = rangeMax;
        // A synthetic line keeps only its first pulse, as one return at range 0. rangeMin -0.1
        // lets that range pass, and the intensity of m_fullScale - 1 (1799 for 1800) stays below
        // the saturation flag.
        if (synthetic) {
            if (i > 0)
                continue;
            p.ranges[0] = 0.0f;
            p.intensities[0] = static_cast<uint16_t>(m_fullScale - 1);
            returns = 1;
            line.returnsKept = 1;
            line.rangeMin = -0.1f;
        } else if (f > MaxScanLineCount.load()) {
            continue;
        }
        if (line.pipeline) {
            line.direction = true;
            line.marker =
                std::fabs(az - c.START_ANGLE_DEG) <= halfWidth || std::fabs(az - c.END_ANGLE_DEG) <= halfWidth;
        } else {
            DirectionAndMarker(line.scanMode, i, pulses, line.lineNumber, forward, line.direction, line.marker);
        }
        if (m_letterP)
            for (uint32_t j = 0; j < returns; ++j)
                p.ranges[j] -= m_header.ZeroRangeOffset();
        if (m_averaging && m_histogram && !synthetic && !AveragePulse(p, az, el))
            continue;
        StorePulse(line, p, returns, az, el, points);
    }

    // Each pair keeps its original sense: a reversed azimuth pair, start 90 and end -30, that
    // reaches 100 becomes start 100 and end -30. extentsGrew is only set here, never cleared.
    if (!line.pipeline) {
        bool azReversed = az0 > az1, elReversed = el0 > el1;
        shared.SetAzimuthStart(azReversed ? azHi : azLo);
        shared.SetAzimuthEnd(azReversed ? azLo : azHi);
        shared.SetElevationStart(elReversed ? elHi : elLo);
        shared.SetElevationEnd(elReversed ? elLo : elHi);
        if (azLo < azLo0 || azHi > azHi0 || elLo < elLo0 || elHi > elHi0)
            extentsGrew = true;
    }
    ++m_linesRead;
    return lastWhole;
}

// Adds a pulse to the histogram; at every NUM_AVERAGED-th pulse the pulse
// becomes the average (true), otherwise it yields no points (false).
bool ArchiveRiaat::AveragePulse(riaat::Pulse& p, float& azimuth, float& elevation)
{
    float ranges[riaat::kMaxReturns] = {};
    int32_t intensities[riaat::kMaxReturns] = {};
    for (uint32_t j = 0; j < m_returns; ++j) {
        ranges[j] = p.ranges[j];
        intensities[j] = p.intensities[j];
    }
    m_histogram->AddSamples(ranges, intensities, riaat::kMaxReturns, azimuth, elevation);
    ++m_averageCount;
    // The average takes the time word of its group's middle pulse: the 4th of 8, or the 1st when
    // one pulse is averaged.
    if (m_averageCount == std::max<uint32_t>(m_averaged / 2, 1))
        m_averageTimeWord = p.timeWord;
    if (m_averageCount < m_averaged)
        return false;
    m_histogram->Compute();
    int peaks = 0;
    while (peaks < RangeHistogram::kPeakCount && m_histogram->PeakAt(peaks).count > 0)
        ++peaks;
    struct Slot {
        float range = 0.0f;
        int32_t intensity = 0;
        int64_t weight = 0;
    } slots[riaat::kMaxReturns];
    // Return j takes peak j, and returns past the last non-empty peak repeat it: 2 peaks and 5
    // returns give peaks 0, 1, 1, 1, 1. With no peak, the ranges and intensities stay 0. The first
    // five slots are then ordered by mean intensity times count, largest first.
    for (uint32_t j = 0; j < m_returns && peaks > 0; ++j) {
        const RangeHistogram::Peak& peak = m_histogram->PeakAt(std::min<int>(static_cast<int>(j), peaks - 1));
        slots[j] = {peak.meanRange, peak.meanIntensity, static_cast<int64_t>(peak.meanIntensity) * peak.count};
    }
    for (int a = 0; a < 5; ++a) // exchange sort, largest weight first
        for (int b = a + 1; b < 5; ++b)
            if (slots[b].weight > slots[a].weight)
                std::swap(slots[a], slots[b]);
    for (uint32_t j = 0; j < m_returns; ++j) {
        p.ranges[j] = slots[j].range;
        p.intensities[j] = static_cast<uint16_t>(std::clamp(slots[j].intensity, 0, 65535));
    }
    azimuth = m_histogram->MeanAzimuth();
    elevation = m_histogram->MeanElevation();
    p.timeWord = m_averageTimeWord;
    m_histogram->ClearSamples();
    m_averageCount = 0;
    return true;
}

void ArchiveRiaat::StorePulse(const LineContext& line, const riaat::Pulse& p, uint32_t returns, float az, float el,
                              PointArray& points)
{
    const ConfigRecord& c = *m_config;
    // In scan modes 1 and 6, every return slot yields a record: invalid ones get valid flag 0 and
    // no computed coordinates, and slots 3 and up are never valid. Other modes store valid returns
    // only.
    bool everyReturn = line.scanMode == 1 || line.scanMode == 6;
    bool wanted = c.END_ANGLE_DEG > c.START_ANGLE_DEG;
    bool inside = az >= c.START_ANGLE_DEG && az <= c.END_ANGLE_DEG;
    uint32_t valids = 0;
    SemaphoreLock lock(points.Lock());
    for (uint32_t j = 0; j < returns; ++j) {
        float range = p.ranges[j];
        // returnsKept caps the valid returns per pulse; with 2, a third in-range return is
        // invalid.
        bool valid = range >= line.rangeMin && range <= line.rangeMax && valids < line.returnsKept;
        // When END_ANGLE_DEG is above START_ANGLE_DEG, only azimuths inside that range pass.
        // Otherwise `inside` can hold only at an azimuth equal to both, so nearly every return
        // passes.
        if (line.pipeline)
            valid = valid && inside == wanted;
        if (everyReturn && j >= 3)
            valid = false;
        Xyz xyz;
        if (valid) {
            xyz = ComputeReturnXyz(line.geometry, range, az, el, p.xOffset, p.zOffset, line.extraOffset);
            xyz = ApplyPanTiltChain(line.geometry, m_attitude, line.chain, xyz);
            ++valids;
        } else if (!everyReturn) {
            continue;
        }
        PointRecord r{};
        uint16_t intensity = p.intensities[j];
        // m_sequence numbers the records on across lines.
        r.SetPoint(xyz.x, xyz.y, xyz.z, range, intensity, -az, el, p.xOffset, p.zOffset,
                   intensity >= m_fullScale ? 1 : 0, valid ? 1 : 0, intensity, p.timeWord, line.lineNumber,
                   m_sequence++, static_cast<uint8_t>(j), line.direction ? 1 : 0, line.marker ? 1 : 0, line.time);
        if (!points.Append(&r, 1) && !m_fullLogged) {
            LogLevel(1, "Warning: Point Array buffer completely full ReadScanRiaat, data may be missing!");
            m_fullLogged = true;
        }
    }
}
