#pragma once
// Return geometry: a range along the beam and the two mirror angles of its
// pulse become x, y, z in the scanner frame, through one of two optics models
// (pipeline: polar about the spinner axis; tangent: the two mirror angles as
// tangents of a unit beam), then the pan-tilt unit the scanner sits on and a
// gravity-alignment matrix built from pitch and roll.
//
// Everything here is a pure function of its arguments. Settings arrive as a
// ReturnGeometry value that the reader fills once per file; nothing here
// writes the live configuration. Angles are degrees at the interface and are
// converted with DEG2RAD; distances are metres; matrices are row-major and
// applied as x' = m00 x + m01 y + m02 z.
//
// Attitude matrices: Rx(a) = [[1,0,0],[0,c,-s],[0,s,c]],
// Ry(a) = [[c,0,s],[0,1,0],[-s,0,c]], Rz(a) = [[c,-s,0],[s,c,0],[0,0,1]].

#include "foundation/Globals.h" // Matrix3, DEG2RAD

#include <array>
#include <cstdint>

struct Xyz {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct Pair {
    double a = 0.0;
    double b = 0.0;
};

// Settings the geometry depends on, fixed for one file. Filled from the
// configuration (PAN_TILT_TYPE, GRAVITY_ALIGN, STATIC_PROCESSING,
// BY_SCAN_LINE, DIRECTION_SEL, TQ_LETTER), the file header (scan mode at 46)
// and the pan-tilt offsets of sensor block B (1653 to 1665).
struct ReturnGeometry {
    char letter = '-'; // sensor variant letter: 'P', 'M' pipeline; 'N'
    int scanMode = 0; // file header 46
    int panTiltType = 0; // 0 none, 1 to 4 a pan-tilt unit
    bool gravityAlign = false;
    bool staticProcessing = true;
    bool byScanLine = false; // attitude per line instead of the file mean
    int directionSel = 0; // 7 is the inverted mount
    bool constantMotion = false; // the extra offset is applied to every return
    float leverX = 0.0f; // 1653
    float leverY = 0.0f; // 1657
    float leverZ = 0.0f; // 1661
    float zeroRangeOffset = 0.0f; // 1665
};

// Pitch, roll, tilt and pan in degrees.
struct AttitudeAngles {
    double pitch = 0.0;
    double roll = 0.0;
    double tilt = 0.0;
    double pan = 0.0;
};

// Logged once by the first reader that applies the pipeline calibration.
inline constexpr const char* kAzCalibrationMessage = "Using Pipeline Az Calibration adjustment";

// The calibration table: 41 rows of {azimuth in degrees, range correction in
// metres}, first and last correction equal.
struct AzCalibrationPoint {
    float azimuth;
    float correction;
};
extern const std::array<AzCalibrationPoint, 41> AzCalibrationTable;

// Range correction of the pipeline optics at an azimuth in degrees, linear
// between the table rows. Any angle is wrapped into 0 to 360; an angle that
// is not a number gets no correction (0).
float AzCalibration(float azimuthDeg);

bool IsPipelineLetter(char letter);

// The settings as the geometry applies them: pipeline scans are never
// pan-tilt corrected or gravity aligned; tangent-model scans with constant
// motion are always gravity aligned, with a per-line matrix.
ReturnGeometry EffectiveGeometry(ReturnGeometry settings);

// A return in the scanner frame, before the pan-tilt chain. The extra offset
// goes to z (pipeline), or to x in scan mode 4 and z otherwise (tangent),
// when the geometry's constantMotion is set.
Xyz ComputeReturnXyz(const ReturnGeometry& g, float range, float azimuthDeg, float elevationDeg, float xOffset,
                     float zOffset, float extraOffset);

// a' = a cos - b sin, b' = b cos + a sin (angle in radians).
Pair RotatePair(double a, double b, double angleRad);

// The angles the pan-tilt chain uses: the line's smoothed values when
// byScanLine is set, else the file's mean pitch and roll with the header's
// tilt and pan.
AttitudeAngles SelectChainAngles(const ReturnGeometry& g, const AttitudeAngles& line, const AttitudeAngles& file);

// Pan-tilt unit, gravity alignment and static levelling of a return from
// ComputeReturnXyz; the attitude matrix is the reader's current one.
Xyz ApplyPanTiltChain(const ReturnGeometry& g, const Matrix3& attitude, const AttitudeAngles& anglesDeg, Xyz p);

Matrix3 RotationX(double angleRad);
Matrix3 RotationY(double angleRad);
Matrix3 RotationZ(double angleRad);
Matrix3 IdentityMatrix();

// out = a x b.
Matrix3 Mat3Multiply(const Matrix3& a, const Matrix3& b);
Xyz ApplyAttitude(const Matrix3& m, const Xyz& p);

// Rx(pitch) x Rz(roll).
Matrix3 AttitudeMatrixPitchRoll(double pitchDeg, double rollDeg);
// Rz(roll) x Rx(pitch).
Matrix3 AttitudeMatrixRollPitch(double pitchDeg, double rollDeg);
// The rotation that turns the measured vertical, Rz(-pan) Rx(tilt)
// Ry(-roll) Rx(-pitch) applied to +z, back onto +z, about the horizontal
// axis between them. invertedMount negates tilt and pan (DIRECTION_SEL 7).
Matrix3 GravityAlignMatrix(double pitchDeg, double rollDeg, double tiltDeg, double panDeg, bool invertedMount);

// The matrix a RAW reader keeps after its attitude statistics: for a TQ3N
// sensor Rx(p) Rz(r) (both negated on an inverted mount), else the gravity
// alignment of the mean pitch and roll with the header's tilt and pan.
Matrix3 RawFileAttitudeMatrix(bool tq3n, int directionSel, double meanPitchDeg, double meanRollDeg,
                              double headerTiltDeg, double headerPanDeg);
// The matrix a RIAAT reader keeps after its attitude statistics: Rx(p) Rz(r)
// for pan-tilt type 3, Rz(r) Rx(p) for letter N, else the gravity alignment.
Matrix3 RiaatFileAttitudeMatrix(const ReturnGeometry& g, double meanPitchDeg, double meanRollDeg, double headerTiltDeg,
                                double headerPanDeg);
// The matrix for one line of a RIAAT file, from the line's smoothed angles:
// rebuilt per line for tangent-model scans with constant motion, and when
// gravity alignment by scan line is on; otherwise the current matrix.
Matrix3 RiaatLineAttitudeMatrix(const ReturnGeometry& g, const AttitudeAngles& line, const Matrix3& current);
