#pragma once
// CRIAAT files: a processed point cloud kept compact. A 56-byte header
// (CriaatHeader.h) and four bit-packed arrays: X, Y and Z as codes of
// step = 0.001 / (e / 10)^2 metres above the stored minima (1e-4 m units),
// and intensity as an 11-bit fraction of the sensor's full scale.
//
// The stored checksum C makes the 16-bit word sum of the whole file, taken
// as one byte stream, equal 2 x C: C = S + low 16 + high 16 bits of the file
// size, with S the word sum of the file written with checksum and size 0.
//
// Writing: ScanExtents, OpenForWrite, WriteData. The file is written under a
// temporary name and renamed when complete. Only valid, unsaturated points
// are packed, in order; the count counts saturated ones too, and the unused
// tail of each array stays zero, which reads back as invalid points.
//
// Reading: ReadHeader rebuilds a ScanFileHeader and, from version 2 on, the
// mount settings of the live configuration; ReadData checks the word sum and
// unpacks every point into a PointArray.

#include "foundation/ConfigRecord.h"
#include "platform/BinaryFile.h"
#include "platform/OutputFile.h"
#include "platform/Semaphore.h"
#include "sensorfiles/BitPacker.h"
#include "sensorfiles/CriaatHeader.h"
#include "sensorfiles/ScanFileHeader.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class PointArray;
class StatusLog;

// The 16-bit sum of a byte stream read as little-endian words; an odd last
// byte is added unchanged. Parts may be added in any sizes.
class WordSum {
public:
    void Add(const uint8_t* data, size_t n);
    uint16_t Value() const;

private:
    uint32_t m_sum = 0;
    int m_pending = -1; // the first byte of a word whose second is to come
};

class ArchiveCriaat {
public:
    static constexpr uint32_t kIntensityWidth = 11;
    static constexpr uint32_t kIntensityMaxCode = 2047;
    static constexpr uint32_t kMaxPackedWidth = 31;
    static constexpr double kMinimumUnit = 1e-4; // metres per unit of the stored minima

    explicit ArchiveCriaat(ConfigRecord* config = nullptr, StatusLog* log = nullptr);
    ~ArchiveCriaat();
    ArchiveCriaat(const ArchiveCriaat&) = delete;
    ArchiveCriaat& operator=(const ArchiveCriaat&) = delete;

    void SetConfig(ConfigRecord* config) { m_config = config; }
    void SetLog(StatusLog* log) { m_log = log; }
    // Full-scale intensity of the sensor (780, 1800 or 2040).
    void SetFullScale(double fullScale) { m_fullScale = fullScale; }
    double FullScale() const { return m_fullScale; }

    // 0 beyond +-1000 degrees; else wrapped into -180 to 180 and scaled so
    // that 32767 is 180 degrees (truncated).
    static int16_t AngleToShort(double degrees);
    // Metres per code at a resolution exponent; 0 for exponent 0.
    static double StepOf(uint32_t exponent);

    // Extents, count and resolution of the valid points; sizes the packers.
    // The scan header (may be null) gives the scan mode and averaged pulses
    // that choose the exponent. False, with Failure() saying why and nothing
    // logged (the caller's one line says it with the file's name), when
    // there is no valid point, a coordinate is not finite, the extent does
    // not fit the 32-bit minima or 31-bit codes, or no memory holds them.
    bool ScanExtents(const PointArray& points, const ScanFileHeader* scanHeader = nullptr);
    // Starts the file: the header from the scan header (null: the local time
    // at opening) and the configuration, with the attitude deviation
    // (degrees), refractive index and its deviation.
    bool OpenForWrite(std::string_view path, const ScanFileHeader* scanHeader, double attitudeDeviation,
                      double refractiveIndex, double refractiveIndexDeviation);
    // Packs the points, writes the arrays and the finished header, and
    // renames the file into place. A point set that does not match the
    // extents is refused before anything is packed. False, with Failure()
    // saying why (or empty after a file error), nothing logged.
    bool WriteData(const PointArray& points);
    // Why the last ScanExtents or WriteData refused to write; empty when it
    // did not refuse, or failed on a file error (LastFileError says that).
    const std::string& Failure() const { return m_failure; }

    // Reads and checks the header; false (logged) for a file that cannot be
    // a CRIAAT file. Rebuilds the scan header and the mount settings.
    bool ReadHeader(std::string_view path);
    // Reads the arrays, checks the word sum and unpacks the points.
    bool ReadData(PointArray& points);
    void Close();

    const CriaatHeader& FileHeader() const { return m_header; }
    const ScanFileHeader& Header() const { return m_scanHeader; }
    uint32_t PointCount() const { return m_header.PointCount(); }
    uint32_t ScanLines() const { return m_scanLines; }
    uint32_t PulsesPerLine() const { return m_pulsesPerLine; }
    double Minimum(int axis) const { return m_min[axis]; }
    double Maximum(int axis) const { return m_max[axis]; }
    double Step(int axis) const { return m_step[axis]; }
    uint32_t Width(int axis) const { return m_width[axis]; }

    // The attitude values of a file read (used by the processing engine).
    double Pitch() const { return m_pitch; }
    double Roll() const { return m_roll; }
    double RefractiveIndex() const { return m_refractiveIndex; }
    double RefractiveIndexDeviation() const { return m_refractiveIndexDeviation; }
    double AttitudeDeviation() const { return m_attitudeDeviation; }

private:
    void FillHeaderFromScan(const ScanFileHeader* scanHeader, uint32_t count);
    void FillHeaderFromConfig();
    bool PackPoints(const PointArray& points, uint32_t last);
    bool CheckHeader(int64_t fileSize);
    void BuildScanHeader();
    void ApplyMountToConfig();
    void UnpackPoints(PointArray& points);
    void StoreLineHeaders(PointArray& points) const;
    bool ReadArrays();
    bool FileWordSum(uint16_t& sum);
    void Log(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    ConfigRecord* m_config;
    StatusLog* m_log;
    std::array<BitPacker, 4> m_packers; // X, Y, Z, intensity
    CriaatHeader m_header;
    ScanFileHeader m_scanHeader;
    double m_min[3] = {};
    double m_max[3] = {};
    double m_step[3] = {};
    uint32_t m_width[3] = {};
    uint32_t m_intensityMaxCode = kIntensityMaxCode;
    uint32_t m_count = 0;
    uint32_t m_scanLines = 1;
    uint32_t m_pulsesPerLine = 1;
    double m_fullScale = 1800.0;
    double m_pitch = 0.0;
    double m_roll = 0.0;
    double m_refractiveIndex = 0.0;
    double m_refractiveIndexDeviation = 0.0;
    double m_attitudeDeviation = 0.0;
    std::string m_path;
    std::string m_failure; // why the last write refused (Failure())
    OutputFile m_output;
    BinaryFile m_input;
    Semaphore m_fileLock{1, 1};
};
