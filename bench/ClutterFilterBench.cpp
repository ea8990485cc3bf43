// One static clutter pass over 3 million points: a wall 10 m ahead seen by a
// 1500-pulse x 2000-line raster, with a particle in front of every 97th
// pulse. The points are restored before each pass. The "clear_s" counter is
// the part of the pass spent emptying the occupancy buffer.

#include "filters/ClutterFilter.h"

#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// 1500 pulses by 2000 lines gives the 3,000,000 points.
constexpr int kPulses = 1500;
constexpr int kLines = 2000;

std::vector<PointRecord> MakeCloud()
{
    std::vector<PointRecord> cloud;
    cloud.reserve(static_cast<size_t>(kPulses) * kLines);
    const double deg = std::numbers::pi / 180.0;
    for (int line = 0; line < kLines; ++line) {
        const double el = (-15.0 + 30.0 * line / (kLines - 1)) * deg;
        for (int pulse = 0; pulse < kPulses; ++pulse) {
            const float azDeg = static_cast<float>(-30.0 + 60.0 * pulse / (kPulses - 1));
            const double az = azDeg * deg;
            const double dir[3] = {std::sin(az) * std::cos(el), std::cos(az) * std::cos(el), std::sin(el)};
            // Most points lie on the plane y = 10, because r = 10 / dir[1]. At azimuth 0 and
            // elevation 0, r is 10; at 30° and 15°, r is about 10 / (0.866 × 0.966) ≈ 11.95. Every
            // 97th point by raster index (0, 97, 194, ...) sits at 4 m instead.
            const double r = (line * kPulses + pulse) % 97 == 0 ? 4.0 : 10.0 / dir[1];
            PointRecord p{};
            p.x = r * dir[0];
            p.y = r * dir[1];
            p.z = r * dir[2];
            p.range = r;
            p.azimuth = azDeg;
            p.line = static_cast<uint16_t>(line);
            p.intensity = 300;
            p.valid = 1;
            cloud.push_back(p);
        }
    }
    return cloud;
}

void BM_ClutterPass3M(benchmark::State& state)
{
    const std::vector<PointRecord> cloud = MakeCloud();
    PointArray points;
    points.Resize(static_cast<uint32_t>(cloud.size()));
    ConfigRecord config;
    config.CLUTTER_BIN = 1;
    config.CLUTTER_HOOD = 1;
    config.CLUTTER_NEXT = 5;
    config.CLUTTER_PTCNT = 10;
    config.CLUTTER_RANGE_M = 1.0f;
    config.CLUSTER_MIN_SIZE = 5;
    config.POINTS_PER_PULSE = 1;
    config.TQ_TYPE = 4;
    ClutterScanInfo scan;
    scan.pulsesPerLine = kPulses;
    scan.patternLines = kLines;
    scan.azimuthStart = -30.0f;
    scan.azimuthEnd = 30.0f;
    scan.elevationStart = -15.0f;
    scan.elevationEnd = 15.0f;
    std::array<double, 9> environment{};
    environment[8] = 25.6;

    ClutterFilter filter(nullptr);
    filter.AttachPoints(&points);
    double clear = 0.0;
    for (auto _ : state) {
        // Restoring the points and the scan info is left out of the timed part.
        state.PauseTiming();
        points.SetCount(0);
        points.Append(cloud.data(), static_cast<uint32_t>(cloud.size()));
        filter.SetScanInfo(kLines, config, scan, environment);
        // ClearSeconds is read as a running total, so the difference is this pass's clearing time.
        const double before = filter.ClearSeconds();
        state.ResumeTiming();
        filter.FilterByBins(false);
        clear += filter.ClearSeconds() - before;
    }
    // kAvgIterations divides the summed clearing time by the iteration count.
    state.counters["clear_s"] = benchmark::Counter(clear, benchmark::Counter::kAvgIterations);
    // Read after the last pass.
    state.counters["removed"] = filter.AngularRemoved() + filter.ClusterRemoved();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * cloud.size()));
}

// Three fixed iterations, reported in milliseconds.
BENCHMARK(BM_ClutterPass3M)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
