#pragma once
// The calendar record stored inside the scan file headers: 14 bytes,
// little-endian, with two year forms.
//
//   off  size  field
//     0     2  year: years since 1900 (values up to 1900) or the full year (from 1901)
//     2     1  month: 0-11 with the since-1900 form, 1-12 with the full year
//     3     1  day of the month, from 1
//     4     2  day of the year, from 1
//     6     2  hour 0-23
//     8     1  minute
//     9     1  second
//    10     4  nanoseconds within the second

#include <array>
#include <cstddef>
#include <cstdint>

struct CalendarTime {
    static constexpr size_t kSize = 14;

    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint16_t dayOfYear = 0;
    uint16_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint32_t nanoseconds = 0;

    static CalendarTime Parse(const uint8_t* bytes);
    void Serialize(uint8_t* bytes) const;
};

// Days of each month of a normal year.
inline constexpr std::array<int32_t, 12> DaysPerMonth{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Fills the record from the local wall clock (CurrentClock()), in the
// since-1900 form with a 0-based month, and computes its day of the year.
void GetLocalCalendarTime(CalendarTime& t);

// Sets the day of the year from day, month (taken as 0-based) and year.
void ComputeDayOfYear(CalendarTime& t);

// A year field below 1000 is years since 1900.
bool IsLeapYear(const CalendarTime& t);
