#pragma once
// The header of one scan line: 374 bytes, little-endian, byte-packed, the
// same on disk (RAW 7 and later, RIAAT 3.2 and later) and in memory.
//
//   off  type        field
//     0  u32         tag 0x00010A09
//     4  u16         carried
//     6  u32         pulses in this line
//    10  u8          navigation offset
//    11  3 x 50      INS samples: f32 heading +0, f32 roll +4, f32 pitch +8,
//                    f64 latitude +12, f64 longitude +20, f32 depth +28,
//                    u32 time word +32 (milliseconds in bits 5-14),
//                    f64 +36, u32 +44, u16 +48 carried
//   161  u8          carried
//   162  u32         pulse rate, Hz (19 bits used)
//   166  3 x i16     attitude values, 32767 = 10 degrees
//   172  f32         gain range value
//   176  u16, u16    carried
//   180  u8          carried
//   181  u16         carried
//   183  90 bytes    carried
//   273  f32         centre of the range window (mean of 359 and 363)
//   277  u16         carried
//   279  f32         carried, metres
//   283  14 bytes    CalendarTime of the line
//   297  5 x f64     pan, tilt, pitch, roll, heading (degrees)
//   337  3 x f32     temperature (C), salinity (psu), pressure (dbar)
//   349  u8          second gain
//   350  u8          first gain
//   351  f32         refractive index of the medium
//   355  f32         line value (file header 83)
//   359  f32         range window start, metres
//   363  f32         range window end, metres
//   367  u16         scan-line number
//   369  u16         scan lines in the file
//   371  u16         pulses in this line
//   373  u8          returns stored per pulse
//
// Header-only: the point arrays in foundation/ keep one per scan line.

#include "foundation/ByteRecord.h"
#include "foundation/CalendarTime.h"

#include <array>
#include <cstdint>

// One INS sample of the line header (the carried bytes +36 to +49 are not
// part of it and are left as they are by SetIns).
struct InsSample {
    float heading = 0.0f;
    float roll = 0.0f;
    float pitch = 0.0f;
    double latitude = 0.0;
    double longitude = 0.0;
    float depth = 0.0f;
    uint32_t timeWord = 0;
};

struct ScanLineHeader : ByteRecord<374> {
    static constexpr uint32_t kTagValue = 0x00010A09;
    static constexpr int kInsSampleCount = 3;
    static constexpr size_t kInsSampleSize = 50;

    // Offsets.
    static constexpr size_t kTag = 0;
    static constexpr size_t kCarried4 = 4;
    static constexpr size_t kPulseCount32 = 6;
    static constexpr size_t kNavigationOffset = 10;
    static constexpr size_t kInsSamples = 11;
    static constexpr size_t kCarried161 = 161;
    static constexpr size_t kPulseRate = 162;
    static constexpr size_t kAttitude1 = 166;
    static constexpr size_t kAttitude2 = 168;
    static constexpr size_t kAttitude3 = 170;
    static constexpr size_t kGainRangeValue = 172;
    static constexpr size_t kCarried176 = 176;
    static constexpr size_t kCarried178 = 178;
    static constexpr size_t kCarried180 = 180;
    static constexpr size_t kCarried181 = 181;
    static constexpr size_t kCarried183 = 183; // 90 bytes
    static constexpr size_t kRangeWindowCentre = 273;
    static constexpr size_t kCarried277 = 277;
    static constexpr size_t kCarried279 = 279;
    static constexpr size_t kTime = 283;
    static constexpr size_t kPan = 297;
    static constexpr size_t kTilt = 305;
    static constexpr size_t kPitch = 313;
    static constexpr size_t kRoll = 321;
    static constexpr size_t kHeading = 329;
    static constexpr size_t kTemperature = 337;
    static constexpr size_t kSalinity = 341;
    static constexpr size_t kPressure = 345;
    static constexpr size_t kSecondGain = 349;
    static constexpr size_t kFirstGain = 350;
    static constexpr size_t kRefractiveIndex = 351;
    static constexpr size_t kLineValue = 355;
    static constexpr size_t kRangeStart = 359;
    static constexpr size_t kRangeEnd = 363;
    static constexpr size_t kLineNumber = 367;
    static constexpr size_t kLineCount = 369;
    static constexpr size_t kPulses = 371;
    static constexpr size_t kReturnsPerPulse = 373;

    uint32_t Tag() const { return U32At(kTag); }
    void SetTag(uint32_t v) { SetU32At(kTag, v); }
    uint32_t PulseCount32() const { return U32At(kPulseCount32); }
    void SetPulseCount32(uint32_t v) { SetU32At(kPulseCount32, v); }
    uint8_t NavigationOffset() const { return U8At(kNavigationOffset); }
    void SetNavigationOffset(uint8_t v) { SetU8At(kNavigationOffset, v); }

    // INS sample i (0 to 2); another index reads as zero and is not written.
    InsSample Ins(int i) const
    {
        InsSample s;
        if (i < 0 || i >= kInsSampleCount)
            return s;
        size_t b = kInsSamples + kInsSampleSize * static_cast<size_t>(i);
        s.heading = F32At(b + 0);
        s.roll = F32At(b + 4);
        s.pitch = F32At(b + 8);
        s.latitude = F64At(b + 12);
        s.longitude = F64At(b + 20);
        s.depth = F32At(b + 28);
        s.timeWord = U32At(b + 32);
        return s;
    }
    void SetIns(int i, const InsSample& s)
    {
        if (i < 0 || i >= kInsSampleCount)
            return;
        size_t b = kInsSamples + kInsSampleSize * static_cast<size_t>(i);
        SetF32At(b + 0, s.heading);
        SetF32At(b + 4, s.roll);
        SetF32At(b + 8, s.pitch);
        SetF64At(b + 12, s.latitude);
        SetF64At(b + 20, s.longitude);
        SetF32At(b + 28, s.depth);
        SetU32At(b + 32, s.timeWord);
    }
    // Milliseconds of an INS time word: bits 5 to 14.
    static uint32_t InsMilliseconds(uint32_t timeWord) { return (timeWord >> 5) & 0x3FFu; }

    uint32_t PulseRate() const { return U32At(kPulseRate); }
    void SetPulseRate(uint32_t v) { SetU32At(kPulseRate, v); }
    // Attitude value i (1 to 3), 32767 = 10 degrees.
    int16_t Attitude(int i) const { return i >= 1 && i <= 3 ? I16At(kAttitude1 + 2 * (i - 1)) : 0; }
    void SetAttitude(int i, int16_t v)
    {
        if (i >= 1 && i <= 3)
            SetI16At(kAttitude1 + 2 * (i - 1), v);
    }
    float GainRangeValue() const { return F32At(kGainRangeValue); }
    void SetGainRangeValue(float v) { SetF32At(kGainRangeValue, v); }
    float RangeWindowCentre() const { return F32At(kRangeWindowCentre); }
    void SetRangeWindowCentre(float v) { SetF32At(kRangeWindowCentre, v); }

    CalendarTime Time() const { return CalendarTime::Parse(bytes.data() + kTime); }
    void SetTime(const CalendarTime& t) { t.Serialize(bytes.data() + kTime); }

    double Pan() const { return F64At(kPan); }
    void SetPan(double v) { SetF64At(kPan, v); }
    double Tilt() const { return F64At(kTilt); }
    void SetTilt(double v) { SetF64At(kTilt, v); }
    double Pitch() const { return F64At(kPitch); }
    void SetPitch(double v) { SetF64At(kPitch, v); }
    double Roll() const { return F64At(kRoll); }
    void SetRoll(double v) { SetF64At(kRoll, v); }
    double Heading() const { return F64At(kHeading); }
    void SetHeading(double v) { SetF64At(kHeading, v); }
    float Temperature() const { return F32At(kTemperature); }
    void SetTemperature(float v) { SetF32At(kTemperature, v); }
    float Salinity() const { return F32At(kSalinity); }
    void SetSalinity(float v) { SetF32At(kSalinity, v); }
    float Pressure() const { return F32At(kPressure); }
    void SetPressure(float v) { SetF32At(kPressure, v); }
    uint8_t SecondGain() const { return U8At(kSecondGain); }
    void SetSecondGain(uint8_t v) { SetU8At(kSecondGain, v); }
    uint8_t FirstGain() const { return U8At(kFirstGain); }
    void SetFirstGain(uint8_t v) { SetU8At(kFirstGain, v); }
    float RefractiveIndex() const { return F32At(kRefractiveIndex); }
    void SetRefractiveIndex(float v) { SetF32At(kRefractiveIndex, v); }
    float LineValue() const { return F32At(kLineValue); }
    void SetLineValue(float v) { SetF32At(kLineValue, v); }
    float RangeStart() const { return F32At(kRangeStart); }
    void SetRangeStart(float v) { SetF32At(kRangeStart, v); }
    float RangeEnd() const { return F32At(kRangeEnd); }
    void SetRangeEnd(float v) { SetF32At(kRangeEnd, v); }
    uint16_t LineNumber() const { return U16At(kLineNumber); }
    void SetLineNumber(uint16_t v) { SetU16At(kLineNumber, v); }
    uint16_t LineCount() const { return U16At(kLineCount); }
    void SetLineCount(uint16_t v) { SetU16At(kLineCount, v); }
    uint16_t Pulses() const { return U16At(kPulses); }
    void SetPulses(uint16_t v) { SetU16At(kPulses, v); }
    uint8_t ReturnsPerPulse() const { return U8At(kReturnsPerPulse); }
    void SetReturnsPerPulse(uint8_t v) { SetU8At(kReturnsPerPulse, v); }
};

static_assert(sizeof(ScanLineHeader) == ScanLineHeader::kSize);
static_assert(ScanLineHeader::kSize == 374);
static_assert(ScanLineHeader::kInsSamples + 3 * ScanLineHeader::kInsSampleSize == ScanLineHeader::kCarried161);
static_assert(ScanLineHeader::kReturnsPerPulse + 1 == ScanLineHeader::kSize);
