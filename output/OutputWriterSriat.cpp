// The SRIAT output of one file: the points are turned back into the sensor's
// 32-byte samples, one per pulse, and written line by line.
//
// A pulse is the run of points of one line with one sample value and one
// azimuth. Its sample (L = 360 / (2^18 - 1) degrees, R = 1 / 16383 m):
//   bytes 0-7    pulse time (us), azimuth code and elevation / L, 28/18/18 bits
//   bytes 8-11   second return, bytes 12-15 first return:
//                (range / R + 0.5, low 20 bits) | intensity << 20
//   bytes 16-23  K = counter << 32 | a13 << 19 | (line / 10, 11 bits) << 8 | c8
//                a13 = |azimuth| / (min(|end - start|, 360) / T x 10), 13 bits
//                c8  = low byte of (K >> 19) + (K >> 8) x 10
//   bytes 24-31  r / 32236 + 0.1234 truncated, and (r / 32236) | 0x20000000
//                for one 15-bit random value r
// Only valid points within MIN_RANGE_M .. MAX_RANGE_M give returns, at most
// two per sample; a sample with both slots filled is handed over at once.
// T, the scan's pulse timing, is taken as the header's pulses per line.
//
// Angles: the azimuth code is the sensor's azimuth (the point's negated)
// taken into one turn and rounded to a code, plus the writer's angle lag,
// which the writer takes off again, so the file holds the point's azimuth.
// The file holds one elevation for all points: the mean of the returns
// written. A tangent-model return whose beam leaves the sensor off its axis
// (the beam offsets in aux[2] and aux[3]) is stored as the return from the
// axis to the same place, the only form the file can hold.
//
// Times: a line's time is its offset from the first line. SRIAT input keeps
// each point's instant (time + sample): pulses count from the line's first
// point, the line's own offset goes to the writer as its time base (a sample
// holds only 28 bits, 268 s). Other input counts the line from its time
// stamp, and its pulses one pulse period apart in their order: their sample
// values are not times the writer could fill gaps by.

#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/PointArray.h"
#include "foundation/TimeBase.h"
#include "output/OutputWriter.h"
#include "platform/Rand15.h"
#include "platform/Saturate.h"
#include "sensorfiles/ReturnGeometry.h"
#include "sensorfiles/SriatRecords.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// INPUT_FILE_MODE of SRIAT input.
constexpr int kSriatInputMode = 3;
// The 12-bit scan line count of the file record.
constexpr uint32_t kMaxSriatLines = 0xFFF;

// A return as the sensor saw it: range (m), azimuth and elevation (degrees).
struct SensorReturn {
    double range;
    double azimuth;
    double elevation;
};

SensorReturn SensorReturnOf(const PointRecord& p, bool tangentModel)
{
    SensorReturn s{p.range, -static_cast<double>(p.azimuth), p.elevation};
    if (!tangentModel || (p.aux[2] == 0.0f && p.aux[3] == 0.0f))
        return s;
    const double ta = std::tan(s.azimuth * DEG2RAD), te = std::tan(s.elevation * DEG2RAD);
    const double u = std::sqrt(ta * ta + 1.0 + te * te);
    const double x = s.range * ta / u + p.aux[2], y = s.range / u, z = s.range * te / u + p.aux[3];
    if (!(y > 0.0))
        return s;
    return {std::sqrt(x * x + y * y + z * z), std::atan2(x, y) * RAD2DEG, std::atan2(z, y) * RAD2DEG};
}

// The azimuth code of an angle in degrees, any turn, rounded.
uint32_t AzimuthCode(double degrees)
{
    double turn = std::fmod(degrees, 360.0);
    if (turn < 0.0)
        turn += 360.0;
    const int64_t code = SaturatingCast<int64_t>(std::round(turn / sriat::kAngleUnit));
    return static_cast<uint32_t>(code % sriat::kAngleCodes);
}

class SampleBuilder {
public:
    SampleBuilder(const ScanFileHeader& header, double minRange, double maxRange, int64_t lagCodes, bool tangent)
        : m_minRange(minRange), m_maxRange(maxRange), m_lagCodes(lagCodes), m_tangent(tangent)
    {
        const double span =
            std::min(std::fabs(static_cast<double>(header.AzimuthEnd()) - header.AzimuthStart()), 360.0);
        const double timing = header.PulsesPerLine();
        m_a13Divisor = span > 0.0 && timing > 0.0 ? span / timing * 10.0 : 0.0;
    }

    bool Writes(const PointRecord& p) const { return p.valid && p.range >= m_minRange && p.range <= m_maxRange; }

    void Start(const PointRecord& p, uint32_t timeUs)
    {
        m_sample = SriatSample{};
        m_returns = 0;
        const SensorReturn s = SensorReturnOf(p, m_tangent);
        const int64_t code = (int64_t{AzimuthCode(s.azimuth)} + m_lagCodes) % sriat::kAngleCodes;
        m_sample.SetAnglesAndTime(static_cast<uint32_t>(SaturatingCast<int64_t>(s.elevation / sriat::kAngleUnit)),
                                  static_cast<uint32_t>(code < 0 ? code + sriat::kAngleCodes : code), timeUs);
        const double azimuth = std::fabs(static_cast<double>(p.azimuth));
        const uint64_t a13 = m_a13Divisor > 0.0 ? SaturatingCast<uint64_t>(azimuth / m_a13Divisor) & 0x1FFF : 0;
        uint64_t k = (uint64_t{++m_counter} << 32) | (a13 << 19) | (uint64_t{p.line / 10u & 0x7FFu} << 8);
        k |= ((k >> 19) + (k >> 8) * 10) & 0xFF;
        le::PutU64(m_sample.bytes.data(), SriatSample::kThermalWord, k);
        const int r = m_random.Next();
        le::PutU32(m_sample.bytes.data(), SriatSample::kRatio, static_cast<uint32_t>(r / 32236 + 0.1234));
        le::PutU32(m_sample.bytes.data(), SriatSample::kR0Snr,
                   (static_cast<uint32_t>(r / 32236) & 0xFFFFF) | 0x20000000);
    }

    // Stores the point's return; true when both slots are now filled.
    bool AddReturn(const PointRecord& p)
    {
        if (!Writes(p) || m_returns >= 2)
            return false;
        const double range = SensorReturnOf(p, m_tangent).range;
        const uint32_t code = static_cast<uint32_t>(SaturatingCast<int64_t>(range / sriat::kRangeUnit + 0.5));
        const uint32_t word = (code & 0xFFFFF) | (uint32_t{p.intensity} << 20);
        le::PutU32(m_sample.bytes.data(), m_returns == 0 ? SriatSample::kFirstReturn : SriatSample::kSecondReturn,
                   word);
        return ++m_returns == 2;
    }

    bool HasReturns() const { return m_returns > 0; }
    void ClearReturns()
    {
        le::PutU32(m_sample.bytes.data(), SriatSample::kFirstReturn, 0);
        le::PutU32(m_sample.bytes.data(), SriatSample::kSecondReturn, 0);
        m_returns = 0;
    }
    const SriatSample& Sample() const { return m_sample; }

private:
    double m_minRange, m_maxRange;
    int64_t m_lagCodes;
    bool m_tangent;
    double m_a13Divisor = 0.0;
    SriatSample m_sample;
    int m_returns = 0;
    uint32_t m_counter = 0;
    Rand15 m_random;
};

// Microseconds of the lines from the output's start (the first line's time)
// and of the pulses from their line's time base.
class PulseTimes {
public:
    PulseTimes(bool sriatInput, const ScanLineHeader& firstLine) : m_sriatInput(sriatInput)
    {
        TimeTables tables{};
        InitTimeTables(tables);
        m_startTicks = CalendarToTicks(tables, firstLine.Time());
    }

    uint64_t StartLine(const PointRecord& p)
    {
        m_pulse = 0;
        m_lineBase = m_sriatInput ? InstantFromStart(p) : Micros(p.time - m_startTicks);
        return m_lineBase;
    }

    uint32_t Pulse(const PointRecord& p, double periodUs)
    {
        uint64_t t;
        if (m_sriatInput) {
            const uint64_t instant = InstantFromStart(p);
            t = instant - std::min(m_lineBase, instant);
        } else {
            t = SaturatingCast<uint64_t>(m_pulse++ * periodUs);
        }
        return static_cast<uint32_t>(std::min<uint64_t>(t, 0xFFFFFFF));
    }

private:
    static uint64_t Micros(int64_t ticks) { return ticks > 0 ? static_cast<uint64_t>(ticks / 10) : 0; }
    uint64_t InstantFromStart(const PointRecord& p) const
    {
        return Micros(p.time - m_startTicks + 10 * static_cast<int64_t>(p.sample));
    }

    bool m_sriatInput;
    int64_t m_startTicks = 0;
    uint64_t m_lineBase = 0;
    uint64_t m_pulse = 0;
};

bool TangentModel(const ScanFileHeader& header)
{
    return !IsPipelineLetter(static_cast<char>(std::toupper(header.U8At(ScanFileHeader::kSerialName + 3))));
}

} // namespace

bool OutputWriter::SaveSriat(Made& made)
{
    const FileOutputJob& job = *m_job;
    auto path = OutputPath(".sriat");
    if (!path || job.header == nullptr || KeptByAnother("SRIAT", *path))
        return false;
    const PointArray& points = *job.points;
    ScanFileHeader header = *job.header;
    header.SetAzimuthStart(std::fabs(header.AzimuthStart()));
    header.SetAzimuthEnd(std::fabs(header.AzimuthEnd()));
    const ScanLineHeader* firstLine = points.LineHeader(points.Count() > 0 ? points[0].line : 0);

    m_sriat.SetLog(m_log);
    m_sriat.ApplySettings(*job.config);
    bool ok = m_sriat.Configure(header) && firstLine != nullptr && m_sriat.FillFileHeader(*firstLine) &&
              SetSriatElevation() && m_sriat.OpenForWrite(*path);
    ok = ok && FillSriatSamples();
    const ScanLineHeader* lastLine = points.LineHeader(points.Count() > 0 ? points[points.Count() - 1].line : 0);
    ok = ok && lastLine != nullptr && m_sriat.EncodeEnvironment(lastLine->LineValue()) && m_sriat.WriteStatsRecord();
    // Close renames a complete file into place; after a failure nothing is
    // put there (a Close that failed has put nothing there either), and an
    // earlier file under the name stays.
    ok = ok && m_sriat.Close();
    if (!ok) {
        m_sriat.Abandon();
        Log(2, "The Sriat file generation failed");
        return false;
    }
    made.written.push_back(*path);
    made.listed.push_back(*path);
    made.queued.push_back(*path);
    return true;
}

// The file's one elevation: the mean of the returns it will hold. Points
// spread over more than a few codes cannot all keep theirs: said once.
bool OutputWriter::SetSriatElevation()
{
    const FileOutputJob& job = *m_job;
    const PointArray& points = *job.points;
    const SampleBuilder filter(*job.header, job.config->MIN_RANGE_M, job.config->MAX_RANGE_M, 0, false);
    const bool tangent = TangentModel(*job.header);
    double sum = 0.0, lowest = 0.0, highest = 0.0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < points.Count(); ++i) {
        if (!filter.Writes(points[i]))
            continue;
        const double e = SensorReturnOf(points[i], tangent).elevation;
        lowest = count == 0 ? e : std::min(lowest, e);
        highest = count == 0 ? e : std::max(highest, e);
        sum += e;
        ++count;
    }
    if (count == 0)
        return true;
    const double mean = sum / count;
    m_sriat.SetElevation(mean);
    if (highest - lowest > 4 * sriat::kAngleUnit)
        Log(0, "SRIAT output holds one elevation: points from %.4f to %.4f degrees are written at %.4f", lowest,
            highest, mean);
    return true;
}

bool OutputWriter::FillSriatSamples()
{
    const FileOutputJob& job = *m_job;
    const PointArray& points = *job.points;
    if (points.Count() == 0)
        return true;
    SampleBuilder builder(*job.header, job.config->MIN_RANGE_M, job.config->MAX_RANGE_M, m_sriat.AngleLagCodes(),
                          TangentModel(*job.header));
    PulseTimes times(job.mode == kSriatInputMode, *points.LineHeader(points[0].line));
    bool ok = true;
    uint32_t lines = 0;
    auto finishLine = [&](uint16_t line) {
        if (builder.HasReturns())
            m_sriat.AddPulse(builder.Sample());
        builder.ClearReturns();
        const ScanLineHeader* h = points.LineHeader(line);
        if (h == nullptr || ++lines > kMaxSriatLines) {
            Log(2, "SRIAT output not written: %s",
                h == nullptr ? "a scan line number is beyond the line table" : "more than 4095 scan lines");
            ok = false;
            return;
        }
        ok = ok && m_sriat.PackLine() && m_sriat.FillLineHeader(*h) && m_sriat.FillSecondHeader(*h) &&
             m_sriat.WriteLine() && m_sriat.UpdateLineStatistics(*h);
    };
    for (uint32_t i = 0; i < points.Count() && ok; ++i) {
        const PointRecord& p = points[i];
        const bool newLine = i == 0 || p.line != points[i - 1].line;
        // A pulse's returns share its sample value and its azimuth; input
        // whose points carry no pulse time (CRIAAT) is told apart by angle.
        if (newLine || p.sample != points[i - 1].sample || p.azimuth != points[i - 1].azimuth) {
            if (i > 0 && newLine)
                finishLine(points[i - 1].line);
            else if (builder.HasReturns())
                m_sriat.AddPulse(builder.Sample());
            if (newLine)
                m_sriat.SetLineTimeBase(times.StartLine(p));
            builder.Start(p, times.Pulse(p, m_sriat.PulsePeriodUs()));
        }
        if (builder.AddReturn(p)) {
            m_sriat.AddPulse(builder.Sample());
            builder.ClearReturns();
        }
    }
    if (ok)
        finishLine(points[points.Count() - 1].line);
    return ok;
}
