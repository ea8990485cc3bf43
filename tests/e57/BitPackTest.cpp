#include "e57/BitPack.h"

#include <gtest/gtest.h>

#include <vector>

using e57::PackBits;
using e57::UnpackBits;

namespace {

uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

std::vector<uint64_t> Values(size_t n, unsigned bits, uint64_t seed)
{
    std::vector<uint64_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        uint64_t m = Mix(i + seed * 1000003);
        v[i] = bits == 64 ? m : m & ((uint64_t(1) << bits) - 1);
        if (i % 7 == 0) // all ones, the widest value
            v[i] = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
    }
    return v;
}

// Bit k of the stream is bit (k - i * bits) of value i, least significant
// first; the stream is padded with zeros to whole 8-byte words.
std::vector<uint8_t> BitByBit(const std::vector<uint64_t>& v, unsigned bits)
{
    size_t total = v.size() * bits;
    std::vector<uint8_t> out((total + 63) / 64 * 8, 0);
    for (size_t k = 0; k < total; ++k)
        if ((v[k / bits] >> (k % bits)) & 1)
            out[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
    return out;
}

} // namespace

// Streams written in two calls (so that the second starts with a partly
// filled word) equal the bit-by-bit layout, for every width.
TEST(BitPackTest, PackedStreamEqualsBitByBitLayout)
{
    const size_t splits[][2] = {{0, 0}, {0, 1}, {1, 64}, {3, 130}, {64, 64}, {17, 1000}, {200, 63}};
    for (unsigned bits = 1; bits <= 64; ++bits)
        for (const auto& split : splits) {
            SCOPED_TRACE(testing::Message() << "bits " << bits << " split " << split[0] << "+" << split[1]);
            std::vector<uint64_t> v = Values(split[0] + split[1], bits, bits);
            std::vector<uint8_t> out(v.size() * 8 + 8);
            uint64_t carry = 0;
            unsigned carryBits = 0;
            size_t words = PackBits(v.data(), split[0], bits, carry, carryBits, out.data());
            words += PackBits(v.data() + split[0], split[1], bits, carry, carryBits, out.data() + 8 * words);
            ASSERT_EQ(words, v.size() * bits / 64);
            ASSERT_EQ(carryBits, v.size() * bits % 64);
            for (int b = 0; b < 8; ++b)
                out[8 * words + b] = static_cast<uint8_t>(carry >> (8 * b));
            std::vector<uint8_t> want = BitByBit(v, bits);
            out.resize(want.size());
            ASSERT_EQ(out, want);
        }
}

// Values read back from every starting bit within a byte, from buffers cut
// to the last byte needed, so the end of the buffer is never overrun.
TEST(BitPackTest, UnpackReadsEveryWidthFromEveryBitOffset)
{
    for (unsigned bits = 1; bits <= 64; ++bits)
        for (unsigned offset = 0; offset < 8; ++offset)
            for (size_t n : {1, 2, 9, 100}) {
                SCOPED_TRACE(testing::Message() << "bits " << bits << " offset " << offset << " n " << n);
                std::vector<uint64_t> v = Values(n, bits, offset);
                std::vector<uint8_t> stream(((offset + n * bits) + 7) / 8);
                std::vector<uint8_t> values = BitByBit(v, bits);
                for (size_t k = 0; k < n * bits; ++k)
                    if ((values[k / 8] >> (k % 8)) & 1)
                        stream[(k + offset) / 8] |= static_cast<uint8_t>(1u << ((k + offset) % 8));
                stream[0] |= static_cast<uint8_t>((1u << offset) - 1); // ones before the first value
                std::vector<uint64_t> got(n); // the stream ends at the last byte needed
                UnpackBits(stream.data(), stream.size(), offset, n, bits, got.data());
                ASSERT_EQ(got, v);
            }
}
