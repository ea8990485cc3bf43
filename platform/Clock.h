#pragma once
// Wall clock, injectable so that tests can fix the date. Local calendar fields
// come from the host's time zone; UTC conversions never depend on it.

#include <chrono>
#include <cstdint>

struct LocalDateTime {
    int year = 0; // full year
    int month = 0; // 1 to 12
    int day = 0; // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point Now() const = 0;
};

// The host's real clock.
class SystemClock : public Clock {
public:
    std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
};

// A clock that stays where it is set, for tests.
class FixedClock : public Clock {
public:
    explicit FixedClock(std::chrono::system_clock::time_point t) : m_time(t) {}
    std::chrono::system_clock::time_point Now() const override { return m_time; }
    void Set(std::chrono::system_clock::time_point t) { m_time = t; }

private:
    std::chrono::system_clock::time_point m_time;
};

// The process-wide clock; never null. Passing nullptr restores the system clock.
const Clock& CurrentClock();
void SetClock(const Clock* clock);

// Calendar fields of a time point in the host's local time zone.
LocalDateTime ToLocalDateTime(std::chrono::system_clock::time_point t);
// Calendar fields of a time point in UTC.
LocalDateTime ToUtcDateTime(std::chrono::system_clock::time_point t);

inline LocalDateTime LocalNow() { return ToLocalDateTime(CurrentClock().Now()); }

// Seconds since the Unix epoch of a UTC calendar date (proleptic Gregorian).
int64_t UtcToUnixSeconds(int year, int month, int day, int hour, int minute, int second);
