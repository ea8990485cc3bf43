/*
 * Turns mount settings into a lever-arm row and a MountGeometry. The table is filled from the
 * measured rows. A row is picked from TQ_TYPE, DIRECTION_SEL, INS_TYPE and pan-tilt type, and
 * TableMountGeometry pairs it with the direction's rotation. LeverArmRow and MountSelectionForFile
 * differ only for a direction outside 1 to 5 and not 7 with pan-tilt type 3: the first gives 93,
 * the second 92.
 */
#include "engine/MountGeometry.h"

namespace {

// Lets one measured lever arm fill up to four table rows.
struct Rows {
    std::array<int, 4> rows; // 0 ends a shorter list
    LeverArm lever;
};

// The measured rows; every other row is zero.
constexpr Rows kMeasured[] = {
    {{1, 0, 0, 0}, {0.34871, 0.226369, 0.106188}},
    {{2, 0, 0, 0}, {0.33287, 0.222879, 0.145498}},
    {{7, 0, 0, 0}, {0.34871, 0.019308, -0.094701}},
    {{8, 0, 0, 0}, {0.33287, 0.015818, -0.055391}},
    {{13, 0, 0, 0}, {0.34871, -0.214169, 0.079772}},
    {{14, 0, 0, 0}, {0.33287, -0.217659, 0.119082}},
    {{22, 0, 0, 0}, {0.319424, 0.019309, -0.101057}},
    {{23, 0, 0, 0}, {0.303584, 0.015819, -0.061247}},
    {{31, 46, 61, 76}, {0.322599, -0.139874, 0.042434}},
    {{32, 47, 62, 77}, {0.306756, -0.143358, 0.082245}},
    {{34, 49, 64, 79}, {0.322599, -0.08778, -0.056917}},
    {{35, 50, 65, 80}, {0.306756, -0.091263, -0.017105}},
    {{37, 52, 67, 82}, {0.322599, 0.019308, -0.090332}},
    {{38, 53, 68, 83}, {0.306756, 0.015824, -0.050521}},
    {{40, 55, 70, 85}, {0.322599, 0.118659, -0.038238}},
    {{41, 56, 71, 86}, {0.306756, 0.115175, 0.001574}},
    {{43, 58, 73, 88}, {0.322599, 0.152074, 0.06885}},
    {{44, 59, 74, 89}, {0.306756, 0.14859, 0.108661}},
    {{63, 66, 72, 75}, {-0.013, 0, 0}},
    {{69, 0, 0, 0}, {-0.013, 0.31, -0.134}},
    {{91, 0, 0, 0}, {-0.01321, 0.16777, -0.20452}},
    {{92, 0, 0, 0}, {0.218301, 0.162217, 0.013208}},
};

// The table starts all zero, so every row not named in kMeasured (row 0 and row 93 among them)
// keeps lever (0, 0, 0). The row > 0 test skips the padding zeros, and a row named twice would
// keep the later entry.
constexpr std::array<LeverArm, kLeverArmRows> BuildTable()
{
    std::array<LeverArm, kLeverArmRows> table{};
    for (const Rows& entry : kMeasured)
        for (int row : entry.rows)
            if (row > 0)
                table[static_cast<size_t>(row)] = entry.lever;
    return table;
}

// Row 0 passes through. Example: TQ_TYPE 7, direction 5, INS 3 gives 105 + 15 + 3 - 18 = 105, so
// 93; TQ_TYPE 0, direction 1, INS 1 gives -14, also 93.
int ClampRow(long long row) { return row < 0 || row > kZeroLeverRow ? kZeroLeverRow : static_cast<int>(row); }

Matrix3 Identity() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

} // namespace

const std::array<LeverArm, kLeverArmRows> LeverArmTable = BuildTable();

long long LeverArmRowFormula(int tqType, int directionSel, int insType)
{
    // Wide arithmetic: the settings may come from a file or a peer.
    return 15LL * tqType + 3LL * directionSel + insType - 18;
}

int LeverArmRow(int tqType, int directionSel, int insType, int panTiltType)
{
    if (directionSel < 1 || directionSel > 5)
        return directionSel == 7 ? kInversionRingRow : kZeroLeverRow;
    if (panTiltType == 3)
        return kPanTiltType3Row;
    if (insType < 1 || insType > 3)
        return kZeroLeverRow;
    // Example: TQ_TYPE 1, direction 3, INS 1 gives 15 + 9 + 1 - 18 = 7, a measured row.
    return ClampRow(LeverArmRowFormula(tqType, directionSel, insType));
}

int MountSelectionForFile(int tqType, int directionSel, int insType, int panTiltType)
{
    if (directionSel == 7)
        return kInversionRingRow;
    if (panTiltType == 3)
        return kPanTiltType3Row;
    if (directionSel < 1 || directionSel > 5 || insType < 1 || insType > 3)
        return kZeroLeverRow;
    return ClampRow(LeverArmRowFormula(tqType, directionSel, insType));
}

MountGeometry TableMountGeometry(int tqType, int directionSel, int insType, int panTiltType, double collarM)
{
    MountGeometry g;
    g.selection = LeverArmRow(tqType, directionSel, insType, panTiltType);
    // The inversion ring (7) gets the identity here, although its lever arm comes from row 91.
    if (directionSel >= 1 && directionSel <= 5) {
        g.rotation = DirectionRotationTable[static_cast<size_t>(directionSel)];
        if (insType == 3)
            for (double& v : g.rotation[1])
                v = -v;
    } else {
        g.rotation = Identity();
    }
    g.lever = LeverArmTable[static_cast<size_t>(g.selection)];
    // Example: a 0.1 m collar turns row 7's z of -0.094701 into -0.194701.
    g.lever[2] -= collarM;
    return g;
}
