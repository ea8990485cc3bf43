/*
 * Checks the start-up values of the shared scan-size globals and constants, the switch between
 * large and normal scan-size limits, chosen entries of the direction rotation table, and the
 * CalendarTime rules for day of year, leap years and byte layout.
 */
#include "foundation/Globals.h"
#include "foundation/CalendarTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Globals, StartUpValues)
{
    EXPECT_EQ(MaxPulsesPerFile.load(), 2968150u);
    EXPECT_EQ(PulsesPerLine.load(), 1450u);
    EXPECT_DOUBLE_EQ(DEG2RAD * 180.0, PI);
    EXPECT_NEAR(RAD2DEG * DEG2RAD, 1.0, 1e-15);
    EXPECT_EQ(PI, 4.0 * std::atan(1.0));
    EXPECT_STREQ(SensorModelName(3), "TQ2_3K");
    EXPECT_STREQ(SensorModelName(0), "");
    EXPECT_STREQ(SensorModelName(7), "");
}

TEST(Globals, LargeSizingSetsPulseTotalExplicitly)
{
    SetLargeScanSizeLimits();
    EXPECT_EQ(MaxPointsPerLine.load(), 10000u);
    EXPECT_EQ(MaxScanLineCount.load(), 3810u);
    EXPECT_EQ(MaxSamplesPerSegment.load(), 800u);
    EXPECT_EQ(MaxPulsesPerFile.load(), 14500000u);
    EXPECT_EQ(PulsesPerLine.load(), 10000u);
    // Restores the normal limits. Without this, the process-wide globals would keep the large
    // values for every later test, and the start-up check would fail if it ran afterwards.
    SetNormalScanSizeLimits();
    EXPECT_EQ(MaxPulsesPerFile.load(), 2968150u);
}

TEST(Globals, DirectionSixIsAReflection)
{
    const Matrix3& m = DirectionRotationTable[6];
    EXPECT_EQ(m[0][0], 1.0);
    EXPECT_EQ(m[1][1], 1.0);
    EXPECT_EQ(m[2][2], -1.0);
    // Cofactor expansion along the first row. A determinant of -1 rather than +1 is what makes
    // this entry a reflection and not a rotation.
    double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    EXPECT_EQ(det, -1.0);
    // Direction 2 uses sqrt(2)/2.
    EXPECT_DOUBLE_EQ(DirectionRotationTable[2][1][1], std::sqrt(2.0) / 2.0);
    EXPECT_EQ(DirectionRotationTable[0][0][0], 0.0);
}

TEST(CalendarTime, DayOfYearAndLeapYears)
{
    // Day 1 of month 2 (March, since months count from 0) is day 61 in year 124 and day 60 in year
    // 123, so only the leap day separates them. The last day of month 11 gives 366 and 365 in the
    // same way.
    struct Case {
        uint16_t year;
        uint8_t month; // 0-based
        uint8_t day;
        uint16_t expected;
    } cases[] = {
        {124, 2, 1, 61}, {123, 2, 1, 60}, {124, 11, 31, 366}, {123, 11, 31, 365}, {124, 0, 5, 5},
    };
    for (const auto& c : cases) {
        CalendarTime t;
        t.year = c.year;
        t.month = c.month;
        t.day = c.day;
        ComputeDayOfYear(t);
        EXPECT_EQ(t.dayOfYear, c.expected) << c.year << "-" << int(c.month) << "-" << int(c.day);
    }
    auto leap = [](uint16_t y) {
        CalendarTime t;
        t.year = y;
        return IsLeapYear(t);
    };
    // By these expectations small years count from 1900, as in 124 and 100 (2000, leap) or 200
    // (2100, a century not divisible by 400). The values 1999 and 2000 are judged as written.
    EXPECT_TRUE(leap(124));
    EXPECT_TRUE(leap(100));
    EXPECT_FALSE(leap(200));
    EXPECT_FALSE(leap(1999));
    EXPECT_TRUE(leap(2000));
}

TEST(CalendarTime, ByteLayout)
{
    uint8_t b[CalendarTime::kSize] = {0xE8, 0x07, 2, 29, 60, 0, 13, 0, 45, 30, 0x40, 0x42, 0x0F, 0x00};
    CalendarTime t = CalendarTime::Parse(b);
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.dayOfYear, 60);
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 45);
    EXPECT_EQ(t.second, 30);
    EXPECT_EQ(t.nanoseconds, 1000000u);
    uint8_t out[CalendarTime::kSize] = {};
    // Serialize must give back exactly the bytes that Parse read, so the layout is checked in both
    // directions.
    t.Serialize(out);
    EXPECT_EQ(0, memcmp(b, out, sizeof b));
}

} // namespace
