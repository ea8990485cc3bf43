/*
 * Checks the beam direction model two ways. ComputeBeam is tested alone, against zero angles and
 * against separately evaluated rows. MatchedFilter::ComputeBeamGeometry is tested after Job sets a
 * header, and it turns a Beam into two angles in degrees, two offsets and a correction. The
 * fixture writes an all-zero 800-byte template so Init succeeds. Each geometry test then calls Job
 * first, because the header's sensor letter, scan mode and type choose the model, and its scales,
 * elevation and refractive index feed the result.
 */
#include "engine/BeamGeometry.h"
#include "engine/MatchedFilter.h"
#include "foundation/ConfigRecord.h"
#include "platform/HostPath.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

// Shared by the direct ComputeBeam calls and by the header Job writes, so both paths use the same
// four scales; Job copies each field by name.
const BeamAngleScales kScales{1.1f, 1.2f, 0.9f, 0.95f};

// With both angles zero the beam must lie along z, with qz = 1 and m = n = 0, and k, s and rc must
// all vanish, for each refractive index and window thickness listed.
TEST(ComputeBeam, ZeroAnglesLeaveStraightAheadWithoutCorrection)
{
    struct Case {
        double n;
        double w;
    } cases[] = {{1.0, 0.016}, {1.34, 0.016}, {1.34, 0.01895}, {1.5, 0.03}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n=" << c.n << " w=" << c.w);
        Beam b = ComputeBeam(0.0f, 0.0f, kScales, c.w, c.n);
        EXPECT_NEAR(b.m, 0.0, 1e-12);
        EXPECT_NEAR(b.n, 0.0, 1e-12);
        EXPECT_NEAR(b.qz, 1.0, 1e-12);
        EXPECT_NEAR(b.k, 0.0, 1e-12);
        EXPECT_NEAR(b.s, 0.0, 1e-12);
        EXPECT_NEAR(b.rc, 0.0, 1e-12); // 0.01934 + 0.026 - 0.04534
    }
}

// Expected values evaluated separately, step by step from the formulas in
// double precision (with the two angle products in single precision).
struct BeamCase {
    float a1, a2;
    double w;
    double m, n, qz, k, s, rc;
};
// Rows 0 and 1 differ only in w; their m, n and qz agree while k, s and rc change, so thickness
// moves the offsets but not the direction. Row 2 swaps the angles of row 0 and changes every
// value, not just signs. The filter test below picks these rows by index.
const BeamCase kBeamCases[] = {
    {10.0f, -5.0f, 0.016, -0.05727207182234009, -0.15515797822220884, 0.9862281235004269, -0.011546824121490223,
     -0.0027447766337238668, 0.001221777109511192},
    {10.0f, -5.0f, 0.01895, -0.05727207182234009, -0.15515797822220884, 0.9862281235004269, -0.01189573918277151,
     -0.002873568518476189, 0.001245130278841558},
    {-5.0f, 10.0f, 0.016, 0.12260280553979307, 0.07152668098524186, 0.9898749850263957, 0.005271128068933777,
     0.005843140458030567, 0.0006659065704933201},
};

TEST(ComputeBeam, MatchesIndependentlyEvaluatedCases)
{
    for (const auto& c : kBeamCases) {
        SCOPED_TRACE(::testing::Message() << c.a1 << " " << c.a2 << " w=" << c.w);
        Beam b = ComputeBeam(c.a1, c.a2, kScales, c.w, 1.34);
        EXPECT_NEAR(b.m, c.m, 1e-12);
        EXPECT_NEAR(b.n, c.n, 1e-12);
        EXPECT_NEAR(b.qz, c.qz, 1e-12);
        EXPECT_NEAR(b.k, c.k, 1e-12);
        EXPECT_NEAR(b.s, c.s, 1e-12);
        EXPECT_NEAR(b.rc, c.rc, 1e-12);
    }
}

class BeamGeometryFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::WritePulseTemplate(std::vector<uint8_t>(800, 0));
        ASSERT_TRUE(filter.Init());
    }

    // Builds the header ComputeBeamGeometry reads: the sensor name (from type and letter) and the
    // scan mode select the model, and the config carries the same type as the header.
    void Job(char letter, uint8_t scanMode, int tqType)
    {
        ScanFileHeader h;
        h.SetUpsample(4);
        h.SetSamplesPerSegment(500);
        h.SetRefractiveIndex(1.34);
        h.SetSensorName(tqType, letter, 12);
        h.SetScanMode(scanMode);
        h.SetFirstAngleScaleNegative(kScales.firstNegative);
        h.SetFirstAngleScalePositive(kScales.firstPositive);
        h.SetSecondAngleScaleNegative(kScales.secondNegative);
        h.SetSecondAngleScalePositive(kScales.secondPositive);
        h.SetBeamElevation(2.68f);
        h.SetPanTiltPy2(0.125f);
        ConfigRecord config{};
        config.TQ_TYPE = tqType;
        ASSERT_TRUE(filter.SetHeader(h, config, InputMode::Raw));
    }

    testsupport::ScopedRoot root;
    MatchedFilter filter{0, nullptr};
};

// For the mirror model, angle1 is atan(e.n / e.qz) and angle2 is atan(e.m / e.qz), both in
// degrees; offset1 is k, offset2 is s and rc is taken over. With scan mode 4 and type 4 the filter
// swaps a1 and a2 back, so the reversed inputs reproduce row 0. With type 5 it does not swap, and
// the same inputs give row 2.
TEST_F(BeamGeometryFilter, GivesAnglesOffsetsAndCorrectionOfTheBeam)
{
    struct Case {
        char letter;
        uint8_t scanMode;
        int tqType;
        float a1, a2;
        const BeamCase& expected;
    } cases[] = {
        {'N', 0, 4, 10.0f, -5.0f, kBeamCases[0]}, {'D', 0, 4, 10.0f, -5.0f, kBeamCases[1]}, // the thicker window
        {'d', 0, 4, 10.0f, -5.0f, kBeamCases[0]}, // upper case only
        {'N', 4, 4, -5.0f, 10.0f, kBeamCases[0]}, // scan mode 4 swaps the angles
        {'N', 4, 5, -5.0f, 10.0f, kBeamCases[2]}, // ... below model 5 only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.letter << " mode " << int(c.scanMode) << " TQ" << c.tqType);
        Job(c.letter, c.scanMode, c.tqType);
        float angle1, offset1, angle2, offset2, rc;
        filter.ComputeBeamGeometry(1.34, c.a1, c.a2, angle1, offset1, angle2, offset2, rc, false);
        const BeamCase& e = c.expected;
        // EXPECT_FLOAT_EQ compares floats, so the double expectation is narrowed first;
        // 57.29577951308232 is degrees per radian.
        EXPECT_FLOAT_EQ(angle1, static_cast<float>(std::atan(e.n / e.qz) * 57.29577951308232));
        EXPECT_FLOAT_EQ(offset1, static_cast<float>(e.k));
        EXPECT_FLOAT_EQ(angle2, static_cast<float>(std::atan(e.m / e.qz) * 57.29577951308232));
        EXPECT_FLOAT_EQ(offset2, static_cast<float>(e.s));
        EXPECT_FLOAT_EQ(rc, static_cast<float>(e.rc));
    }
}

// Letter 'P' with type 5 bypasses the Beam: both offsets are exactly zero, rc is the header's
// 0.125 unchanged, and the angles are 10 × 1.2 = 12 and 2.68 / 1.34 = 2.
TEST_F(BeamGeometryFilter, PipelineSensorsSkipTheMirrorModel)
{
    Job('P', 0, 5);
    float angle1, offset1, angle2, offset2, rc;
    filter.ComputeBeamGeometry(1.34, 10.0f, -5.0f, angle1, offset1, angle2, offset2, rc, true);
    EXPECT_FLOAT_EQ(angle1, 12.0f); // a1 x the first angle's positive scale
    EXPECT_EQ(offset1, 0.0f);
    EXPECT_FLOAT_EQ(angle2, 2.0f); // beam elevation / n
    EXPECT_EQ(offset2, 0.0f);
    EXPECT_EQ(rc, 0.125f);
}

// Refractive index arguments of 0, −1 and NaN cannot divide, so the filter must use the header's
// 1.34 from Job; offset1 and rc then match row 0 as if 1.34 had been passed.
TEST_F(BeamGeometryFilter, LineIndexThatCannotDivideFallsBackToTheFiles)
{
    Job('N', 0, 4);
    for (double n : {0.0, -1.0, std::nan("")}) {
        SCOPED_TRACE(n);
        float angle1, offset1, angle2, offset2, rc;
        filter.ComputeBeamGeometry(n, 10.0f, -5.0f, angle1, offset1, angle2, offset2, rc, false);
        EXPECT_FLOAT_EQ(offset1, static_cast<float>(kBeamCases[0].k));
        EXPECT_FLOAT_EQ(rc, static_cast<float>(kBeamCases[0].rc));
    }
}

} // namespace
