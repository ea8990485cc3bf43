/*
 * Holds the process-wide clock and turns time points into calendar fields. CurrentClock falls back
 * to a static SystemClock while no clock is set. The caller must keep any clock passed to SetClock
 * alive, since only its pointer is stored. Both conversions floor the point to whole seconds and
 * then take the milliseconds from the same point.
 */
#include "platform/Clock.h"

#include <atomic>
#include <ctime>

namespace {

SystemClock g_system;
std::atomic<const Clock*> g_current{nullptr};

LocalDateTime FromTm(const std::tm& tm, std::chrono::system_clock::time_point t)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    // The remainder keeps the sign of a negative count. For example, 1.25 s before the epoch gives
    // -250 here, corrected to 750, which matches the seconds floored to -2.
    if (ms < 0)
        ms += 1000;
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms)};
}

std::time_t FloorSeconds(std::chrono::system_clock::time_point t)
{
    return static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
}

} // namespace

const Clock& CurrentClock()
{
    const Clock* c = g_current.load();
    return c ? *c : g_system;
}

void SetClock(const Clock* clock) { g_current.store(clock); }

LocalDateTime ToLocalDateTime(std::chrono::system_clock::time_point t)
{
    std::time_t s = FloorSeconds(t);
    std::tm tm{};
    localtime_r(&s, &tm);
    return FromTm(tm, t);
}

LocalDateTime ToUtcDateTime(std::chrono::system_clock::time_point t)
{
    std::time_t s = FloorSeconds(t);
    std::tm tm{};
    gmtime_r(&s, &tm);
    return FromTm(tm, t);
}

int64_t UtcToUnixSeconds(int year, int month, int day, int hour, int minute, int second)
{
    using namespace std::chrono;
    auto days = sys_days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                         std::chrono::day{static_cast<unsigned>(day)}};
    // Days count from 1970-01-01, so 1970-01-02 00:00:05 gives 1 * 86400 + 5 = 86405.
    return days.time_since_epoch().count() * 86400LL + hour * 3600LL + minute * 60LL + second;
}
