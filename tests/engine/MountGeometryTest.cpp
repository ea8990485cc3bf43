/*
 * Checks the mount tables and the geometry built from them. LeverArmRow and MountSelectionForFile
 * both map a TQ type, looking direction, INS type and pan-tilt type to a row of LeverArmTable.
 * TableMountGeometry takes that row's lever arm, lowers it by a collar height and pairs it with a
 * rotation chosen by direction and INS. Every expected row here fits TQ * 15 + direction * 3 + INS
 * - 18, with 93 used when the result falls outside the table.
 */
#include "engine/MountGeometry.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Compares all nine entries within 1e-12 and names the row and column of any mismatch.
void ExpectMatrix(const Matrix3& m, const Matrix3& expected)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m[r][c], expected[r][c], 1e-12) << "row " << r << " column " << c;
}

// Spot-checks rows of LeverArmTable, including rows 0, 3, 90 and 93, which must stay all zeros.
TEST(MountGeometry, LeverArmTableRows)
{
    struct Case {
        int row;
        LeverArm lever;
    };
    // Rows 37 and 52 hold the same lever arm, so two different TQ types can share one mount.
    const Case cases[] = {
        {0, {0, 0, 0}},
        {1, {0.34871, 0.226369, 0.106188}},
        {14, {0.33287, -0.217659, 0.119082}},
        {23, {0.303584, 0.015819, -0.061247}},
        {37, {0.322599, 0.019308, -0.090332}},
        {52, {0.322599, 0.019308, -0.090332}},
        {89, {0.306756, 0.14859, 0.108661}},
        {66, {-0.013, 0, 0}},
        {69, {-0.013, 0.31, -0.134}},
        {91, {-0.01321, 0.16777, -0.20452}},
        {92, {0.218301, 0.162217, 0.013208}},
        {93, {0, 0, 0}},
        {3, {0, 0, 0}},
        {90, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(LeverArmTable[c.row][i], c.lever[i]);
    }
    int nonZero = 0;
    for (const LeverArm& row : LeverArmTable)
        nonZero += (row[0] != 0 || row[1] != 0 || row[2] != 0) ? 1 : 0;
    // 8 + 40 + 4 + 1 + 2 = 55 rows are non-zero, and every other row of the table is all zeros.
    EXPECT_EQ(nonZero, 8 + 10 * 4 + 4 + 1 + 2);
}

// Worked by the formula: TQ 3, direction 3, INS 1 gives 45 + 9 + 1 - 18 = 37. TQ 0 gives -14 and
// TQ 7 gives 105, so both fall back to 93.
TEST(MountGeometry, RowTable)
{
    struct Case {
        int tq, direction, ins, panTilt;
        int geometryRow;
        int fileSelection;
    };
    // clang-format off
    const Case cases[] = {
        {3, 3, 1, 0, 37, 37},       // Q3 down-looking on a Phins
        {3, 3, 2, 0, 38, 38},
        {3, 3, 3, 1, 39, 39},
        {4, 3, 1, 0, 52, 52},
        {1, 1, 1, 0, 1, 1},
        {6, 5, 3, 0, 90, 90},
        {3, 3, 4, 0, 93, 93},       // no INS: never the next direction's row 40
        {5, 5, 4, 0, 93, 93},
        {4, 6, 1, 0, 93, 93},       // no looking direction
        {4, 7, 1, 0, 91, 91},       // inversion ring
        {4, 7, 1, 3, 91, 91},
        {4, 3, 1, 3, 92, 92},       // pan-tilt unit of type 3
        {4, 6, 1, 3, 93, 92},       // the geometry has no row for it without a direction
        {0, 1, 1, 0, 93, 93},       // formula below 0
        {7, 5, 3, 0, 93, 93},       // formula above 93
        {INT_MAX, 5, 3, 0, 93, 93},
        {INT_MIN, 1, 1, 0, 93, 93},
        {4, 0, 1, 0, 93, 93},
        {4, 8, 1, 0, 93, 93},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "TQ " << c.tq << " direction " << c.direction << " INS " << c.ins
                                        << " pan-tilt " << c.panTilt);
        EXPECT_EQ(LeverArmRow(c.tq, c.direction, c.ins, c.panTilt), c.geometryRow);
        // The two functions differ only for pan-tilt type 3 with no looking direction, where the
        // file selection is 92 but the geometry row is 93.
        EXPECT_EQ(MountSelectionForFile(c.tq, c.direction, c.ins, c.panTilt), c.fileSelection);
    }
}

TEST(MountGeometry, DownLookingPhinsMount)
{
    // A collar of 0.0 leaves row 37's lever arm as it is in the table.
    MountGeometry g = TableMountGeometry(3, 3, 1, 0, 0.0);
    EXPECT_EQ(g.selection, 37);
    EXPECT_DOUBLE_EQ(g.lever[0], 0.322599);
    EXPECT_DOUBLE_EQ(g.lever[1], 0.019308);
    EXPECT_DOUBLE_EQ(g.lever[2], -0.090332);
    ExpectMatrix(g.rotation, {{{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}});
}

// The collar height is subtracted from the z component alone, and x is left unchanged.
TEST(MountGeometry, CollarLowersTheLeverArm)
{
    MountGeometry g = TableMountGeometry(3, 3, 1, 0, 0.1143);
    EXPECT_DOUBLE_EQ(g.lever[0], 0.322599);
    EXPECT_NEAR(g.lever[2], -0.090332 - 0.1143, 1e-15);
}

TEST(MountGeometry, SprintNegatesSecondRow)
{
    // 3 * 15 + 1 * 3 + 3 - 18 = 33; this rotation's second row is (0, -1, 0), not the (-1, 0, 0)
    // of the down-looking mount.
    MountGeometry g = TableMountGeometry(3, 1, 3, 0, 0.0);
    EXPECT_EQ(g.selection, 33);
    ExpectMatrix(g.rotation, {{{0, 0, 1}, {0, -1, 0}, {-1, 0, 0}}});
}

TEST(MountGeometry, InversionRingAndUnknownDirectionsUseIdentity)
{
    const int directions[] = {6, 7, 0, -3, 9};
    for (int direction : directions) {
        SCOPED_TRACE(direction);
        MountGeometry g = TableMountGeometry(4, direction, 1, 0, 0.0);
        ExpectMatrix(g.rotation, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
        // Only direction 7 (inversion ring) has a row of its own, which is 91. Directions 6, 0, -3
        // and 9 all give 93.
        EXPECT_EQ(g.selection, direction == 7 ? 91 : 93);
    }
    // With INS type 4 the inversion ring still takes row 91's lever arm and does not fall back to
    // 93.
    MountGeometry ir = TableMountGeometry(4, 7, 4, 0, 0.0);
    EXPECT_DOUBLE_EQ(ir.lever[0], -0.01321);
    EXPECT_DOUBLE_EQ(ir.lever[1], 0.16777);
    EXPECT_DOUBLE_EQ(ir.lever[2], -0.20452);
}

} // namespace
