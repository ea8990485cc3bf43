#pragma once
// The 56-byte header of a CRIAAT file (a compressed point cloud), little-
// endian. Four bit-packed arrays follow it: X, Y, Z (codes above the stored
// minima) and intensity, each point count x width / 8 + 5 bytes.
//
//   off  type   field
//     0  u8     version (4 written; 1 to 4 read)
//     1  3 x u8 resolution exponents e of X, Y, Z: step = 0.001 / (e / 10)^2 m
//     4  u32    point count (valid points, saturated ones included)
//     8  u32    file size in bytes
//    12  3 x i32 minima of X, Y, Z in 1e-4 m
//    24  u32    bits 0-2 returns per pulse; 3-8, 9-14, 15-20 X, Y, Z widths;
//               21-26 intensity width; 27-31 serial number modulo 32
//    28  u16    checksum
//    30  u16    year
//    32  u32    bits 0-3 month; 4-9 day; 10-14 hour; 15-20 minute;
//               21-26 second; 27-31 tenths of a second
//    36  4 x i16 pan, tilt, pitch, roll; 32767 = 180 degrees
//    44  u32    bits 0-13 pulses per line; 14-24 scan lines; 25-28 first gain;
//               29 model digit is 3; 30 static; 31 gravity aligned
//    48  u16    bits 0-2 scan mode; 3-5 direction index; 6-8 INS index;
//               9 collar; 10 sensor letter N; 11-13 pan-tilt index
//    50  u8     refractive index deviation / 1e-4
//    51  u8     attitude deviation / 0.001 degrees
//    52  u16    refractive index x 0.5 x 65535
//    54  u16    bits 0-3 model digit; 4-7 second gain; 8-11 clutter level
//               Light, Medium, Heavy, Manual; 12 auto range; 13 auto
//               intensity; 14 ghost filter; 15 averaging
//
// The mount bits of the header decode to the mount codes of the scan file
// headers (MountText.h); CriaatMount is that decode.

#include "foundation/ByteRecord.h"
#include "foundation/CalendarTime.h"

#include <cstdint>

struct CriaatHeader : ByteRecord<56> {
    static constexpr uint8_t kWrittenVersion = 4;
    static constexpr uint32_t kMaxWidth = 63; // a 6-bit width field

    // Field offsets, shared by the reader and the writer.
    static constexpr size_t kVersion = 0;
    static constexpr size_t kExponent = 1; // X, Y, Z bytes
    static constexpr size_t kPointCount = 4;
    static constexpr size_t kFileSize = 8;
    static constexpr size_t kMinimum = 12; // X, Y, Z i32
    static constexpr size_t kWidths = 24;
    static constexpr size_t kChecksum = 28;
    static constexpr size_t kYear = 30;
    static constexpr size_t kTime = 32;
    static constexpr size_t kAngles = 36; // pan, tilt, pitch, roll i16
    static constexpr size_t kScan = 44;
    static constexpr size_t kMount = 48;
    static constexpr size_t kIndexDeviation = 50;
    static constexpr size_t kAttitudeDeviation = 51;
    static constexpr size_t kRefractiveIndex = 52;
    static constexpr size_t kSensor = 54;

    // Bits [first, first + count) of a word, and their replacement.
    static uint32_t Bits(uint32_t word, int first, int count)
    {
        return (word >> first) & ((count >= 32) ? 0xFFFFFFFFu : ((1u << count) - 1));
    }
    static uint32_t WithBits(uint32_t word, int first, int count, uint32_t value)
    {
        uint32_t mask = ((count >= 32) ? 0xFFFFFFFFu : ((1u << count) - 1)) << first;
        return (word & ~mask) | ((value << first) & mask);
    }

    // The recording time: the full year at 30, and the word at 32 of month
    // (bits 0-3), day (4-9), hour (10-14), minute (15-20), second (21-26)
    // and tenths of a second (27-31). The day of the year is left 0.
    CalendarTime Recorded() const
    {
        const uint32_t word = U32At(kTime);
        CalendarTime t;
        t.year = U16At(kYear);
        t.month = static_cast<uint8_t>(Bits(word, 0, 4));
        t.day = static_cast<uint8_t>(Bits(word, 4, 6));
        t.hour = static_cast<uint16_t>(Bits(word, 10, 5));
        t.minute = static_cast<uint8_t>(Bits(word, 15, 6));
        t.second = static_cast<uint8_t>(Bits(word, 21, 6));
        t.nanoseconds = Bits(word, 27, 5) * 100000000u;
        return t;
    }

    uint8_t Version() const { return U8At(kVersion); }
    uint8_t Exponent(int axis) const { return U8At(kExponent + axis); }
    uint32_t PointCount() const { return U32At(kPointCount); }
    uint32_t FileSize() const { return U32At(kFileSize); }
    int32_t Minimum(int axis) const { return I32At(kMinimum + 4 * axis); }
    uint32_t WidthWord() const { return U32At(kWidths); }
    uint32_t ReturnsPerPulse() const { return Bits(WidthWord(), 0, 3); }
    // Width fields: X, Y, Z are axes 0 to 2, intensity is 3.
    uint32_t Width(int field) const { return Bits(WidthWord(), 3 + 6 * field, 6); }
    uint32_t SerialNumber() const { return Bits(WidthWord(), 27, 5); }
    uint16_t Checksum() const { return U16At(kChecksum); }
    uint32_t ScanWord() const { return U32At(kScan); }
    uint32_t PulsesPerLine() const { return Bits(ScanWord(), 0, 14); }
    uint32_t ScanLines() const { return Bits(ScanWord(), 14, 11); }
    uint32_t FirstGain() const { return Bits(ScanWord(), 25, 4); }
    bool ModelDigitIsThree() const { return Bits(ScanWord(), 29, 1) != 0; }
    bool StaticBit() const { return Bits(ScanWord(), 30, 1) != 0; }
    bool GravityBit() const { return Bits(ScanWord(), 31, 1) != 0; }
    uint16_t MountWord() const { return U16At(kMount); }
    uint32_t ScanMode() const { return Bits(MountWord(), 0, 3); }
    uint32_t DirectionIndex() const { return Bits(MountWord(), 3, 3); }
    uint32_t InsIndex() const { return Bits(MountWord(), 6, 3); }
    bool CollarBit() const { return Bits(MountWord(), 9, 1) != 0; }
    bool LetterNBit() const { return Bits(MountWord(), 10, 1) != 0; }
    uint32_t PanTiltIndex() const { return Bits(MountWord(), 11, 3); }
    uint16_t SensorWord() const { return U16At(kSensor); }
    uint32_t ModelNibble() const { return Bits(SensorWord(), 0, 4); }
    uint32_t SecondGain() const { return Bits(SensorWord(), 4, 4); }

    void SetWidth(int field, uint32_t width) { SetU32At(kWidths, WithBits(WidthWord(), 3 + 6 * field, 6, width)); }
};
static_assert(CriaatHeader::kSize == 56);
static_assert(CriaatHeader::kSensor + 2 == CriaatHeader::kSize);

// The mount that a CRIAAT header records, as indices into the groups of
// MountCodeTable. Every index is within its group: a field value the group
// does not have decodes to the group's closing "ZZ".
struct CriaatMount {
    bool staticProcessing = true;
    bool gravityAlign = true;
    int panTilt = 0; // PT, PA, KW, KY; 4 = none
    int sensor = 3; // the model digit (Q1 ... Q6); 6 = none
    int direction = 5; // PO, PD, DO, SD, ST, ZZ, IR
    int ins = 3; // PH, RO, SP, ZZ
    bool collar = false;
    bool collarCode = false; // "CO" in the mount text: a collar, or the IR mount
    int modelDigit = 3;
};

// The model digit of a header: the sensor word's nibble, or from bit 29 of
// the scan word before version 3; below 2 it counts as 3.
int CriaatModelDigit(const CriaatHeader& header);

// Decodes the mount bits. Version 1 records no mount: a static, gravity-
// aligned scan on the first pan-tilt unit, with no direction, INS or collar.
// From version 2 the pan-tilt field's "none" is 3 (versions 2 and 3) or 4.
CriaatMount DecodeCriaatMount(const CriaatHeader& header);

// The collar height that a CRIAAT file's collar bit stands for, metres.
inline constexpr double kCriaatCollarHeight = 0.003;
