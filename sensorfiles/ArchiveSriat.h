#pragma once
// ArchiveSriat writes and reads SRIAT files (layout in SriatRecords.h).
//
// Writing one file: ApplySettings, Configure, FillFileHeader, OpenForWrite;
// AddPulse for every pulse; at the end of each scan line PackLine,
// FillLineHeader, FillSecondHeader, WriteLine, UpdateLineStatistics; after
// the last line EncodeEnvironment, WriteStatsRecord, Close. The file is
// written under a temporary name and renamed into place by Close.
//
// Reading one file: ApplySettings, Open, ReadAll, MakeFileHeader. Every
// return becomes a PointRecord through the optics models of the return
// geometry, optionally averaged over several pulses with a RangeHistogram.
//
// Angle windows: codes in angle units, both in 0 ... 0x3FFFF. A window whose
// start is above its end wraps through zero (above the start or below the
// end); a window narrower than one pulse takes every pulse. The same
// predicate sizes the line arrays and selects the pulses.

#include "foundation/CalendarTime.h"
#include "foundation/ConfigRecord.h"
#include "foundation/ScanLineHeader.h"
#include "platform/BinaryFile.h"
#include "platform/OutputFile.h"
#include "sensorfiles/BitPacker.h"
#include "sensorfiles/LineSideValues.h"
#include "sensorfiles/PitchRollStats.h"
#include "sensorfiles/ReturnGeometry.h"
#include "sensorfiles/ScanFileHeader.h"
#include "sensorfiles/SriatLineArrays.h"
#include "sensorfiles/SriatRecords.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class PointArray;
class RangeHistogram;
class StatusLog;

// Running mean and sum of squared deviations (Welford).
struct RunningStatistic {
    double mean = 0.0;
    double m2 = 0.0;
    uint32_t count = 0;
    void Add(double x);
    // Sample standard deviation; 0 below two values.
    double Deviation() const;
};

// Seconds and nanoseconds since 1970-01-01 00:00:00 UTC.
struct UnixTime {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
};

class ArchiveSriat {
public:
    enum PackerIndex { kAngle, kRange, kIntensity, kClass, kR0, kRatio, kSnr, kThermalClass, kPackerCount };

    explicit ArchiveSriat(StatusLog* log = nullptr);
    ~ArchiveSriat();
    ArchiveSriat(const ArchiveSriat&) = delete;
    ArchiveSriat& operator=(const ArchiveSriat&) = delete;

    void SetLog(StatusLog* log) { m_log = log; }

    // Windows, intensity limits and averaging from the configuration, which
    // the object keeps for reading. Always true.
    bool ApplySettings(ConfigRecord& config);

    // --- Writing ---
    // Fills the file record from the header and sizes the line arrays. False
    // (logged) when the header cannot describe a SRIAT file.
    bool Configure(const ScanFileHeader& header);
    // Start time, environment codes and pulse rate from the first line.
    bool FillFileHeader(const ScanLineHeader& firstLine);
    // Closes any open file, creates the folders, opens the output and
    // writes the file record.
    bool OpenForWrite(std::string_view path);
    // Pulses accounted for: filled-in gap pulses and the pulse itself; 0 for
    // a pulse outside the angle window or one that found the arrays full.
    uint32_t AddPulse(const SriatSample& sample);
    // Microseconds from the file's start that the current line's pulse times
    // count from (0 until set; back to 0 when the line ends). A sample holds
    // 28 bits of microseconds (268 s): a line later than that in its file is
    // given its offset here and its pulses' times from it.
    void SetLineTimeBase(uint64_t micros) { m_lineTimeBaseUs = micros; }
    // The elevation every point of the file is read back with (the file
    // holds one), in place of the header's beam elevation; after
    // FillFileHeader. Saturates at the 16-bit code's +-45 degrees.
    void SetElevation(double degrees);
    // Angle codes AddPulse takes off every pulse's azimuth (the file
    // record's angle lag): a sample built from an azimuth already free of
    // the lag adds them first.
    int64_t AngleLagCodes() const { return static_cast<int64_t>(m_line.angleLag / sriat::kAngleUnit); }
    // Pulse period, microseconds, that AddPulse measures gaps by.
    double PulsePeriodUs() const { return m_line.pulsePeriod; }
    bool PackLine();
    bool FillLineHeader(const ScanLineHeader& line);
    bool FillSecondHeader(const ScanLineHeader& line);
    bool WriteLine();
    // Feeds the statistics and starts the next line afresh.
    bool UpdateLineStatistics(const ScanLineHeader& line);
    bool EncodeEnvironment(float lastLineValue);
    bool WriteStatsRecord();
    // A file opened for writing: the file record is written again with the
    // section byte count and the file renamed into place; true when both
    // worked. A file opened for reading is closed (true). False when no file
    // was open.
    bool Close();
    // A file opened for writing is closed and removed under its temporary
    // name: nothing is put in place, and whatever stands under the final
    // name stays.
    void Abandon();

    // --- Reading ---
    // False (logged) when the file cannot be opened or its record is short
    // or cannot be a SRIAT file record.
    bool Open(std::string_view path);
    // Every line into the array (count and cursor reset first); side values
    // per line when a sink is given. False for a corrupt file; a file cut
    // short keeps its whole lines (true, with a warning).
    bool ReadAll(PointArray& points, LineSideSink* side = nullptr);
    bool ReadLine(PointArray& points);
    bool MakeFileHeader(ScanFileHeader& header);
    // Pitch and roll of the file read, in degrees, from its statistics
    // record (all zero when the file had none): means and deviations of the
    // lines' attitude values, minimum and maximum 3 deviations either side
    // of the mean; and the mean and deviation of the refractive index.
    AttitudeStatistics FileAttitudeStatistics() const;

    static CalendarTime CalendarFromUnixTime(int64_t seconds, uint32_t nanoseconds);
    // A calendar time in either year form taken as UTC; the date comes from
    // the year and the day of the year.
    static UnixTime UnixTimeFromCalendar(const CalendarTime& time);
    // Full-scale intensity by sensor model: 780 up to model 3, 1800 for 4,
    // 2040 from 5.
    static double FullScaleForModel(int32_t tqType);

    // --- State, for the pipeline and for checks ---
    const SriatFileRecord& FileRecord() const { return m_fileRecord; }
    const SriatLineRecord& LineRecord() const { return m_lineRecord; }
    const SriatThermalRecord& ThermalRecord() const { return m_thermalRecord; }
    const SriatStatsRecord& StatsRecord() const { return m_stats; }
    const SriatLineArrays& LineArrays() const { return m_line; }
    const SriatThermalArrays& ThermalArrays() const { return m_thermal; }
    const BitPacker& Packer(PackerIndex i) const { return m_packers[i]; }
    uint32_t RangeDivisor() const { return m_divisor; }
    double RangeStep() const { return m_divisor * sriat::kRangeUnit; }
    uint32_t RangeMinCode() const { return m_rangeMinCode; }
    uint32_t RangeMaxCode() const { return m_rangeMaxCode; }
    uint32_t WindowStartCode() const { return m_startCode; }
    uint32_t WindowEndCode() const { return m_endCode; }
    double FullScale() const { return m_fullScale; }
    uint32_t SectionBytesWritten() const { return m_sectionBytes; }
    const CalendarTime& LastPointTime() const { return m_lastPointTime; }
    double ElevationDeg() const { return m_elevationDeg; }
    const std::string& Path() const { return m_path; }

private:
    enum class LineResult { kRead, kCutShort, kCorrupt };

    bool InAngleWindow(int64_t code) const;
    bool InThermalWindow(uint32_t index) const;
    uint32_t WindowPulses(uint32_t pulsesPerLine) const;
    uint16_t AngleLagField(double degreesPerPulse, float shiftPulses) const;
    static bool SoundRefractiveIndex(double index);
    // A line's refractive index, or the file's when the line's is not sound.
    double RefractiveIndexOf(const ScanLineHeader& line) const;
    uint32_t ThermalSamplesPerLine(uint32_t pulsesPerLine, uint32_t windowPulses, uint32_t decimation) const;
    uint32_t FillPulseGap(uint32_t gapPulses);
    void StoreReturn(uint32_t word, uint32_t timeUs);
    void AddThermal(const SriatSample& sample);
    void PackThermal();
    void ResetStatistics();
    UnixTime StartTime() const;
    UnixTime AfterStart(uint64_t micros) const;

    bool LineNumbersIndexTheTable(uint32_t lines);
    uint32_t LineIndex() const;
    LineResult ReadLineSection(PointArray& points, bool& madePoints);
    LineResult ReadArrays(const uint32_t* counts, const PackerIndex* which, uint32_t sectionBytes, size_t recordSize,
                          bool& tooSmall);
    LineResult ReadThermalSection();
    void MakePoints(PointArray& points, uint32_t slots, bool& madePoints);
    void EmitPoints(PointArray& points, const float* ranges, const uint16_t* intensities, float azimuth,
                    bool& firstMark, bool& madePoints);
    void FillSideValues(LineSideSink& side, uint32_t line) const;
    ScanLineHeader LineHeaderOfRecord() const;
    CalendarTime PointTimeBase(uint64_t hoursUs);
    bool ReadStatsRecord();
    void ApplyGeometrySideEffects();
    void Log(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // Why the output failed: the system's text for its first failed step.
    std::string WriteCause() const;

    StatusLog* m_log;
    ConfigRecord* m_config = nullptr;
    std::unique_ptr<RangeHistogram> m_histogram;

    SriatFileRecord m_fileRecord;
    SriatLineRecord m_lineRecord;
    SriatThermalRecord m_thermalRecord;
    SriatStatsRecord m_stats;
    std::array<BitPacker, kPackerCount> m_packers;
    SriatLineArrays m_line;
    SriatThermalArrays m_thermal;

    // Windows and limits from ApplySettings.
    uint32_t m_startCode = 0;
    uint32_t m_endCode = 0;
    uint32_t m_fullWindowCodes = 0; // codes per pulse, truncated: narrower windows take every pulse
    bool m_fullWindow = true;
    uint32_t m_thermalStart = 0;
    uint32_t m_thermalEnd = 0;
    float m_minRangeM = 0.0f;
    float m_maxRangeM = 0.0f;
    uint32_t m_rangeMinCode = 0;
    uint32_t m_rangeMaxCode = 0;
    int32_t m_snrMin = 0;
    int32_t m_snrMax = 0;
    uint32_t m_thermSnrMin = 0;
    uint32_t m_thermSnrMax = 0;
    uint32_t m_thermR0Min = 0;
    uint32_t m_thermR0Max = 0;
    uint32_t m_ratioMinCode = 0;
    uint32_t m_ratioMaxCode = 0;
    int32_t m_numAveraged = 1;

    uint32_t m_divisor = 8;
    uint32_t m_decimation = 10; // pulses per thermal sample
    double m_fullScale = 1126.0;
    double m_pulsePeriodUs = 25.0;
    uint32_t m_fileRate = 40000; // the file record's pulse rate, Hz
    double m_fileIndex = 1.0; // the first line's refractive index, or 1

    RunningStatistic m_index;
    RunningStatistic m_gain;
    RunningStatistic m_attitude[3];
    uint32_t m_sectionBytes = 0; // line section bytes written
    uint64_t m_lineTimeBaseUs = 0; // the current line's pulse times count from here
    uint32_t m_currentLineBytes = 0;

    // Reading.
    std::string m_path;
    OutputFile m_output;
    BinaryFile m_input;
    int64_t m_fileSize = 0;
    double m_elevationDeg = 0.0;
    ReturnGeometry m_geometry;
    static constexpr uint64_t kHourUs = 3'600'000'000;
    uint64_t m_pointOffsetUs = 0; // T: from the file start to the point being built
    uint32_t m_pointCount = 0; // running sequence number
    CalendarTime m_lastPointTime{};
    CalendarTime m_startCalendar{}; // the file's start: every point's time
    uint64_t m_hoursCalendarUs = 0; // whole hours after the start that m_hoursCalendar stands for
    CalendarTime m_hoursCalendar{};
    bool m_arrayFull = false;
    // Lines whose own numbers cannot index the line table are known by
    // their order in the file instead.
    bool m_linesByOrder = false;
    uint32_t m_lineOrder = 0;
};
