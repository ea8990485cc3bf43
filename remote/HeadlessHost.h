#pragma once
// The host of a station without a display (brinemap-link, tests): the
// link's notices become events in a queue that the station's own thread
// takes and acts on, so the link's receiving thread never waits for it.
// The two state flags and the transfer speed limit are the station's own,
// set by that thread.

#include "remote/RemoteHost.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class HeadlessHost : public RemoteHost {
public:
    enum class EventKind { Config, StartStop, RiaatTransfer };
    struct Event {
        EventKind kind = EventKind::StartStop;
        int value = 0; // StartStop: 1 start, 0 stop; RiaatTransfer: 1 on, 0 off
        ConfigRecord config{}; // Config: the received record
    };
    // Events beyond this many are dropped (a peer cannot make the queue
    // grow without bound); the peer's next command comes again.
    static constexpr size_t kQueueLimit = 64;

    explicit HeadlessHost(uint16_t transferSpeedKbit = 200) : m_speed(transferSpeedKbit) {}

    bool IsProcessing() const override { return m_processing; }
    bool IsRiaatTransfer() const override { return m_riaatTransfer; }
    uint16_t TransferSpeed() const override { return m_speed; }
    void RemoteConfig(const ConfigRecord& received) override;
    void RemoteStartStop(int start) override;
    void RemoteRiaatTransfer(int on) override;

    // The station's thread: the next event, waiting at most timeout. False
    // when none came (or Interrupt was called).
    bool WaitEvent(Event& event, std::chrono::milliseconds timeout);
    // Ends the current or next WaitEvent at once (a signal, a stop).
    void Interrupt();

    void SetProcessing(bool on) { m_processing = on; }
    void SetRiaatTransfer(bool on) { m_riaatTransfer = on; }
    void SetTransferSpeed(uint16_t kbit) { m_speed = kbit; }

private:
    void Push(Event event);

    std::atomic<bool> m_processing{false};
    std::atomic<bool> m_riaatTransfer{false};
    std::atomic<uint16_t> m_speed;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Event> m_events;
    bool m_interrupted = false;
};
