// ClutterFilter: the coarse-grid neighbourhood test and the automatic
// thresholds of one pass.
//
// Coarse cell of a point (indices 16-bit, negatives 0):
//   i_a = trunc((-azimuth - u) / s_a)      azimuth bin
//   i_r = trunc(range / CLUTTER_RANGE_M + 1.5)
//   b   = line div B,  row = b mod w       ring of w = 2H+1 line-bin rows
//   cell = (row n_a + i_a) n_r + i_r       at most S - 1
// Neighbours wrap: azimuth by N (pulses per line), line bins by L (pattern
// lines), range bins by n_r.

#include "filters/ClutterFilter.h"

#include "foundation/FullScale.h"

#include "foundation/PointArray.h"
#include "platform/Saturate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

struct ClutterFilter::Bins {
    int64_t H = 0, w = 1, B = 1, N = 1, L = 1;
    float sa = 0.0f; // azimuth step after its floor and sign change
    float centre = 0.0f; // middle of the window, as -azimuth - u
    float saRaw = 0.0f; // before them
    float u = 0.0f; // azimuth offset
    float se = 0.0f; // elevation step
    int64_t na = 1, nr = 1;
    uint64_t S = 1; // cells of the coarse grid's address range
    double clutterRange = 1.0;
    bool smallAngle = false;
};

uint16_t ClutterIndex16(double v)
{
    if (std::isnan(v) || std::fabs(v) >= 2147483648.0)
        return 0;
    const int16_t i = static_cast<int16_t>(static_cast<int32_t>(v));
    return i < 0 ? 0 : static_cast<uint16_t>(i);
}

namespace {

int64_t Truncated(double v) { return SaturatingCast<int32_t>(v); }

// The widest neighbourhood the settings dialog and the configuration file
// allow. Each point reads (2H + 1)^3 cells: a damaged record's H of
// thousands would keep the pass busy for hours (and 2H + 1 overflows int32
// near its limit), so such a setting is refused like an unusable geometry.
constexpr int32_t kMaxHood = 3;

float Turn(float degrees) { return degrees - 360.0f * std::floor(degrees / 360.0f); }

// A window given in 0 to 360 degrees that crosses 0/360 ("350 to 10") is
// the short way round through 0: its start is brought within 180 degrees of
// its end (-10 to 10). Other windows, a full turn (0 to 360) and windows
// wider than half a turn that do not cross 0 included, are kept.
void WindowThroughZero(float& start, float end)
{
    if (!(std::fabs(start - end) > 180.0f) || !(std::fabs(Turn(start) - Turn(end)) > 180.0f))
        return;
    start -= 360.0f * std::round((start - end) / 360.0f);
}

} // namespace

bool ClutterFilter::SetUpBins(Bins& b)
{
    m_angularRemoved = 0;
    m_clusterRemoved = 0;
    if (m_scan.percent == 0)
        m_scan.percent = 20;
    b.H = m_config.CLUTTER_HOOD;
    b.w = b.H >= 0 && b.H <= kMaxHood ? 2 * b.H + 1 : 0;
    b.B = m_config.CLUTTER_BIN;
    b.N = m_scan.pulsesPerLine;
    b.L = m_scan.patternLines;
    b.clutterRange = m_config.CLUTTER_RANGE_M;
    const double rMax = m_environment[8];
    if (b.N == 0 || b.L == 0 || b.B <= 0 || b.H < 0 || b.H > kMaxHood || !(b.clutterRange > 0.0) || !(rMax > 0.0) ||
        !std::isfinite(rMax)) {
        Log(1,
            "Clutter Warning, unusable scan geometry or settings (pulses %d, lines %d, bin %d, hood %d, "
            "range %.3f m, maximum range %.3f m) - Skipping.",
            static_cast<int>(b.N), static_cast<int>(b.L), static_cast<int>(b.B), static_cast<int>(b.H), b.clutterRange,
            rMax);
        return false;
    }

    const float P = static_cast<float>(m_scan.percent);
    float start = m_scan.azimuthStart;
    const float end = m_scan.azimuthEnd;
    WindowThroughZero(start, end);
    b.sa = (start - end) * static_cast<float>(b.B * 100) / (P * static_cast<float>(b.N));
    b.saRaw = b.sa;
    // A window that does not move in azimuth (start = end) is not a small
    // step: its pass is judged by the elevation step alone.
    if (std::fabs(static_cast<double>(b.sa)) < 0.03) {
        b.smallAngle = b.sa != 0.0f;
        b.sa = b.sa > 0.0f ? 0.03f : -0.03f;
    }
    b.u = (b.sa > 0.0f ? -0.4f : 0.4f) - start;
    b.centre = std::fabs(start - end) / 2.0f + 0.4f;
    b.na = std::llabs(Truncated((end + b.u) / b.sa + 0.5f)) + std::llabs(Truncated(0.4f / b.sa));
    if (b.na < 2) {
        b.na = 1;
        Log(1, "Clutter Warning, number of bins in Az is only 1, filter will likely not be as effective.");
    }
    if (b.sa < 0.0f) {
        b.sa = -b.sa;
        b.u = -b.u;
    }
    b.se = (m_scan.elevationEnd - m_scan.elevationStart) * static_cast<float>(b.B) / static_cast<float>(b.L);
    if (std::fabs(b.se) < 0.03f && b.se != 0.0f)
        b.smallAngle = true;
    if (static_cast<int16_t>(b.L / b.B) + 2 * b.H < 2)
        Log(1, "Clutter Warning, number of bins in El is only 1, filter will likely not be as effective.");

    m_rangeBinWidth = static_cast<float>(rMax) * 0.00390625f;
    m_intensityBinWidth = static_cast<float>(SensorFullScale(m_config.TQ_TYPE)) / 256.0f;
    m_rangeHistogram.fill(0);
    m_intensityHistogram.fill(0);

    b.nr = Truncated(rMax / b.clutterRange + 0.5) + b.w;
    const double cells = static_cast<double>(b.nr + 1) * static_cast<double>(b.na) * static_cast<double>(b.w) * 2.0;
    if (b.nr < 1 || cells > static_cast<double>(UINT32_MAX) || !EnsureBuffer(static_cast<uint64_t>(cells))) {
        Log(0, "Clutter Could not allocate memory for buffer - Skipping.");
        return false;
    }
    b.S = static_cast<uint64_t>(cells);
    return true;
}

namespace {

struct CoarseIndex {
    int64_t ia, ir, bin;
};

// An azimuth more than half a turn from the window's middle is the same
// direction a turn nearer (a window through 0/360 meets -5 and 355 alike).
CoarseIndex CoarseOf(const PointRecord& p, float sa, float u, float centre, double clutterRange, int64_t B)
{
    float x = -p.azimuth - u;
    if (std::fabs(x - centre) > 180.0f)
        x -= 360.0f * std::round((x - centre) / 360.0f);
    return {ClutterIndex16(x / sa), ClutterIndex16(p.range / clutterRange + 1.5), static_cast<int64_t>(p.line) / B};
}

uint64_t CellOf(int64_t row, int64_t ia, int64_t ir, int64_t na, int64_t nr, uint64_t S)
{
    return std::min(static_cast<uint64_t>((row * na + ia) * nr + ir), S - 1);
}

} // namespace

void ClutterFilter::AddPoint(Bins& b, const PointRecord& p)
{
    const CoarseIndex c = CoarseOf(p, b.sa, b.u, b.centre, b.clutterRange, b.B);
    const int64_t row = ClutterIndex16(static_cast<double>(c.bin)) % b.w;
    uint8_t& cell = m_buffer[CellOf(row, c.ia, c.ir, b.na, b.nr, b.S)];
    int weight = 0;
    if (p.valid) {
        const int64_t rangeBin = std::clamp<int64_t>(Truncated(p.range / m_rangeBinWidth), 0, kHistogramBins - 1);
        const int64_t intensityBin = std::clamp<int64_t>(
            Truncated(static_cast<float>(p.intensity) / m_intensityBinWidth), 0, kHistogramBins - 1);
        ++m_rangeHistogram[static_cast<size_t>(rangeBin)];
        ++m_intensityHistogram[static_cast<size_t>(intensityBin)];
        // Strong far returns are rarely clutter: they weigh more.
        weight = 1 + (p.intensity > 600 && p.range > 10.0) + (p.intensity > 1200 && p.range > 15.0);
    }
    if (cell < 252)
        cell = static_cast<uint8_t>(cell + weight);
}

void ClutterFilter::JudgePoint(Bins& b, PointRecord& p)
{
    const CoarseIndex c = CoarseOf(p, b.sa, b.u, b.centre, b.clutterRange, b.B);
    int64_t score = 0, occupied = 0;
    for (int64_t da = -b.H; da <= b.H; ++da) {
        int64_t A = std::llabs(c.ia + da);
        if (A >= b.N)
            A -= b.N;
        for (int64_t dl = -b.H; dl <= b.H; ++dl) {
            int64_t Lb = std::llabs(c.bin + dl);
            if (Lb >= b.L)
                Lb -= b.L;
            const int64_t row = Lb % b.w;
            for (int64_t dr = -b.H; dr <= b.H; ++dr) {
                int64_t R = std::llabs(c.ir + dr);
                if (R >= b.nr)
                    R -= b.nr;
                const uint8_t v = m_buffer[CellOf(row, A, R, b.na, b.nr, b.S)];
                score += v;
                occupied += v != 0;
            }
        }
    }
    if (score < m_config.CLUTTER_PTCNT || occupied < m_config.CLUTTER_NEXT) {
        if (p.valid) {
            ++m_angularRemoved;
            Remove(p);
        }
    }
}

bool ClutterFilter::Sweep(Bins& b)
{
    PointArray& points = *m_points;
    const uint32_t count = points.Count();
    uint32_t add = 0, judge = 0;
    // Adds (or judges) the following points while their line is below the
    // limit; false when a stop was requested.
    auto addWhile = [&](int64_t limit) {
        for (; add < count && points[add].line < limit; ++add) {
            if (Aborted())
                return false;
            AddPoint(b, points[add]);
        }
        return true;
    };
    auto judgeWhile = [&](int64_t limit) {
        for (; judge < count && points[judge].line < limit; ++judge) {
            if (Aborted())
                return false;
            JudgePoint(b, points[judge]);
        }
        return true;
    };

    if (!addWhile((b.H + 1) * b.B) || !judgeWhile(b.B))
        return false;
    int64_t D = (b.H + 1) * b.B, J = b.B;
    while (D < b.L - 1) {
        if (Aborted())
            return false;
        D += b.B;
        // The ring row the next line bin goes into still holds the bin w
        // rows back: empty it first.
        if (D / b.B > b.w && add < count) {
            const int64_t row = ClutterIndex16(static_cast<double>(points[add].line / b.B)) % b.w;
            std::memset(m_buffer + row * b.na * b.nr, 0, static_cast<size_t>(b.na * b.nr));
        }
        if (!addWhile(D))
            return false;
        J += b.B;
        if (!judgeWhile(J))
            return false;
    }
    for (int64_t k = (b.L - J) / b.B; k > 0; --k) {
        if (Aborted())
            return false;
        J += b.B;
        if (!judgeWhile(J))
            return false;
    }
    Log(0, "Clutter angular removed %d points", static_cast<int>(m_angularRemoved));
    return true;
}

void ClutterFilter::AutoThresholds()
{
    const int mr = MinimumBin(m_rangeHistogram);
    FitNoiseRange(mr);
    m_autoMinRange = static_cast<float>(mr) * m_rangeBinWidth;
    Log(0, "Clutter Auto found minimum range bin at %6.3f meters, Noise Range at %6.3f meters",
        static_cast<double>(m_autoMinRange), static_cast<double>(m_noiseRange));
    const int mi = MinimumBin(m_intensityHistogram);
    m_autoMinIntensity = static_cast<uint16_t>(SaturatingCast<int32_t>(static_cast<float>(mi) * m_intensityBinWidth));
    Log(0, "Clutter Auto found minimum intensity bin at %d counts", static_cast<int>(m_autoMinIntensity));

    if (!m_config.AUTO_RANGE && !m_config.AUTO_INTENSITY)
        return;
    PointArray& points = *m_points;
    int rangeCount = 0, intensityCount = 0;
    for (uint32_t i = 0; i < points.Count(); ++i) {
        if (Aborted())
            return;
        PointRecord& p = points[i];
        if (!p.valid)
            continue;
        if (m_config.AUTO_RANGE && m_autoMinRange > p.range) {
            Remove(p);
            ++rangeCount;
        } else if (m_config.AUTO_INTENSITY && m_autoMinIntensity > p.intensity) {
            Remove(p);
            ++intensityCount;
        }
    }
    Log(0, "Clutter Auto removed points %d range, %d intensity", rangeCount, intensityCount);
}

void ClutterFilter::FilterByBins(bool later)
{
    if (!m_points)
        return;
    Bins b;
    if (!SetUpBins(b) || !Sweep(b))
        return;
    if (!later)
        AutoThresholds();
    if (Aborted())
        return;
    ClusterStage(b.saRaw, b.se, b.smallAngle);
}
