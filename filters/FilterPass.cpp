// The filters of one file's pass (see FilterPass.h).

#include "filters/FilterPass.h"

#include "filters/ClutterFilter.h"
#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"
#include "sensorfiles/PitchRollStats.h"

#include <cstdio>

namespace {

// INPUT_FILE_MODE value that selects CRIAAT input; it skips the ghost filter and adds the
// wall-filter notes.
constexpr int32_t kCriaatInput = 2;

// An empty stop callback counts as never stopped.
bool Stopped(const FilterPassContext& c) { return c.stop && c.stop(); }

// A message with no arguments is passed through "%s", so a '%' in its text is not read as a
// conversion.
template <typename... Args> void Say(const FilterPassContext& c, const char* format, Args... args)
{
    if (!c.log)
        return;
    if constexpr (sizeof...(args) == 0)
        c.log->Log("%s", format);
    else
        c.log->Log(format, args...);
}

// The range window holds whatever the filter switches: the outputs declare
// it (E57 range start and end, the name suffix), and RIAAT, CRIAAT and SRIAT
// input apply it in their readers already.
void RangeGateStep(PointArray& points, const FilterPassContext& c)
{
    const ConfigRecord& cfg = *c.config;
    if (Stopped(c) || cfg.PHINS_POSITION_TYPE == 5 || cfg.ROTATION_ZERO)
        return;
    ClutterFilter* clutter = c.clutter;
    // With a clutter filter present the gate stops on its abort flag, otherwise on the context's
    // stop callback.
    if (clutter)
        RangeGate(points, cfg.MIN_RANGE_M, cfg.MAX_RANGE_M, [clutter] { return clutter->Aborted(); });
    else
        RangeGate(points, cfg.MIN_RANGE_M, cfg.MAX_RANGE_M, [&c] { return Stopped(c); });
}

void IntensityStep(FilterPassContext& c)
{
    if (!c.intensityAtStart || Stopped(c))
        return;
    // The clutter filter is created here on first need and stays in the context for the clutter
    // steps; a factory that returns null leads to the memory message.
    if (!c.clutter && c.createClutter)
        c.clutter = c.createClutter();
    if (!c.clutter) {
        Say(c, " Intensity filter Skipped (not enough memory)");
        return;
    }
    Say(c, " Intensity filter ...");
    uint32_t removed = 0, saturated = 0;
    // snr is the lower intensity bound (points below it are removed) and snrMax the upper one
    // (points above it are marked saturated).
    c.clutter->IntensityFilter(c.snr, c.snrMax, removed, saturated);
    if (c.log) {
        c.log->LogAppend("      removed %i points", static_cast<int>(removed));
        c.log->LogAppend("      Moved %i points to saturated.", static_cast<int>(saturated));
    }
}

void WallStep(PointArray& points, const FilterPassContext& c)
{
    const ConfigRecord& cfg = *c.config;
    if (!cfg.ENABLE_WALL || Stopped(c))
        return;
    if (cfg.INPUT_FILE_MODE == kCriaatInput) {
        Say(c, "For CRIAAT data, Wall filter will remove all points +/- from whole average.");
        Say(c, "    Not just the first return average. Which is towards the middle of range.");
        Say(c, "    Todo - This would work a lot better with a strongest mode filter.");
    }
    WallFilter(points, cfg.WALL_RANGE_M, c.stop);
}

void MovingSurveyStep(PointArray& points, FilterPassContext& c)
{
    // Motion compensation runs even when clutter filtering is off, and its navigation gap is
    // always stored in the context.
    c.navigationGap = MotionCompensate(points, c.motion, c.solve, c.log, c.stop);
    if (!c.config->ENABLE_CLUTTER || Stopped(c))
        return;
    if (!c.clutter) {
        Say(c, " Clutter filter Skipped (not enough memory)");
        return;
    }
    Say(c, " Clutter filter ...");
    c.clutter->Run();
}

void StaticSurveyStep(const FilterPassContext& c)
{
    if (!c.config->ENABLE_CLUTTER || Stopped(c))
        return;
    if (!c.clutter) {
        Say(c, " Clutter filter Skipped (not enough memory)");
        return;
    }
    Say(c, " Clutter filter ...");
    c.clutter->FilterByBins(false);
    // Repeat while a pass still finds much clutter.
    for (int pass = 0; pass < 3 && c.clutter->AngularRemoved() >= 101 && !Stopped(c); ++pass)
        c.clutter->FilterByBins(true);
}

} // namespace

bool RunPointFilters(PointArray& points, FilterPassContext& c)
{
    const ConfigRecord& cfg = *c.config;
    // An empty cloud is only warned about; the filters still run over it.
    if (points.Count() == 0)
        Say(c, "   Warning, no valid points computed.");
    RangeGateStep(points, c);
    IntensityStep(c);
    if (cfg.ENABLE_GHOST && cfg.INPUT_FILE_MODE != kCriaatInput && !Stopped(c))
        GhostFilter(points, cfg.GHOST_INTENSITY, cfg.GHOST_RANGE_M, c.stop);
    WallStep(points, c);
    if (!Stopped(c)) {
        if (!cfg.STATIC_PROCESSING)
            MovingSurveyStep(points, c);
        else
            StaticSurveyStep(c);
    }
    // True when no stop was requested by the end of the pass.
    return !Stopped(c);
}

void ReportAttitude(const AttitudeStatistics& s, double headerPitch, double headerRoll, bool gravityAlign,
                    StatusLog* log)
{
    if (!log)
        return;
    // With gravity alignment the lines go through Log with a closing marker; otherwise they are
    // formatted into a 500-character buffer (longer text is cut) and written to the processing
    // stream.
    if (gravityAlign) {
        log->Log("   Pitch Hdr=%8.3f, Av=%8.3f, dev=%5.3f, min=%8.3f, max=%8.3f in Degrees", headerPitch, s.meanPitch,
                 s.pitchDeviation, s.minPitch, s.maxPitch);
        log->Log("   Roll  Hdr=%8.3f, Av=%8.3f, dev=%5.3f, min=%8.3f, max=%8.3f in Degrees", headerRoll, s.meanRoll,
                 s.rollDeviation, s.minRoll, s.maxRoll);
        log->Log("  ...");
        return;
    }
    char text[500];
    std::snprintf(text, sizeof text, "  Pitch Hdr=%8.3f, Av=%8.3f, dev=%5.3f, min=%8.3f, max=%8.3f in Degrees",
                  headerPitch, s.meanPitch, s.pitchDeviation, s.minPitch, s.maxPitch);
    log->Processing().WriteLine(text);
    std::snprintf(text, sizeof text, "  Roll  Hdr=%8.3f, Av=%8.3f, dev=%5.3f, min=%8.3f, max=%8.3f in Degrees",
                  headerRoll, s.meanRoll, s.rollDeviation, s.minRoll, s.maxRoll);
    log->Processing().WriteLine(text);
}
