#pragma once
// The filters of one file's pass over the merged main point array, in their
// fixed order:
//   range gate (only with a clutter filter object: its defaults would
//     otherwise leave nothing), intensity, ghost, wall,
//   moving survey: motion compensation, then the clutter filter's moving
//     pass; static survey: up to four binned clutter passes.
// The processor runs it while it holds the main array's lock, between the
// merge and the far-point rejection, default points and outputs.

#include "filters/PointFilters.h"

#include <functional>

class ClutterFilter;
struct AttitudeStatistics;
struct ConfigRecord;

struct FilterPassContext {
    const ConfigRecord* config = nullptr;
    // The processor's clutter filter, null when none exists; create makes
    // one on demand (null when it cannot).
    ClutterFilter* clutter = nullptr;
    std::function<ClutterFilter*()> createClutter;
    // The intensity switch and window as they were when the file started.
    bool intensityAtStart = false;
    int32_t snr = 0;
    int32_t snrMax = 0;
    MotionSettings motion;
    NavSolver solve;
    StatusLog* log = nullptr;
    StopTest stop;
    // Set by the pass: the points motion compensation found no navigation for.
    NavigationGap navigationGap;
};

// False when a stop was requested: the far points, default points and
// outputs are then skipped.
bool RunPointFilters(PointArray& points, FilterPassContext& context);

// The file's pitch and roll against its header: shown in the status log with
// gravity alignment, else written only into the daily processing log.
void ReportAttitude(const AttitudeStatistics& stats, double headerPitch, double headerRoll, bool gravityAlign,
                    StatusLog* log);
