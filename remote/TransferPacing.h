#pragma once
// Pacing of the sender from the receiver's acknowledgements, and the link's
// byte rates.
//
// Every header and data packet sent is recorded in a ring of 400 entries
// with its send time (ms within the minute), its checksum and the delay in
// force. An acknowledgement confirms the entry with its send time and gives
// a response time. Every 5 s a new delay between packets is chosen: from the
// receiver's speed limit when the send rate is near or above it, otherwise
// from the share of confirmed packets, overall and among the youngest.
//
// The delay is kept within 5 .. 10,000 ms: on a clean link the shortening
// rule would reach 0 (a busy loop, and a division by zero in the expected
// rate), and a delay reported by the peer is outside input.

#include "sensorfiles/SmoothingFilter.h"

#include <array>
#include <cstddef>
#include <cstdint>

class TransferPacing {
public:
    static constexpr int kRingSize = 400;
    static constexpr uint16_t kMinDelayMs = 5;
    static constexpr uint16_t kMaxDelayMs = 10000;
    static constexpr uint16_t kStartDelayMs = 150;

    struct RingEntry {
        uint16_t sendTime = 0;
        uint8_t confirmed = 0;
        uint16_t checksum = 0;
        uint16_t delay = 0; // the delay in force when sent, ms
    };

    TransferPacing();

    static uint16_t ClampDelay(int64_t ms);

    void ClearRing();
    void RecordSent(uint16_t sendTime, uint16_t checksum, uint16_t delayInForce);
    // Confirms the ring entry with the ack's send time; false when none
    // carries it (the caller still updates its slot flag).
    bool OnAck(uint16_t sendTime, uint16_t checksum, uint16_t nowWithinMinute);
    // The new delay from the current one (millisPerPacket) and the
    // receiver's speed limit S (kbit/s; 0 or 1: no limit).
    uint16_t UpdatePacing(uint16_t speedLimitKbit, uint16_t millisPerPacket);

    void CountSent(size_t bytes) { m_bytesSent += static_cast<int64_t>(bytes); }
    void CountReceived(size_t bytes) { m_bytesReceived += static_cast<int64_t>(bytes); }
    // Rates since the last call, smoothed (bytes/s).
    void Throughput(int64_t nowMs, float& receiveRate, float& sendRate);
    void StartRates(int64_t nowMs) { m_rateStart = nowMs; }
    float ReceiveRate() const { return m_receiveFilter.Value(); }
    float SendRate() const { return m_sendFilter.Value(); }

    // kbit/s that the delay and packet size allow, with the 558 bytes that
    // each packet costs besides its payload.
    static float ExpectedRate(uint16_t packetSize, uint16_t millisPerPacket);

    uint16_t CurrentDelay() const { return m_currentDelay; }
    const RingEntry& Entry(int i) const { return m_ring[static_cast<size_t>(i)]; }
    int ReadIndex() const { return m_read; }
    int WriteIndex() const { return m_write; }
    float ResponseSum() const { return m_responseSum; }
    int AckCount() const { return m_ackCount; }

private:
    uint16_t AckRule(uint16_t c) const;
    static int Wrap(int i) { return ((i % kRingSize) + kRingSize) % kRingSize; }

    std::array<RingEntry, kRingSize> m_ring{};
    int m_write = 0;
    int m_read = 0;
    float m_responseSum = 150.0f;
    int m_ackCount = 0;
    uint16_t m_currentDelay = kStartDelayMs;
    int64_t m_bytesSent = 0;
    int64_t m_bytesReceived = 0;
    int64_t m_rateStart = 0;
    SmoothingFilter m_receiveFilter;
    SmoothingFilter m_sendFilter;
    SmoothingFilter m_pacingFilter;
};
