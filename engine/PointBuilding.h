#pragma once
// Point building: the returns of one RAW pulse become PointRecords in the
// engine's point array. Each return's range, less the beam's range
// correction, is laid along the beam (engine/BeamGeometry.h):
//
//   rho = range - Rc;  X = rho N + K,  Y = rho Qz,  Z = rho M + S
//
// then, with a pan-tilt unit, moved by its lever arm and rotated by the tilt
// (about x) and the pan (about z), and levelled by the file's mean attitude;
// without one, with gravity alignment, rotated by roll and pitch.

#include "engine/PeakCandidate.h"
#include "foundation/CalendarTime.h"
#include "foundation/Globals.h"

#include <cstddef>
#include <cstdint>

class PointArray;
class StatusLog;
struct ConfigRecord;
struct ScanFileHeader;

// What point building reads from and updates in its engine, set per job and
// per line by the engine.
struct PointBuildContext {
    const ScanFileHeader* header = nullptr;
    const ConfigRecord* config = nullptr;
    StatusLog* log = nullptr;
    PointArray* points = nullptr;
    const PeakCandidate* returns = nullptr; // the engine's return table
    size_t returnCount = 0;
    Matrix3 levelling{}; // the file's mean attitude (RAW reader)
    double windowThickness = 0.016; // metres; 0.01895 for letter 'D'
    CalendarTime lineTime{}; // copied into each point
    uint32_t lineSequence = 0; // points made from this line so far
    bool fullWarningArmed = true; // armed per job
};

// Appends the points of one pulse under the point array's lock. a1, a2 are
// the pulse's two mirror angles in degrees; pulseValue goes to each point's
// sample field. Returns true.
bool Build3dVectorMFRL(PointBuildContext& context, uint32_t lineIndex, float a1, float a2, uint32_t pulseValue);
