#pragma once
// Little-endian get/put at byte offsets. Every on-disk and on-wire record is
// read and written through these, never through packed structs, so layouts
// stay correct whatever the host's alignment rules.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace le {

inline uint8_t GetU8(const uint8_t* p, size_t off) { return p[off]; }

inline uint16_t GetU16(const uint8_t* p, size_t off) { return static_cast<uint16_t>(p[off] | (p[off + 1] << 8)); }

inline uint32_t GetU32(const uint8_t* p, size_t off)
{
    return static_cast<uint32_t>(p[off]) | (static_cast<uint32_t>(p[off + 1]) << 8) |
           (static_cast<uint32_t>(p[off + 2]) << 16) | (static_cast<uint32_t>(p[off + 3]) << 24);
}

inline uint64_t GetU64(const uint8_t* p, size_t off)
{
    return static_cast<uint64_t>(GetU32(p, off)) | (static_cast<uint64_t>(GetU32(p, off + 4)) << 32);
}

inline int8_t GetI8(const uint8_t* p, size_t off) { return static_cast<int8_t>(p[off]); }
inline int16_t GetI16(const uint8_t* p, size_t off) { return static_cast<int16_t>(GetU16(p, off)); }
inline int32_t GetI32(const uint8_t* p, size_t off) { return static_cast<int32_t>(GetU32(p, off)); }
inline int64_t GetI64(const uint8_t* p, size_t off) { return static_cast<int64_t>(GetU64(p, off)); }
inline float GetF32(const uint8_t* p, size_t off) { return std::bit_cast<float>(GetU32(p, off)); }
inline double GetF64(const uint8_t* p, size_t off) { return std::bit_cast<double>(GetU64(p, off)); }

inline void PutU8(uint8_t* p, size_t off, uint8_t v) { p[off] = v; }

inline void PutU16(uint8_t* p, size_t off, uint16_t v)
{
    p[off] = static_cast<uint8_t>(v);
    p[off + 1] = static_cast<uint8_t>(v >> 8);
}

inline void PutU32(uint8_t* p, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutU64(uint8_t* p, size_t off, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutI8(uint8_t* p, size_t off, int8_t v) { p[off] = static_cast<uint8_t>(v); }
inline void PutI16(uint8_t* p, size_t off, int16_t v) { PutU16(p, off, static_cast<uint16_t>(v)); }
inline void PutI32(uint8_t* p, size_t off, int32_t v) { PutU32(p, off, static_cast<uint32_t>(v)); }
inline void PutI64(uint8_t* p, size_t off, int64_t v) { PutU64(p, off, static_cast<uint64_t>(v)); }
inline void PutF32(uint8_t* p, size_t off, float v) { PutU32(p, off, std::bit_cast<uint32_t>(v)); }
inline void PutF64(uint8_t* p, size_t off, double v) { PutU64(p, off, std::bit_cast<uint64_t>(v)); }

// Fixed-size text fields: read at most n bytes, stopping at the first NUL, so
// a field that lacks its terminator never runs past its bounds.
inline std::string GetText(const uint8_t* p, size_t off, size_t n)
{
    const void* nul = std::memchr(p + off, 0, n);
    size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - (p + off)) : n;
    return std::string(reinterpret_cast<const char*>(p + off), len);
}

// Writes text into an n-byte field, cut to n-1 bytes and NUL-padded.
inline void PutText(uint8_t* p, size_t off, size_t n, std::string_view text)
{
    size_t len = text.size() < n ? text.size() : (n ? n - 1 : 0);
    std::memset(p + off, 0, n);
    std::memcpy(p + off, text.data(), len);
}

} // namespace le
