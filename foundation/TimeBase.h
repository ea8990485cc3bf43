#pragma once
// The time base: signed 64-bit counts of 100 ns ticks since 2010-01-01
// 00:00:00. Ticks carry no time zone: local calendar times give local ticks,
// UTC records give UTC ticks.
//
// TimeTables (46 values) turn calendar fields into ticks by lookup:
//   [0]       the value converted (result of CalendarToTicks and UtcToTicks,
//             input of TicksToCalendar)
//   [1..21]   ticks at 1 January 00:00:00 of 2010 .. 2030 ([1] is 0)
//   [22..33]  ticks from the start of a normal year to each month's start
//   [34..45]  the same for a leap year
// The start of a year comes from the Gregorian day count (days from
// 1970-01-01, Hinnant's days_from_civil), which equals the table for 2010 to
// 2030 and goes on exactly to 2099: surveys outlive a 21-year table. Years
// before 2010 count as 2010 and years after 2099 as 2099; a month out of
// range is clamped to January or December, so no field ever reads outside
// the tables. Each user owns its tables; nothing is shared between threads.

#include "foundation/CalendarTime.h"

#include <array>
#include <cstdint>
#include <string>

inline constexpr int64_t kTicksPerSecond = 10'000'000;
inline constexpr int64_t kTicksPerMinute = 60 * kTicksPerSecond;
inline constexpr int64_t kTicksPerHour = 60 * kTicksPerMinute;
inline constexpr int64_t kTicksPerDay = 24 * kTicksPerHour;

inline constexpr int kTimeTableFirstYear = 2010;
inline constexpr int kTimeTableLastYear = 2030;
// The years converted exactly; navigation lines are accepted over the same.
inline constexpr int kTimeBaseFirstYear = 2010;
inline constexpr int kTimeBaseLastYear = 2099;

using TimeTables = std::array<int64_t, 46>;

// Fills indices 1 to 45; index 0 is left as it is.
void InitTimeTables(TimeTables& tables);

// Ticks of a calendar time in either year form (a year field up to 1900 is
// years since 1900 with a 0-based month; from 1901 the full year with a
// 1-based month). Stored in index 0 and returned. The tables must be filled.
int64_t CalendarToTicks(TimeTables& tables, const CalendarTime& time);

// Ticks of a UTC calendar record (full year, month 1 to 12, seconds as a
// float, truncated toward zero in ticks). Fills the tables itself; the result
// is stored in index 0 and returned.
int64_t UtcToTicks(TimeTables& tables, uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                   float seconds);

// The calendar time of the ticks in index 0, in the full-year form (month 1
// to 12) with its day of the year. Times before 2010 or after 2099 give
// unspecified fields but stay within the tables.
CalendarTime TicksToCalendar(const TimeTables& tables, CalendarTime& out);

// "yyyy-mm-dd hh:mm:ss" of ticks, with the tenth of a second after a point
// when asked: the form the status lines give times in.
std::string TicksText(int64_t ticks, bool tenths = false);

// The full year of a calendar time in either year form.
int FullYearOf(const CalendarTime& time);

// Whether the time base dates a year exactly (2010 to 2099). A recording
// dated outside is refused by its reader with a line naming the year: the
// conversions above would clamp it to a wrong time without a word.
bool TimeBaseDates(int fullYear);

// How a file stores the fraction of its second: in nanoseconds (the scan
// file headers) or in tenths (a CRIAAT header, read as tenths x 1e8 ns).
enum class SecondFraction { Nanoseconds, Tenths };

// The first field of a calendar time that no clock gives, as "month 13":
// a month outside its year form's range (named as a person counts months,
// whichever form), a day outside its month, an hour above 23, a minute
// above 59, a second above 60 (a leap second is one), a fraction of a
// second of a whole second or more (named in the file's own unit, as
// "tenths of a second 12"). Empty when every field can be. A recording
// dated so is refused by its reader with a line naming the field: the
// conversions would clamp or carry it, each its own way.
std::string ImpossibleCalendarField(const CalendarTime& time, SecondFraction fraction = SecondFraction::Nanoseconds);

// Seconds since 2000-01-01 00:00:00 of a scan file's recording time (either
// year form), the day of the year counting from 1 on 1 January:
//   (year - 2000) x 365 days + (day of year - 1) days + one day per leap
//   year from 2000 to the year before + hour, minute, second, nanoseconds.
// Every scan file reader that dates a recording uses this one formula.
double LineTimeSeconds(const CalendarTime& time);
