/*
 * Checks saturating float-to-integer casts, little-endian field access at unaligned offsets,
 * fixed-width text fields, and the seeded 15-bit generator. Out-of-range values clamp to the
 * target's limits, and NaN maps to zero.
 */
#include "platform/Endian.h"
#include "platform/Rand15.h"
#include "platform/Saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(SaturatingCast, ClampsAndMapsNanToZero)
{
    EXPECT_EQ(SaturatingCast<int16_t>(1e9), 32767);
    EXPECT_EQ(SaturatingCast<int16_t>(-1e9), -32768);
    EXPECT_EQ(SaturatingCast<uint16_t>(-5.0), 0);
    EXPECT_EQ(SaturatingCast<int32_t>(std::nan("")), 0);
    // Fractions are truncated toward zero, so -2.7 gives -2 rather than the floor value -3.
    EXPECT_EQ(SaturatingCast<int32_t>(-2.7), -2);
    EXPECT_EQ(SaturatingCast<int32_t>(2.7), 2);
    EXPECT_EQ(SaturatingCast<int64_t>(1e300), std::numeric_limits<int64_t>::max());
    // Infinity clamps to the unsigned maximum, just as a large finite value does.
    EXPECT_EQ(SaturatingCast<uint32_t>(std::numeric_limits<double>::infinity()), 0xFFFFFFFFu);
}

TEST(Endian, RoundTripsAtOffsets)
{
    uint8_t b[32] = {};
    // The offsets are odd and packed end to end (1+2=3, 3+4=7, 7+8=15, 15+4=19), so each access is
    // unaligned and no field overlaps another.
    le::PutU16(b, 1, 0xBEEF);
    le::PutI32(b, 3, -2);
    le::PutF64(b, 7, -1.25);
    le::PutF32(b, 15, 3.5f);
    le::PutU64(b, 19, 0x0102030405060708ull);
    // Little-endian order puts the low byte 0xEF first.
    EXPECT_EQ(b[1], 0xEF);
    EXPECT_EQ(b[2], 0xBE);
    EXPECT_EQ(le::GetU16(b, 1), 0xBEEF);
    EXPECT_EQ(le::GetI32(b, 3), -2);
    EXPECT_EQ(le::GetF64(b, 7), -1.25);
    EXPECT_EQ(le::GetF32(b, 15), 3.5f);
    EXPECT_EQ(b[19], 0x08);
    EXPECT_EQ(le::GetU64(b, 19), 0x0102030405060708ull);
}

TEST(Endian, TextWithoutTerminatorStaysInBounds)
{
    uint8_t b[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // With no terminator the read stops at the field width, giving four characters.
    EXPECT_EQ(le::GetText(b, 2, 4), "cdef");
    // The last byte of the 4-byte field is kept for the terminator, so "wxyz!" is stored as "wxy"
    // followed by 0.
    le::PutText(b, 0, 4, "wxyz!");
    EXPECT_EQ(le::GetText(b, 0, 4), "wxy");
    EXPECT_EQ(b[3], 0);
}

TEST(Rand15, StaysInRangeAndRepeatsFromSeed)
{
    // Generators built with the same seed must give the same sequence.
    Rand15 a(7), b(7);
    for (int i = 0; i < 1000; ++i) {
        int v = a.Next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, Rand15::kMax);
        ASSERT_EQ(v, b.Next());
    }
    Rand15 c(1);
    EXPECT_EQ(c.Next(), 41); // the classic C library's first value for seed 1
}

} // namespace
