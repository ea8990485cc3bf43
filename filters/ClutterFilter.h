#pragma once
// ClutterFilter: removes stray returns (particles, fish, noise) from the
// merged point cloud of one scan file, in place, and offers the intensity
// window. A removed point keeps its record (PointRecord::MarkFiltered).
//
// One clutter pass (FilterByBins) has three stages:
//  1. Neighbourhood test in a coarse azimuth x line-bin x range grid. The
//     grid keeps only w = 2H + 1 rows of line bins (a ring), filled and
//     judged in one sweep in scan-line order. A point whose (2H+1)^3
//     neighbourhood sums to less than CLUTTER_PTCNT, or has fewer than
//     CLUTTER_NEXT non-empty cells, is removed.
//  2. First pass only: range and intensity histograms give automatic
//     thresholds (the first strict local minimum in bins 3..251) and the
//     noise range, the root of a least-squares line through x*h(x).
//  3. Cluster stage: points nearer than a cluster range are marked in a fine
//     G x G x G occupancy grid and labelled by a streaming connected-
//     component pass; isolated points and groups that stop growing while
//     smaller than CLUSTER_MIN_SIZE are removed.
//
// Grid cells are bytes in one buffer of at least 10^9 bytes, mapped so that
// its pages are committed only when touched; "zeroing" hands the pages back
// (they read as zero again), so a pass costs what it touches.
//
// Sources: ClutterFilter.cpp (set-up, buffer, intensity filter, moving-survey
// pass, histograms, groups), ClutterBins.cpp (coarse grid and thresholds),
// ClutterClusters.cpp (cluster stage).

#include "foundation/ConfigRecord.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class PointArray;
class StatusLog;
struct PointRecord;
struct ScanFileHeader;

// The scan geometry a clutter pass needs: header bytes 22 to 48.
struct ClutterScanInfo {
    uint16_t pulsesPerLine = 0; // N
    uint16_t averagedPulses = 0;
    uint16_t patternLines = 0; // L
    uint16_t modeFlag = 0;
    float azimuthStart = 0.0f; // degrees
    float azimuthEnd = 0.0f;
    float elevationStart = 0.0f;
    float elevationEnd = 0.0f;
    uint8_t scanMode = 0;
    uint16_t percent = 0; // P; 0 counts as 20

    static ClutterScanInfo FromHeader(const ScanFileHeader& header);
};

// Label of a cluster entry: 0 not yet labelled, 1 seen, 2 to remove,
// 3 kept, 4 to 255 groups.
struct ClusterEntry {
    uint32_t index = 0; // of the point in the array
    uint16_t label = 0;
};

// A grid index as the filter keeps it: truncated, taken to 16 bits, negative
// as 0. A value beyond 32 bits (or NaN) gives 0, as the processor's own
// conversion yields 0x80000000 there.
uint16_t ClutterIndex16(double v);

class ClutterFilter {
public:
    static constexpr uint64_t kMinBufferBytes = 1000000000;
    static constexpr int kGroupCount = 256;
    static constexpr int kGroupModulus = 250;
    static constexpr int kFirstGroup = 4;
    static constexpr int kMembersPerGroup = 100;
    static constexpr uint16_t kLabelRemove = 2;
    static constexpr uint16_t kLabelKept = 3;
    static constexpr uint16_t kLabelOutOfGroups = 255;
    static constexpr int kHistogramBins = 256;
    using Histogram = std::array<uint32_t, kHistogramBins>;

    // The log may be null (messages are dropped).
    explicit ClutterFilter(StatusLog* log);
    ~ClutterFilter();
    ClutterFilter(const ClutterFilter&) = delete;
    ClutterFilter& operator=(const ClutterFilter&) = delete;

    void AttachPoints(PointArray* points) { m_points = points; }
    PointArray* Points() const { return m_points; }

    // Scan geometry, the nine environment doubles of the header (from its
    // offset 88; only the ninth, the range window end, is used) and a copy
    // of the configuration, per file.
    void SetScanInfo(uint32_t lineCount, const ConfigRecord& config, const ClutterScanInfo& scan,
                     const std::array<double, 9>& environment);
    void SetScanInfo(uint32_t lineCount, const ConfigRecord& config, const ScanFileHeader& header);

    // Stop request from the processor: every loop returns at its next test.
    // The processor clears it when the stop is done.
    void RequestAbort() { m_abort.store(1); }
    void ClearAbort() { m_abort.store(0); }
    bool Aborted() const { return m_abort.load() != 0; }

    // Drops valid points weaker than low; marks stronger than high saturated.
    void IntensityFilter(int32_t low, int32_t high, uint32_t& removed, uint32_t& saturated);
    // Moving surveys, after motion compensation.
    void Run();
    // One clutter pass; later is false on the first pass of a file.
    void FilterByBins(bool later);

    // ---- steps, public for their tests ----
    // First l in 3..251 with h[l] strictly below h[l-3..l-1] and h[l+1..l+3];
    // 0 when there is none.
    static int MinimumBin(const Histogram& h);
    // Noise range (metres, at least 1) from the range histogram up to bin m.
    void FitNoiseRange(int m);
    // Cell size of the fine grid for the points nearer than r.
    float ClusterExtent(float r, float azimuthStep, float elevationStep);
    void LabelClusters(float k, float cell);
    uint16_t MergeGroups(uint16_t a, uint16_t b);
    // Lists an entry in a group (while its list has room) and counts it.
    void AddMember(uint16_t label, uint32_t entry);
    void ClearGroupCells(uint16_t g, float cell);

    // ---- state ----
    uint32_t AngularRemoved() const { return m_angularRemoved; }
    uint32_t ClusterRemoved() const { return m_clusterRemoved; }
    uint32_t EvaluatedCount() const { return m_evaluatedCount; }
    uint32_t BufferCapacity() const { return m_capacity; }
    uint16_t FineGridSize() const { return m_fineSize; }
    uint8_t RestartCount() const { return m_restartCount; }
    float RangeBinWidth() const { return m_rangeBinWidth; }
    float IntensityBinWidth() const { return m_intensityBinWidth; }
    float AutoMinRange() const { return m_autoMinRange; }
    uint16_t AutoMinIntensity() const { return m_autoMinIntensity; }
    float NoiseRange() const { return m_noiseRange; }
    const ClutterScanInfo& ScanInfo() const { return m_scan; }
    Histogram& RangeHistogram() { return m_rangeHistogram; }
    Histogram& IntensityHistogram() { return m_intensityHistogram; }
    void SetRangeBinWidth(float w) { m_rangeBinWidth = w; }
    void SetAutoThresholds(float minRange, float noiseRange)
    {
        m_autoMinRange = minRange;
        m_noiseRange = noiseRange;
    }
    uint16_t GroupSize(int g) const { return m_groupSize[static_cast<size_t>(g)]; }
    uint8_t GroupLife(int g) const { return m_groupLife[static_cast<size_t>(g)]; }
    int32_t GroupMember(int g, int slot) const { return m_members[static_cast<size_t>(g)][static_cast<size_t>(slot)]; }
    std::vector<ClusterEntry>& Entries() { return m_entries; }
    // Grid byte at a cell; 0 beyond the buffer.
    uint8_t Cell(uint64_t i) const { return i < m_capacity ? m_buffer[i] : 0; }

    // Allocates (at least the minimum) and clears the buffer; false when it
    // cannot be had.
    bool EnsureBuffer(uint64_t bytes);
    // The fine cell of a point, or the capacity when it lies beyond it.
    uint64_t FineCell(const PointRecord& p, float cell) const;
    // Marks the fine cells of the valid points nearer than k as entries.
    void MarkClusterEntries(float k, float cell);
    // Time spent handing buffer pages back, seconds, since construction.
    double ClearSeconds() const { return m_clearSeconds; }

private:
    struct Bins; // coarse grid of one pass (ClutterBins.cpp)
    friend struct Bins;

    template <typename... Args> void Log(int level, const char* format, Args... args) const;
    void ClearBuffer();
    void ReleaseBuffer();
    void Remove(PointRecord& p);

    // ClutterBins.cpp
    bool SetUpBins(Bins& bins);
    void AddPoint(Bins& bins, const PointRecord& p);
    void JudgePoint(Bins& bins, PointRecord& p);
    bool Sweep(Bins& bins);
    void AutoThresholds();
    // ClutterClusters.cpp
    // The raw azimuth step (before its floor and sign change) and the
    // elevation step, degrees.
    void ClusterStage(float azimuthStepRaw, float elevationStep, bool smallAngle);
    void ResetGroups();
    uint16_t NewGroup();
    struct LabelState {
        int32_t h = 0; // neighbourhood half-width
        bool outOfGroups = false;
        bool warned = false;
    };
    void AgeGroups(float cell);
    // False when the entry's point is not labelled at all (invalid or out of
    // range).
    bool LabelEntry(uint32_t i, float k, float cell, LabelState& state);

    uint8_t* m_buffer = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_angularRemoved = 0;
    uint32_t m_clusterRemoved = 0;
    StatusLog* m_log;
    PointArray* m_points = nullptr;
    std::atomic<uint8_t> m_abort{0};
    ClutterScanInfo m_scan;
    std::array<double, 9> m_environment{};
    uint32_t m_lineCount = 0;
    ConfigRecord m_config;
    float m_boxMin[4] = {}; // x, y, z, range
    float m_boxMax[4] = {};
    uint8_t m_restartCount = 0;
    int32_t m_cursor = 0;
    int32_t m_cursorModulus = kGroupModulus;
    uint16_t m_groupCount = kGroupCount;
    std::array<uint16_t, kGroupCount> m_groupSize{};
    std::array<uint8_t, kGroupCount> m_groupLife{};
    std::array<std::array<int32_t, kMembersPerGroup>, kGroupCount> m_members{};
    uint32_t m_evaluatedCount = 0;
    uint16_t m_fineSize = 0;
    uint8_t m_minGroupSize = 25;
    std::vector<ClusterEntry> m_entries;
    Histogram m_rangeHistogram{};
    Histogram m_intensityHistogram{};
    float m_rangeBinWidth = 0.0f;
    float m_intensityBinWidth = 0.0f;
    float m_autoMinRange = 0.0f;
    uint16_t m_autoMinIntensity = 0;
    float m_noiseRange = 1.0f;
    double m_clearSeconds = 0.0;
};

#include "foundation/StatusLog.h"

template <typename... Args> void ClutterFilter::Log(int level, const char* format, Args... args) const
{
    if (!m_log)
        return;
    if constexpr (sizeof...(args) == 0)
        m_log->LogLevel(level, "%s", format);
    else
        m_log->LogLevel(level, format, args...);
}
