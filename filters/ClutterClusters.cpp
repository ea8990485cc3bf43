// ClutterFilter: the cluster stage.
//
// Points nearer than the cluster range K are marked in a fine grid of
// G x G x G one-byte cells (G = cube root of the buffer, 1000 for 10^9
// bytes), cell size c chosen from the points' extent and the angular steps:
//   cell = (i_z G + i_x) G + i_y,   i = trunc(|p - box min| / c)
// Labelling walks the marked points in array order. A point with fewer than
// h + 1 occupied cells among its (2h+1)^3 neighbours is isolated (removed).
// Otherwise it joins the stronger of the first two labels it sees, or takes
// a new group; two labels seen together are merged. Every N points the
// groups age; a group that stops growing is kept (label 3) when it has at
// least the minimum size, else its points are removed (label 2). Groups that
// reach 100 points are kept at once.

#include "filters/ClutterFilter.h"

#include "foundation/Globals.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// A fine-grid index: truncated and kept in 16 unsigned bits; NaN or a value
// beyond 32 bits gives 0.
uint32_t FineIndex16(float v)
{
    if (std::isnan(v) || std::fabs(v) >= 2147483648.0f)
        return 0;
    return static_cast<uint16_t>(static_cast<int32_t>(v));
}

uint32_t Wrap(int64_t v, int64_t size)
{
    v = std::llabs(v);
    return static_cast<uint32_t>(v >= size ? v - size : v);
}

} // namespace

uint64_t ClutterFilter::FineCell(const PointRecord& p, float cell) const
{
    const uint64_t G = m_fineSize;
    if (G == 0)
        return m_capacity;
    const uint64_t ix = FineIndex16(std::fabs(static_cast<float>(p.x) - m_boxMin[0]) / cell);
    const uint64_t iy = FineIndex16(std::fabs(static_cast<float>(p.y) - m_boxMin[1]) / cell);
    const uint64_t iz = std::min<uint64_t>(FineIndex16(std::fabs(static_cast<float>(p.z) - m_boxMin[2]) / cell), G - 1);
    const uint64_t f = (iz * G + ix) * G + iy;
    return std::min<uint64_t>(f, m_capacity);
}

float ClutterFilter::ClusterExtent(float r, float azimuthStep, float elevationStep)
{
    PointArray& points = *m_points;
    const uint32_t count = points.Count();
    uint32_t n = 0;
    bool started = false;
    auto widen = [&](const PointRecord& p) {
        const float v[4] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z),
                            static_cast<float>(p.range)};
        for (int a = 0; a < 4; ++a) {
            m_boxMin[a] = started ? std::min(m_boxMin[a], v[a]) : v[a];
            m_boxMax[a] = started ? std::max(m_boxMax[a], v[a]) : v[a];
        }
        started = true;
    };

    for (int attempt = 1; attempt <= 4; ++attempt) {
        for (uint32_t i = 0; i < count; ++i) {
            if (Aborted())
                return 0.0f;
            const PointRecord& p = points[i];
            if (p.valid && p.range < r) {
                ++n;
                widen(p);
            }
        }
        if (n > count / 20 || attempt == 4)
            break;
        // Too few points near the sensor: look further out.
        if (attempt < 3) {
            if (2.0f * m_autoMinRange > std::fabs(m_autoMinRange - m_noiseRange))
                r += 1.0f;
        } else {
            r = r > 2.0f * m_autoMinRange ? m_autoMinRange + 5.0f : 2.0f * m_autoMinRange;
        }
    }
    if (n == 0) {
        r = 2.0f;
        for (uint32_t i = 0; i < count; ++i) {
            const PointRecord& p = points[i];
            if (p.valid) {
                n = 1;
                r = static_cast<float>(p.range);
                if (!started)
                    widen(p);
                break;
            }
        }
    }
    m_evaluatedCount = n;

    float m = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float span = m_boxMax[a] - m_boxMin[a];
        m = std::max(m, span);
        // An axis wider than the range reaches past the sensor: measure it
        // from the sensor itself.
        if (span > r)
            m_boxMin[a] = 0.0f;
    }
    const float toRadians = static_cast<float>(PI / 180.0);
    const float maxRange = m_boxMax[3];
    // The spacing of neighbouring points along the axes that scan; an axis
    // that does not move (a profile at one elevation) has no spacing, and
    // taking its zero would shrink the cells below the points' spacing.
    const float alongAzimuth = 2.0f * std::fabs(std::tan(azimuthStep * toRadians) * maxRange);
    const float alongElevation = 2.0f * std::fabs(std::tan(elevationStep * toRadians) * maxRange);
    float angular = std::min(alongAzimuth, alongElevation);
    if (azimuthStep == 0.0f)
        angular = alongElevation;
    else if (elevationStep == 0.0f)
        angular = alongAzimuth;
    return std::max(m / static_cast<float>(m_fineSize), angular);
}

void ClutterFilter::MarkClusterEntries(float k, float cell)
{
    PointArray& points = *m_points;
    for (uint32_t i = 0; i < points.Count(); ++i) {
        if (Aborted())
            return;
        const PointRecord& p = points[i];
        if (!p.valid || !(p.range < k))
            continue;
        m_entries.push_back({i, 0});
        const uint64_t f = FineCell(p, cell);
        if (f < m_capacity)
            m_buffer[f] = 1;
    }
}

void ClutterFilter::ResetGroups()
{
    m_groupSize.fill(0);
    m_groupLife.fill(0);
    for (auto& list : m_members)
        list.fill(-1);
}

uint16_t ClutterFilter::NewGroup()
{
    for (int k = 0; k < m_groupCount; ++k) {
        const int32_t g = m_cursor + kFirstGroup;
        m_cursor = (m_cursor + 1) % m_cursorModulus;
        if (m_groupSize[static_cast<size_t>(g)] == 0)
            return static_cast<uint16_t>(g);
    }
    return kLabelOutOfGroups;
}

void ClutterFilter::AddMember(uint16_t label, uint32_t entry)
{
    uint16_t& size = m_groupSize[label];
    if (size < kMembersPerGroup)
        m_members[label][size] = static_cast<int32_t>(entry);
    if (size < UINT16_MAX)
        ++size;
}

void ClutterFilter::ClearGroupCells(uint16_t g, float cell)
{
    for (int32_t member : m_members[g]) {
        if (member < 0 || static_cast<size_t>(member) >= m_entries.size())
            continue;
        const uint64_t f = FineCell((*m_points)[m_entries[static_cast<size_t>(member)].index], cell);
        if (f < m_capacity)
            m_buffer[f] = 0;
    }
}

void ClutterFilter::AgeGroups(float cell)
{
    for (int g = kFirstGroup; g < kGroupCount; ++g) {
        uint8_t& life = m_groupLife[static_cast<size_t>(g)];
        if (life == 0)
            continue;
        if (--life != 0 || m_groupSize[static_cast<size_t>(g)] == 0)
            continue;
        if (m_groupSize[static_cast<size_t>(g)] < m_minGroupSize) {
            ClearGroupCells(static_cast<uint16_t>(g), cell);
            MergeGroups(kLabelRemove, static_cast<uint16_t>(g));
        } else {
            MergeGroups(kLabelKept, static_cast<uint16_t>(g));
        }
    }
}

bool ClutterFilter::LabelEntry(uint32_t i, float k, float cell, LabelState& state)
{
    ClusterEntry& entry = m_entries[i];
    const PointRecord& p = (*m_points)[entry.index];
    if (!p.valid || !(p.range < k))
        return false;
    const uint64_t f = FineCell(p, cell);
    if (f >= m_capacity || m_buffer[f] == 0)
        return true;

    const int64_t G = m_fineSize, h = state.h;
    const int64_t ix = FineIndex16(std::fabs(static_cast<float>(p.x) - m_boxMin[0]) / cell);
    const int64_t iy = FineIndex16(std::fabs(static_cast<float>(p.y) - m_boxMin[1]) / cell);
    const int64_t iz = std::min<int64_t>(FineIndex16(std::fabs(static_cast<float>(p.z) - m_boxMin[2]) / cell), G - 1);
    uint32_t occupied = 0, n1 = 0, n2 = 0;
    uint16_t l1 = 0, l2 = 0;
    for (int64_t dz = -h; dz <= h; ++dz) {
        const uint64_t Z = Wrap(iz + dz, G);
        for (int64_t dx = -h; dx <= h; ++dx) {
            const uint64_t X = Wrap(ix + dx, G);
            for (int64_t dy = -h; dy <= h; ++dy) {
                const uint64_t Y = Wrap(iy + dy, G);
                const uint8_t v = m_buffer[std::min<uint64_t>((Z * G + X) * G + Y, m_capacity - 1)];
                occupied += v != 0 && v != kLabelRemove;
                if (v < kLabelKept)
                    continue;
                if (l1 == 0 || v == l1) {
                    l1 = v;
                    ++n1;
                } else if (l2 == 0 || v == l2) {
                    l2 = v;
                    ++n2;
                }
            }
        }
    }

    if (occupied < h + 1) {
        m_buffer[f] = 0;
        entry.label = kLabelRemove;
    } else {
        uint16_t label = n2 > n1 ? l2 : l1;
        if (label == 0)
            label = NewGroup();
        if (label == kLabelOutOfGroups) {
            state.outOfGroups = true;
            if (!state.warned)
                Log(0, "Clutter ran out of groups");
            state.warned = true;
        }
        m_buffer[f] = static_cast<uint8_t>(label);
        entry.label = label;
        AddMember(label, i);
        m_groupLife[label] = static_cast<uint8_t>(h * m_config.POINTS_PER_PULSE * 2);
        if (m_groupSize[label] == kMembersPerGroup)
            MergeGroups(kLabelKept, label);
    }
    if (l1 != 0 && l2 != 0)
        MergeGroups(l1, l2);
    return true;
}

void ClutterFilter::LabelClusters(float k, float cell)
{
    LabelState state;
    const int32_t hood = m_config.CLUTTER_HOOD - (m_config.CLUTTER_LVL == 2 ? 1 : 0);
    state.h = std::max(hood, 0);
    m_minGroupSize = static_cast<uint8_t>(m_config.CLUSTER_MIN_SIZE & 0xFF);
    m_restartCount = 0;
    const uint32_t N = std::max<uint32_t>(m_scan.pulsesPerLine, 1);
    if (m_fineSize == 0)
        return;

    uint32_t start = 0;
    for (;;) {
        for (uint32_t i = start; i < m_entries.size(); ++i) {
            if (Aborted())
                return;
            if (LabelEntry(i, k, cell, state) && i % N == N - 1)
                AgeGroups(cell);
        }
        // Points that found no free group get another walk, once groups
        // have been judged and freed.
        if (!state.outOfGroups || m_restartCount >= 25)
            return;
        state.outOfGroups = false;
        ++m_restartCount;
        start = 1;
    }
}

void ClutterFilter::ClusterStage(float azimuthStepRaw, float elevationStep, bool smallAngle)
{
    ClearBuffer();
    const float level = static_cast<float>(m_config.CLUTTER_LVL);
    const float k0 = m_config.CLUTTER_LVL == 3 ? m_noiseRange : m_noiseRange * (1.2f + 0.4f * level);
    const float G = static_cast<float>(m_fineSize);
    const float c0 = k0 / G;
    const float toRadians = static_cast<float>(PI / 180.0);
    float k = std::min({k0, std::fabs(c0 / std::tan(azimuthStepRaw * toRadians)) * G,
                        std::fabs(c0 / std::tan(elevationStep * toRadians)) * G});

    float cell = ClusterExtent(k, azimuthStepRaw, elevationStep);
    if (!smallAngle && cell > c0 && !Aborted()) {
        const float ratio = cell / c0;
        k = ratio < 2.0f ? k * ratio : k * 2.0f;
        k = std::min(k, 50.0f);
        cell = ClusterExtent(k, azimuthStepRaw, elevationStep);
    }
    if (Aborted())
        return;

    m_entries.clear();
    try {
        m_entries.reserve(m_evaluatedCount);
    } catch (const std::bad_alloc&) {
        Log(0, "Clutter Cluster could not allocate memory, skipping");
        return;
    }
    ResetGroups();
    m_clusterRemoved = 0;
    MarkClusterEntries(k, cell);
    if (Aborted())
        return;
    Log(0, "Clutter Cluster found %d points to evaluate in range %6.3f meters", static_cast<int>(m_entries.size()),
        static_cast<double>(k));

    LabelClusters(k, cell);
    if (Aborted())
        return;
    for (const ClusterEntry& e : m_entries) {
        PointRecord& p = (*m_points)[e.index];
        if (e.label == kLabelRemove && p.valid) {
            p.MarkFiltered();
            ++m_clusterRemoved;
        }
    }
    Log(0, "Clutter Cluster removed %d points", static_cast<int>(m_clusterRemoved));
    std::vector<ClusterEntry>().swap(m_entries);
}
