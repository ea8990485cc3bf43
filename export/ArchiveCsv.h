#pragma once
// The CSV point list: a block of header lines describing the recording, a
// column line, then one row per valid point that repeats its scan line's
// values (gain, environment, attitude, pan and tilt, time) before the point's
// own. Clouds of more than 250,000 valid points are split at scan-line
// boundaries into lettered parts (a.csv, b.csv, ...), each with its own
// header block.
//
// The per-scan-line values come from side arrays that the readers and engines
// fill, one entry per scan line, at the line's number.

#include "export/TextOutput.h"
#include "foundation/CalendarTime.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ConfigRecord;
struct ScanFileHeader;
class PointArray;
struct PointRecord;

// One scan line's entry of the side arrays.
struct CsvLineEntry {
    float index = 0.0f; // the line's index value
    uint8_t gain = 0; // gain code
    std::array<float, 3> environment{}; // temperature (C), salinity (psu), pressure (dbar)
    std::array<double, 3> attitude{}; // pitch, roll, third angle (degrees)
    std::array<double, 2> panTilt{}; // pan, tilt (degrees)
    CalendarTime time;
    std::array<uint8_t, 151> navigation{}; // bytes 10 to 160 of the scan line header
};

class ArchiveCsv {
public:
    static constexpr uint32_t kPartRows = 250000;
    static constexpr const char* kEnding = ".csv";
    static constexpr int kScanModeCount = 9;
    static constexpr size_t kScanModeNameSize = 25;
    // Attitude statistics: pitch mean, deviation, minimum, maximum; the same
    // for roll and a third channel; four scale values.
    using AttitudeStatistics = std::array<double, 16>;

    ArchiveCsv();
    ~ArchiveCsv();
    ArchiveCsv(const ArchiveCsv&) = delete;
    ArchiveCsv& operator=(const ArchiveCsv&) = delete;

    // Side arrays for MaxScanLineCount lines; the entries are not cleared.
    bool AllocLineArrays();
    void FreeLineArrays();
    uint32_t LineArrayCount() const { return m_lineCount; }
    // The entry of scan line n, or null beyond the arrays.
    CsvLineEntry* LineEntry(uint32_t line) { return line < m_lineCount ? &m_lines[line] : nullptr; }
    // SRIAT input fills the entry of each line's index while its points carry
    // the file's line numbers: the reader names, line by line, the entry of
    // each number; rows of SRIAT input then take their entry by that name
    // (other inputs number their lines by index). Cleared at each SRIAT file.
    void ClearLineNumbers() { std::vector<uint32_t>().swap(m_entryOfNumber); }
    void SetLineNumber(uint32_t number, uint32_t entry);
    // The side-array entry a row of a point with this line number shows;
    // kNoEntry when none.
    static constexpr uint32_t kNoEntry = UINT32_MAX;
    uint32_t EntryOfLine(uint32_t lineNumber) const;

    void SetConfig(const ConfigRecord* config) { m_config = config; }
    void SetFolders(const std::string& sourceFolder, const std::string& targetFolder);
    void SetInputMode(int32_t mode) { m_inputKind = mode; }
    AttitudeStatistics& Statistics() { return m_statistics; }

    // path: a 512-character buffer holding the input's path; on return it
    // holds the path of the last file written or attempted.
    bool Write(char* path, const ScanFileHeader& header, const PointArray& points, const char* unused);
    // The same files written side by side: Parts plans them (on one thread,
    // before any part is written); WritePart then writes one part, named
    // from the input path, and gives its name back. The part stays under its
    // temporary name among `file`'s parts until the caller places every part
    // of the output together (OutputParts::Place with PartName). False when
    // the part was not written whole (nothing is kept).
    std::vector<TextPart> Parts(const ScanFileHeader& header, const PointArray& points);
    bool WritePart(const std::string& input, const ScanFileHeader& header, const PointArray& points,
                   const TextPart& part, SplitTextOutput& file, std::string& name) const;
    // The file of the output with this ending ("a.csv") for an input path.
    std::optional<std::string> PartName(const std::string& input, const std::string& ending) const;

    const char* ScanModeName(int mode) const { return mode >= 0 && mode < kScanModeCount ? ScanModeNames[mode] : ""; }
    const std::string& MessageText() const { return m_file.Message(); }

private:
    void WriteRows(TextOutput& f, const ScanFileHeader& header, const PointArray& points, const TextPart& part) const;
    void WriteHeader(TextOutput& f, const ScanFileHeader& header, uint32_t points) const;
    void WriteRow(TextOutput& f, const PointArray& points, uint32_t i, uint32_t lineEnd, uint32_t lineValid) const;

    AttitudeStatistics m_statistics{};
    const ConfigRecord* m_config = nullptr;
    std::string m_sourceFolder;
    std::string m_targetFolder;
    SplitTextOutput m_file{"CSV"};
    int32_t m_inputKind = 0;
    bool m_statisticsColumns = false;
    char ScanModeNames[kScanModeCount][kScanModeNameSize] = {};
    std::unique_ptr<CsvLineEntry[]> m_lines;
    uint32_t m_lineCount = 0;
    std::vector<uint32_t> m_entryOfNumber; // by line number, for SRIAT input
};
