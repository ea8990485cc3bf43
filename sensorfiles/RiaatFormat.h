#pragma once
// The RIAAT file layout, shared by the reader and the archive writer
// (little-endian, packed):
//
//   file header    2310-byte ScanFileHeader (3.2 and later; older layouts
//                  are converted on reading)
//   line records   back to back, line n at data start + n x line size:
//                    line header part (by version, below)
//                    P pulse records of 20 + 6R bytes, P the header's pulses
//                    per line (22), R its returns per pulse (1693)
//   trailer        f32, f32, u16 0x0F0F (floats valid within 0 to 55)
//
// Line header part by the converted header's version:
//   3.1 and later   381: 7-byte prefix + 374-byte line header
//   3.0             380: prefix + 373-byte older layout
//   2.x, 1.2         97: prefix + 90 bytes (283 to 372 of the older layout)
//   1.0, 1.1         90: the 90 bytes alone
//
// Line prefix: u16 format code 3, u32 size of the whole line record, u8 kind
// (3 data line, 1 accepted as data; 2 marks the end of an archive in the
// writer's ring and never reaches the file).
//
// Pulse record: f32 azimuth (deg) 0, f32 elevation (deg) 4, f32 x offset (m)
// 8, f32 z offset (m) 12, u32 time word 16, R f32 ranges (m) from 20, R u16
// intensities from 20 + 4R.

#include "platform/Endian.h"

#include <cstddef>
#include <cstdint>

namespace riaat {

inline constexpr uint16_t kFormatCode = 3;
inline constexpr uint8_t kKindData = 3;
inline constexpr uint8_t kKindDataOld = 1;
inline constexpr uint8_t kKindEndOfFile = 2;
inline constexpr size_t kPrefixSize = 7;
inline constexpr size_t kLineHeaderPartSize = 381;
inline constexpr size_t kPulseFixedSize = 20;
inline constexpr uint32_t kMaxReturns = 5;
inline constexpr size_t kTrailerSize = 10;
inline constexpr uint16_t kTrailerMagic = 0x0F0F;

inline constexpr size_t PulseRecordSize(uint32_t returns) { return kPulseFixedSize + 6u * returns; }

struct LinePrefix {
    uint16_t formatCode = kFormatCode;
    uint32_t size = 0;
    uint8_t kind = kKindData;

    static LinePrefix Parse(const uint8_t* b) { return LinePrefix{le::GetU16(b, 0), le::GetU32(b, 2), b[6]}; }
    void Serialize(uint8_t* b) const
    {
        le::PutU16(b, 0, formatCode);
        le::PutU32(b, 2, size);
        b[6] = kind;
    }
};

struct Pulse {
    float azimuth = 0.0f;
    float elevation = 0.0f;
    float xOffset = 0.0f;
    float zOffset = 0.0f;
    uint32_t timeWord = 0;
    float ranges[kMaxReturns] = {};
    uint16_t intensities[kMaxReturns] = {};
};

// Pulse records with R returns (held to 5).
inline void PutPulse(uint8_t* at, const Pulse& p, uint32_t returns)
{
    returns = returns > kMaxReturns ? kMaxReturns : returns;
    le::PutF32(at, 0, p.azimuth);
    le::PutF32(at, 4, p.elevation);
    le::PutF32(at, 8, p.xOffset);
    le::PutF32(at, 12, p.zOffset);
    le::PutU32(at, 16, p.timeWord);
    for (uint32_t j = 0; j < returns; ++j) {
        le::PutF32(at, kPulseFixedSize + 4 * j, p.ranges[j]);
        le::PutU16(at, kPulseFixedSize + 4 * returns + 2 * j, p.intensities[j]);
    }
}

inline Pulse GetPulse(const uint8_t* at, uint32_t returns)
{
    returns = returns > kMaxReturns ? kMaxReturns : returns;
    Pulse p;
    p.azimuth = le::GetF32(at, 0);
    p.elevation = le::GetF32(at, 4);
    p.xOffset = le::GetF32(at, 8);
    p.zOffset = le::GetF32(at, 12);
    p.timeWord = le::GetU32(at, 16);
    for (uint32_t j = 0; j < returns; ++j) {
        p.ranges[j] = le::GetF32(at, kPulseFixedSize + 4 * j);
        p.intensities[j] = le::GetU16(at, kPulseFixedSize + 4 * returns + 2 * j);
    }
    return p;
}

} // namespace riaat
