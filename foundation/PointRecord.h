#pragma once
// One 3-D point with everything the filters and writers need: 88 bytes of
// plain data, copied in blocks.
//
//   off  type      field
//     0  3 x f64   x, y, z, metres
//    24  f32, f32  azimuth, elevation of the beam, degrees
//    32  4 x f32   auxiliary values; [2] and [3] hold the beam's two offsets
//    48  f64       range, metres
//    56  u16       intensity
//    58  u8        saturated (1 when the return was saturated)
//    59  u8        valid (1 for a usable point)
//    60  u16       peak amplitude of the return
//    62  u16       scan-line number
//    64  u32       time offset of the pulse within its line, microseconds
//    68  u32       running count of the reader or engine
//    72  u8        flags: bits 0-5 return index 0-4 or the filter code 5,
//                  bit 6 scan direction, bit 7 edge-of-line mark
//    80  i64       time of the scan line, 100-ns ticks since 2010; the
//                  point's instant is time + 10 x sample

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CalendarTime;

struct PointRecord {
    // Bits 0-5 of flags: the code a filter writes when it removes a point.
    static constexpr uint8_t kFilteredCode = 5;
    static constexpr uint8_t kReturnIndexMask = 0x3F;
    static constexpr uint8_t kDirectionBit = 0x40;
    static constexpr uint8_t kEdgeBit = 0x80;

    double x;
    double y;
    double z;
    float azimuth;
    float elevation;
    float aux[4];
    double range;
    uint16_t intensity;
    uint8_t saturated;
    uint8_t valid;
    uint16_t peak;
    uint16_t line;
    uint32_t sample;
    uint32_t sequence;
    uint8_t flags;
    int64_t time;

    uint8_t ReturnIndex() const { return flags & kReturnIndexMask; }
    bool Direction() const { return (flags & kDirectionBit) != 0; }
    bool Edge() const { return (flags & kEdgeBit) != 0; }

    // Fills every field but aux[0] and aux[1]: flags from the return index
    // (bits 0-5), bit6 and bit7; time from the calendar time of the line.
    void SetPoint(double x, double y, double z, float range, uint16_t intensity, float azimuth, float elevation,
                  float aux3, float aux4, uint8_t saturated, uint8_t valid, uint16_t peak, uint32_t sample,
                  uint16_t line, uint32_t sequence, uint8_t returnIndex, uint8_t bit6, uint8_t bit7,
                  const CalendarTime& lineTime);

    // A removed point stays in its array: not valid, filter code in bits 0-5,
    // direction and edge bits kept.
    void MarkFiltered()
    {
        valid = 0;
        flags = static_cast<uint8_t>((flags & (kDirectionBit | kEdgeBit)) | kFilteredCode);
    }
};

static_assert(sizeof(PointRecord) == 88);
static_assert(std::is_trivially_copyable_v<PointRecord>);
static_assert(offsetof(PointRecord, azimuth) == 24);
static_assert(offsetof(PointRecord, aux) == 32);
static_assert(offsetof(PointRecord, range) == 48);
static_assert(offsetof(PointRecord, intensity) == 56);
static_assert(offsetof(PointRecord, peak) == 60);
static_assert(offsetof(PointRecord, sample) == 64);
static_assert(offsetof(PointRecord, flags) == 72);
static_assert(offsetof(PointRecord, time) == 80);
