#pragma once
// ASPRS LAS writers for the processed points of one input file, point data
// record format 1 (28 bytes, little-endian):
//
//   off  type    field
//     0  3 x i32 X, Y, Z: (coordinate - offset) / scale + 0.5, truncated
//    12  u16     intensity, full scale = 65535
//    14  u8      return number (bits 0-2), number of returns (3-5), scan
//                direction (6), edge of flight line (7)
//    15  u8      classification (0)
//    16  i8      scan angle rank
//    17  u8      user data
//    18  u16     point source ID (1)
//    20  f64     GPS time, adjusted standard GPS seconds
//
// One object keeps three output streams (combined, saturated, unsaturated).
// Each is written under a temporary name and renamed by Close, which first
// rewrites the public header with the number of records actually written,
// their counts by return number and the bounding box of their stored
// coordinates, so the header always agrees with the records. The version
// variants (ArchiveLAS12, ArchiveLAS13, ArchiveLAS14) differ only in their
// header layout, scan angle rank and user data byte.

#include "foundation/CalendarTime.h"
#include "foundation/PointRecord.h"
#include "platform/OutputFile.h"
#include "platform/Semaphore.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct ConfigRecord;
class PointArray;
class StatusLog;

struct LasBounds {
    double minX = 0, maxX = 0;
    double minY = 0, maxY = 0;
    double minZ = 0, maxZ = 0;
};

// The values a variant puts in its public header.
struct LasHeaderValues {
    uint32_t count = 0;
    std::array<uint32_t, 5> byReturn{};
    std::array<double, 3> scale{};
    std::array<double, 3> offset{};
    LasBounds bounds; // in the file's axes
    uint16_t dayOfYear = 0;
    uint16_t year = 0;
};

class ArchiveLASBase {
public:
    static constexpr uint32_t kRecordLength = 28;
    static constexpr uint32_t kMaxBlockSize = 10000;
    static constexpr uint8_t kSlotCombined = 0;
    static constexpr uint8_t kSlotSaturated = 4;
    static constexpr uint8_t kSlotUnsaturated = 2;
    // The single-precision 1e-4 widened, as the scanner software has always
    // written it.
    static constexpr double kScale = static_cast<double>(1e-4f);
    // Ticks from 1980-01-06 (GPS epoch) to 2010-01-01 with 18 leap seconds,
    // less the 1e9 s of adjusted standard GPS time: 53,660,782 s.
    static constexpr int64_t kGpsEpochTicks = 536'607'820'000'000;

    virtual ~ArchiveLASBase();
    ArchiveLASBase(const ArchiveLASBase&) = delete;
    ArchiveLASBase& operator=(const ArchiveLASBase&) = delete;

    // Opens the stream of the output slot (0 combined, 4 saturated, any other
    // the unsaturated) and writes the public header. The offsets are kept for
    // the following WritePoint calls even when the open fails.
    virtual bool Create(std::string_view path, const LasBounds& bounds, uint32_t count, uint8_t slot, double offsetX,
                        double offsetY, double offsetZ, int32_t utmZone, char utmBand,
                        const std::array<uint32_t, 5>& returnCounts) = 0;
    // Builds the record of one point and writes it to the stream the mode
    // (the DATA_TYPE value) and the point select.
    virtual bool WritePoint(const PointRecord* point, uint8_t mode, bool keepInBlock, uint32_t blockIndex,
                            bool angleFromElevation);
    virtual bool SetBlockSize(uint32_t count);
    virtual uint32_t ExpectedFileSize() { return m_headerSize + kRecordLength * m_blockSize; }
    virtual const uint8_t* GetHeader() { return m_header.data(); }
    // Finishes every open output stream: header rewritten, renamed into
    // place. False when any of them failed to write or refused a point (one
    // whose coordinates do not fit the file's 32-bit integers from the
    // offset): that file is then removed, and an error was logged.
    virtual bool Close();
    // After a Close: a file was dropped for a point it refused (the refusal
    // was logged, naming the file and the point).
    bool PointRefused() const { return m_pointRefused; }
    // Closes every open file without putting it in place.
    void Abandon();
    virtual bool ReadAllPoints(std::string_view path, PointArray* points, uint8_t& version);
    virtual bool OpenAndReadHeader(std::string_view path);
    virtual bool ReadBlock(PointRecord* out, uint8_t returnCode, uint32_t first, uint32_t count);
    virtual uint32_t CountRecords();

    // Owner settings.
    void SetConfig(const ConfigRecord* config) { m_config = config; }
    void SetLog(StatusLog* log) { m_log = log; }
    void SetSwapXY(bool swap) { m_swap = swap; }
    bool SwapXY() const { return m_swap; }
    void SetFullScaleIntensity(int16_t fullScale) { m_fullScale = fullScale; }
    int16_t FullScaleIntensity() const { return m_fullScale; }
    void SetIntensityScale(double scale) { m_intensityScale = scale; }
    double IntensityScale() const { return m_intensityScale; }
    void SetOrigin(uint8_t utmFlag, double latitude, double longitude, double height);
    uint8_t VersionCode() const { return m_version; }
    uint32_t BlockSize() const { return m_blockSize; }
    uint32_t RecordCount() const { return m_recordCount; }
    const CalendarTime& CreationDate() const { return m_creationDate; }
    const std::string& FileName() const { return m_fileName; }
    // Record i of the block buffer (kRecordLength bytes), or null beyond it.
    const uint8_t* BlockRecord(uint32_t i) const;

protected:
    // A variant's version code (major x 16 + minor) and public header size,
    // which is also its offset to point data.
    ArchiveLASBase(uint8_t versionCode, uint16_t headerSize);

    // Variant hooks.
    virtual void FillHeader(uint8_t* image, const LasHeaderValues& values) const = 0;
    virtual int8_t ScanAngleRank(const PointRecord& point, bool angleFromElevation) const = 0;
    virtual uint8_t UserData(const PointRecord& point) const = 0;

    // Opens the stream and writes the header; the variants' Create forwards
    // here with the points by return their header carries.
    bool CreateStream(std::string_view path, const LasBounds& bounds, uint32_t count, uint8_t slot,
                      const std::array<double, 3>& offsets, const std::array<uint32_t, 5>& byReturn);
    uint16_t HeaderSize() const { return m_headerSize; }

    // Fields shared by the variants' header layouts (1.2 and later).
    static void FillCommonHeader(uint8_t* image, const LasHeaderValues& values, uint8_t versionMinor,
                                 uint16_t globalEncoding, uint16_t headerSize);
    static int8_t FoldedAzimuthRank(float azimuth);
    static int8_t TruncatedAngleRank(float angle);
    // Intensity in steps of 50 counts, at most 10.
    static uint8_t IntensitySteps(const PointRecord& point);

private:
    struct Stream;

    Stream& StreamForSlot(uint8_t slot);
    Stream* DestinationOf(const PointRecord& point, uint8_t mode);
    bool BuildRecord(const PointRecord& point, bool angleFromElevation, uint8_t* record, std::array<int32_t, 3>& xyz);
    bool FinishStream(Stream& stream);
    void ReportError(const std::string& text) const;
    LasHeaderValues ValuesFor(const LasBounds& bounds, uint32_t count, const std::array<uint32_t, 5>& byReturn) const;
    std::array<double, 3> FileAxes(const std::array<double, 3>& xyz) const;
    uint32_t RecordsInFile(uint16_t recordLength) const;
    void DecodeRecord(const uint8_t* record, uint8_t returnCode, PointRecord& point) const;

    const uint8_t m_version;
    const uint16_t m_headerSize;
    uint32_t m_blockSize = kMaxBlockSize;
    uint8_t m_utmFlag = 0;
    double m_originLatitude = 0.0;
    double m_originLongitude = 0.0;
    double m_originHeight = 0.0;
    uint32_t m_recordCount = 0;
    const ConfigRecord* m_config = nullptr;
    StatusLog* m_log = nullptr;
    int16_t m_fullScale = 2040;
    std::array<double, 3> m_scale{kScale, kScale, kScale};
    std::array<double, 3> m_offset{};
    CalendarTime m_creationDate;
    std::string m_fileName;
    bool m_pointRefused = false;
    std::unique_ptr<Stream> m_streams[3];
    BinaryFile m_readStream;
    int64_t m_readLength = 0;
    int64_t m_readDataOffset = 0;
    uint16_t m_readHeaderSize = 0;
    uint8_t m_readFormat = 0;
    uint16_t m_readRecordLength = 0;
    // Scale and offset of the file being read; the writer's own stay as
    // they are.
    std::array<double, 3> m_readScale{};
    std::array<double, 3> m_readOffset{};
    double m_intensityScale = 65535.0 / 2040.0;
    int32_t m_edgeCounter = 0;
    Semaphore m_lock{1, 1};
    bool m_swap = true;
    std::vector<uint8_t> m_header;
    std::vector<uint8_t> m_block;
};
