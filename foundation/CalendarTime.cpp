/*
 * Reads and writes the 14-byte calendar record at fixed little-endian offsets, fills one from the
 * local clock, and derives its day of the year. Parse and Serialize share their offsets, so a
 * record read and written back keeps its bytes. GetLocalCalendarTime stores the since-1900 year
 * and 0-based month, then calls ComputeDayOfYear, which asks IsLeapYear about February.
 */
#include "foundation/CalendarTime.h"

#include "platform/Clock.h"
#include "platform/Endian.h"

CalendarTime CalendarTime::Parse(const uint8_t* b)
{
    CalendarTime t;
    t.year = le::GetU16(b, 0);
    t.month = le::GetU8(b, 2);
    t.day = le::GetU8(b, 3);
    t.dayOfYear = le::GetU16(b, 4);
    t.hour = le::GetU16(b, 6);
    t.minute = le::GetU8(b, 8);
    t.second = le::GetU8(b, 9);
    t.nanoseconds = le::GetU32(b, 10);
    return t;
}

void CalendarTime::Serialize(uint8_t* b) const
{
    le::PutU16(b, 0, year);
    le::PutU8(b, 2, month);
    le::PutU8(b, 3, day);
    le::PutU16(b, 4, dayOfYear);
    le::PutU16(b, 6, hour);
    le::PutU8(b, 8, minute);
    le::PutU8(b, 9, second);
    le::PutU32(b, 10, nanoseconds);
}

void GetLocalCalendarTime(CalendarTime& t)
{
    LocalDateTime now = LocalNow();
    t.year = static_cast<uint16_t>(now.year - 1900);
    t.month = static_cast<uint8_t>(now.month - 1);
    t.day = static_cast<uint8_t>(now.day);
    t.hour = static_cast<uint16_t>(now.hour);
    t.minute = static_cast<uint8_t>(now.minute);
    t.second = static_cast<uint8_t>(now.second);
    t.nanoseconds = static_cast<uint32_t>(now.millisecond) * 1000000u;
    ComputeDayOfYear(t);
}

void ComputeDayOfYear(CalendarTime& t)
{
    int doy = t.day;
    // The month field is taken as 0-based; months past December stop at it.
    int months = t.month < 12 ? t.month : 12;
    // Adds the full months before the current one: day 1 of month 2 (March, 0-based) in a leap
    // year gives 1 + 31 + 28 + 1 = 61.
    for (int m = 0; m < months; ++m) {
        doy += DaysPerMonth[m];
        if (m == 1 && IsLeapYear(t))
            doy += 1;
    }
    t.dayOfYear = static_cast<uint16_t>(doy);
}

bool IsLeapYear(const CalendarTime& t)
{
    // A stored year of 124 becomes 2024: divisible by 4 and not by 100, so leap.
    int year = t.year < 1000 ? t.year + 1900 : t.year;
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}
