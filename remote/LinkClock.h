#pragma once
// The link's clock, injectable so that transfers can be driven step by step
// in tests. Send times are milliseconds within the minute of this clock;
// stopwatches are differences of it.

#include <chrono>
#include <cstdint>

class LinkClock {
public:
    virtual ~LinkClock() = default;
    virtual int64_t NowMilliseconds() const = 0;

    // second x 1000 + milliseconds: 0 .. 59,999
    uint16_t MillisWithinMinute() const
    {
        const int64_t ms = NowMilliseconds() % 60000;
        return static_cast<uint16_t>(ms < 0 ? ms + 60000 : ms);
    }
};

// The host's wall clock (whole-minute time zones leave the send time as the
// local clock's).
class SystemLinkClock : public LinkClock {
public:
    int64_t NowMilliseconds() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

// A clock that moves only when told, for tests and simulations.
class ManualLinkClock : public LinkClock {
public:
    explicit ManualLinkClock(int64_t startMs = 0) : m_now(startMs) {}
    int64_t NowMilliseconds() const override { return m_now; }
    void Advance(int64_t ms) { m_now += ms; }
    void Set(int64_t ms) { m_now = ms; }

private:
    int64_t m_now;
};
