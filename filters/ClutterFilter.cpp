// ClutterFilter: set-up, the occupancy buffer, the intensity filter, the
// moving-survey pass, the threshold helpers and the group merging.

#include "filters/ClutterFilter.h"

#include "foundation/Globals.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"
#include "platform/Saturate.h"
#include "sensorfiles/ScanFileHeader.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

// Copies each scan-geometry field from the header accessors one to one; no defaults are applied
// here, so a zero percent stays zero in the info.
ClutterScanInfo ClutterScanInfo::FromHeader(const ScanFileHeader& header)
{
    ClutterScanInfo s;
    s.pulsesPerLine = header.PulsesPerLine();
    s.averagedPulses = header.AveragedPulses();
    s.patternLines = header.PatternLines();
    s.modeFlag = header.ModeFlag();
    s.azimuthStart = header.AzimuthStart();
    s.azimuthEnd = header.AzimuthEnd();
    s.elevationStart = header.ElevationStart();
    s.elevationEnd = header.ElevationEnd();
    s.scanMode = header.ScanMode();
    s.percent = header.ClutterPercent();
    return s;
}

// A member slot of -1 means empty; MergeGroups and ClearGroupCells skip negative slots, so the
// lists must start filled with -1 before any group is used.
ClutterFilter::ClutterFilter(StatusLog* log) : m_log(log)
{
    for (auto& list : m_members)
        list.fill(-1);
}

ClutterFilter::~ClutterFilter() { ReleaseBuffer(); }

void ClutterFilter::SetScanInfo(uint32_t lineCount, const ConfigRecord& config, const ClutterScanInfo& scan,
                                const std::array<double, 9>& environment)
{
    m_lineCount = lineCount;
    m_config = config;
    // The copy keeps no log pointer of its own; the filter logs only through m_log, which may be
    // null.
    m_config.m_pLog = nullptr;
    m_scan = scan;
    m_environment = environment;
}

void ClutterFilter::SetScanInfo(uint32_t lineCount, const ConfigRecord& config, const ScanFileHeader& header)
{
    std::array<double, 9> environment{};
    // The nine environment doubles lie back to back, 8 bytes apart, from the refractive-index
    // offset onward.
    for (size_t k = 0; k < environment.size(); ++k)
        environment[k] = header.F64At(ScanFileHeader::kRefractiveIndex + 8 * k);
    SetScanInfo(lineCount, config, ClutterScanInfo::FromHeader(header), environment);
}

void ClutterFilter::Remove(PointRecord& p) { p.MarkFiltered(); }

// ---- buffer ----

bool ClutterFilter::EnsureBuffer(uint64_t bytes)
{
    // A buffer that is already large enough is kept and only cleared; only a larger request unmaps
    // and maps again. The old buffer is released before the size checks, so a failed request
    // leaves no buffer, a zero capacity and a zero fine size.
    if (bytes > m_capacity) {
        ReleaseBuffer();
        const uint64_t size = std::max(bytes, kMinBufferBytes);
        // The capacity is kept in 32 bits, so a size beyond UINT32_MAX cannot be held and fails.
        if (size > UINT32_MAX)
            return false;
        // Anonymous pages are committed on first touch, so a grid that uses
        // a small part of the buffer costs only that part.
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
            return false;
        m_buffer = static_cast<uint8_t*>(p);
        m_capacity = static_cast<uint32_t>(size);
        // The fine grid's edge: the cube root in single precision, as the
        // thresholds were tuned with (1000 for the smallest buffer).
        m_fineSize =
            static_cast<uint16_t>(SaturatingCast<int32_t>(std::pow(static_cast<float>(m_capacity), 0.33333334f)));
    }
    // Every call ends with a cleared buffer, whether it was reused or newly mapped.
    ClearBuffer();
    return true;
}

void ClutterFilter::ClearBuffer()
{
    if (!m_buffer)
        return;
    const auto start = std::chrono::steady_clock::now();
    // Handing the pages back makes them read as zero again without writing
    // a gigabyte; should the kernel refuse, they are written.
    if (madvise(m_buffer, m_capacity, MADV_DONTNEED) != 0)
        std::memset(m_buffer, 0, m_capacity);
    // The time is summed over all clears since construction and read through ClearSeconds.
    m_clearSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ClutterFilter::ReleaseBuffer()
{
    if (m_buffer)
        munmap(m_buffer, m_capacity);
    m_buffer = nullptr;
    m_capacity = 0;
    // A zero fine size makes FineCell return the capacity (here 0) and LabelClusters return at
    // once, so nothing touches the released memory.
    m_fineSize = 0;
}

// ---- intensity filter ----

void ClutterFilter::IntensityFilter(int32_t low, int32_t high, uint32_t& removed, uint32_t& saturated)
{
    removed = 0;
    saturated = 0;
    if (!m_points)
        return;
    PointArray& points = *m_points;
    const float lowF = static_cast<float>(low);
    for (uint32_t i = 0; i < points.Count(); ++i) {
        if (Aborted())
            return;
        PointRecord& p = points[i];
        if (!p.valid)
            continue;
        // The comparison is made in float, and both bounds are exclusive: a point at exactly low
        // is kept, one at exactly high is not marked saturated. An invalid point counts in neither
        // total.
        if (lowF > static_cast<float>(p.intensity)) {
            Remove(p);
            ++removed;
        } else if (p.intensity > high) {
            p.saturated = 1;
            ++saturated;
        }
    }
}

// ---- moving surveys ----

void ClutterFilter::Run()
{
    if (!m_points)
        return;
    PointArray& points = *m_points;
    const uint32_t count = points.Count();
    // The corner is the minimum over valid points only; with no valid point it stays at the origin
    // and the shift does nothing.
    float corner[3] = {0.0f, 0.0f, 0.0f};
    bool first = true;
    for (uint32_t i = 0; i < count; ++i) {
        const PointRecord& p = points[i];
        if (!p.valid)
            continue;
        const float v[3] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
        for (int a = 0; a < 3; ++a)
            corner[a] = first ? v[a] : std::min(corner[a], v[a]);
        first = false;
    }

    // The scan window of the shifted cloud replaces the header's.
    const float toDegrees = static_cast<float>(180.0 / PI);
    float aMin = 0.0f, aMax = 0.0f, eMin = 0.0f, eMax = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        PointRecord& p = points[i];
        p.x -= corner[0];
        p.y -= corner[1];
        p.z -= corner[2];
        const float x = static_cast<float>(p.x), y = static_cast<float>(p.y), z = static_cast<float>(p.z);
        // The window is taken over every point, valid or not, with azimuth atan2(x, sqrt(y^2 +
        // z^2)) and elevation atan2(z, sqrt(x^2 + y^2)), in degrees, from the shifted coordinates.
        const float a = std::atan2(x, std::sqrt(y * y + z * z)) * toDegrees;
        const float e = std::atan2(z, std::sqrt(x * x + y * y)) * toDegrees;
        aMin = i == 0 ? a : std::min(aMin, a);
        aMax = i == 0 ? a : std::max(aMax, a);
        eMin = i == 0 ? e : std::min(eMin, e);
        eMax = i == 0 ? e : std::max(eMax, e);
    }
    if (count > 0) {
        m_scan.azimuthStart = aMin;
        m_scan.azimuthEnd = aMax;
        m_scan.elevationStart = eMin;
        m_scan.elevationEnd = eMax;
    }

    FilterByBins(false);
    // Up to three further passes follow the first, each only while the previous pass removed more
    // than 100 points in either the angular or the cluster stage.
    for (int pass = 0; pass < 3 && (m_angularRemoved > 100 || m_clusterRemoved > 100) && !Aborted(); ++pass)
        FilterByBins(true);

    // The shift is undone on every exit from the passes, aborted or not, so the caller gets its
    // own coordinates back.
    for (uint32_t i = 0; i < count; ++i) {
        PointRecord& p = points[i];
        p.x += corner[0];
        p.y += corner[1];
        p.z += corner[2];
    }
}

// ---- thresholds ----

int ClutterFilter::MinimumBin(const Histogram& h)
{
    // At l = 3 the test reads bins 0 to 6, and at l = 251 bins 248 to 254; a tie with any
    // neighbour fails the strict test.
    for (int l = 3; l <= 251; ++l) {
        bool minimum = true;
        for (int d = 1; d <= 3 && minimum; ++d)
            minimum = h[static_cast<size_t>(l)] < h[static_cast<size_t>(l - d)] &&
                      h[static_cast<size_t>(l)] < h[static_cast<size_t>(l + d)];
        if (minimum)
            return l;
    }
    return 0;
}

void ClutterFilter::FitNoiseRange(int m)
{
    m = std::clamp(m, 0, kHistogramBins - 1);
    int s = 0;
    // s is the first non-empty bin below m; the fit starts one bin past it.
    while (s < m && m_rangeHistogram[static_cast<size_t>(s)] == 0)
        ++s;
    // Least-squares line through z = x h(x) over x = s+1 .. m; its root is
    // the noise range in bins.
    float sx = 0.0f, sxx = 0.0f, sz = 0.0f, sxz = 0.0f;
    for (int x = s + 1; x <= m; ++x) {
        const float xf = static_cast<float>(x);
        const float z = xf * static_cast<float>(m_rangeHistogram[static_cast<size_t>(x)]);
        sx += xf;
        sxx += xf * xf;
        sz += z;
        sxz += xf * z;
    }
    // For example, with s = 0, m = 4 and h(1..4) = 10, 4, 2, 1, the points z are 10, 8, 6, 4, the
    // line is z = 12 - 2x, its root is x = 6 bins, and a 0.5 m bin width gives 3 m.
    const float n = static_cast<float>(m - s);
    const float denominator = n * sxx - sx * sx;
    m_noiseRange = 1.0f;
    if (n > 0.0f && denominator != 0.0f) {
        const float d = (n * sxz - sz * sx) / denominator;
        const float c = (sz - d * sx) / n;
        if (std::fabs(d) > 1e-6f)
            m_noiseRange = -(c / d) * m_rangeBinWidth;
    }
    // The negated test also catches NaN, so any fit that is not a number, or below 1 m, falls back
    // to 1 m.
    if (!(m_noiseRange >= 1.0f))
        m_noiseRange = 1.0f;
}

// ---- groups ----

uint16_t ClutterFilter::MergeGroups(uint16_t a, uint16_t b)
{
    // Merging always keeps the lower label, so merging a group into 2 (remove) or 3 (kept)
    // relabels its members with that verdict. A label of 256 or more changes nothing and returns
    // the lower one.
    const uint16_t lo = std::min(a, b), hi = std::max(a, b);
    if (lo >= kGroupCount || hi >= kGroupCount)
        return lo;
    m_groupSize[lo] = static_cast<uint16_t>(m_groupSize[lo] + m_groupSize[hi]);
    for (int32_t& member : m_members[hi]) {
        if (member >= 0 && static_cast<size_t>(member) < m_entries.size())
            m_entries[static_cast<size_t>(member)].label = lo;
        // Only the listed members of hi (at most 100) are relabelled; hi's list is emptied and
        // lo's list is not extended, while lo's size takes the whole count.
        member = -1;
    }
    m_groupSize[hi] = 0;
    return lo;
}
