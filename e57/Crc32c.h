#pragma once
// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78, initial value and
// final xor 0xFFFFFFFF), the checksum of every E57 page. The check value of
// "123456789" is 0xE3069283.

#include <cstddef>
#include <cstdint>

namespace e57 {

// With the processor's crc32 instruction where it has one (checked at run
// time), else by tables.
uint32_t Crc32c(const void* data, size_t bytes);
// By tables only, on every processor.
uint32_t Crc32cPortable(const void* data, size_t bytes);

} // namespace e57
