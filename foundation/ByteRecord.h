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

    uint8_t U8At(size_t off) const { return Read<uint8_t, le::GetU8>(off); }
    uint16_t U16At(size_t off) const { return Read<uint16_t, le::GetU16>(off); }
    uint32_t U32At(size_t off) const { return Read<uint32_t, le::GetU32>(off); }
    int16_t I16At(size_t off) const { return Read<int16_t, le::GetI16>(off); }
    int32_t I32At(size_t off) const { return Read<int32_t, le::GetI32>(off); }
    float F32At(size_t off) const { return Read<float, le::GetF32>(off); }
    double F64At(size_t off) const { return Read<double, le::GetF64>(off); }
    // Text of a fixed-width field, bounded by the width when the terminator is missing.
    std::string TextAt(size_t off, size_t width) const
    {
        return Fits(off, width) ? le::GetText(bytes.data(), off, width) : std::string();
    }

    void SetU8At(size_t off, uint8_t v) { Write<uint8_t, le::PutU8>(off, v); }
    void SetU16At(size_t off, uint16_t v) { Write<uint16_t, le::PutU16>(off, v); }
    void SetU32At(size_t off, uint32_t v) { Write<uint32_t, le::PutU32>(off, v); }
    void SetI16At(size_t off, int16_t v) { Write<int16_t, le::PutI16>(off, v); }
    void SetI32At(size_t off, int32_t v) { Write<int32_t, le::PutI32>(off, v); }
    void SetF32At(size_t off, float v) { Write<float, le::PutF32>(off, v); }
    void SetF64At(size_t off, double v) { Write<double, le::PutF64>(off, v); }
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

private:
    // One value through its le:: accessor, when the whole value fits.
    template <typename T, T (*get)(const uint8_t*, size_t)> T Read(size_t off) const
    {
        return Fits(off, sizeof(T)) ? get(bytes.data(), off) : T{};
    }
    template <typename T, void (*put)(uint8_t*, size_t, T)> void Write(size_t off, T v)
    {
        if (Fits(off, sizeof(T)))
            put(bytes.data(), off, v);
    }
};
