// The SRIAT output of one file: the points are turned back into the sensor's
// 32-byte samples, one per pulse, and written line by line.
//
// A pulse is the run of points with one sample value (the pulse's time
// offset). Its sample (L = 360 / (2^18 - 1) degrees, R = 1 / 16383 m):
//   bytes 0-7    time offset, |azimuth| / L and elevation / L, 28/18/18 bits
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
// The time offset is the point's sample value; for SRIAT input, whose points
// count their time from the file's start, it is the offset from the line's
// first point, and the line's own offset goes to the writer as its time base.

#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"
#include "foundation/TimeBase.h"
#include "output/OutputWriter.h"
#include "platform/Rand15.h"
#include "platform/Saturate.h"
#include "sensorfiles/SriatRecords.h"

#include <algorithm>
#include <cmath>

namespace {

class SampleBuilder {
public:
    SampleBuilder(const ScanFileHeader& header, double minRange, double maxRange)
        : m_minRange(minRange), m_maxRange(maxRange)
    {
        const double span =
            std::min(std::fabs(static_cast<double>(header.AzimuthEnd()) - header.AzimuthStart()), 360.0);
        const double timing = header.PulsesPerLine();
        m_a13Divisor = span > 0.0 && timing > 0.0 ? span / timing * 10.0 : 0.0;
    }

    // timeUs: the pulse's time in the sample (its sample value, or for
    // SRIAT input its offset from the line's time base).
    void Start(const PointRecord& p, uint32_t timeUs)
    {
        m_sample = SriatSample{};
        m_returns = 0;
        const double azimuth = std::fabs(static_cast<double>(p.azimuth));
        m_sample.SetAnglesAndTime(static_cast<uint32_t>(SaturatingCast<int64_t>(p.elevation / sriat::kAngleUnit)),
                                  static_cast<uint32_t>(SaturatingCast<int64_t>(azimuth / sriat::kAngleUnit)),
                                  timeUs);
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
        if (!p.valid || p.range < m_minRange || p.range > m_maxRange || m_returns >= 2)
            return false;
        const uint32_t code = static_cast<uint32_t>(SaturatingCast<int64_t>(p.range / sriat::kRangeUnit + 0.5));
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
    double m_a13Divisor = 0.0;
    SriatSample m_sample;
    int m_returns = 0;
    uint32_t m_counter = 0;
    Rand15 m_random;
};

// INPUT_FILE_MODE of SRIAT input.
constexpr int kSriatInputMode = 3;

// SRIAT input: a point's instant (time + sample) counted in microseconds
// from the output's start (the first line's time). Each line's pulse times
// then count from its first point's, so a line any time after the start
// keeps its time (a sample holds only 28 bits, 268 s).
class SriatInputTimes {
public:
    SriatInputTimes(bool active, const ScanLineHeader* firstLine) : m_active(active && firstLine != nullptr)
    {
        if (!m_active)
            return;
        TimeTables tables{};
        InitTimeTables(tables);
        m_startTicks = CalendarToTicks(tables, firstLine->Time());
    }
    bool Active() const { return m_active; }
    uint64_t FromStart(const PointRecord& p) const
    {
        const int64_t ticks = p.time - m_startTicks + 10 * static_cast<int64_t>(p.sample);
        return ticks > 0 ? static_cast<uint64_t>(ticks / 10) : 0;
    }

private:
    bool m_active;
    int64_t m_startTicks = 0;
};

} // namespace

bool OutputWriter::SaveSriat(Made& made)
{
    const FileOutputJob& job = *m_job;
    auto path = OutputPath(".sriat");
    if (!path || job.header == nullptr)
        return false;
    const PointArray& points = *job.points;
    ScanFileHeader header = *job.header;
    header.SetAzimuthStart(std::fabs(header.AzimuthStart()));
    header.SetAzimuthEnd(std::fabs(header.AzimuthEnd()));
    const ScanLineHeader* firstLine = points.LineHeader(points.Count() > 0 ? points[0].line : 0);

    m_sriat.SetLog(m_log);
    m_sriat.ApplySettings(*job.config);
    bool ok = m_sriat.Configure(header) && firstLine != nullptr && m_sriat.FillFileHeader(*firstLine) &&
              m_sriat.OpenForWrite(*path);
    ok = ok && FillSriatSamples();
    const ScanLineHeader* lastLine = points.LineHeader(points.Count() > 0 ? points[points.Count() - 1].line : 0);
    ok = ok && lastLine != nullptr && m_sriat.EncodeEnvironment(lastLine->LineValue()) && m_sriat.WriteStatsRecord();
    // Close renames a complete file into place; after a failure it must not.
    ok = ok && m_sriat.Close();
    if (!ok) {
        m_sriat.Close();
        RemoveFile(*path);
        Log(2, "The Sriat file generation failed");
        return false;
    }
    made.written.push_back(*path);
    made.listed.push_back(*path);
    made.queued.push_back(*path);
    return true;
}


bool OutputWriter::FillSriatSamples()
{
    const FileOutputJob& job = *m_job;
    const PointArray& points = *job.points;
    SampleBuilder builder(*job.header, job.config->MIN_RANGE_M, job.config->MAX_RANGE_M);
    // Other inputs hand their sample value over as the pulse's time.
    const SriatInputTimes input(job.mode == kSriatInputMode, points.LineHeader(points.Count() > 0 ? points[0].line : 0));
    uint64_t lineBase = 0;
    auto pulseTime = [&](const PointRecord& p) {
        if (!input.Active())
            return p.sample;
        return static_cast<uint32_t>(std::min<uint64_t>(input.FromStart(p) - std::min(lineBase, input.FromStart(p)),
                                                        0xFFFFFFF));
    };
    bool ok = true;
    auto finishLine = [&](uint16_t line) {
        if (builder.HasReturns())
            m_sriat.AddPulse(builder.Sample());
        builder.ClearReturns();
        const ScanLineHeader* h = points.LineHeader(line);
        ok = ok && h != nullptr && m_sriat.PackLine() && m_sriat.FillLineHeader(*h) && m_sriat.FillSecondHeader(*h) &&
             m_sriat.WriteLine() && m_sriat.UpdateLineStatistics(*h);
    };
    for (uint32_t i = 0; i < points.Count() && ok; ++i) {
        const PointRecord& p = points[i];
        if (i == 0 || p.sample != points[i - 1].sample || p.line != points[i - 1].line) {
            if (i > 0 && p.line != points[i - 1].line)
                finishLine(points[i - 1].line);
            else if (builder.HasReturns())
                m_sriat.AddPulse(builder.Sample());
            if (input.Active() && (i == 0 || p.line != points[i - 1].line)) {
                lineBase = input.FromStart(p);
                m_sriat.SetLineTimeBase(lineBase);
            }
            builder.Start(p, pulseTime(p));
        }
        if (builder.AddReturn(p)) {
            m_sriat.AddPulse(builder.Sample());
            builder.ClearReturns();
        }
    }
    if (points.Count() > 0)
        finishLine(points[points.Count() - 1].line);
    return ok;
}
