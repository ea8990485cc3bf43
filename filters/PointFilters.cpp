// The point filters of the filter pass (see PointFilters.h).

#include "filters/PointFilters.h"

#include "foundation/FullScale.h"
#include "foundation/Globals.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"
#include "platform/Saturate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kFarSquared = 2.5e7; // (5000 m)^2

bool Stopped(const StopTest& stop) { return stop && stop(); }

struct Box {
    double lo[3] = {0, 0, 0};
    double hi[3] = {0, 0, 0};
    double sum[3] = {0, 0, 0};
    uint32_t valid = 0;

    double DiagonalSquared() const
    {
        double d = 0.0;
        for (int a = 0; a < 3; ++a)
            d += (hi[a] - lo[a]) * (hi[a] - lo[a]);
        return d;
    }
};

Box ValidBox(const PointArray& points)
{
    Box b;
    for (uint32_t i = 0; i < points.Count(); ++i) {
        const PointRecord& p = points[i];
        if (!p.valid)
            continue;
        const double v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            b.lo[a] = b.valid == 0 ? v[a] : std::min(b.lo[a], v[a]);
            b.hi[a] = b.valid == 0 ? v[a] : std::max(b.hi[a], v[a]);
            b.sum[a] += v[a];
        }
        ++b.valid;
    }
    return b;
}

// Sums and differences of point times (100 ns ticks) that stop at the
// int64 limits: a damaged time or shift then asks for navigation at the
// limit, where none exists, instead of wrapping round.
int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t SaturatingSub(int64_t a, int64_t b)
{
    int64_t difference;
    if (!__builtin_sub_overflow(a, b, &difference))
        return difference;
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// Along-track reference of the constant-motion model, kept for the run.
bool g_constMotionReferenceSet = false;
int64_t g_constMotionReference = 0;

} // namespace

uint32_t RangeGate(PointArray& points, float minRange, float maxRange, const StopTest& stop)
{
    uint32_t removed = 0;
    for (uint32_t i = 0; i < points.Count(); ++i) {
        if (Stopped(stop))
            break;
        PointRecord& p = points[i];
        if (p.valid && (p.range < minRange || p.range > maxRange)) {
            p.MarkFiltered();
            ++removed;
        }
    }
    return removed;
}

uint32_t GhostFilter(PointArray& points, int32_t intensity, float rangeM, const StopTest& stop)
{
    uint32_t removed = 0;
    uint32_t f = 0;
    for (uint32_t j = 1; j < points.Count(); ++j) {
        if (Stopped(stop))
            break;
        PointRecord& p = points[j];
        if (p.ReturnIndex() == 0) {
            f = j;
            continue;
        }
        const PointRecord& first = points[f];
        const double behind = p.range - first.range;
        if (p.valid && p.ReturnIndex() > first.ReturnIndex() && static_cast<int16_t>(first.peak) > intensity &&
            behind > 0.0 && behind < rangeM) {
            p.MarkFiltered();
            ++removed;
        }
    }
    return removed;
}

uint32_t WallFilter(PointArray& points, float rangeM, const StopTest& stop)
{
    double sum = 0.0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < points.Count(); ++i) {
        const PointRecord& p = points[i];
        if (p.valid && p.ReturnIndex() == 0) {
            sum += p.y;
            ++n;
        }
    }
    const double mean = n ? sum / n : 0.0;
    uint32_t removed = 0;
    for (uint32_t i = 0; i < points.Count(); ++i) {
        if (Stopped(stop))
            break;
        PointRecord& p = points[i];
        if (p.valid && (p.y < mean - rangeM || p.y > mean + rangeM)) {
            p.MarkFiltered();
            ++removed;
        }
    }
    return removed;
}

void TransformPointToNav(double& x, double& y, double& z, const NavSolution& nav, const MountGeometry& mount)
{
    const Matrix3& R = mount.rotation;
    const double a = R[0][0] * x + R[0][1] * y + R[0][2] * z + mount.lever[0];
    const double b = R[1][0] * x + R[1][1] * y + R[1][2] * z + mount.lever[1];
    const double c = R[2][0] * x + R[2][1] * y + R[2][2] * z + mount.lever[2];
    const double roll = nav.roll * DEG2RAD, pitch = nav.pitch * DEG2RAD, heading = nav.heading * DEG2RAD;
    const double A = std::cos(roll) * b - std::sin(roll) * c;
    const double W = std::cos(roll) * c + std::sin(roll) * b;
    const double E = std::sin(pitch) * W + std::cos(pitch) * a;
    const double F = std::cos(pitch) * W - std::sin(pitch) * a;
    x = nav.x - (std::cos(heading) * A - std::sin(heading) * E);
    y = nav.y + std::sin(heading) * A + std::cos(heading) * E;
    z = nav.z + F;
}

void ResetConstMotionReference()
{
    g_constMotionReferenceSet = false;
    g_constMotionReference = 0;
}

NavigationGap MotionCompensate(PointArray& points, const MotionSettings& settings, const NavSolver& solve,
                               StatusLog* log, const StopTest& stop)
{
    NavigationGap gap;
    // The shift comes from the configuration: bounded as in the navigation
    // file search (about 3000 years), and a value that is not a number
    // shifts nothing.
    const int64_t shift = std::clamp(SaturatingCast<int64_t>(settings.timeShiftSec * 10000000.0),
                                     int64_t{-1000000000000000000}, int64_t{1000000000000000000});
    // Lines per second at the sensor's 40 kHz pulse rate; a header without
    // a pulse count leaves the distance per line unscaled.
    const int32_t linesPerSecond = settings.pulsesPerLine ? 40000 / settings.pulsesPerLine : 1;
    if (settings.constMotion && settings.pulsesPerLine == 0 && log)
        log->LogLevel(1, "Warning, the scan header gives no pulses per line; constant motion taken per second");
    const Matrix3& r = settings.mount.rotation;
    bool reported = false;
    for (uint32_t j = 0; j < points.Count(); ++j) {
        if (Stopped(stop))
            return gap;
        PointRecord& p = points[j];
        const int64_t t = SaturatingAdd(SaturatingAdd(p.time, shift), static_cast<int64_t>(p.sample) * 10);
        if (p.valid)
            ++gap.valid;
        NavSolution nav;
        if (settings.constMotion) {
            if (!g_constMotionReferenceSet) {
                g_constMotionReference = t;
                g_constMotionReferenceSet = true;
            }
            float l = static_cast<float>(SaturatingSub(t, g_constMotionReference)) * settings.constMotionPerLine /
                      10000000.0f;
            l *= static_cast<float>(linesPerSecond);
            if (settings.scanMode == 4) {
                nav.x = l * r[0][2];
                nav.y = l * r[1][2];
                nav.z = l * r[2][2];
            } else {
                nav.z = l;
            }
        } else if (!solve || !solve(t, nav)) {
            if (!reported && log)
                log->Log("Could not find a valid NAV solution after point %d, marking display as invalid",
                         static_cast<int>(j));
            reported = true;
            if (p.valid) {
                gap.first = gap.removed == 0 ? t : std::min(gap.first, t);
                gap.last = gap.removed == 0 ? t : std::max(gap.last, t);
                ++gap.removed;
            }
            // Without navigation the record has no place in the survey's
            // frame: its position in the sensor's frame goes, so that no
            // output (the filtered one, a placeholder) shows it among
            // placed points.
            p.MarkFiltered();
            p.x = p.y = p.z = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        // Removed records move too: the filtered output shows them in the
        // survey's frame.
        TransformPointToNav(p.x, p.y, p.z, nav, settings.mount);
    }
    return gap;
}

// Removes the valid points whose x, y or z is not finite; their count.
uint32_t RemoveNonFinitePoints(PointArray& points)
{
    uint32_t removed = 0;
    for (uint32_t i = 0; i < points.Count(); ++i) {
        PointRecord& p = points[i];
        if (p.valid && !(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) {
            p.MarkFiltered();
            ++removed;
        }
    }
    return removed;
}

void RejectFarPoints(PointArray& points, StatusLog* log, const std::string& source)
{
    const uint32_t nonFinite = RemoveNonFinitePoints(points);
    if (nonFinite > 0 && log)
        log->LogLevel(2, "ERROR: %s: %u points have no finite position, tossing these out", source.c_str(), nonFinite);
    if (points.Count() < 2)
        return;
    Box box = ValidBox(points);
    if (box.DiagonalSquared() <= kFarSquared || box.valid <= 1)
        return;
    const double mean[3] = {box.sum[0] / box.valid, box.sum[1] / box.valid, box.sum[2] / box.valid};
    bool warned = false;
    for (uint32_t i = 0; i < points.Count(); ++i) {
        PointRecord& p = points[i];
        if (!p.valid)
            continue;
        const double dx = p.x - mean[0], dy = p.y - mean[1], dz = p.z - mean[2];
        if (dx * dx + dy * dy + dz * dz > kFarSquared) {
            if (!warned && log)
                log->Log("Warning, Some points are 5 km away from average, tossing these out");
            warned = true;
            p.MarkFiltered();
        }
    }
    box = ValidBox(points);
    const double diagonal = box.DiagonalSquared();
    if (diagonal > kFarSquared && box.valid > 4 && log)
        log->Log("Error, points Max-Min squared range is %d > (5000x5000) meters", SaturatingCast<int32_t>(diagonal));
}

namespace {

void SetExtreme(PointRecord* p, uint16_t intensity, uint8_t saturated)
{
    if (p == nullptr)
        return;
    p->intensity = intensity;
    p->saturated = saturated;
}

void FillDefaultPoints(PointArray& points)
{
    for (uint32_t k = 1; k <= 5; ++k) {
        PointRecord p{};
        p.x = p.y = p.z = k;
        p.range = k * std::sqrt(3.0);
        p.azimuth = -45.0f;
        p.elevation = 45.0f;
        p.intensity = 100;
        p.peak = 1;
        p.sequence = k;
        p.saturated = k >= 3 ? 1 : 0;
        p.valid = 1;
        points.Append(&p, 1);
    }
    points.SetCursor(points.Count());
}

bool IsPlacedPoint(const PointRecord& p)
{
    return p.valid && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool AnyPlacedPoint(const PointArray& points)
{
    for (uint32_t i = 0; i < points.Count(); ++i)
        if (IsPlacedPoint(points[i]))
            return true;
    return false;
}

// The point an extreme goes to: the one chosen, when it is a valid point
// with a position and holds no other extreme yet; otherwise the nearest
// point that is. A removed record is never brought back (it was removed for
// a reason: outside the range window, or without navigation and so without
// a place in the survey's frame), so a cloud of fewer than four points
// carries fewer extremes.
class ExtremeRecords {
public:
    explicit ExtremeRecords(PointArray& points) : m_points(points) {}
    PointRecord* Pick(uint32_t i)
    {
        if (!Usable(i) && !Nearest(i))
            return nullptr;
        m_taken[m_count++] = i;
        return &m_points[i];
    }

private:
    bool Usable(uint32_t k) const
    {
        if (k >= m_points.Count() || !IsPlacedPoint(m_points[k]))
            return false;
        return std::find(m_taken, m_taken + m_count, k) == m_taken + m_count;
    }
    bool Nearest(uint32_t& i) const
    {
        const uint32_t n = m_points.Count();
        for (uint32_t d = 1; d < n; ++d) {
            if (d <= i && Usable(i - d)) {
                i -= d;
                return true;
            }
            if (i + d < n && Usable(i + d)) {
                i += d;
                return true;
            }
        }
        return false;
    }

    PointArray& m_points;
    uint32_t m_taken[4] = {};
    uint32_t m_count = 0;
};

} // namespace

bool CreateDefaultPoints(PointArray& points, int32_t tqType, StatusLog* log)
{
    bool resized = false;
    // Without a valid point that has a position the array is as empty as one
    // without records: its removed records stay removed.
    if (points.Count() < 5 || !AnyPlacedPoint(points)) {
        if (log)
            log->Log("Warning, No valid points. Creating default intensity Range 5 points");
        points.SetCount(0);
        points.SetCursor(0);
        if (points.Capacity() < 5) {
            points.Clear();
            points.Resize(5);
            resized = true;
        }
        FillDefaultPoints(points);
    }
    const uint32_t n = points.Count();
    if (n < 5)
        return resized; // no memory for the defaults
    const auto F = static_cast<uint16_t>(SensorFullScale(tqType));
    auto unsaturated = [&](uint32_t i) { return points[i].valid && !points[i].saturated; };
    auto saturated = [&](uint32_t i) { return points[i].valid && points[i].saturated; };

    ExtremeRecords extremes(points);
    uint32_t a = 0;
    while (a < n - 5 && !unsaturated(a))
        ++a;
    SetExtreme(extremes.Pick(a), 1, 0);
    uint32_t b = a + 1;
    while (b < n - 4 && !unsaturated(b))
        ++b;
    SetExtreme(extremes.Pick(b), static_cast<uint16_t>(F - 1), 0);

    uint32_t c = 0;
    while (c < n - 2 && !saturated(c))
        ++c;
    if (c < n - 2) {
        SetExtreme(extremes.Pick(c), 1, 1);
        uint32_t d = c + 1;
        while (d < n - 1 && !saturated(d))
            ++d;
        SetExtreme(extremes.Pick(d), F, 1);
        return resized;
    }
    // No saturated record early on: the last valid record and the nearest
    // valid one before it carry the saturated extremes.
    uint32_t last = n - 1;
    while (last > 0 && !points[last].valid)
        --last;
    SetExtreme(extremes.Pick(last), 1, 1);
    uint32_t before = last > 1 ? last - 1 : 1;
    while (before > 1 && !points[before].valid)
        --before;
    if (!points[before].valid || before == last)
        before = 1;
    SetExtreme(extremes.Pick(before), F, 1);
    return resized;
}
