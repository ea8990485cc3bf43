/*
 * Gives typed get and set access to each named field of the 2310-byte header by its fixed byte
 * offset, each accessor reading or writing through the record's helpers at its k constant. The
 * constants, accessors and static_asserts together pin the layout: neighbouring fields abut, the
 * main part ends where block A begins, and the calibration pairs end where the range offset
 * begins. Block version pairs and the four-byte version quadruples are not plain little-endian
 * numbers and have their own composing accessors. A free function at the end tests raw text
 * against the known configuration folders.
 */
#pragma once
// The one in-memory file header every scan file version is converted to:
// 2310 bytes, little-endian, byte-packed; also the on-disk header of RAW 5
// and later and of RIAAT 3.2 and later. Three parts:
//
//   0-425      main part: versions, line count, time, scan geometry,
//              digitiser, environment, texts, mount angles
//   426-1046   settings block A (own version bytes at 426, 427)
//   1047-2309  sensor block B (own version bytes at 1047, 1048),
//              with the processing block from 1497
//
// Offsets are listed as constants below (k...). Bytes without a named
// accessor are carried: copied and written out again unchanged, since RIAAT
// archives write the record back. Block versions are byte pairs, major byte
// first: version number = major x 256 + minor.

#include "foundation/ByteRecord.h"
#include "foundation/CalendarTime.h"

#include <cstdint>
#include <string>

// A four-part version kept as build, patch, minor, major bytes.
struct FourPartVersion {
    // Declared major first but stored build first. VersionAt and SetVersionAt map each member to
    // its byte, so this member order does not follow the file.
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
    uint8_t build = 0;
};

// A range calibration pair of the processing block.
struct CalibrationPair {
    float offsetNs = 0.0f; // range offset, nanoseconds
    float scale = 0.0f; // range scale
};

// The parts of a "TQ%d%c-%03d" sensor name.
struct SensorNameParts {
    int model = -1; // -1 when no digit where the model belongs
    char letter = 0;
    int serial = -1; // -1 when no digits follow
};

// The inline accessors are one read or write at a k offset. Only the members defined in
// ScanFileHeader.cpp do more than one access.
struct ScanFileHeader : ByteRecord<2310> {
    // Main part.
    static constexpr size_t kMajorVersion = 0;
    static constexpr size_t kMinorVersion = 2;
    // LineCount is a u32 at 4 to 7. The calendar time at 8 has the 14 bytes up to 22.
    static constexpr size_t kLineCount = 4;
    static constexpr size_t kTime = 8;
    static constexpr size_t kPulsesPerLine = 22;
    static constexpr size_t kAveragedPulses = 24;
    static constexpr size_t kPatternLines = 26;
    static constexpr size_t kModeFlag = 28; // carried u16
    static constexpr size_t kAzimuthStart = 30;
    static constexpr size_t kAzimuthEnd = 34;
    static constexpr size_t kElevationStart = 38;
    static constexpr size_t kElevationEnd = 42;
    // ScanMode is one byte, so ClutterPercent and the fields after it start at odd offsets; the
    // accessors go by byte offset, not alignment.
    static constexpr size_t kScanMode = 46;
    static constexpr size_t kClutterPercent = 47;
    static constexpr size_t kSamplesPerSegment = 49;
    static constexpr size_t kSegmentCount = 51;
    // Digitiser range and offset are f32 at 55 and 59; bytes 63 to 70 have no accessor and are
    // carried.
    static constexpr size_t kDigitiserRange = 55;
    static constexpr size_t kDigitiserOffset = 59;
    static constexpr size_t kTriggerLevel = 71;
    // Trigger delay ends at 78; bytes 79 to 82 are carried.
    static constexpr size_t kTriggerDelay = 75;
    static constexpr size_t kLineValue = 83;
    static constexpr size_t kGainByte = 87;
    // An f64 at 88 to 95; bytes 96 to 103 are carried.
    static constexpr size_t kRefractiveIndex = 88;
    // A different field from Upsample, which is a u32 at 1697 in block B.
    static constexpr size_t kUpsampleFactor = 104;
    static constexpr size_t kCarried112 = 112; // f64
    static constexpr size_t kWaterTemperature = 120;
    static constexpr size_t kSalinity = 128;
    static constexpr size_t kPressure = 136;
    static constexpr size_t kProcessingConfiguration = 140; // 6 bytes
    static constexpr size_t kRangeWindowStart = 144;
    static constexpr size_t kRangeWindowEnd = 152;
    // The texts abut: unit 160 to 183, one carried byte, test 185 to 208, file name 209 to 232,
    // mount 233 to 360, one carried byte, sensor name 362 to 384, one carried byte.
    static constexpr size_t kUnitText = 160;
    static constexpr size_t kCarried184 = 184;
    static constexpr size_t kTestText = 185;
    static constexpr size_t kFileNameText = 209;
    static constexpr size_t kMountText = 233;
    static constexpr size_t kCarried361 = 361;
    static constexpr size_t kSensorName = 362;
    static constexpr size_t kCarried385 = 385;
    // Five f64 angles at 8-byte steps; heading ends at 425, the last byte of the main part.
    static constexpr size_t kPan = 386;
    static constexpr size_t kTilt = 394;
    static constexpr size_t kPitch = 402;
    static constexpr size_t kRoll = 410;
    static constexpr size_t kHeading = 418;
    static constexpr size_t kShortTextWidth = 24;
    static constexpr size_t kMountTextWidth = 128;
    static constexpr size_t kSensorNameWidth = 23;

    // Settings block A.
    static constexpr size_t kBlockA = 426;
    static constexpr size_t kBlockAEnd = 1047;
    static constexpr size_t kCarried860 = 860;
    static constexpr size_t kCarried864 = 864;
    static constexpr size_t kCarried868 = 868;
    // Firmware occupies 869 to 872 and software 873 to 876. The block A step to 3.3 sets both to
    // zero.
    static constexpr size_t kDigitiserFirmware = 869; // build, patch, minor, major
    static constexpr size_t kSensorSoftware = 873; // build, patch, minor, major
    static constexpr size_t kCarried877 = 877;
    static constexpr size_t kCarried878 = 878;
    static constexpr size_t kCarried882 = 882;

    // Sensor block B.
    static constexpr size_t kBlockB = 1047;
    // The 64-byte serial name runs from 1049 to 1112, directly up to the block B texts.
    static constexpr size_t kSerialName = 1049;
    // Six texts end at 1113 + 384 = 1497, where the calibration pairs begin.
    static constexpr size_t kBlockBTexts = 1113; // 6 x char[64], carried
    static constexpr size_t kLongTextWidth = 64;
    static constexpr int kBlockBTextCount = 6;
    // Processing block: 13 calibration pairs {offset ns, scale}: gain 12 at
    // 1497 down to gain 2, the default pair at 1585, the air pair at 1593.
    static constexpr size_t kCalibrationPairs = 1497;
    // Pairs 0 to 10 hold gains 12 down to 2, so gain g is pair 12 - g. For example, gain 5 is pair
    // 7 at 1497 + 56 = 1553.
    static constexpr int kCalibrationPairCount = 13;
    static constexpr size_t kRangeOffsetNs = 1601;
    static constexpr size_t kRangeScale = 1605;
    static constexpr size_t kFirstAngleScaleNegative = 1609;
    static constexpr size_t kFirstAngleScalePositive = 1613;
    static constexpr size_t kSecondAngleScaleNegative = 1617;
    static constexpr size_t kSecondAngleScalePositive = 1621;
    // Water coefficients are f32 at 4-byte steps ending at 1636; bytes 1637 to 1652 have no
    // accessor.
    static constexpr size_t kWaterK0 = 1625;
    static constexpr size_t kWaterK1 = 1629;
    static constexpr size_t kWaterK2 = 1633;
    static constexpr size_t kPanTiltPx = 1653;
    static constexpr size_t kPanTiltPy1 = 1657;
    static constexpr size_t kPanTiltPz = 1661;
    static constexpr size_t kPanTiltPy2 = 1665; // also the zero-range offset
    static constexpr size_t kAngleShiftPulses = 1677;
    // Raw value. RiaatLineRecord::ReturnsFor holds it within 1 to 5, with 0 counting as 5, before
    // a line is sized.
    static constexpr size_t kReturnsPerPulse = 1693;
    static constexpr size_t kUpsample = 1697;
    static constexpr size_t kCarried1701 = 1701;
    static constexpr size_t kCarried1705 = 1705;
    static constexpr size_t kCarried1709 = 1709;
    // The block B step to 3.1 writes "000000" here with a 7-byte width.
    static constexpr size_t kBlockBCodeText = 1750; // char[16], carried
    static constexpr size_t kBlockBCodeTextWidth = 16;
    static constexpr size_t kPulseRateLess50 = 1806;
    static constexpr size_t kPulseRate = 1808;
    static constexpr size_t kCarried1810 = 1810;
    static constexpr size_t kBeamElevation = 1827;
    // Six u32 words end at 1966 + 24 = 1990, where the configuration folder begins.
    static constexpr size_t kCarriedWords1966 = 1966; // 6 x u32
    static constexpr size_t kConfigFolder = 1990;

    // Main part.
    uint16_t MajorVersion() const { return U16At(kMajorVersion); }
    void SetMajorVersion(uint16_t v) { SetU16At(kMajorVersion, v); }
    uint16_t MinorVersion() const { return U16At(kMinorVersion); }
    void SetMinorVersion(uint16_t v) { SetU16At(kMinorVersion, v); }
    uint32_t LineCount() const { return U32At(kLineCount); }
    void SetLineCount(uint32_t v) { SetU32At(kLineCount, v); }
    // CalendarTime parses and serializes its own layout at offset 8; the header only supplies the
    // place.
    CalendarTime Time() const { return CalendarTime::Parse(bytes.data() + kTime); }
    void SetTime(const CalendarTime& t) { t.Serialize(bytes.data() + kTime); }
    // RiaatLineRecord sizes its pulse data from this u16, so a line can declare at most 65535
    // pulses here.
    uint16_t PulsesPerLine() const { return U16At(kPulsesPerLine); }
    void SetPulsesPerLine(uint16_t v) { SetU16At(kPulsesPerLine, v); }
    uint16_t AveragedPulses() const { return U16At(kAveragedPulses); }
    void SetAveragedPulses(uint16_t v) { SetU16At(kAveragedPulses, v); }
    uint16_t PatternLines() const { return U16At(kPatternLines); }
    void SetPatternLines(uint16_t v) { SetU16At(kPatternLines, v); }
    uint16_t ModeFlag() const { return U16At(kModeFlag); }
    void SetModeFlag(uint16_t v) { SetU16At(kModeFlag, v); }
    float AzimuthStart() const { return F32At(kAzimuthStart); }
    void SetAzimuthStart(float v) { SetF32At(kAzimuthStart, v); }
    float AzimuthEnd() const { return F32At(kAzimuthEnd); }
    void SetAzimuthEnd(float v) { SetF32At(kAzimuthEnd, v); }
    float ElevationStart() const { return F32At(kElevationStart); }
    void SetElevationStart(float v) { SetF32At(kElevationStart, v); }
    float ElevationEnd() const { return F32At(kElevationEnd); }
    void SetElevationEnd(float v) { SetF32At(kElevationEnd, v); }
    uint8_t ScanMode() const { return U8At(kScanMode); }
    void SetScanMode(uint8_t v) { SetU8At(kScanMode, v); }
    uint16_t ClutterPercent() const { return U16At(kClutterPercent); }
    void SetClutterPercent(uint16_t v) { SetU16At(kClutterPercent, v); }
    uint16_t SamplesPerSegment() const { return U16At(kSamplesPerSegment); }
    void SetSamplesPerSegment(uint16_t v) { SetU16At(kSamplesPerSegment, v); }
    uint16_t SegmentCount() const { return U16At(kSegmentCount); }
    void SetSegmentCount(uint16_t v) { SetU16At(kSegmentCount, v); }
    float DigitiserRange() const { return F32At(kDigitiserRange); }
    void SetDigitiserRange(float v) { SetF32At(kDigitiserRange, v); }
    float DigitiserOffset() const { return F32At(kDigitiserOffset); }
    void SetDigitiserOffset(float v) { SetF32At(kDigitiserOffset, v); }
    float TriggerLevel() const { return F32At(kTriggerLevel); }
    void SetTriggerLevel(float v) { SetF32At(kTriggerLevel, v); }
    float TriggerDelay() const { return F32At(kTriggerDelay); }
    void SetTriggerDelay(float v) { SetF32At(kTriggerDelay, v); }
    float LineValue() const { return F32At(kLineValue); }
    void SetLineValue(float v) { SetF32At(kLineValue, v); }
    // Gain pair: high nibble first gain, low nibble second gain.
    uint8_t GainByte() const { return U8At(kGainByte); }
    void SetGainByte(uint8_t v) { SetU8At(kGainByte, v); }
    // Example: gain byte 0x53 gives first gain 5 and second gain 3; 0x44 makes SingleGain true.
    uint8_t FirstGain() const { return GainByte() >> 4; }
    uint8_t SecondGain() const { return GainByte() & 0x0F; }
    bool SingleGain() const { return FirstGain() == SecondGain(); }
    double RefractiveIndex() const { return F64At(kRefractiveIndex); }
    void SetRefractiveIndex(double v) { SetF64At(kRefractiveIndex, v); }
    // Above 1.1 counts as water. Values from 1.001 up to 1.1 are neither water nor air.
    bool InWater() const { return RefractiveIndex() > 1.1; }
    bool InAir() const;
    double UpsampleFactor() const { return F64At(kUpsampleFactor); }
    void SetUpsampleFactor(double v) { SetF64At(kUpsampleFactor, v); }
    double WaterTemperature() const { return F64At(kWaterTemperature); }
    void SetWaterTemperature(double v) { SetF64At(kWaterTemperature, v); }
    // A stored value below -99, such as -100, reads as not measured.
    bool TemperatureMeasured() const { return WaterTemperature() >= -99.0; }
    double Salinity() const { return F64At(kSalinity); }
    void SetSalinity(double v) { SetF64At(kSalinity, v); }
    double Pressure() const { return F64At(kPressure); }
    void SetPressure(double v) { SetF64At(kPressure, v); }
    double RangeWindowStart() const { return F64At(kRangeWindowStart); }
    void SetRangeWindowStart(double v) { SetF64At(kRangeWindowStart, v); }
    double RangeWindowEnd() const { return F64At(kRangeWindowEnd); }
    void SetRangeWindowEnd(double v) { SetF64At(kRangeWindowEnd, v); }
    std::string UnitText() const { return TextAt(kUnitText, kShortTextWidth); }
    void SetUnitText(std::string_view t) { SetTextAt(kUnitText, kShortTextWidth, t); }
    std::string TestText() const { return TextAt(kTestText, kShortTextWidth); }
    void SetTestText(std::string_view t) { SetTextAt(kTestText, kShortTextWidth, t); }
    std::string FileNameText() const { return TextAt(kFileNameText, kShortTextWidth); }
    void SetFileNameText(std::string_view t) { SetTextAt(kFileNameText, kShortTextWidth, t); }
    std::string MountText() const { return TextAt(kMountText, kMountTextWidth); }
    void SetMountText(std::string_view t) { SetTextAt(kMountText, kMountTextWidth, t); }
    std::string SensorName() const { return TextAt(kSensorName, kSensorNameWidth); }
    void SetSensorName(std::string_view t) { SetTextAt(kSensorName, kSensorNameWidth, t); }
    // Writes "TQ%d%c-%03d".
    void SetSensorName(int model, char letter, int serial);
    // Model digit at 364, or at 365 when 364 is not a digit.
    SensorNameParts SensorNameFields() const;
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

    // Settings block A.
    uint16_t BlockAVersion() const { return static_cast<uint16_t>(U8At(kBlockA) * 256 + U8At(kBlockA + 1)); }
    void SetBlockAVersion(uint8_t major, uint8_t minor);
    // Each quadruple is read or set whole through the private byte mappers below.
    FourPartVersion DigitiserFirmware() const { return VersionAt(kDigitiserFirmware); }
    void SetDigitiserFirmware(const FourPartVersion& v) { SetVersionAt(kDigitiserFirmware, v); }
    FourPartVersion SensorSoftware() const { return VersionAt(kSensorSoftware); }
    void SetSensorSoftware(const FourPartVersion& v) { SetVersionAt(kSensorSoftware, v); }
    // "EC v%d.%02d.%02d.%03d" and "Tessaline v%d.%02d.%02d.%03d".
    std::string DigitiserFirmwareText() const;
    std::string SensorSoftwareText() const;

    // Sensor block B.
    uint16_t BlockBVersion() const { return static_cast<uint16_t>(U8At(kBlockB) * 256 + U8At(kBlockB + 1)); }
    void SetBlockBVersion(uint8_t major, uint8_t minor);
    std::string SerialName() const { return TextAt(kSerialName, kLongTextWidth); }
    void SetSerialName(std::string_view t) { SetTextAt(kSerialName, kLongTextWidth, t); }
    // Model digit at 1051, letter at 1052, serial digits from 1053 (from 1054
    // when 1053 is not a digit).
    SensorNameParts SerialNameFields() const;
    // Index 0 to 5 addresses 1113 + 64i. Any other index reads as empty and writes nothing.
    std::string BlockBText(int i) const;
    void SetBlockBText(int i, std::string_view t);
    // Pair k (0 to 12) at 1497 + 8k; another k reads as zero and is not written.
    CalibrationPair Calibration(int k) const;
    void SetCalibration(int k, const CalibrationPair& p);
    float RangeOffsetNs() const { return F32At(kRangeOffsetNs); }
    void SetRangeOffsetNs(float v) { SetF32At(kRangeOffsetNs, v); }
    float RangeScale() const { return F32At(kRangeScale); }
    void SetRangeScale(float v) { SetF32At(kRangeScale, v); }
    float FirstAngleScaleNegative() const { return F32At(kFirstAngleScaleNegative); }
    void SetFirstAngleScaleNegative(float v) { SetF32At(kFirstAngleScaleNegative, v); }
    float FirstAngleScalePositive() const { return F32At(kFirstAngleScalePositive); }
    void SetFirstAngleScalePositive(float v) { SetF32At(kFirstAngleScalePositive, v); }
    float SecondAngleScaleNegative() const { return F32At(kSecondAngleScaleNegative); }
    void SetSecondAngleScaleNegative(float v) { SetF32At(kSecondAngleScaleNegative, v); }
    float SecondAngleScalePositive() const { return F32At(kSecondAngleScalePositive); }
    void SetSecondAngleScalePositive(float v) { SetF32At(kSecondAngleScalePositive, v); }
    // Water coefficients are stored as f32 and used widened.
    double WaterK0() const { return F32At(kWaterK0); }
    void SetWaterK0(float v) { SetF32At(kWaterK0, v); }
    double WaterK1() const { return F32At(kWaterK1); }
    void SetWaterK1(float v) { SetF32At(kWaterK1, v); }
    double WaterK2() const { return F32At(kWaterK2); }
    void SetWaterK2(float v) { SetF32At(kWaterK2, v); }
    float PanTiltPx() const { return F32At(kPanTiltPx); }
    void SetPanTiltPx(float v) { SetF32At(kPanTiltPx, v); }
    float PanTiltPy1() const { return F32At(kPanTiltPy1); }
    void SetPanTiltPy1(float v) { SetF32At(kPanTiltPy1, v); }
    float PanTiltPz() const { return F32At(kPanTiltPz); }
    void SetPanTiltPz(float v) { SetF32At(kPanTiltPz, v); }
    float PanTiltPy2() const { return F32At(kPanTiltPy2); }
    void SetPanTiltPy2(float v) { SetF32At(kPanTiltPy2, v); }
    // Another name for the same f32 at 1665, so SetPanTiltPy2 changes both.
    float ZeroRangeOffset() const { return PanTiltPy2(); }
    float AngleShiftPulses() const { return F32At(kAngleShiftPulses); }
    void SetAngleShiftPulses(float v) { SetF32At(kAngleShiftPulses, v); }
    uint32_t ReturnsPerPulse() const { return U32At(kReturnsPerPulse); }
    void SetReturnsPerPulse(uint32_t v) { SetU32At(kReturnsPerPulse, v); }
    uint32_t Upsample() const { return U32At(kUpsample); }
    void SetUpsample(uint32_t v) { SetU32At(kUpsample, v); }
    uint16_t PulseRateLess50() const { return U16At(kPulseRateLess50); }
    void SetPulseRateLess50(uint16_t v) { SetU16At(kPulseRateLess50, v); }
    uint16_t PulseRate() const { return U16At(kPulseRate); }
    void SetPulseRate(uint16_t v) { SetU16At(kPulseRate, v); }
    float BeamElevation() const { return F32At(kBeamElevation); }
    void SetBeamElevation(float v) { SetF32At(kBeamElevation, v); }
    std::string ConfigFolder() const { return TextAt(kConfigFolder, kLongTextWidth); }
    void SetConfigFolder(std::string_view t) { SetTextAt(kConfigFolder, kLongTextWidth, t); }
    // The configuration folder text is one of the sensor-side software's own,
    // compared with its terminator ("C:\KW\CFG", "D:\KW\CFG", "/var/lib/kw/CFG").
    bool WrittenBySensorSoftware() const;

private:
    // Map off to off + 3 onto build, patch, minor, major; used for both block A quadruples.
    FourPartVersion VersionAt(size_t off) const;
    void SetVersionAt(size_t off, const FourPartVersion& v);
};

// Any non-static member added to the struct would break this; the struct must be exactly the bytes
// the offsets index.
static_assert(sizeof(ScanFileHeader) == ScanFileHeader::kSize);
static_assert(ScanFileHeader::kSize == 2310);
// Heading at 418 plus 8 bytes ends exactly at block A's 426.
static_assert(ScanFileHeader::kHeading + 8 == ScanFileHeader::kBlockA);
// Block A's end and block B's start must be the same offset, 1047.
static_assert(ScanFileHeader::kBlockAEnd == ScanFileHeader::kBlockB);
// 1497 + 8 x 13 = 1601, so a change in the pair count must also move the range offset.
static_assert(ScanFileHeader::kCalibrationPairs + 8 * ScanFileHeader::kCalibrationPairCount ==
              ScanFileHeader::kRangeOffsetNs);
// 1990 + 64 = 2054, so the folder text lies within the record.
static_assert(ScanFileHeader::kConfigFolder + ScanFileHeader::kLongTextWidth <= ScanFileHeader::kSize);

// True when bytes [0, 16) begin with one of the sensor-side software's
// configuration folder texts including its terminator.
bool IsSensorConfigFolderText(const uint8_t* text, size_t available);
