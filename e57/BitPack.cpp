// Packing runs in groups of 64 values: 64 values of B bits fill exactly B
// words, so a packer made for one width places every value with constant
// shifts and no branches. A stream whose unfinished word is not empty
// shifts the group's words into place as they leave. Unpacking reads each
// value from an unaligned 8-byte load (and one more byte for widths above
// 56 bits), independently of its neighbours.

#include "e57/BitPack.h"

#include <algorithm>
#include <array>
#include <utility>

namespace e57 {
namespace {

// Value I of a group of B-bit values into the group's words; the first write
// to each word assigns it.
template <unsigned B, size_t I> inline void place(const uint64_t* v, uint64_t* w)
{
    constexpr size_t bit = I * B;
    constexpr size_t word = bit / 64;
    constexpr unsigned shift = bit % 64;
    if constexpr (shift == 0)
        w[word] = v[I];
    else
        w[word] |= v[I] << shift;
    if constexpr (shift + B > 64)
        w[word + 1] = v[I] >> (64 - shift);
}

template <unsigned B, size_t... I> void packGroup(const uint64_t* v, uint64_t* w, std::index_sequence<I...>)
{
    (place<B, I>(v, w), ...);
}

using GroupPacker = void (*)(const uint64_t*, uint64_t*);

template <unsigned B> void packGroup64(const uint64_t* v, uint64_t* w)
{
    packGroup<B>(v, w, std::make_index_sequence<64>{});
}

template <size_t... B> constexpr std::array<GroupPacker, 65> makePackers(std::index_sequence<B...>)
{
    return {nullptr, packGroup64<B + 1>...};
}

constexpr std::array<GroupPacker, 65> kPackers = makePackers(std::make_index_sequence<64>{});

} // namespace

size_t PackBits(const uint64_t* values, size_t count, unsigned bits, uint64_t& carry, unsigned& carryBits,
                uint8_t* out)
{
    size_t words = 0;
    size_t i = 0;
    uint64_t acc = carry;
    unsigned accBits = carryBits;
    if (count >= 64) {
        GroupPacker pack = kPackers[bits];
        uint64_t w[64];
        for (; i + 64 <= count; i += 64) {
            pack(values + i, w);
            // 64 * bits is whole words: accBits is the same after the group.
            if (accBits == 0) {
                for (unsigned j = 0; j < bits; ++j)
                    PutWord(out + 8 * words++, w[j]);
            } else {
                // Each word from two neighbours of the group, with no chain
                // through the carry.
                PutWord(out + 8 * words, acc | (w[0] << accBits));
                for (unsigned j = 1; j < bits; ++j)
                    PutWord(out + 8 * (words + j), (w[j] << accBits) | (w[j - 1] >> (64 - accBits)));
                words += bits;
                acc = w[bits - 1] >> (64 - accBits);
            }
        }
    }
    for (; i < count; ++i) {
        uint64_t v = values[i];
        acc |= v << accBits;
        accBits += bits;
        if (accBits >= 64) {
            PutWord(out + 8 * words++, acc);
            accBits -= 64;
            acc = accBits ? v >> (bits - accBits) : 0;
        }
    }
    carry = acc;
    carryBits = accBits;
    return words;
}

void UnpackBits(const uint8_t* in, size_t available, unsigned offset, size_t count, unsigned bits,
                uint64_t* values)
{
    const uint64_t mask = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
    size_t i = 0;
    // Loads stay inside `in`: 9 bytes from each value's first byte.
    if (available >= 9) {
        size_t last = available - 9;
        if (bits <= 56) {
            for (; i < count; ++i) {
                size_t p = offset + i * bits;
                if ((p >> 3) > last)
                    break;
                values[i] = (GetWord(in + (p >> 3)) >> (p & 7)) & mask;
            }
        } else {
            for (; i < count; ++i) {
                size_t p = offset + i * bits;
                if ((p >> 3) > last)
                    break;
                unsigned s = p & 7;
                uint64_t v = GetWord(in + (p >> 3)) >> s;
                if (s)
                    v |= uint64_t(in[(p >> 3) + 8]) << (64 - s);
                values[i] = v & mask;
            }
        }
    }
    for (; i < count; ++i) {
        size_t p = offset + i * bits;
        uint64_t v = 0;
        for (unsigned got = 0; got < bits;) {
            size_t at = (p + got) >> 3;
            unsigned s = (p + got) & 7;
            unsigned take = std::min(8 - s, bits - got);
            v |= uint64_t((in[at] >> s) & ((1u << take) - 1)) << got;
            got += take;
        }
        values[i] = v;
    }
}

} // namespace e57
