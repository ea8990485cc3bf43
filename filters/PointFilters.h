#pragma once
// The point filters of the filter pass, each one walk over a point array in
// place. A removed point keeps its record: not valid, filter code 5 in the
// low six bits of its flags, direction and edge bits kept
// (PointRecord::MarkFiltered). The pass runs them in a fixed order: range
// gate, intensity (ClutterFilter), ghost, wall, motion compensation,
// clutter (ClutterFilter), far points, then the default points.
//
// Every walk takes a stop test and ends at the first point it reports true.

#include "engine/MountGeometry.h"
#include "navigation/NaviFile.h"

#include <cstdint>
#include <functional>
#include <string>

class PointArray;
class StatusLog;
struct PointRecord;

using StopTest = std::function<bool()>;

// Valid points with a range below minRange or above maxRange are removed.
uint32_t RangeGate(PointArray& points, float minRange, float maxRange, const StopTest& stop);

// A later return of a pulse that lies less than rangeM (and more than 0)
// behind a first return whose peak, read as a signed 16-bit value, exceeds
// intensity is an echo of it and is removed. Each first return is the
// reference of the returns after it, so returns of different pulses are
// never compared.
uint32_t GhostFilter(PointArray& points, int32_t intensity, float rangeM, const StopTest& stop);

// Valid points whose y lies more than rangeM from the mean y of the valid
// first returns (0 without any) are removed.
uint32_t WallFilter(PointArray& points, float rangeM, const StopTest& stop);

// Vehicle frame then navigation frame of one point:
//   (a, b, c) = R p + T
//   A = cos(roll) b - sin(roll) c,   W = cos(roll) c + sin(roll) b
//   E = sin(pitch) W + cos(pitch) a, F = cos(pitch) W - sin(pitch) a
//   x' = p.x - (cos(hdg) A - sin(hdg) E), y' = p.y + sin(hdg) A + cos(hdg) E,
//   z' = p.z + F
// with the navigation position p and angles in degrees.
void TransformPointToNav(double& x, double& y, double& z, const NavSolution& nav, const MountGeometry& mount);

// Motion compensation of a moving survey. A point's instant is its line time
// + TIME_SHIFT_SEC + 10 x its sample value (microseconds) in ticks.
struct MotionSettings {
    double timeShiftSec = 0.0; // TIME_SHIFT_SEC
    bool constMotion = false; // CONST_MOTION_ENABLE
    float constMotionPerLine = 0.0f; // CONST_MOTION_M_SCANLINE, metres
    uint16_t pulsesPerLine = 0; // of the input header
    uint8_t scanMode = 0; // of the input header
    MountGeometry mount;
};

// Navigation lookup: false when no solution exists at the time (ticks).
using NavSolver = std::function<bool(int64_t ticks, NavSolution& out)>;

// The constant-motion model measures along-track distance from the first
// point it ever handled, for the whole run (consecutive files continue it).
void ResetConstMotionReference();

// What motion compensation found without navigation: the valid points it
// removed for want of a position, the valid points it looked at, and the
// first and last instants (ticks, time shift included) of the removed ones,
// which the navigation files do not cover.
struct NavigationGap {
    uint32_t removed = 0;
    uint32_t valid = 0;
    int64_t first = 0;
    int64_t last = 0;
};

// Moves every record with navigation at its instant into the navigation
// frame, removed ones too. Without navigation a point is removed and loses
// its position (x, y and z become not-a-number): it has none in the
// survey's frame. The first such point is logged.
NavigationGap MotionCompensate(PointArray& points, const MotionSettings& settings, const NavSolver& solve,
                               StatusLog* log, const StopTest& stop);

// Points more than 5 km from the mean of a cloud whose box diagonal exceeds
// 5 km are removed. Points without a finite position (a damaged file or
// angle scale) are removed first, with an error naming the source file:
// one of them would make the mean, and so every distance, not a number.
void RejectFarPoints(PointArray& points, StatusLog* log, const std::string& source = {});

// Five default points replace a cloud of fewer than five records, or one
// without a valid point that has a position; then up to four valid points
// are rewritten to span the intensity scale of the sensor model. A removed
// record is never made valid again. True when the array had to be re-sized
// for the defaults.
bool CreateDefaultPoints(PointArray& points, int32_t tqType, StatusLog* log);
