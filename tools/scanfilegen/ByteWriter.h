#pragma once
// A little-endian byte buffer for writing fixtures field by field: values
// are appended at the end or put at a fixed offset (the buffer grows to fit).
// Deliberately independent of the project's own record code.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace scanfilegen {

class ByteWriter {
public:
    std::vector<uint8_t> bytes;

    size_t Size() const { return bytes.size(); }

    // Fixed-offset writes.
    void U8At(size_t off, uint8_t v) { Raw(off, &v, 1); }
    void U16At(size_t off, uint16_t v) { Int(off, v, 2); }
    void U32At(size_t off, uint32_t v) { Int(off, v, 4); }
    void U64At(size_t off, uint64_t v) { Int(off, v, 8); }
    void I16At(size_t off, int16_t v) { Int(off, static_cast<uint16_t>(v), 2); }
    void F32At(size_t off, float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        Int(off, u, 4);
    }
    void F64At(size_t off, double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        Int(off, u, 8);
    }
    // A text in a field of `width` bytes: NUL-padded when it is shorter;
    // when `terminated` is false and the text fills the field, no NUL at all.
    void TextAt(size_t off, size_t width, const std::string& text)
    {
        Fill(off, width, 0);
        Raw(off, text.data(), text.size() < width ? text.size() : width);
    }
    void Fill(size_t off, size_t n, uint8_t v)
    {
        Grow(off + n);
        std::memset(bytes.data() + off, v, n);
    }
    void Raw(size_t off, const void* src, size_t n)
    {
        Grow(off + n);
        if (n)
            std::memcpy(bytes.data() + off, src, n);
    }

    // Appends.
    void U8(uint8_t v) { U8At(Size(), v); }
    void U16(uint16_t v) { U16At(Size(), v); }
    void U32(uint32_t v) { U32At(Size(), v); }
    void U64(uint64_t v) { U64At(Size(), v); }
    void F32(float v) { F32At(Size(), v); }
    void F64(double v) { F64At(Size(), v); }
    void Append(const std::vector<uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

    // A seeded byte pattern: the stand-in for bytes no reader interprets, so
    // a reader that drops or moves them shows.
    static uint8_t PatternByte(uint32_t seed, size_t i)
    {
        uint32_t x = seed * 2654435761u + static_cast<uint32_t>(i) * 40503u + 0x9E37u;
        x ^= x >> 13;
        x *= 0x5BD1E995u;
        x ^= x >> 15;
        return static_cast<uint8_t>(x);
    }
    void PatternAt(size_t off, size_t n, uint32_t seed)
    {
        Grow(off + n);
        for (size_t i = 0; i < n; ++i)
            bytes[off + i] = PatternByte(seed, off + i);
    }

private:
    void Grow(size_t n)
    {
        if (bytes.size() < n)
            bytes.resize(n, 0);
    }
    void Int(size_t off, uint64_t v, size_t n)
    {
        Grow(off + n);
        for (size_t i = 0; i < n; ++i)
            bytes[off + i] = static_cast<uint8_t>(v >> (8 * i));
    }
};

} // namespace scanfilegen
