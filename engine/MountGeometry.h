#pragma once
// Mount geometry: the rotation R from the sensor frame to the vehicle frame
// and the lever arm T from the INS to the sensor, metres. Outside the
// operator's factory values both come from fixed tables: R from the mount
// direction (DirectionRotationTable), T from LeverArmTable.
//
// LeverArmTable has 94 rows of (x, y, z) metres. For the five looking
// directions (DIRECTION_SEL 1 to 5) and INS types 1 to 3 the row is
//     TQ_TYPE x 15 + DIRECTION_SEL x 3 + INS_TYPE - 18,
// row 91 is the inversion-ring mount (DIRECTION_SEL 7), row 92 the pan-tilt
// unit of type 3 and row 93 all zeros (no known lever arm).

#include "foundation/Globals.h" // Matrix3

#include <array>
#include <cstdint>

using LeverArm = std::array<double, 3>;

inline constexpr int kLeverArmRows = 94;
inline constexpr int kInversionRingRow = 91;
inline constexpr int kPanTiltType3Row = 92;
inline constexpr int kZeroLeverRow = 93;

extern const std::array<LeverArm, kLeverArmRows> LeverArmTable;

struct MountGeometry {
    int32_t selection = 0; // MOUNT_SELECTION: 0 factory values, else a table row
    LeverArm lever{}; // T
    Matrix3 rotation{}; // R, row-major
};

// The row formula alone; it may fall outside the table.
long long LeverArmRowFormula(int tqType, int directionSel, int insType);

// The lever-arm row of the mount geometry. For the looking directions 1 to 5:
// 92 for pan-tilt type 3, 93 without a known INS (INS_TYPE outside 1 to 3;
// the formula would land on another direction's row), else the formula, 93
// when it leaves the table. Other directions: 91 for the inversion ring (7),
// else 93.
int LeverArmRow(int tqType, int directionSel, int insType, int panTiltType);

// The MOUNT_SELECTION that a scan file's mount gives: 91 for the inversion
// ring, else 92 for pan-tilt type 3, else 93 for direction ZZ (6) or INS ZZ
// (4) (or any value outside the looking directions 1 to 5 and INS types 1 to
// 3), else the formula, 93 when it leaves the table.
int MountSelectionForFile(int tqType, int directionSel, int insType, int panTiltType);

// The geometry of a table mount: R from the looking direction (the second row
// negated for INS type 3; the identity for any other direction), T from the
// lever-arm row with the collar height taken off z.
MountGeometry TableMountGeometry(int tqType, int directionSel, int insType, int panTiltType, double collarM);
