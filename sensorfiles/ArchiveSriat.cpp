// SRIAT set-up shared by writing and reading: settings, the file record from
// a scan header, times, windows and closing. Pulses and lines are written in
// ArchiveSriatWrite.cpp, files read in ArchiveSriatRead.cpp.
//
// Range divisor D = max(1, trunc(0.0005 / A / range unit)), A the averaged
// pulses in scan modes 1 and 6 and 1 otherwise, so the range step is close
// to 0.5 mm (8 / 16383 m in the common case).

#include "sensorfiles/ArchiveSriat.h"

#include "foundation/StatusLog.h"
#include "platform/HostPath.h"
#include "platform/Saturate.h"
#include "sensorfiles/RangeHistogram.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Processing configuration used until Configure runs and whenever the scan header's byte at
// kRefractiveIndex is not 1. Configure takes its first byte as the pulses per thermal sample, so
// that byte must stay non-zero or Configure refuses the file.
constexpr uint8_t kDefaultProcessing[6] = {10, 10, 8, 12, 28, 52};
// Second constructor argument of every RangeHistogram this object creates.
constexpr float kHistogramRangeScale = 50.0f;

// Days from 1970-01-01 to a Gregorian date (proleptic, any year).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counts the year from March, so a leap day falls at the end of the counted year. Example:
    // 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 =
    // 0.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years, so years before 0 land in
    // the earlier era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March. January gives month index 10, and (153 * 10 + 2) / 5 =
    // 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Used by CalendarFromUnixTime to give February 29 days.
bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// An angle in degrees as a code held in 0 ... 0x3FFFF (a full turn wraps).
uint32_t AngleCode(float degrees)
{
    // Truncates toward zero and saturates. C++ % keeps the sign, so a negative code is lifted by
    // one turn below.
    int64_t c = SaturatingCast<int64_t>(degrees / sriat::kAngleUnit);
    const int64_t turn = sriat::kAngleCodes;
    c %= turn;
    if (c < 0)
        c += turn;
    // 360 degrees stays the end of the circle rather than becoming 0.
    if (c == 0 && degrees > 0.0f)
        c = turn;
    return static_cast<uint32_t>(c);
}

} // namespace

// Welford's update: m2 uses the mean both before and after the new value. Example: adding 2 and
// then 4 gives mean 3 and m2 0 + (4 - 3) * (4 - 2) = 2.
void RunningStatistic::Add(double x)
{
    ++count;
    const double old = mean;
    mean += (x - mean) / count;
    m2 += (x - mean) * (x - old);
}

// Divides by count - 1, the sample form. For the values 2 and 4 this gives sqrt(2 / 1), about
// 1.414.
double RunningStatistic::Deviation() const { return count < 2 ? 0.0 : std::sqrt(m2 / (count - 1)); }

ArchiveSriat::ArchiveSriat(StatusLog* log) : m_log(log)
{
    // Every packer starts at the widest field.
    for (BitPacker& packer : m_packers)
        packer.SetWidth(sriat::kMaxWidth);
    // Gives FileRecord a complete default record before Configure fills it from a header.
    m_fileRecord.SetU32At(SriatFileRecord::kTag, sriat::kFileTag);
    m_fileRecord.SetTextAt(SriatFileRecord::kTestText, SriatFileRecord::kTextWidth, "Test");
    m_fileRecord.SetTextAt(SriatFileRecord::kUnitText, SriatFileRecord::kTextWidth, "Unit");
    m_fileRecord.SetTextAt(SriatFileRecord::kFileNameText, SriatFileRecord::kTextWidth, "Filename");
    m_fileRecord.SetU8At(SriatFileRecord::kAveragedPulses, 1);
    m_fileRecord.CopyIn(SriatFileRecord::kProcessingConfiguration, kDefaultProcessing, 6);
    // Uses m_divisor's initial value until Configure computes the divisor from the header.
    m_fileRecord.SetF32At(SriatFileRecord::kRangeStep, static_cast<float>(RangeStep()));
    ResetStatistics();
}

// An output still open is finished here: the record is rewritten and the file committed.
ArchiveSriat::~ArchiveSriat() { Close(); }

void ArchiveSriat::Log(int level, const char* format, ...) const
{
    if (m_log == nullptr)
        return;
    va_list args;
    va_start(args, format);
    m_log->LogLevelV(level, format, args);
    va_end(args);
}

std::string ArchiveSriat::WriteCause() const
{
    // The output's own error number takes precedence over the last file error text.
    if (m_output.Error() != 0)
        return std::strerror(m_output.Error());
    const std::string& cause = LastFileError();
    return cause.empty() ? "no file error" : cause;
}

double ArchiveSriat::FullScaleForModel(int32_t tqType)
{
    if (tqType <= 3)
        return 780.0;
    return tqType == 4 ? 1800.0 : 2040.0;
}

// Keeps the configuration by pointer, so the record must outlive any reading done with this
// object.
bool ArchiveSriat::ApplySettings(ConfigRecord& config)
{
    m_config = &config;
    m_startCode = AngleCode(config.START_ANGLE_DEG);
    m_endCode = AngleCode(config.END_ANGLE_DEG);
    // Degrees become thermal angle units, saturated to 16 bits.
    m_thermalStart = SaturatingCast<uint16_t>(config.THERMAL_START_DEG / sriat::kThermalAngleUnit);
    m_thermalEnd = SaturatingCast<uint16_t>(config.THERMAL_STOP_DEG / sriat::kThermalAngleUnit);
    m_minRangeM = config.MIN_RANGE_M;
    m_maxRangeM = config.MAX_RANGE_M;
    m_snrMin = config.SNR;
    m_snrMax = config.SNR_MAX;
    m_thermSnrMin = static_cast<uint32_t>(config.THERM_SNR_MIN);
    m_thermSnrMax = static_cast<uint32_t>(config.THERM_SNR_MAX);
    m_thermR0Min = static_cast<uint32_t>(config.THERM_R0_MIN);
    m_thermR0Max = static_cast<uint32_t>(config.THERM_R0_MAX);
    m_ratioMinCode = SaturatingCast<uint32_t>(config.THERM_RATIO_MIN / sriat::kRatioUnit);
    m_ratioMaxCode = SaturatingCast<uint32_t>(config.THERM_RATIO_MAX / sriat::kRatioUnit);
    m_fullScale = FullScaleForModel(config.TQ_TYPE);
    // Fewer than one pulse per average would never complete a group.
    m_numAveraged = std::max<int32_t>(1, config.NUM_AVERAGED);
    if (config.ENABLE_AVERAGE) {
        // Five times the averaged pulse count, capped at 2^20; for example, NUM_AVERAGED 4 gives
        // 20. The 64-bit product cannot overflow before the cap.
        const int window = static_cast<int>(std::min<int64_t>(5LL * m_numAveraged, 1 << 20));
        // An existing histogram is kept and only resized. Turning averaging off does not remove
        // it.
        if (m_histogram)
            m_histogram->SetWindow(window);
        else
            m_histogram = std::make_unique<RangeHistogram>(window, kHistogramRangeScale);
    }
    return true;
}

// Both ends are excluded. In the wrapping case, with start 0x30000 and end 0x1000, code 0x38000 is
// inside and code 0x2000 is outside.
bool ArchiveSriat::InAngleWindow(int64_t code) const
{
    if (m_fullWindow)
        return true;
    if (m_startCode < m_endCode)
        return m_startCode < code && code < m_endCode;
    return code > m_startCode || code < m_endCode;
}

// Unlike the angle window, both ends are included, and equal ends mean the whole circle. With
// start 10 and end 2, indices 11 and 2 are inside and 5 is outside.
bool ArchiveSriat::InThermalWindow(uint32_t index) const
{
    if (m_thermalStart == m_thermalEnd)
        return true;
    if (m_thermalStart < m_thermalEnd)
        return m_thermalStart <= index && index <= m_thermalEnd;
    return index >= m_thermalStart || index <= m_thermalEnd;
}

// Pulses the window predicate can take in one line: the open interval of
// codes spans n codes, and pulses r codes apart put at most trunc(n / r) + 1
// of them inside.
uint32_t ArchiveSriat::WindowPulses(uint32_t p) const
{
    if (m_fullWindow)
        return p;
    const double r = 360.0 / p / sriat::kAngleUnit; // codes per pulse
    // A wrapping window counts every pulse minus those in the excluded arc between end and start.
    const double pulses = m_startCode < m_endCode ? (m_endCode - m_startCode) / r : p - (m_startCode - m_endCode) / r;
    // The +1 covers a pulse falling exactly at the window's leading edge. The result never exceeds
    // p.
    return std::min<uint32_t>(p, SaturatingCast<uint32_t>(pulses) + 1);
}

uint32_t ArchiveSriat::ThermalSamplesPerLine(uint32_t p, uint32_t w, uint32_t decimation) const
{
    if (m_thermalStart == m_thermalEnd)
        return p;
    // Flooring w at 1 avoids a division by zero. Example: decimation 10 and w 1000 give 3.6
    // degrees per sample.
    const double q = decimation * 360.0 / std::max<uint32_t>(w, 1); // degrees per thermal sample
    double n;
    if (m_thermalStart < m_thermalEnd)
        n = (m_thermalEnd - m_thermalStart + 1) * sriat::kThermalAngleUnit / q;
    else
        n = static_cast<double>(p / decimation) - (m_thermalStart - m_thermalEnd - 1) * sriat::kThermalAngleUnit / q;
    // Capped at 14 bits because the count is packed from bit 17 of the line shape field.
    return std::min<uint32_t>(SaturatingCast<uint32_t>(n), 0x3FFF);
}

bool ArchiveSriat::Configure(const ScanFileHeader& h)
{
    // Only 14 bits fit the line shape field, so 16384 pulses masks to 0 and is refused below.
    const uint32_t p = h.PulsesPerLine() & 0x3FFF;
    if (p == 0) {
        Log(2, "SRIAT output not written: the scan header gives 0 pulses per line");
        return false;
    }
    uint8_t processing[6];
    if (h.U8At(ScanFileHeader::kRefractiveIndex) == 1) {
        for (int i = 0; i < 6; ++i)
            processing[i] = h.U8At(ScanFileHeader::kProcessingConfiguration + i);
    } else {
        Log(0, "ArchiveSriat Processing Configuration Version unexpected %d", h.U8At(ScanFileHeader::kRefractiveIndex));
        std::copy(std::begin(kDefaultProcessing), std::end(kDefaultProcessing), processing);
    }
    // Zero is refused because it is the decimation and divides p in ThermalSamplesPerLine.
    if (processing[0] == 0) {
        Log(2, "SRIAT output not written: the processing configuration gives 0 pulses per thermal sample");
        return false;
    }
    m_decimation = processing[0];

    SriatFileRecord& f = m_fileRecord;
    // Clear wipes the whole record, including the constructor's tag and defaults, so the tag is
    // set again at once.
    f.Clear();
    f.SetU32At(SriatFileRecord::kTag, sriat::kFileTag);
    f.SetU8At(SriatFileRecord::kModelDigit, h.U8At(ScanFileHeader::kSerialName + 2));
    f.SetU8At(SriatFileRecord::kVariantLetter,
              static_cast<uint8_t>(std::tolower(h.U8At(ScanFileHeader::kSerialName + 3))));
    const SensorNameParts parts = h.SerialNameFields();
    // A negative serial is written as 0. Larger values keep only their low 8 bits.
    f.SetU8At(SriatFileRecord::kSerial, static_cast<uint8_t>(parts.serial < 0 ? 0 : parts.serial));
    f.SetU8At(SriatFileRecord::kAveragedPulses, static_cast<uint8_t>(h.AveragedPulses()));
    f.SetTextAt(SriatFileRecord::kTestText, SriatFileRecord::kTextWidth, h.TestText());
    f.SetTextAt(SriatFileRecord::kUnitText, SriatFileRecord::kTextWidth, h.UnitText());
    f.SetTextAt(SriatFileRecord::kFileNameText, SriatFileRecord::kTextWidth, h.FileNameText());
    // Two carried header bytes are joined, the first as the high byte.
    f.SetU16At(SriatFileRecord::kHeaderBytes,
               static_cast<uint16_t>(h.U8At(ScanFileHeader::kCarried184) * 256 + h.U8At(ScanFileHeader::kCarried385)));

    // Window: narrower than one pulse means every pulse.
    const double codesPerPulse = 360.0 / p / sriat::kAngleUnit;
    m_fullWindowCodes = static_cast<uint32_t>(codesPerPulse);
    const int64_t span = static_cast<int64_t>(m_endCode) - m_startCode;
    // Also true when start equals end. With 360 / p degrees per pulse, any window shorter than one
    // pulse spacing takes every pulse.
    m_fullWindow = std::llabs(span) < m_fullWindowCodes;
    const uint32_t w = WindowPulses(p);
    const uint32_t lines = h.PatternLines() & 0xFFF;
    const uint32_t mode = h.ScanMode() & 7;
    // Window pulse count in bits 0 to 13 and the start code from bit 14.
    f.SetU32At(SriatFileRecord::kWindowStart, (w & 0x3FFF) | (m_startCode << 14));
    // End code in the low 18 bits and the line count from bit 18.
    f.SetU32At(SriatFileRecord::kWindowEnd, (m_endCode & 0x3FFFF) | (lines << 18));
    f.SetU32At(SriatFileRecord::kWindowPulsesTotal, lines * w);
    // A line value of 100 maps to 255; larger values saturate.
    f.SetU8At(SriatFileRecord::kLineValue, SaturatingCast<uint8_t>(h.LineValue() / 100.0 * 255.0));

    // Range divisor and range window codes together, from the fixed target step.
    const double averaged = (mode == 1 || mode == 6) ? std::max<uint32_t>(1, h.AveragedPulses() & 0xFF) : 1.0;
    m_divisor = std::max<uint32_t>(1, static_cast<uint32_t>(sriat::kTargetRangeStep / averaged / sriat::kRangeUnit));
    f.SetF32At(SriatFileRecord::kRangeStep, static_cast<float>(RangeStep()));
    // Must follow the divisor: the range limits are counted in range steps, truncated.
    m_rangeMinCode = SaturatingCast<uint32_t>(m_minRangeM / RangeStep());
    m_rangeMaxCode = SaturatingCast<uint32_t>(m_maxRangeM / RangeStep());

    f.CopyIn(SriatFileRecord::kProcessingConfiguration, processing, 6);
    f.SetU16At(SriatFileRecord::kThermalStart, static_cast<uint16_t>(m_thermalStart));
    f.SetU16At(SriatFileRecord::kThermalEnd, static_cast<uint16_t>(m_thermalEnd));
    const uint32_t thermalPerLine = ThermalSamplesPerLine(p, w, m_decimation);
    // Pulses in bits 0 to 13, scan mode in bits 14 to 16, and thermal samples from bit 17.
    f.SetU32At(SriatFileRecord::kLineShape, p | (mode << 14) | (thermalPerLine << 17));

    // A full window writes no lag.
    f.SetU16At(SriatFileRecord::kAngleLag, AngleLagField(m_fullWindow ? 0.0 : 360.0 / p, h.AngleShiftPulses()));
    const FourPartVersion fw = h.DigitiserFirmware();
    const FourPartVersion sw = h.SensorSoftware();
    const uint8_t versions[8] = {fw.major, fw.minor, fw.patch, fw.build, sw.major, sw.minor, sw.patch, sw.build};
    f.CopyIn(SriatFileRecord::kFirmware, versions, 8);
    // Degrees scaled so that 90 maps to 65535. Anything past the int16 range, about 45 degrees,
    // saturates; FillFileHeader later divides this code by the refractive index.
    f.SetI16At(SriatFileRecord::kElevation, SaturatingCast<int16_t>(h.BeamElevation() * 65535.0 / 90.0));

    ResetStatistics();

    // Both allocations are tried before the failure is reported.
    const bool lineOk = m_line.Allocate(2 * w);
    m_line.windowSense = m_endCode > m_startCode;
    m_line.gapAngleStep = m_startCode == m_endCode ? 0.0f : static_cast<float>(360.0 / p);
    // Read back from the field, so the lag AddPulse applies is the truncated or zeroed value the
    // file actually holds.
    m_line.angleLag = static_cast<float>(f.U16At(SriatFileRecord::kAngleLag) / 1000.0);
    const bool thermalOk = m_thermal.Allocate(thermalPerLine);
    m_thermal.thermalSense = m_thermalEnd > m_thermalStart;
    if (!lineOk || !thermalOk) {
        Log(2, "SRIAT output not written: no memory for the line arrays");
        return false;
    }
    return true;
}

void ArchiveSriat::ResetStatistics()
{
    m_stats.Clear();
    // Clear also wipes the tag, so it is restored here.
    m_stats.SetU32At(SriatStatsRecord::kTag, sriat::kStatsTag);
    m_index = {};
    m_gain = {};
    for (RunningStatistic& a : m_attitude)
        a = {};
}

// The angle lag in thousandths of a degree, 16 bits: a lag the field cannot
// hold (few pulses per line, or a shift that is not a number) is written as
// none, so no pulse is turned by a wrapped or clipped value.
uint16_t ArchiveSriat::AngleLagField(double degreesPerPulse, float shiftPulses) const
{
    // Example: 0.36 degrees per pulse times a 2.5-pulse shift gives 900. A NaN fails both
    // comparisons and is written as 0.
    const double lag = degreesPerPulse * shiftPulses * 1000.0;
    if (lag >= 0.0 && lag < 65536.0)
        return static_cast<uint16_t>(lag);
    Log(1, "SRIAT output: angle lag of %g pulses of %g degrees does not fit the file record, written as 0",
        static_cast<double>(shiftPulses), degreesPerPulse);
    return 0;
}

void ArchiveSriat::SetElevation(double degrees)
{
    // Rounded to the nearest angle unit. This overwrites whatever code Configure and
    // FillFileHeader left.
    const double code = std::round(degrees / sriat::kAngleUnit);
    m_fileRecord.SetI16At(SriatFileRecord::kElevation, SaturatingCast<int16_t>(code));
}

bool ArchiveSriat::FillFileHeader(const ScanLineHeader& first)
{
    SriatFileRecord& f = m_fileRecord;
    const UnixTime start = UnixTimeFromCalendar(first.Time());
    f.SetU32At(SriatFileRecord::kStartSeconds, static_cast<uint32_t>(start.seconds));
    f.SetU32At(SriatFileRecord::kStartNanoseconds, start.nanoseconds);

    double index = first.RefractiveIndex();
    if (!SoundRefractiveIndex(index)) {
        Log(1, "SRIAT output: refractive index %g of the first line taken as 1", index);
        index = 1.0;
    }
    m_fileIndex = index;
    // Divides the code already in the record. Each call divides again, and a later SetElevation
    // replaces the result undivided.
    f.SetI16At(SriatFileRecord::kElevation, SaturatingCast<int16_t>(f.I16At(SriatFileRecord::kElevation) / index));

    // A salinity of 0 to 42 maps onto 0 to 65535; 35 gives about 54612.
    f.SetU16At(SriatFileRecord::kSalinity, SaturatingCast<uint16_t>(first.Salinity() / 42.0 * 65535.0));
    // Adding 0.5 before truncating rounds the pressure to the nearest whole unit.
    f.SetU16At(SriatFileRecord::kPressure, SaturatingCast<uint16_t>(first.Pressure() + 0.5));
    // A temperature of -2 to 40 maps onto 13 bits; 19 gives about 4095. Higher values are capped
    // at 0x1FFF.
    const uint32_t temperature =
        std::min<uint32_t>(SaturatingCast<uint32_t>((first.Temperature() + 2.0) / 42.0 * 8191.0), 0x1FFF);
    uint32_t rate = first.PulseRate() & 0x7FFFF;
    // Rates below 20000 Hz, including 0, are taken as 40000. This keeps the pulse period below
    // finite.
    if (rate < 20000)
        rate = 40000;
    // 13 bits of temperature and 19 bits of rate fill the 32-bit field.
    f.SetU32At(SriatFileRecord::kTemperatureAndRate, temperature | (rate << 13));
    m_fileRate = rate;
    // At 40000 Hz this gives a 25 µs pulse period.
    m_pulsePeriodUs = 1e6 / rate;
    m_line.pulsePeriod = static_cast<float>(m_pulsePeriodUs);
    return true;
}

// A refractive index a point can be built with (input that keeps none gives 0).
bool ArchiveSriat::SoundRefractiveIndex(double index) { return std::isfinite(index) && index > 0.0; }

bool ArchiveSriat::OpenForWrite(std::string_view path)
{
    // Any file still open is finished first, so its record gets rewritten.
    Close();
    std::error_code ec;
    // Folder creation errors are left in ec. A path that cannot be opened is reported by Open
    // below.
    std::filesystem::create_directories(std::filesystem::path(HostPath(path)).parent_path(), ec);
    m_path = std::string(path);
    m_sectionBytes = 0;
    if (!m_output.Open(path)) {
        Log(2, "ERROR: SRIAT output not created (%s): %s", WriteCause().c_str(), m_path.c_str());
        return false;
    }
    // This record is provisional: Close writes it again at offset 0 with the section byte count.
    return m_output.Write(m_fileRecord.Data(), SriatFileRecord::kSize);
}

bool ArchiveSriat::Close()
{
    if (m_output.IsOpen()) {
        // The record always goes out again: its size fields are final only now.
        m_fileRecord.SetU16At(SriatFileRecord::kTagLength, static_cast<uint16_t>(m_sectionBytes));
        BinaryFile& file = m_output.File();
        // The current end is remembered so the file position is restored after the record rewrite,
        // before the commit.
        const int64_t end = file.Tell();
        bool ok = file.Seek(0) && m_output.Write(m_fileRecord.Data(), SriatFileRecord::kSize) && file.Seek(end);
        // Commit is attempted even when the rewrite failed, and either failure makes the result
        // false.
        ok = m_output.Commit() && ok;
        if (!ok)
            Log(2, "ERROR: SRIAT output not completed (%s): %s", WriteCause().c_str(), m_path.c_str());
        m_sectionBytes = 0;
        return ok;
    }
    m_sectionBytes = 0;
    if (m_input.IsOpen())
        return m_input.Close();
    // Reached when neither an output nor an input is open.
    return false;
}

void ArchiveSriat::Abandon()
{
    // The file record is left as it is; only the section count restarts.
    m_output.Abandon();
    m_sectionBytes = 0;
}

UnixTime ArchiveSriat::UnixTimeFromCalendar(const CalendarTime& t)
{
    // Years up to 999 count from 1900, so 124 becomes 2024.
    const int64_t year = t.year <= 999 ? t.year + 1900 : t.year;
    // Day of year 1 is 1 January, hence the - 1.
    const int64_t days = DaysFromCivil(year, 1, 1) + t.dayOfYear - 1;
    UnixTime u;
    u.seconds = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    u.nanoseconds = t.nanoseconds;
    return u;
}

CalendarTime ArchiveSriat::CalendarFromUnixTime(int64_t seconds, uint32_t nanoseconds)
{
    // Adjusted below so the division rounds down. For example, -1 second becomes day -1 with 86399
    // seconds, which is 1969-12-31 23:59:59.
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days within the 400-year era before dividing by 365.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    // Month index 10 and 11 are January and February of the next year, hence the year + 1 below.
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);

    CalendarTime t;
    // The year is stored in 16 bits.
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint8_t>(month);
    t.day = static_cast<uint8_t>(day);
    int dayOfYear = static_cast<int>(day);
    // Sums the lengths of the earlier months, adding one day to February in leap years. For 1
    // March 2024: 31 + 29 + 1 = 61.
    for (unsigned m = 1; m < month; ++m)
        dayOfYear += DaysPerMonth[m - 1] + ((m == 2 && IsLeap(year)) ? 1 : 0);
    t.dayOfYear = static_cast<uint16_t>(dayOfYear);
    t.hour = static_cast<uint16_t>(rest / 3600);
    t.minute = static_cast<uint8_t>(rest / 60 % 60);
    t.second = static_cast<uint8_t>(rest % 60);
    t.nanoseconds = nanoseconds;
    return t;
}

UnixTime ArchiveSriat::StartTime() const
{
    // Start seconds come from a 32-bit field.
    return {m_fileRecord.U32At(SriatFileRecord::kStartSeconds), m_fileRecord.U32At(SriatFileRecord::kStartNanoseconds)};
}

UnixTime ArchiveSriat::AfterStart(uint64_t micros) const
{
    UnixTime t = StartTime();
    // Microseconds are added as nanoseconds and the whole seconds carried. For example,
    // 999,000,000 ns plus 2000 µs gives +1 s and 1,000,000 ns.
    const uint64_t ns = t.nanoseconds + micros * 1000;
    t.seconds += static_cast<int64_t>(ns / 1'000'000'000);
    t.nanoseconds = static_cast<uint32_t>(ns % 1'000'000'000);
    return t;
}
