// The ScanFileHeader a SRIAT file stands for: the recording's values from
// the file record and the last line read, and the fixed values of a
// sensor-side SRIAT recording for everything the file does not carry. Bytes
// not listed keep the value the header held; the settings blocks are then
// upgraded like those of every other reader's header.

#include "sensorfiles/ArchiveSriat.h"

#include "sensorfiles/HeaderConversion.h"

#include <cstring>

namespace {

// Writes 0 to every byte from `from` through `to`, both ends included, so the `to` byte is cleared
// as well; the callers pass the last byte of a gap as `to`.
void Zero(ScanFileHeader& h, size_t from, size_t to)
{
    for (size_t i = from; i <= to; ++i)
        h.SetU8At(i, 0);
}

// Gain pair by the mean gain range value: both gains 3j for the first j whose
// threshold lies above the value, 0 when none does.
uint8_t GainPairFor(double gain)
{
    // Thresholds rise, so the loop picks the first band the gain lies below. The result is 17 ×
    // 3j, which puts 3j in both nibbles: a gain of 2.0 first lies below 4.99 at j = 3, giving 153,
    // with 9 in each nibble.
    static constexpr double kThresholds[6] = {0.001, 0.038, 1.0, 4.99, 499.9, 999.0};
    for (int j = 0; j < 6; ++j)
        if (kThresholds[j] > gain)
            return static_cast<uint8_t>(17 * 3 * j);
    // A gain of 999.0 or more lies below no threshold and gets 0, the same byte as a gain under
    // 0.001 (j = 0).
    return 0;
}

} // namespace

// Fills h in place from the file record, the statistics record (m_stats) and the ranges and
// intensity of the last line read (m_line). A header made before any line or statistics record is
// read carries their values from Open's reset. It returns true on every path shown.
bool ArchiveSriat::MakeFileHeader(ScanFileHeader& h)
{
    const SriatFileRecord& f = m_fileRecord;
    const uint32_t pulses = f.PulsesPerLine();
    const uint32_t mode = f.ScanMode();
    const uint32_t rate = f.PulseRate();
    const float elevation = static_cast<float>(m_elevationDeg);
    const double step = f.F32At(SriatFileRecord::kRangeStep);
    // The header time is the file start plus m_pointOffsetUs, which is the offset of the last
    // point MakePoints timed, not the file start itself.
    const UnixTime start = AfterStart(m_pointOffsetUs);

    h.SetMajorVersion(3);
    h.SetTime(CalendarFromUnixTime(start.seconds, start.nanoseconds));
    h.SetPulsesPerLine(static_cast<uint16_t>(pulses));
    h.SetAveragedPulses(f.U8At(SriatFileRecord::kAveragedPulses));
    h.SetPatternLines(static_cast<uint16_t>(f.ScanLines()));
    // The flag is 1 only for scan modes 2, 3 and 4, and 0 for every other mode.
    h.SetModeFlag(mode >= 2 && mode <= 4 ? 1 : 0);
    h.SetAzimuthStart(static_cast<float>(f.WindowStartCode() * sriat::kAngleUnit));
    h.SetAzimuthEnd(static_cast<float>(f.WindowEndCode() * sriat::kAngleUnit));
    h.SetElevationStart(elevation);
    h.SetElevationEnd(elevation);
    h.SetScanMode(static_cast<uint8_t>(mode));
    h.SetClutterPercent(100);
    h.SetSamplesPerSegment(2048);
    h.SetSegmentCount(static_cast<uint16_t>(pulses));
    // The raw pulse rate goes at byte 53; byte 79 takes the rate less 10, and SetPulseRateLess50
    // the rate less 50.
    h.SetU16At(53, static_cast<uint16_t>(rate));
    h.SetDigitiserRange(2.0f);
    h.SetDigitiserOffset(0.0f);
    h.SetF32At(63, 2.0f);
    h.SetF32At(67, 0.0f);
    h.SetTriggerDelay(8.0f);
    h.SetU16At(79, static_cast<uint16_t>(rate - 10));
    h.SetU16At(81, 1792);
    // A line value byte of 0 to 255 becomes a percentage: 255 gives 100, and 128 gives about 50.2.
    h.SetLineValue(static_cast<float>(f.U8At(SriatFileRecord::kLineValue) * 100.0 / 255.0));
    // Gain and refractive index from the file's own statistics record.
    h.SetGainByte(GainPairFor(m_stats.U16At(SriatStatsRecord::kGainMean) * 100.0 / 65535.0));
    // An index code of 0 to 65535 maps onto 0 to 2, so 32768 gives about 1.0.
    h.SetRefractiveIndex(m_stats.U16At(SriatStatsRecord::kIndexMean) * 2.0 / 65535.0);
    h.SetF64At(96, m_line.smallestIntensity);
    h.SetUpsampleFactor(2.0);
    h.SetF64At(ScanFileHeader::kCarried112, 0.532);
    // A temperature code of 0 to 8191 maps onto −2 to 40 degrees; LineHeaderOfRecord and
    // FillSideValues use the same conversion, so the file header and the line headers agree.
    h.SetWaterTemperature(f.TemperatureCode() * 42.0 / 8191.0 - 2.0);
    h.SetSalinity(f.U16At(SriatFileRecord::kSalinity) * 42.0 / 65535.0);
    h.SetPressure(f.U16At(SriatFileRecord::kPressure));
    // The window comes from the last line's smallest and largest range codes times the file's
    // range step: a code of 100 with a step of 0.001 gives 0.1.
    h.SetRangeWindowStart(m_line.smallestRange * step);
    h.SetRangeWindowEnd(m_line.largestRange * step);
    h.SetUnitText(f.TextAt(SriatFileRecord::kUnitText, SriatFileRecord::kTextWidth));
    h.SetU8At(ScanFileHeader::kCarried184, f.U8At(SriatFileRecord::kHeaderBytes + 1));
    h.SetTestText(f.TextAt(SriatFileRecord::kTestText, SriatFileRecord::kTextWidth));
    h.SetFileNameText(f.TextAt(SriatFileRecord::kFileNameText, SriatFileRecord::kTextWidth));
    h.SetMountText("MO ZZ Q5 ZZ ZZ ZZ");
    h.SetU8At(ScanFileHeader::kCarried361, 1);
    // The model is an ASCII digit in the record, and subtracting '0' turns '3' into 3.
    const int model = f.U8At(SriatFileRecord::kModelDigit) - '0';
    h.SetSensorName(model, static_cast<char>(f.U8At(SriatFileRecord::kVariantLetter)),
                    f.U8At(SriatFileRecord::kSerial));
    h.SetU8At(ScanFileHeader::kCarried385, f.U8At(SriatFileRecord::kHeaderBytes));
    // This clears the gap from the pan field up to the byte just before block A.
    Zero(h, ScanFileHeader::kPan, ScanFileHeader::kBlockA - 1);

    // Settings block A.
    h.SetBlockAVersion(3, 4);
    h.SetTextAt(428, 64, "/data");
    h.SetU32At(492, 1);
    h.SetU8At(656, 1);
    h.SetU32At(657, 1);
    h.SetU16At(725, 0);
    h.SetTextAt(727, 64, "/var/lib/kw/CFG");
    Zero(h, 791, 829);
    const uint8_t flags830[4] = {0, 0, 1, 1};
    h.CopyIn(830, flags830, 4);
    h.SetU16At(834, 10);
    Zero(h, 836, 859);
    h.SetU32At(ScanFileHeader::kCarried860, 5);
    h.SetF32At(ScanFileHeader::kCarried864, 1.0f);
    h.SetU8At(ScanFileHeader::kCarried868, 0);
    h.SetDigitiserFirmware({f.U8At(SriatFileRecord::kFirmware), f.U8At(SriatFileRecord::kFirmware + 1),
                            f.U8At(SriatFileRecord::kFirmware + 2), f.U8At(SriatFileRecord::kFirmware + 3)});
    h.SetSensorSoftware({f.U8At(SriatFileRecord::kSoftware), f.U8At(SriatFileRecord::kSoftware + 1),
                         f.U8At(SriatFileRecord::kSoftware + 2), f.U8At(SriatFileRecord::kSoftware + 3)});
    Zero(h, 877, 885);

    // Sensor block B and its processing block.
    h.SetBlockBVersion(3, 6);
    // This reads back the name that SetSensorName wrote above, so that call has to come first.
    h.SetSerialName(h.SensorName());
    for (int k = 0; k < ScanFileHeader::kBlockBTextCount; ++k)
        h.SetBlockBText(k, " ");
    // Calibration slots 0 to 11 each get {4, 1}, and slot 12 alone gets {4.5, 1}.
    for (int k = 0; k < 12; ++k)
        h.SetCalibration(k, {4.0f, 1.0f});
    h.SetCalibration(12, {4.5f, 1.0f});
    h.SetRangeOffsetNs(4.0f);
    h.SetRangeScale(1.0f);
    h.SetFirstAngleScaleNegative(4.0f);
    h.SetFirstAngleScalePositive(4.0f);
    h.SetSecondAngleScaleNegative(4.0f);
    h.SetSecondAngleScalePositive(4.0f);
    Zero(h, ScanFileHeader::kWaterK0, 1664);
    h.SetF32At(1669, 10.0f);
    h.SetF32At(1673, 0.0f);
    h.SetAngleShiftPulses(5.0f);
    h.SetF32At(1681, 600.0f);
    h.SetF32At(1685, 0.0f);
    h.SetF32At(1689, 0.0f);
    h.SetReturnsPerPulse(2);
    h.SetUpsample(2);
    h.SetU32At(ScanFileHeader::kCarried1701, 70);
    h.SetU32At(ScanFileHeader::kCarried1705, 120);
    h.SetU8At(ScanFileHeader::kCarried1709, 1);
    Zero(h, 1710, 1749);
    h.SetTextAt(ScanFileHeader::kBlockBCodeText, ScanFileHeader::kBlockBCodeTextWidth, "None");
    h.SetF32At(1766, 0.0f);
    h.SetF32At(1770, 1.0f);
    h.SetF32At(1774, 0.0f);
    Zero(h, 1778, 1805);
    h.SetPulseRateLess50(static_cast<uint16_t>(rate - 50));
    h.SetPulseRate(static_cast<uint16_t>(rate));
    h.SetU8At(ScanFileHeader::kCarried1810, 7);
    Zero(h, 1811, 1822);
    h.SetConfigFolder("/var/lib/kw/CFG");
    // Like every reader's header, it goes through the settings-block upgrade.
    UpgradeEmbeddedSettings(h);
    // Nothing in the header build can fail, so the result is always true.
    return true;
}
