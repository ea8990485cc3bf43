/*
 * Tests the time base, which counts 100-ns ticks from 2010-01-01 UTC using a TimeTables array.
 * InitTimeTables fills indices 1 to 21 with the year starts of 2010 to 2030, indices 22 to 33 with
 * normal-year month starts and 34 to 45 with leap-year month starts. It leaves index 0 for the
 * current tick value: CalendarToTicks and UtcToTicks store their result there, and TicksToCalendar
 * reads from there. Calendar times come in two year forms, counted since 1900 with zero-based
 * months or as full years with one-based months. Years are clamped to 2010 to 2099.
 */
#include "foundation/TimeBase.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Ticks in one day: 86400 seconds times 10^7 ticks per second. The "seconds 1.5" case below,
// giving 15'000'000 ticks, relies on the same rate.
constexpr int64_t kDay = 864'000'000'000;

// Builds the since-1900 form. The year field is the year minus 1900, and the month is passed
// through as given (zero-based), so Since1900(2024, 1, 1) is 1 February 2024 with a year field of
// 124.
CalendarTime Since1900(int year, int month0, int day, int hour = 0, int minute = 0, int second = 0, uint32_t ns = 0)
{
    CalendarTime t;
    t.year = static_cast<uint16_t>(year - 1900);
    t.month = static_cast<uint8_t>(month0);
    t.day = static_cast<uint8_t>(day);
    t.hour = static_cast<uint16_t>(hour);
    t.minute = static_cast<uint8_t>(minute);
    t.second = static_cast<uint8_t>(second);
    t.nanoseconds = ns;
    return t;
}

// Reuses Since1900 for every field but the year, then stores the full year. The month argument is
// therefore used as one-based, so FullYear(2024, 2, 1) is also 1 February.
CalendarTime FullYear(int year, int month1, int day, int hour = 0, int minute = 0, int second = 0, uint32_t ns = 0)
{
    CalendarTime t = Since1900(year, month1, day, hour, minute, second, ns);
    t.year = static_cast<uint16_t>(year);
    return t;
}

TEST(TimeBase, TablesHoldYearAndMonthStarts)
{
    TimeTables tables{};
    // A marker in index 0 shows that InitTimeTables leaves the current-ticks slot untouched.
    tables[0] = 42;
    InitTimeTables(tables);
    EXPECT_EQ(tables[0], 42);
    EXPECT_EQ(tables[1], 0);
    EXPECT_EQ(tables[2], 315'360'000'000'000);
    // Index 4 is the start of 2013: 365 + 366 + 365 = 1096 days, times kDay.
    EXPECT_EQ(tables[4], 946'944'000'000'000);
    EXPECT_EQ(tables[21], 7305 * kDay); // 2030: 20 years, 5 of them leap
    // Index 22 begins the normal-year month starts, so index 24 is March at day 59. In the
    // leap-year table from index 34, March starts at day 60.
    EXPECT_EQ(tables[22 + 2], 59 * kDay);
    EXPECT_EQ(tables[34 + 2], 60 * kDay);
    EXPECT_EQ(tables[33], 334 * kDay);
    EXPECT_EQ(tables[45], 335 * kDay);
}

TEST(TimeBase, CalendarToTicksTable)
{
    struct Case {
        const char* name;
        CalendarTime time;
        int64_t ticks;
    } cases[] = {
        {"2010 since 1900", Since1900(2010, 0, 1), 0},
        {"2010 full year", FullYear(2010, 1, 1), 0},
        {"2011", FullYear(2011, 1, 1), 315'360'000'000'000},
        {"2013", Since1900(2013, 0, 1), 946'944'000'000'000},
        {"Feb 2024 since 1900", Since1900(2024, 1, 1), (5113 + 31) * kDay},
        {"Feb 2024 full year", FullYear(2024, 2, 1), (5113 + 31) * kDay},
        {"1 Mar 2012 leap", FullYear(2012, 3, 1), (730 + 60) * kDay},
        {"1 Mar 2013 normal", FullYear(2013, 3, 1), (1096 + 59) * kDay},
        {"time of day", FullYear(2010, 1, 2, 3, 4, 5), kDay + (3 * 3600 + 4 * 60 + 5) * 10'000'000LL},
        {"199 ns", FullYear(2010, 1, 1, 0, 0, 0, 199), 1},
        {"200 ns", FullYear(2010, 1, 1, 0, 0, 0, 200), 2},
        {"2030-06-01", FullYear(2030, 6, 1), (7305 + 151) * kDay},
        // Past the 21-year table: 7305 days to 2030 plus 365 or 366 a year.
        {"2031-01-01", FullYear(2031, 1, 1), (7305 + 365) * kDay},
        {"2035-06-01", FullYear(2035, 6, 1), (7305 + 5 * 365 + 1 + 151) * kDay},
        {"2038-01-19 since 1900", Since1900(2038, 0, 19, 3, 14, 8), (10227 + 18) * kDay + 11648 * 10'000'000LL},
        {"29 Feb 2040", FullYear(2040, 2, 29), (10957 + 59) * kDay},
        {"2041-01-01", FullYear(2041, 1, 1), 11323 * kDay},
        {"2099-12-31 23:59:59", FullYear(2099, 12, 31, 23, 59, 59), 32872 * kDay - 10'000'000},
        {"2100 counts as 2099", FullYear(2100, 1, 1), 32507 * kDay},
        {"2005 counts as 2010", FullYear(2005, 6, 1), 151 * kDay},
        // Out-of-range months are clamped, never read outside the tables.
        {"month 0 in full-year form is January", FullYear(2011, 0, 1), 315'360'000'000'000},
        {"month 12 since 1900 is December", Since1900(2010, 12, 1), 334 * kDay},
        {"month 255 is December", Since1900(2010, 255, 1), 334 * kDay},
        // A day out of range only moves the time; it indexes nothing.
        {"day 0 is the day before", FullYear(2011, 1, 0), 315'360'000'000'000 - kDay},
    };
    TimeTables tables{};
    InitTimeTables(tables);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Besides returning the ticks, CalendarToTicks leaves them in tables[0], which the next
        // line checks for every case.
        EXPECT_EQ(CalendarToTicks(tables, c.time), c.ticks);
        EXPECT_EQ(tables[0], c.ticks);
    }
}

// UtcToTicks takes a full year, a one-based month and float seconds. Its cases show seconds
// truncated toward zero at tick precision: -0.25 s becomes -2'500'000 ticks.
TEST(TimeBase, UtcToTicksTable)
{
    struct Case {
        const char* name;
        uint16_t year;
        uint8_t month, day, hour, minute;
        float seconds;
        int64_t ticks;
    } cases[] = {
        {"start", 2010, 1, 1, 0, 0, 0.0f, 0},
        {"seconds 1.5", 2010, 1, 1, 0, 0, 1.5f, 15'000'000},
        {"2012-12-31 23:59", 2012, 12, 31, 23, 59, 0.0f, (1095 * kDay) + (23 * 60 + 59) * 600'000'000LL},
        {"month 0 clamps to January", 2011, 0, 1, 0, 0, 0.0f, 315'360'000'000'000},
        {"month 13 clamps to December", 2010, 13, 1, 0, 0, 0.0f, 334 * kDay},
        {"negative seconds truncate toward zero", 2011, 1, 1, 0, 0, -0.25f, 315'360'000'000'000 - 2'500'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimeTables tables{}; // UtcToTicks fills the tables itself
        EXPECT_EQ(UtcToTicks(tables, c.year, c.month, c.day, c.hour, c.minute, c.seconds), c.ticks);
        EXPECT_EQ(tables[0], c.ticks);
        // Index 2 holding the start of 2011 proves that UtcToTicks filled the year table itself.
        EXPECT_EQ(tables[2], 315'360'000'000'000);
    }
}

TEST(TimeBase, UtcToTicksSurvivesDamagedSeconds)
{
    TimeTables tables{};
    // NaN, infinity and a huge negative value must still yield a result, and the returned ticks
    // must match what is stored in tables[0].
    float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -3e38f};
    for (float s : bad) {
        SCOPED_TRACE(s);
        int64_t t = UtcToTicks(tables, 2020, 5, 5, 0, 0, s);
        EXPECT_EQ(t, tables[0]);
    }
    // At the epoch, NaN seconds give 0 ticks, so a NaN adds nothing to the date's ticks.
    EXPECT_EQ(UtcToTicks(tables, 2010, 1, 1, 0, 0, std::numeric_limits<float>::quiet_NaN()), 0);
}

// TicksToCalendar returns the full-year form with a one-based month and a one-based day of year.
// Nanoseconds come out in whole ticks: one tick gives 100 and the last tick of a second gives
// 999'999'900.
TEST(TimeBase, TicksToCalendarTable)
{
    struct Case {
        const char* name;
        int64_t ticks;
        int year, month, day, dayOfYear, hour, minute, second;
        uint32_t ns;
    } cases[] = {
        {"epoch", 0, 2010, 1, 1, 1, 0, 0, 0, 0},
        {"first tick of 1 February", 31 * kDay, 2010, 2, 1, 32, 0, 0, 0, 0},
        {"last tick of 2012", 1096 * kDay - 1, 2012, 12, 31, 366, 23, 59, 59, 999'999'900},
        {"29 February 2012", (730 + 59) * kDay + 3 * 10'000'000LL, 2012, 2, 29, 60, 0, 0, 3, 0},
        {"1 March 2013", (1096 + 59) * kDay, 2013, 3, 1, 60, 0, 0, 0, 0},
        {"first tick of 2031", 7670 * kDay, 2031, 1, 1, 1, 0, 0, 0, 0},
        {"29 February 2040", (10957 + 59) * kDay + 1, 2040, 2, 29, 60, 0, 0, 0, 100},
        {"last tick of 2099", 32872 * kDay - 1, 2099, 12, 31, 365, 23, 59, 59, 999'999'900},
    };
    TimeTables tables{};
    InitTimeTables(tables);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // TicksToCalendar takes its input from tables[0], so each case stores its ticks there
        // first.
        tables[0] = c.ticks;
        CalendarTime out;
        CalendarTime ret = TicksToCalendar(tables, out);
        EXPECT_EQ(ret.year, c.year);
        EXPECT_EQ(out.year, c.year);
        EXPECT_EQ(out.month, c.month);
        EXPECT_EQ(out.day, c.day);
        EXPECT_EQ(out.dayOfYear, c.dayOfYear);
        EXPECT_EQ(out.hour, c.hour);
        EXPECT_EQ(out.minute, c.minute);
        EXPECT_EQ(out.second, c.second);
        EXPECT_EQ(out.nanoseconds, c.ns);
    }
}

TEST(TimeBase, TicksOutsideTheTablesStayInside)
{
    TimeTables tables{};
    InitTimeTables(tables);
    // The values cover one tick before the epoch, 400 days before it, both int64 extremes and 5
    // ticks past the end of 2099. Every field of the result must still fall within its calendar
    // range.
    for (int64_t t : {int64_t{-1}, -kDay * 400, std::numeric_limits<int64_t>::min(),
                      std::numeric_limits<int64_t>::max(), 32872 * kDay + 5}) {
        SCOPED_TRACE(t);
        tables[0] = t;
        CalendarTime out;
        TicksToCalendar(tables, out);
        EXPECT_GE(out.year, 2010);
        EXPECT_LE(out.year, 2099);
        EXPECT_GE(out.month, 1);
        EXPECT_LE(out.month, 12);
        EXPECT_LT(out.hour, 24);
        EXPECT_LT(out.minute, 60);
        EXPECT_LT(out.second, 60);
    }
}

// Every hour from 2010 to 2099: the ticks equal the UTC seconds since
// 2010-01-01 times 10^7, and converting back gives the same fields.
TEST(TimeBase, HourlyRoundTrip2010To2099)
{
    // Expected ticks are UTC seconds since the epoch times 10^7, plus 5 ticks for the 500 ns of
    // every input.
    const int64_t epoch = UtcToUnixSeconds(2010, 1, 1, 0, 0, 0);
    TimeTables tables{};
    InitTimeTables(tables);
    int checked = 0;
    for (int year = 2010; year <= 2099; ++year) {
        // Gregorian leap-year rule, used to walk every real day and to count the day of year
        // independently of the code under test.
        bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        int days[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int dayOfYear = 0;
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= days[month - 1]; ++day) {
                ++dayOfYear;
                for (int hour = 0; hour < 24; ++hour) {
                    int64_t expected = (UtcToUnixSeconds(year, month, day, hour, 17, 31) - epoch) * 10'000'000 + 5;
                    // Odd hours use the full-year form and even hours the since-1900 form with a
                    // zero-based month, so both forms are tested on every day.
                    CalendarTime in = (hour % 2) ? FullYear(year, month, day, hour, 17, 31, 500)
                                                 : Since1900(year, month - 1, day, hour, 17, 31, 500);
                    int64_t ticks = CalendarToTicks(tables, in);
                    ASSERT_EQ(ticks, expected) << year << "-" << month << "-" << day << " " << hour;
                    CalendarTime out;
                    TicksToCalendar(tables, out);
                    ASSERT_EQ(out.year, year);
                    ASSERT_EQ(out.month, month);
                    ASSERT_EQ(out.day, day);
                    ASSERT_EQ(out.dayOfYear, dayOfYear);
                    ASSERT_EQ(out.hour, hour);
                    ASSERT_EQ(out.minute, 17);
                    ASSERT_EQ(out.second, 31);
                    ASSERT_EQ(out.nanoseconds, 500u);
                    ++checked;
                }
            }
        }
    }
    // 90 years from 2010 to 2099 make 32872 days; one check per hour gives 32872 × 24.
    EXPECT_EQ(checked, 32872 * 24); // days from 2010 to the end of 2099
}

} // namespace

namespace {

// The years the time base dates exactly, in either year form of a calendar
// time (a year field up to 1900 counts from 1900).
TEST(TimeBaseYears, DatedYearsAreThoseOf2010To2099)
{
    struct Case {
        uint16_t field;
        int fullYear;
        bool dated;
    } cases[] = {
        {109, 2009, false},  {110, 2010, true},  {199, 2099, true},  {200, 2100, false},  {0, 1900, false},
        {2009, 2009, false}, {2010, 2010, true}, {2099, 2099, true}, {2100, 2100, false}, {1901, 1901, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        CalendarTime t{};
        t.year = c.field;
        // The cases show a field of 1900 or less having 1900 added (0 becomes 1900, 109 becomes
        // 2009), while larger fields such as 1901 are taken as full years.
        EXPECT_EQ(FullYearOf(t), c.fullYear);
        // TimeBaseDates is true only for 2010 to 2099, matching the years the tick conversion
        // dates without clamping.
        EXPECT_EQ(TimeBaseDates(FullYearOf(t)), c.dated);
    }
}

// Calendar fields no clock gives, in both year forms: the first such field
// is named, a month as a person counts months and a fraction in the file's
// own unit; the edges of each range are possible.
TEST(TimeBaseYears, ImpossibleFieldsAreNamed)
{
    struct Case {
        uint16_t year;
        uint8_t month, day;
        uint16_t hour;
        uint8_t minute, second;
        uint32_t nanoseconds;
        const char* named; // empty: possible
        SecondFraction fraction = SecondFraction::Nanoseconds;
    } cases[] = {
        {2025, 3, 14, 9, 26, 53, 500000000, ""},
        {2025, 0, 14, 9, 26, 53, 0, "month 0"},
        {2025, 13, 14, 9, 26, 53, 0, "month 13"},
        {2025, 12, 31, 23, 59, 60, 999999999, ""},
        {125, 0, 1, 0, 0, 0, 0, ""}, // January in the since-1900 form
        {125, 11, 31, 0, 0, 0, 0, ""},
        {125, 12, 1, 0, 0, 0, 0, "month 13"}, // the 13th month in the since-1900 form
        {125, 255, 1, 0, 0, 0, 0, "month 256"},
        {2025, 2, 29, 0, 0, 0, 0, "day 29"},
        {2024, 2, 29, 0, 0, 0, 0, ""},
        {124, 1, 29, 0, 0, 0, 0, ""}, // 29 February 2024, since 1900
        {2025, 4, 31, 0, 0, 0, 0, "day 31"},
        {2025, 4, 0, 0, 0, 0, 0, "day 0"},
        {2025, 4, 30, 24, 0, 0, 0, "hour 24"},
        {2025, 4, 30, 23, 60, 0, 0, "minute 60"},
        {2025, 4, 30, 23, 59, 61, 0, "second 61"},
        {2025, 4, 30, 23, 59, 59, 1000000000, "nanoseconds 1000000000"},
        {2025, 4, 30, 23, 59, 59, 900000000, "", SecondFraction::Tenths},
        {2025, 4, 30, 23, 59, 59, 1000000000, "tenths of a second 10", SecondFraction::Tenths},
    };
    for (const Case& c : cases) {
        CalendarTime t{};
        t.year = c.year;
        t.month = c.month;
        t.day = c.day;
        t.hour = c.hour;
        t.minute = c.minute;
        t.second = c.second;
        t.nanoseconds = c.nanoseconds;
        SCOPED_TRACE(testing::Message() << c.year << "-" << int(c.month) << "-" << int(c.day) << " " << c.hour << ":"
                                        << int(c.minute) << ":" << int(c.second) << "." << c.nanoseconds);
        // ImpossibleCalendarField returns the name and value of the first impossible field, or an
        // empty string. It reports months as a person counts them, so since-1900 month 12 is
        // "month 13". Second 60 is accepted but 61 is not. In Tenths mode, 1000000000 nanoseconds
        // are reported as "tenths of a second 10", while 900000000 passes.
        EXPECT_EQ(ImpossibleCalendarField(t, c.fraction), c.named);
    }
}

} // namespace
