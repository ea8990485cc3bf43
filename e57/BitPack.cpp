// Packing runs in groups of 64 values: 64 values of B bits fill exactly B
// words, so a packer made for one width builds every word from the values
// that reach into it with constant shifts and no branches; when the stream's
// unfinished word is not empty, each word is moved up into place as it
// leaves. Unpacking reads each value from an unaligned 8-byte load (and one
// more byte for widths above 56 bits), independently of its neighbours.

#include "e57/BitPack.h"

#include <algorithm>
#include <array>
#include <utility>

namespace e57 {
namespace {

// The bits that value I of a group of B-bit values gives to word J.
template <unsigned B, size_t J, size_t I> inline uint64_t part(const uint64_t* v)
{
    constexpr long shift = static_cast<long>(I * B) - static_cast<long>(64 * J);
    if constexpr (I >= 64 || shift >= 64 || -shift >= static_cast<long>(B))
        return 0;
    else if constexpr (shift >= 0)
        return v[I] << shift;
    else
        return v[I] >> -shift;
}

// Word J of the group: the values that reach into it, each shifted once, so
// every word is stored once.
template <unsigned B, size_t J, size_t... K> inline uint64_t word(const uint64_t* v, std::index_sequence<K...>)
{
    constexpr size_t first = 64 * J / B;
    return (part<B, J, first + K>(v) | ...);
}

// The group's words to out, each moved up by `shift` bits (0 to 63) with the
// bits pushed out going to the next word; `carry` holds the bits below the
// first word's and receives those left over after the last.
template <unsigned B, bool Shifted, size_t... J>
inline void packGroup(const uint64_t* v, uint8_t* out, unsigned shift, uint64_t& carry, std::index_sequence<J...>)
{
    uint64_t w;
    if constexpr (Shifted)
        ((w = word<B, J>(v, std::make_index_sequence<64 / B + 2>{}), PutWord(out + 8 * J, carry | (w << shift)),
          carry = w >> (64 - shift)),
         ...);
    else
        (PutWord(out + 8 * J, word<B, J>(v, std::make_index_sequence<64 / B + 2>{})), ...);
}

// 64 values of B bits into B words at out.
using GroupPacker = void (*)(const uint64_t*, uint8_t*, unsigned, uint64_t&);

template <unsigned B, bool Shifted> void packGroup64(const uint64_t* v, uint8_t* out, unsigned shift, uint64_t& carry)
{
    packGroup<B, Shifted>(v, out, shift, carry, std::make_index_sequence<B>{});
}

template <bool Shifted, size_t... B> constexpr std::array<GroupPacker, 65> makePackers(std::index_sequence<B...>)
{
    return {nullptr, packGroup64<B + 1, Shifted>...};
}

constexpr std::array<GroupPacker, 65> kPackers = makePackers<false>(std::make_index_sequence<64>{});
constexpr std::array<GroupPacker, 65> kShiftedPackers = makePackers<true>(std::make_index_sequence<64>{});

} // namespace

size_t PackBits(const uint64_t* values, size_t count, unsigned bits, uint64_t& carry, unsigned& carryBits,
                uint8_t* out)
{
    size_t words = 0;
    size_t i = 0;
    uint64_t acc = carry;
    unsigned accBits = carryBits;
    if (count >= 64) {
        // 64 * bits is whole words: accBits is the same after each group.
        GroupPacker pack = accBits == 0 ? kPackers[bits] : kShiftedPackers[bits];
        for (; i + 64 <= count; i += 64) {
            pack(values + i, out + 8 * words, accBits, acc);
            words += bits;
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
