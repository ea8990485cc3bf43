#include "foundation/TimeBase.h"

#include "platform/Saturate.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kYearStart = 1; // index of 2010's start
constexpr int kNormalMonths = 22; // index of January, normal year
constexpr int kLeapMonths = 34; // index of January, leap year
constexpr int kYearCount = kTimeTableLastYear - kTimeTableFirstYear + 1;

constexpr std::array<int64_t, 12> kNormalDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::array<int64_t, 12> kLeapDays{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days from 1 January of year 1 to 1 January of `year` (proleptic
// Gregorian): 365 a year plus the leap days of the years before.
int64_t DaysBeforeYear(int year)
{
    const int64_t y = year - 1;
    return 365 * y + y / 4 - y / 100 + y / 400;
}

int CoveredYear(int fullYear) { return std::clamp(fullYear, kTimeBaseFirstYear, kTimeBaseLastYear); }

// Ticks at 1 January 00:00:00 of a covered year.
int64_t YearStart(int year) { return (DaysBeforeYear(year) - DaysBeforeYear(kTimeTableFirstYear)) * kTicksPerDay; }

// Ticks at the start of the year plus the start of month m0 (0-based).
int64_t MonthStart(const TimeTables& tables, int fullYear, int m0)
{
    m0 = std::clamp(m0, 0, 11);
    const int year = CoveredYear(fullYear);
    int months = IsLeap(year) ? kLeapMonths : kNormalMonths;
    return YearStart(year) + tables[months + m0];
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
int64_t FloorMod(int64_t a, int64_t b)
{
    int64_t r = a % b;
    return (r != 0 && (r < 0) != (b < 0)) ? r + b : r;
}

} // namespace

void InitTimeTables(TimeTables& tables)
{
    int64_t sum = 0;
    for (int year = kTimeTableFirstYear; year <= kTimeTableLastYear; ++year) {
        tables[kYearStart + year - kTimeTableFirstYear] = sum;
        sum += (IsLeap(year) ? 366 : 365) * kTicksPerDay;
    }
    int64_t normal = 0, leap = 0;
    for (int m = 0; m < 12; ++m) {
        tables[kNormalMonths + m] = normal;
        tables[kLeapMonths + m] = leap;
        normal += kNormalDays[m] * kTicksPerDay;
        leap += kLeapDays[m] * kTicksPerDay;
    }
}

int64_t CalendarToTicks(TimeTables& tables, const CalendarTime& time)
{
    bool since1900 = time.year <= 1900;
    int fullYear = since1900 ? time.year + 1900 : time.year;
    int m0 = since1900 ? time.month : time.month - 1;
    int64_t seconds = (static_cast<int64_t>(time.day) - 1) * 86400 + static_cast<int64_t>(time.hour) * 3600 +
                      static_cast<int64_t>(time.minute) * 60 + time.second;
    tables[0] = MonthStart(tables, fullYear, m0) + seconds * kTicksPerSecond + time.nanoseconds / 100;
    return tables[0];
}

int64_t UtcToTicks(TimeTables& tables, uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                   float seconds)
{
    InitTimeTables(tables);
    int64_t minutes = (static_cast<int64_t>(day) - 1) * 1440 + static_cast<int64_t>(hour) * 60 + minute;
    // Widened to double first, then truncated toward zero. A seconds field
    // from a damaged record (NaN, huge) is bounded so the sum cannot overflow.
    constexpr int64_t kBound = 1000 * 366 * kTicksPerDay;
    int64_t secondTicks = std::clamp(
        SaturatingCast<int64_t>(static_cast<double>(seconds) * static_cast<double>(kTicksPerSecond)), -kBound, kBound);
    tables[0] = MonthStart(tables, year, month - 1) + minutes * kTicksPerMinute + secondTicks;
    return tables[0];
}

CalendarTime TicksToCalendar(const TimeTables& tables, CalendarTime& out)
{
    int64_t t = tables[0];
    // No year is longer than 366 days, so t / 366 days whole years never
    // passes the answer: start there and step up.
    int year = kTimeBaseFirstYear + static_cast<int>(std::clamp<int64_t>(FloorDiv(t, 366 * kTicksPerDay), 0,
                                                                         kTimeBaseLastYear - kTimeBaseFirstYear));
    while (year < kTimeBaseLastYear && YearStart(year + 1) <= t)
        ++year;
    t -= YearStart(year);

    out = CalendarTime{};
    out.year = static_cast<uint16_t>(year);
    out.nanoseconds = static_cast<uint32_t>(FloorMod(t, kTicksPerSecond) * 100);
    out.second = static_cast<uint8_t>(FloorMod(FloorDiv(t, kTicksPerSecond), 60));
    out.minute = static_cast<uint8_t>(FloorMod(FloorDiv(t, kTicksPerMinute), 60));
    out.hour = static_cast<uint16_t>(FloorMod(FloorDiv(t, kTicksPerHour), 24));
    out.dayOfYear = static_cast<uint16_t>(FloorDiv(t, kTicksPerDay) + 1);

    int months = IsLeap(year) ? kLeapMonths : kNormalMonths;
    int m = 0;
    for (int i = 0; i < 12; ++i)
        if (tables[months + i] <= t)
            m = i;
    t -= tables[months + m];
    out.month = static_cast<uint8_t>(m + 1);
    out.day = static_cast<uint8_t>(FloorDiv(t, kTicksPerDay) + 1);
    return out;
}

double LineTimeSeconds(const CalendarTime& t)
{
    const int year1900 = t.year > 1900 ? t.year - 1900 : t.year;
    const int fullYear = 1900 + year1900;
    int leapDays = 0;
    for (int y = 2000; y < fullYear; ++y)
        leapDays += (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The day of the year counts from 1: 1 January adds no whole day.
    const int64_t days = static_cast<int64_t>(year1900 - 100) * 365 + (t.dayOfYear ? t.dayOfYear - 1 : 0) + leapDays;
    return static_cast<double>(days * 86400 + t.hour * 3600 + t.minute * 60 + t.second) + t.nanoseconds / 1e9;
}

int FullYearOf(const CalendarTime& time) { return time.year <= 1900 ? time.year + 1900 : time.year; }

bool TimeBaseDates(int fullYear) { return fullYear >= kTimeBaseFirstYear && fullYear <= kTimeBaseLastYear; }

std::string ImpossibleCalendarField(const CalendarTime& time, SecondFraction fraction)
{
    // Up to 1900 the year counts from 1900 and the month from 0; the month is
    // named as a person counts it (the 0-based 12 is the 13th).
    const int month = time.year <= 1900 ? time.month + 1 : time.month;
    if (month < 1 || month > 12)
        return "month " + std::to_string(month);
    const int days = DaysPerMonth[static_cast<size_t>(month - 1)] + (month == 2 && IsLeapYear(time) ? 1 : 0);
    if (time.day < 1 || time.day > days)
        return "day " + std::to_string(time.day);
    if (time.hour > 23)
        return "hour " + std::to_string(time.hour);
    if (time.minute > 59)
        return "minute " + std::to_string(time.minute);
    if (time.second > 60)
        return "second " + std::to_string(time.second);
    if (time.nanoseconds >= 1000000000u)
        return fraction == SecondFraction::Tenths
                   ? "tenths of a second " + std::to_string(time.nanoseconds / 100000000u)
                   : "nanoseconds " + std::to_string(time.nanoseconds);
    return {};
}

std::string TicksText(int64_t ticks, bool tenths)
{
    TimeTables tables{};
    InitTimeTables(tables);
    tables[0] = ticks;
    CalendarTime c;
    TicksToCalendar(tables, c);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    std::string out = text;
    if (tenths)
        out += "." + std::to_string(c.nanoseconds / 100000000u);
    return out;
}
