#pragma once
// Bit-packed integer bytestreams: values of a fixed width (1 to 64 bits) laid
// one after another, least significant bit first, read as little-endian
// bytes. Writing keeps the stream's unfinished 64-bit word apart (`carry`,
// `carryBits` < 64) and gives out whole words only.

#include "platform/Endian.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace e57 {

// Little-endian 8-byte words at any address, as one plain copy on a
// little-endian host.
inline void PutWord(uint8_t* p, uint64_t v)
{
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(p, &v, sizeof v);
    else
        le::PutU64(p, 0, v);
}

inline uint64_t GetWord(const uint8_t* p)
{
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    return le::GetU64(p, 0);
}

inline void PutHalfWord(uint8_t* p, uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(p, &v, sizeof v);
    else
        le::PutU32(p, 0, v);
}

// Appends `count` values (each below 2^bits) to the stream; writes the words
// completed to `out` (little-endian) and returns how many.
size_t PackBits(const uint64_t* values, size_t count, unsigned bits, uint64_t& carry, unsigned& carryBits,
                uint8_t* out);

// Reads `count` values of `bits` bits starting at bit `offset` (0 to 7) of
// `in`, which holds `available` >= ceil((offset + count * bits) / 8) bytes.
void UnpackBits(const uint8_t* in, size_t available, unsigned offset, size_t count, unsigned bits,
                uint64_t* values);

} // namespace e57
