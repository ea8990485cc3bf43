#pragma once
// A seedable generator of 15-bit values (0 to 32767), the range the design's
// random fields assume. Same recurrence as the classic C library rand(), so
// sequences are reproducible across platforms.

#include <cstdint>

class Rand15 {
public:
    static constexpr int kMax = 32767;

    explicit Rand15(uint32_t seed = 1) : m_state(seed) {}
    void Seed(uint32_t seed) { m_state = seed; }

    int Next()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFF);
    }

private:
    uint32_t m_state;
};
