#include "e57/Crc32c.h"

#include <array>
#include <cstring>

namespace e57 {
namespace {

constexpr uint32_t kPoly = 0x82F63B78u;
constexpr size_t kPageBytes = 1020; // the payload of an E57 page

// Slice-by-8 tables: table[k][b] is the CRC of byte b followed by k zeros.
struct Tables {
    std::array<std::array<uint32_t, 256>, 8> t{};
    constexpr Tables()
    {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t c = b;
            for (int i = 0; i < 8; ++i)
                c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
            t[0][b] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (uint32_t b = 0; b < 256; ++b)
                t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    }
};
constexpr Tables kTables;

uint32_t SoftwareCrc(uint32_t crc, const uint8_t* p, size_t n)
{
    const auto& t = kTables.t;
    while (n >= 8) {
        uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n--)
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t HardwareCrc(uint32_t crc, const uint8_t* p, size_t n)
{
    uint64_t c = crc;
    while (n >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        c = __builtin_ia32_crc32di(c, word);
        p += 8;
        n -= 8;
    }
    uint32_t c32 = static_cast<uint32_t>(c);
    while (n--)
        c32 = __builtin_ia32_crc32qi(c32, *p++);
    return c32;
}

// A page payload in three lanes of 336, 336 and 348 bytes, whose crc32
// chains run side by side (the instruction's latency, not its throughput,
// bounds one chain). The CRC register is affine in its start value, so
// crc(A B C) = Z(684)(crc(A)) ^ Z(348)(crc(B) from 0) ^ crc(C) from 0, where
// Z(n) runs n zero bytes through the register: a linear map, applied by
// byte tables built from its images of the 32 single bits.
constexpr size_t kLane = 336;
constexpr size_t kLastLane = kPageBytes - 2 * kLane;
static_assert(kLane % 8 == 0 && kLastLane % 8 == 4);

struct ZeroShift {
    std::array<std::array<uint32_t, 256>, 4> t{};
    explicit ZeroShift(size_t zeros)
    {
        uint32_t bit[32];
        for (int k = 0; k < 32; ++k) {
            uint32_t c = uint32_t(1) << k;
            for (size_t i = 0; i < zeros; ++i)
                c = (c >> 8) ^ kTables.t[0][c & 0xFF];
            bit[k] = c;
        }
        for (int byte = 0; byte < 4; ++byte)
            for (uint32_t v = 0; v < 256; ++v) {
                uint32_t c = 0;
                for (int k = 0; k < 8; ++k)
                    if (v >> k & 1)
                        c ^= bit[8 * byte + k];
                t[byte][v] = c;
            }
    }
    uint32_t operator()(uint32_t c) const
    {
        return t[0][c & 0xFF] ^ t[1][(c >> 8) & 0xFF] ^ t[2][(c >> 16) & 0xFF] ^ t[3][c >> 24];
    }
};

__attribute__((target("sse4.2"))) uint32_t HardwarePageCrc(const uint8_t* p)
{
    static const ZeroShift shiftA(kLane + kLastLane), shiftB(kLastLane);
    uint64_t a = 0xFFFFFFFFu, b = 0, c = 0;
    for (size_t i = 0; i < kLane; i += 8) {
        uint64_t wa, wb, wc;
        std::memcpy(&wa, p + i, 8);
        std::memcpy(&wb, p + kLane + i, 8);
        std::memcpy(&wc, p + 2 * kLane + i, 8);
        a = __builtin_ia32_crc32di(a, wa);
        b = __builtin_ia32_crc32di(b, wb);
        c = __builtin_ia32_crc32di(c, wc);
    }
    uint32_t c32 = HardwareCrc(static_cast<uint32_t>(c), p + 3 * kLane, kLastLane - kLane);
    return ~(shiftA(static_cast<uint32_t>(a)) ^ shiftB(static_cast<uint32_t>(b)) ^ c32);
}

bool HasSse42()
{
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif

} // namespace

uint32_t Crc32c(const void* data, size_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
    if (HasSse42())
        return bytes == kPageBytes ? HardwarePageCrc(p) : ~HardwareCrc(0xFFFFFFFFu, p, bytes);
#endif
    return ~SoftwareCrc(0xFFFFFFFFu, p, bytes);
}

uint32_t Crc32cPortable(const void* data, size_t bytes)
{
    return ~SoftwareCrc(0xFFFFFFFFu, static_cast<const uint8_t*>(data), bytes);
}

} // namespace e57
