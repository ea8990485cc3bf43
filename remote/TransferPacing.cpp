/*
 * Paces the sender from acknowledgements and measures the link's byte rates. RecordSent stores
 * each packet at the ring's write index. OnAck finds the matching entry, confirms it when the
 * checksums agree, and adds its response time to a running sum. UpdatePacing uses that sum, the
 * ring and the smoothed send rate from Throughput to pick the next delay, then clears the sum and
 * count for the next round.
 */
#include "remote/TransferPacing.h"

#include <algorithm>
#include <cmath>

TransferPacing::TransferPacing()
{
    m_receiveFilter.SetWeights(0.25f, 0.75f);
    m_sendFilter.SetWeights(0.25f, 0.75f);
    m_pacingFilter.SetWeights(0.25f, 0.75f);
}

uint16_t TransferPacing::ClampDelay(int64_t ms)
{
    return static_cast<uint16_t>(std::clamp<int64_t>(ms, kMinDelayMs, kMaxDelayMs));
}

void TransferPacing::ClearRing()
{
    m_ring.fill(RingEntry{});
}

void TransferPacing::RecordSent(uint16_t sendTime, uint16_t checksum, uint16_t delayInForce)
{
    m_ring[static_cast<size_t>(m_write)] = RingEntry{sendTime, 0, checksum, delayInForce};
    m_write = Wrap(m_write + 1);
}

bool TransferPacing::OnAck(uint16_t sendTime, uint16_t checksum, uint16_t nowWithinMinute)
{
    int found = m_read;
    if (m_ring[static_cast<size_t>(found)].sendTime != sendTime) {
        // Acks come back roughly in order: look a little behind the read
        // index, then forward over the whole ring.
        found = -1;
        // There are 405 steps starting 5 behind the read index, so every entry is visited, and the
        // 5 just behind it twice. On duplicate send times, the first match in this order wins.
        for (int step = 0, i = Wrap(m_read - 5); step < 405; ++step, i = Wrap(i + 1))
            if (m_ring[static_cast<size_t>(i)].sendTime == sendTime) {
                found = i;
                break;
            }
    }
    if (found < 0)
        return false;
    RingEntry& e = m_ring[static_cast<size_t>(found)];
    e.confirmed = checksum == e.checksum ? 1 : 0;
    int response = static_cast<int>(nowWithinMinute) - static_cast<int>(sendTime);
    // For example, a packet sent at 59,900 and acknowledged at 100 gives -59,800 + 60,000 = 200
    // ms.
    if (response < 0)
        response += 60000; // answered in the next minute
    m_responseSum += static_cast<float>(static_cast<uint16_t>(response));
    ++m_ackCount;
    // Entries skipped between the old read index and the match stay unconfirmed.
    m_read = Wrap(found + 1);
    return true;
}

uint16_t TransferPacing::AckRule(uint16_t c) const
{
    // m_ackCount is nonzero here because UpdatePacing returns before calling this when no ack
    // came. For example, a sum of 900 over 4 acks rounds to 225.
    const int meanResponse = static_cast<int>(m_responseSum / static_cast<float>(m_ackCount) + 0.5f);
    const int readTime = m_ring[static_cast<size_t>(m_read)].sendTime;
    const int unread = Wrap(m_write - m_read);
    // Walks back over entries already passed, stopping early once an entry is older than three
    // mean response times.
    const int walk = 399 - unread;
    int cc = 0, cu = 0, yc = 0, yu = 0;
    int64_t delaySum = 0;
    for (int step = 0, i = Wrap(m_read - 1); step < walk; ++step, i = Wrap(i - 1)) {
        const RingEntry& e = m_ring[static_cast<size_t>(i)];
        // An entry sent at or after the read entry's time is taken to be from the previous minute.
        const int age = readTime - e.sendTime + (e.sendTime >= readTime ? 60000 : 0);
        (e.confirmed ? cc : cu) += 1;
        if (e.confirmed)
            delaySum += e.delay;
        if (age < meanResponse)
            (e.confirmed ? yc : yu) += 1;
        if (age > 3 * meanResponse)
            break;
    }
    // Fewer than two samples count as a full share.
    const double g = cc + cu < 2 ? 1.0 : static_cast<double>(cc) / (cc + cu);
    const double h = yc + yu < 2 ? 1.0 : static_cast<double>(yc) / (yc + yu);
    // With no confirmed entry there is no mean delay: the current one stands in.
    const double m = cc > 0 ? static_cast<double>(delaySum) / cc : static_cast<double>(c);
    int64_t next;
    if (h > 0.98 && g > 0.98)
        next = static_cast<int64_t>(c * 0.75);
    else if (h > 0.9 && g > 0.9)
        next = c;
    else if (h > 0.8 && g > 0.8)
        next = c + 1;
    else if (h > 0.8 && g < 0.8)
        next = c;
    else if (h < 0.8 && g > 0.8)
        next = static_cast<int64_t>((1 - h) * 20 + m + 0.5);
    else if (h > 0.5 && h < 1 && g > 0.5 && g < 1)
        next = std::max<int64_t>(1, static_cast<int64_t>(m * 0.1 + 0.5)) + static_cast<int64_t>(m + 0.5);
    else
        next = c + 25;
    // The rule never exceeds 300 ms. Shortening 5 ms gives 3, which is clamped back to 5.
    return ClampDelay(std::min<int64_t>(next, 300));
}

uint16_t TransferPacing::UpdatePacing(uint16_t speedLimitKbit, uint16_t millisPerPacket)
{
    const uint16_t c = ClampDelay(millisPerPacket);
    if (m_ackCount == 0)
        return c;
    // Converts bytes/s to kbit/s: 20,000 bytes/s is 160 kbit/s.
    const double b = SendRate() * 8.0 / 1000.0;
    const double s = speedLimitKbit;
    uint16_t next;
    // Taken when the rate is above the limit or within 20% of it. With s = 150: b = 130 gives 26 >
    // 20, so the limit governs.
    if (s > 1 && (b > s || 0.2 * b > std::fabs(b - s))) {
        // Scales the delay by rate over limit: c = 150, b = 160, s = 150 gives 160.
        const float e = static_cast<float>(std::min(1200.0, c * b / s));
        next = ClampDelay(static_cast<int64_t>(m_pacingFilter.Update(e) + 0.5f));
    } else {
        next = AckRule(c);
    }
    m_currentDelay = next;
    m_responseSum = 0;
    m_ackCount = 0;
    return next;
}

void TransferPacing::Throughput(int64_t nowMs, float& receiveRate, float& sendRate)
{
    const double elapsed = static_cast<double>(nowMs - m_rateStart) / 1000.0;
    // With no time elapsed, the filters keep their values and the byte counts keep growing.
    if (elapsed > 0) {
        m_receiveFilter.Update(static_cast<float>(m_bytesReceived / elapsed));
        m_sendFilter.Update(static_cast<float>(m_bytesSent / elapsed));
        m_bytesReceived = 0;
        m_bytesSent = 0;
        m_rateStart = nowMs;
    }
    receiveRate = m_receiveFilter.Value();
    sendRate = m_sendFilter.Value();
}

float TransferPacing::ExpectedRate(uint16_t packetSize, uint16_t millisPerPacket)
{
    // Clamping keeps the divisor at least 5. A 442-byte payload every 100 ms gives 10 × 1000 bytes
    // × 8 / 1000 = 80 kbit/s.
    return 1000.0f / static_cast<float>(ClampDelay(millisPerPacket)) * (static_cast<float>(packetSize) + 558.0f) *
           8.0f / 1000.0f;
}
