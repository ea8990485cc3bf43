#pragma once
// One ASTM E57 file being written or read. The writer makes the root (format
// fields, the "kwerks" extension values, creation time, "data3D" and
// "images2D"), scans with their header sections, the line-grouping scheme
// and the points in blocks of 100; the reader takes a file's root values,
// its scans' headers and their points back in blocks of 100.
//
// Every E57 library failure is caught here, at the entry points: the
// operation returns false (or 0 points), the system's message is shown and
// the library's report goes to the platform log. A file that failed while
// being written is cancelled, never left under its final name.
//
// Used by one thread at a time (the thread writing a file's outputs); no
// lock.

#include "e57/E57Format.h"
#include "export/E57Records.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ConfigRecord;
class PointArray;

// The source name the E57 writer and reader give in their error reports.
inline constexpr const char* kE57ReportFile = "..\\Utils\\E57Interface";

class E57Interface {
public:
    static constexpr int kMaxScans = 100;
    // Point counts are int32 throughout: a scan claiming more points is
    // refused rather than read (its records may take no bytes at all).
    static constexpr int64_t kMaxScanPoints = 2147483647;
    // Source kinds: the system's own file, a CloudCompare file, any other
    // file read, a file whose first scan is named "u_..." or "s_...".
    static constexpr int32_t kOwnSource = 0;
    static constexpr int32_t kCloudCompare = 2;
    static constexpr int32_t kOtherSource = 3;
    static constexpr int32_t kSplitScans = 4;
    static constexpr const char* kPrefix = "kwerks";
    static constexpr const char* kExtensionUri = "unique fields for Kelpwerks implementation";
    static constexpr const char* kFormatName = "ASTM E57 3D Imaging Data File";

    explicit E57Interface(const std::string& versionText);
    ~E57Interface();
    E57Interface(const E57Interface&) = delete;
    E57Interface& operator=(const E57Interface&) = delete;

    // ---- set-up and file (E57Interface.cpp)
    bool AllocateLineArrays();
    void Reset();
    // Keeps the record and takes the full-scale intensity from its sensor
    // model (780; 1800 for model 4; 2040 above).
    void SetConfiguration(ConfigRecord* config);
    // The scan's range window, SNR and peaks, and the full-scale intensity of
    // the sensor model of the file being written.
    void SetScanFieldsFromConfig(const ConfigRecord* config);
    void SetOffsets(float azimuth, float elevation);
    bool CreateNewFile(const E57NewFile& f);
    bool CloseFile();
    // Drops the file being written (nothing stays under its name) and resets.
    void CancelFile();
    static std::string NewGuidText();

    // ---- scans and their headers (E57ScanHeaderWriter.cpp)
    bool AddScan(const std::string& name, const std::string& guid);
    bool WriteScanHeader(const E57LimitsCarrier* limits, const E57ScanInfoCarrier* info);
    bool WriteDefaultScanHeader(int32_t rowMin, int32_t rowMax, int32_t colMin, int32_t colMax, double xMin,
                                double xMax, double yMin, double yMax, double zMin, double zMax);
    bool WritePointGroupingSchemes();
    bool WritePointGrouping();

    // ---- points (E57PointWriter.cpp)
    bool WriteScan(const PointArray& points, E57BlockStore& block, const std::string& fileName,
                   const std::string& scanName, std::optional<double> creationTime, int32_t mode);
    int32_t WritePointsFromBuffer(const PointArray& points, E57BlockStore& block, int32_t mode, int32_t lineCount,
                                  const int32_t* lineCounts);
    bool WriteScanData(int32_t n, const E57PointBuffers& b);
    bool UpdateLineGroups(int32_t n, const int32_t* columnIndex);

    // ---- reading (E57Reader.cpp, E57PointReader.cpp)
    bool OpenForRead(const std::string& path);
    bool OpenImageFile(const std::string& path);
    bool ReadScanList();
    bool ReadFileConfig(E57RootValues& v);
    static void ResetScanRecords(E57LimitsCarrier& limits, E57ScanInfoCarrier& info);
    void ReadScanHeader(int32_t index, std::string* name, std::string* guid, E57LimitsCarrier* limits,
                        E57ScanInfoCarrier* info);
    void CountScanLines();
    // Reads up to 100 points of a scan into the given buffers; a pointer is
    // set to null when the scan has no such field. Returns the count.
    int32_t ReadScanData(int32_t index, E57PointBuffers& b);

    // ---- state
    bool HasFile() const { return m_imageFile.has_value(); }
    bool Failed() const { return m_failed; }
    int32_t SourceKind() const { return m_sourceKind; }
    int32_t ScanIndex() const { return m_scanIndex; }
    int32_t ScanLineCount() const { return m_nScanLineCount; }
    int32_t PointTotal() const { return m_pointTotal; }
    int16_t FullScaleIntensity() const { return m_fullScale; }
    int32_t ScanCount() const; // children of "data3D"
    const std::string& FileName() const { return m_fileName; }
    const std::string& VersionText() const { return m_versionText; }
    const std::string& ScanName(int i) const { return m_scanNames[i]; }
    const std::string& ScanGuid(int i) const { return m_scanGuids[i]; }
    const E57CoordinateScale& CoordinateScale() const { return m_scale; }
    const int32_t* LineCounts() const { return m_lineCounts.data(); }
    float RangeStart() const { return m_rangeStart; }
    float RangeEnd() const { return m_rangeEnd; }
    float Clutter() const { return m_clutter; }
    float Snr() const { return m_snr; }
    uint8_t Peaks() const { return m_peaks; }

private:
    struct ScanRecords {
        E57LimitsCarrier limits;
        E57ScanInfoCarrier info;
    };

    // Shows a message box text and logs the library's report.
    void Report(const std::exception& e, const char* function, const std::string& message = {});
    void ShowVersionMessage();
    void ReleaseHandles();
    bool ValidScan() const { return m_scanIndex >= 0 && m_scanIndex < kMaxScans && m_scanNodes[m_scanIndex]; }
    e57::StructureNode& Scan() { return *m_scanNodes[m_scanIndex]; }
    bool HasExtension() const;
    e57::StringNode Text(const std::string& s) const;
    void ZeroLineArrays();
    void CreatePointsNode(const E57PointBuffers& b);
    void BuildWriteBuffers(int32_t n, const E57PointBuffers& b);
    void EnsurePointsNode();
    void WriteGroups();
    void ReadHeaderSections(int32_t index, E57LimitsCarrier* limits, E57ScanInfoCarrier* info);
    // False, with an error naming the file, for a scan of more than
    // kMaxScanPoints points.
    bool PointCountFits(const e57::CompressedVectorNode& points, int32_t index) const;
    int32_t ReadBlock(int32_t index, E57PointBuffers& b);

    ConfigRecord* m_config = nullptr;
    int16_t m_fullScale = 780;
    std::string m_fileName;
    std::optional<e57::ImageFile> m_imageFile;
    std::optional<e57::StructureNode> m_root;
    std::optional<e57::VectorNode> m_data3D;
    std::optional<e57::VectorNode> m_images2D;
    std::array<std::optional<e57::StructureNode>, kMaxScans> m_scanNodes;
    std::optional<e57::CompressedVectorNode> m_pointsNode;
    std::optional<e57::CompressedVectorNode> m_groupsNode;
    std::optional<e57::CompressedVectorWriter> m_pcvWriter;
    std::optional<e57::CompressedVectorReader> m_pointsReader;
    std::vector<e57::SourceDestBuffer> m_pointBuffers;
    std::vector<e57::SourceDestBuffer> m_groupBuffers;
    std::array<ScanRecords, kMaxScans> m_records; // kept by the writer, filled by the reader
    E57CoordinateScale m_scale;
    int32_t m_scanIndex = 0;
    int32_t m_nScanLineCount = 0;
    int32_t m_pointTotal = 0;
    std::array<uint8_t, kMaxScans> m_firstBlock{};
    // Per line group: element value, start point index, point count; the
    // fourth is the reader's points per scan line. Each holds m_lineCapacity
    // + 1 entries.
    std::vector<int32_t> m_lineValues;
    std::vector<int32_t> m_lineStarts;
    std::vector<int32_t> m_lineCountsWritten;
    std::vector<int32_t> m_lineCounts;
    int32_t m_lineCapacity = 0;
    float m_azimuthOffset = -999.0f;
    float m_elevationOffset = -999.0f;
    float m_rangeStart = 0, m_rangeEnd = 0, m_clutter = 0, m_snr = 0;
    uint8_t m_peaks = 0;
    int32_t m_lastLine = -1;
    std::string m_versionText;
    int32_t m_sourceKind = kOwnSource;
    bool m_failed = false; // a write or read of the open file failed
    // reader
    std::array<std::string, kMaxScans> m_scanNames;
    std::array<std::string, kMaxScans> m_scanGuids;
    std::array<bool, 4> m_rootHas{}; // e57LibraryVersion, coordinateMetadata, dateTimeValue, atomic flag
    bool m_firstBlockRead = false;
    bool m_scaledCoordinates = false;
    int32_t m_readCapacity = E57PointBuffers::kBlock; // points per read of the open points reader
};
