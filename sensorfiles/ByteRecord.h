#pragma once
// A fixed-size little-endian record kept as its own bytes. The scan headers
// derive from it: every field is read and written at its offset through
// these helpers, so copying the record copies every byte, the ones nobody
// interprets included, and a record written out again is byte-identical.
//
// A field that would reach past the record reads as zero and is not
// written; offsets are constants, so this only guards indexed fields.

#include "platform/Endian.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <size_t N> struct ByteRecord {
    static constexpr size_t kSize = N;
    std::array<uint8_t, N> bytes{};

    uint8_t* Data() { return bytes.data(); }
    const uint8_t* Data() const { return bytes.data(); }
    void Clear() { bytes.fill(0); }

    uint8_t U8At(size_t off) const { return Fits(off, 1) ? bytes[off] : 0; }
    uint16_t U16At(size_t off) const { return Fits(off, 2) ? le::GetU16(bytes.data(), off) : 0; }
    uint32_t U32At(size_t off) const { return Fits(off, 4) ? le::GetU32(bytes.data(), off) : 0; }
    int16_t I16At(size_t off) const { return Fits(off, 2) ? le::GetI16(bytes.data(), off) : 0; }
    int32_t I32At(size_t off) const { return Fits(off, 4) ? le::GetI32(bytes.data(), off) : 0; }
    float F32At(size_t off) const { return Fits(off, 4) ? le::GetF32(bytes.data(), off) : 0.0f; }
    double F64At(size_t off) const { return Fits(off, 8) ? le::GetF64(bytes.data(), off) : 0.0; }
    // Text of a fixed-width field, bounded by the width when the terminator is missing.
    std::string TextAt(size_t off, size_t width) const
    {
        return Fits(off, width) ? le::GetText(bytes.data(), off, width) : std::string();
    }

    void SetU8At(size_t off, uint8_t v)
    {
        if (Fits(off, 1))
            bytes[off] = v;
    }
    void SetU16At(size_t off, uint16_t v)
    {
        if (Fits(off, 2))
            le::PutU16(bytes.data(), off, v);
    }
    void SetU32At(size_t off, uint32_t v)
    {
        if (Fits(off, 4))
            le::PutU32(bytes.data(), off, v);
    }
    void SetI16At(size_t off, int16_t v)
    {
        if (Fits(off, 2))
            le::PutI16(bytes.data(), off, v);
    }
    void SetI32At(size_t off, int32_t v)
    {
        if (Fits(off, 4))
            le::PutI32(bytes.data(), off, v);
    }
    void SetF32At(size_t off, float v)
    {
        if (Fits(off, 4))
            le::PutF32(bytes.data(), off, v);
    }
    void SetF64At(size_t off, double v)
    {
        if (Fits(off, 8))
            le::PutF64(bytes.data(), off, v);
    }
    // Writes text cut to width - 1 bytes and NUL-padded to the width.
    void SetTextAt(size_t off, size_t width, std::string_view text)
    {
        if (Fits(off, width))
            le::PutText(bytes.data(), off, width, text);
    }
    // Copies n raw bytes into the record at off.
    void CopyIn(size_t off, const uint8_t* src, size_t n)
    {
        if (Fits(off, n) && n)
            std::memcpy(bytes.data() + off, src, n);
    }

    static constexpr bool Fits(size_t off, size_t n) { return off <= N && n <= N - off; }
};
