#pragma once
// SRIAT files: the scanner's per-pulse returns and its thermal channel, each
// scan line bit-packed behind small tagged records. Little-endian,
// byte-packed:
//
//   SriatFileRecord   177 bytes
//   per scan line     SriatLineRecord (63) + angle, range, intensity and
//                     class arrays; SriatThermalRecord (38) + R0, ratio, SNR
//                     and thermal class arrays
//   SriatStatsRecord  46 bytes
//
// A tag is kind | sub-kind << 8 | length << 16. Each array is a BitPacker
// buffer written whole: count x width / 8 + 5 bytes. Fixed scales:
//
//   range unit    1 / 16383 m          angle unit  360 / (2^18 - 1) degrees
//   ratio unit    1 / (2^31 - 1)       thermal angle unit  0.072 degrees
//
// Stored ranges are range units divided by D, the range step being
// D x range unit (8 / 16383 m unless the scan averages pulses).

#include "foundation/ByteRecord.h"

#include <cstdint>

namespace sriat {

inline constexpr double kRangeUnit = 1.0 / 16383.0; // metres
inline constexpr uint32_t kAngleCodes = 0x3FFFF; // one full turn
inline constexpr double kAngleUnit = 360.0 / kAngleCodes; // degrees
inline constexpr double kRatioUnit = 1.0 / 2147483647.0;
inline constexpr double kThermalAngleUnit = 0.072; // degrees
inline constexpr double kTargetRangeStep = 0.0005; // metres

inline constexpr uint32_t kFileTag = 0xB10504;
inline constexpr uint32_t kLineTag = 0x3F0101;
inline constexpr uint32_t kThermalTag = 0x260102;
inline constexpr uint32_t kStatsTag = 0x2E0505;
// Close overwrites the file tag's length bytes, so only kind and sub-kind
// identify a file.
inline constexpr uint16_t kFileKindAndSubKind = 0x0504;

inline constexpr uint32_t kClassWidth = 4;
inline constexpr uint32_t kMaxWidth = 31;

// Class codes of the main returns and the thermal samples.
enum Class : uint8_t {
    kOutsideWindow = 1,
    kBelowMinimum = 2,
    kAboveMaximum = 3,
    kIntensityLow = 4,
    kIntensityHigh = 5,
    kGapFilled = 7,
    kValid = 8,
};

inline constexpr uint32_t Bits(uint32_t word, int first, int count)
{
    return (word >> first) & ((count >= 32) ? 0xFFFFFFFFu : ((1u << count) - 1u));
}

} // namespace sriat

struct SriatFileRecord : ByteRecord<177> {
    static constexpr size_t kTag = 0;
    static constexpr size_t kTagLength = 2; // rewritten by Close
    static constexpr size_t kSectionBytes = 4;
    static constexpr size_t kStartSeconds = 8;
    static constexpr size_t kStartNanoseconds = 12;
    static constexpr size_t kEndSeconds = 16;
    static constexpr size_t kEndNanoseconds = 20;
    static constexpr size_t kModelDigit = 24;
    static constexpr size_t kVariantLetter = 25;
    static constexpr size_t kSerial = 26;
    static constexpr size_t kAveragedPulses = 27;
    static constexpr size_t kTestText = 28;
    static constexpr size_t kUnitText = 52;
    static constexpr size_t kFileNameText = 76;
    static constexpr size_t kTextWidth = 24;
    static constexpr size_t kHeaderBytes = 100; // header 184 x 256 + header 385
    static constexpr size_t kWindowStart = 102; // bits 0-13 window pulses, 14-31 start code
    static constexpr size_t kWindowEnd = 106; // bits 0-17 end code, 18-29 scan lines
    static constexpr size_t kLineShape = 110; // bits 0-13 pulses, 14-16 mode, 17-30 thermal
    static constexpr size_t kWindowPulsesTotal = 114;
    static constexpr size_t kSalinity = 118;
    static constexpr size_t kPressure = 120;
    static constexpr size_t kTemperatureAndRate = 122; // bits 0-12 temperature, 13-31 rate
    static constexpr size_t kLineValue = 126;
    static constexpr size_t kRangeStep = 127;
    static constexpr size_t kThermalStart = 131;
    static constexpr size_t kThermalEnd = 133;
    static constexpr size_t kProcessingConfiguration = 135; // 6 bytes
    static constexpr size_t kAngleLag = 141;
    static constexpr size_t kReserved = 143; // 24 bytes
    static constexpr size_t kFirmware = 167; // major, minor, patch, build
    static constexpr size_t kSoftware = 171;
    static constexpr size_t kElevation = 175;

    uint32_t WindowPulses() const { return sriat::Bits(U32At(kWindowStart), 0, 14); }
    uint32_t WindowStartCode() const { return sriat::Bits(U32At(kWindowStart), 14, 18); }
    uint32_t WindowEndCode() const { return sriat::Bits(U32At(kWindowEnd), 0, 18); }
    uint32_t ScanLines() const { return sriat::Bits(U32At(kWindowEnd), 18, 12); }
    uint32_t PulsesPerLine() const { return sriat::Bits(U32At(kLineShape), 0, 14); }
    uint32_t ScanMode() const { return sriat::Bits(U32At(kLineShape), 14, 3); }
    uint32_t ThermalPerLine() const { return sriat::Bits(U32At(kLineShape), 17, 14); }
    uint32_t TemperatureCode() const { return sriat::Bits(U32At(kTemperatureAndRate), 0, 13); }
    uint32_t PulseRate() const { return sriat::Bits(U32At(kTemperatureAndRate), 13, 19); }
};

struct SriatLineRecord : ByteRecord<63> {
    static constexpr size_t kTag = 0;
    static constexpr size_t kSectionSize = 4;
    static constexpr size_t kSeconds = 8;
    static constexpr size_t kNanoseconds = 12;
    static constexpr size_t kPulsesPerLine = 16;
    static constexpr size_t kPulsesStored = 18;
    static constexpr size_t kGain = 20;
    static constexpr size_t kRateAndModel = 24; // bits 0-18 rate, 27 set, 28-31 model
    static constexpr size_t kAttitude1 = 28;
    static constexpr size_t kAttitude2 = 30;
    static constexpr size_t kAttitude3 = 32;
    static constexpr size_t kRefractiveIndex = 34;
    static constexpr size_t kLineNumber = 36;
    static constexpr size_t kLargest = 38; // bits 0-19 range, 20-31 intensity
    static constexpr size_t kCarried279 = 42;
    static constexpr size_t kWindowCentre = 46;
    static constexpr size_t kCarried178 = 50;
    static constexpr size_t kCarried179 = 51;
    static constexpr size_t kCarried180 = 52;
    static constexpr size_t kCarried181 = 53;
    static constexpr size_t kSmallest = 55; // bits 0-19 range, 20-31 intensity
    static constexpr size_t kAngleAndWidths = 59; // 0-17 angle, 18-22 range w, 23-26 intensity w, 27-31 angle w

    uint32_t PulseRate() const { return sriat::Bits(U32At(kRateAndModel), 0, 19); }
    uint32_t SmallestRange() const { return sriat::Bits(U32At(kSmallest), 0, 20); }
    uint32_t SmallestIntensity() const { return sriat::Bits(U32At(kSmallest), 20, 12); }
    uint32_t LargestRange() const { return sriat::Bits(U32At(kLargest), 0, 20); }
    uint32_t LargestIntensity() const { return sriat::Bits(U32At(kLargest), 20, 12); }
    uint32_t SmallestAngle() const { return sriat::Bits(U32At(kAngleAndWidths), 0, 18); }
    uint32_t RangeWidth() const { return sriat::Bits(U32At(kAngleAndWidths), 18, 5); }
    uint32_t IntensityWidth() const { return sriat::Bits(U32At(kAngleAndWidths), 23, 4); }
    uint32_t AngleWidth() const { return sriat::Bits(U32At(kAngleAndWidths), 27, 5); }
};

struct SriatThermalRecord : ByteRecord<38> {
    static constexpr size_t kTag = 0;
    static constexpr size_t kSectionSize = 4;
    static constexpr size_t kSeconds = 8;
    static constexpr size_t kNanoseconds = 12;
    static constexpr size_t kPulsesPerLine = 16;
    static constexpr size_t kSamples = 18;
    static constexpr size_t kModelAndPhase = 20; // 0-3 model, 4-11 largest phase, 15 set
    static constexpr size_t kIndexTagPhase = 22; // 0-12 first index, 13-23 tag, 24-31 phase
    static constexpr size_t kSmallestR0Snr = 26; // 0-19 R0, 20-31 SNR
    static constexpr size_t kSmallestRatio = 30;
    static constexpr size_t kWidths = 34; // 0-5 R0, 6-11 SNR, 12-17 ratio, 18-30 last index

    uint32_t R0Width() const { return sriat::Bits(U32At(kWidths), 0, 6); }
    uint32_t SnrWidth() const { return sriat::Bits(U32At(kWidths), 6, 6); }
    uint32_t RatioWidth() const { return sriat::Bits(U32At(kWidths), 12, 6); }
};

struct SriatStatsRecord : ByteRecord<46> {
    static constexpr size_t kTag = 0;
    static constexpr size_t kSectionBytes = 4;
    static constexpr size_t kEndSeconds = 8;
    static constexpr size_t kEndNanoseconds = 12;
    static constexpr size_t kReturnSlots = 16;
    static constexpr size_t kThermalSamples = 20;
    static constexpr size_t kAttitudeMean = 24; // 3 x u16
    static constexpr size_t kAttitudeDeviation = 30; // 3 x byte
    static constexpr size_t kIndexMean = 33;
    static constexpr size_t kIndexDeviation = 35;
    static constexpr size_t kGainMean = 36;
    static constexpr size_t kGainDeviation = 38;
    static constexpr size_t kLineValue = 39;
    static constexpr size_t kLines = 40;
    static constexpr size_t kSpare = 42; // f32 0
};

// One sensor pulse as the writer takes it (32 bytes).
struct SriatSample : ByteRecord<32> {
    static constexpr size_t kAnglesAndTime = 0; // u64: 0-17 elevation, 18-35 azimuth, 36-63 time (us)
    static constexpr size_t kSecondReturn = 8; // 0-19 range (range units), 20-31 intensity
    static constexpr size_t kFirstReturn = 12;
    static constexpr size_t kThermalWord = 16; // u64: 0-7 phase, 8-18 tag, 19-31 index
    static constexpr size_t kRatio = 24;
    static constexpr size_t kR0Snr = 28; // 0-19 R0, 20-31 SNR

    uint64_t Word0() const { return le::GetU64(bytes.data(), kAnglesAndTime); }
    uint32_t Elevation() const { return static_cast<uint32_t>(Word0() & 0x3FFFF); }
    uint32_t Azimuth() const { return static_cast<uint32_t>((Word0() >> 18) & 0x3FFFF); }
    uint32_t PulseTime() const { return static_cast<uint32_t>(Word0() >> 36); }
    uint32_t ThermalWord() const { return U32At(kThermalWord); }
    uint32_t ThermalPhase() const { return sriat::Bits(ThermalWord(), 0, 8); }
    uint32_t ThermalTag() const { return sriat::Bits(ThermalWord(), 8, 11); }
    uint32_t ThermalIndex() const { return sriat::Bits(ThermalWord(), 19, 13); }
    uint32_t Ratio() const { return U32At(kRatio); }
    uint32_t R0() const { return sriat::Bits(U32At(kR0Snr), 0, 20); }
    uint32_t Snr() const { return sriat::Bits(U32At(kR0Snr), 20, 12); }

    void SetAnglesAndTime(uint32_t elevation, uint32_t azimuth, uint32_t timeUs)
    {
        uint64_t w = (uint64_t{elevation} & 0x3FFFF) | ((uint64_t{azimuth} & 0x3FFFF) << 18) |
                     ((uint64_t{timeUs} & 0xFFFFFFF) << 36);
        le::PutU64(bytes.data(), kAnglesAndTime, w);
    }
    static uint32_t ReturnWord(uint32_t range, uint32_t intensity) { return (range & 0xFFFFF) | (intensity << 20); }
    void SetThermal(uint32_t phase, uint32_t tag, uint32_t index, uint32_t ratio, uint32_t r0, uint32_t snr)
    {
        SetU32At(kThermalWord, (phase & 0xFF) | ((tag & 0x7FF) << 8) | ((index & 0x1FFF) << 19));
        SetU32At(kRatio, ratio);
        SetU32At(kR0Snr, (r0 & 0xFFFFF) | (snr << 20));
    }
};

static_assert(SriatFileRecord::kSize == 177 && SriatFileRecord::kElevation + 2 == 177);
static_assert(SriatLineRecord::kSize == 63 && SriatLineRecord::kAngleAndWidths + 4 == 63);
static_assert(SriatThermalRecord::kSize == 38 && SriatThermalRecord::kWidths + 4 == 38);
static_assert(SriatStatsRecord::kSize == 46 && SriatStatsRecord::kSpare + 4 == 46);
static_assert(SriatSample::kSize == 32 && SriatSample::kR0Snr + 4 == 32);
static_assert((sriat::kFileTag >> 16) == SriatFileRecord::kSize);
static_assert((sriat::kLineTag >> 16) == SriatLineRecord::kSize);
static_assert((sriat::kThermalTag >> 16) == SriatThermalRecord::kSize);
static_assert((sriat::kStatsTag >> 16) == SriatStatsRecord::kSize);
