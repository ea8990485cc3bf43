#pragma once
// The NaviEdit point list: no header, one line per valid point,
//
//   time (microseconds), x, y, z, intensity 0..255, range 0..255
//
// where the time is the point's instant (its line's time plus its offset
// within the line) in microseconds (less 1e15), the calendar read as local
// time as the recording's start is. Clouds of more than 500,000 valid
// points are split at scan-line boundaries into lettered parts
// (a_NaviEdit.csv, b_NaviEdit.csv, ...).

#include "export/TextOutput.h"

#include <cstdint>
#include <optional>
#include <string>

struct ConfigRecord;
struct ScanFileHeader;
struct PointRecord;
class PointArray;

class ArchiveNaviEdit {
public:
    static constexpr uint32_t kPartRows = 500000;
    static constexpr const char* kEnding = "_NaviEdit.csv";

    ArchiveNaviEdit() = default;
    ~ArchiveNaviEdit() { m_file.Abandon(); }
    ArchiveNaviEdit(const ArchiveNaviEdit&) = delete;
    ArchiveNaviEdit& operator=(const ArchiveNaviEdit&) = delete;

    // Also takes the full-scale intensity from TQ_TYPE.
    void SetConfig(const ConfigRecord* config);
    void SetFolders(const std::string& sourceFolder, const std::string& targetFolder);
    void SetInputMode(int32_t mode) { m_inputKind = mode; }
    int16_t FullScaleIntensity() const { return m_fullScale; }

    // path: a 512-character buffer holding the input's path; on return it
    // holds the path of the last file written or attempted.
    bool Write(char* path, const ScanFileHeader& header, const PointArray& points, const char* unused);
    // The same files written side by side: Parts plans them (on one thread,
    // before any part is written); WritePart then writes one part and gives
    // its name back. The part stays under its temporary name among `file`'s
    // parts until the caller places every part of the output together
    // (OutputParts::Place with PartName). False when the part was not
    // written whole (nothing is kept).
    std::vector<TextPart> Parts(const ScanFileHeader& header, const PointArray& points);
    bool WritePart(const std::string& input, const PointArray& points, const TextPart& part, SplitTextOutput& file,
                   std::string& name) const;
    // The file of the output with this ending ("a_NaviEdit.csv") for an input path.
    std::optional<std::string> PartName(const std::string& input, const std::string& ending) const;

    // Microseconds of the header's recording time, read as local time, since
    // 1970-01-01 UTC, less 1e15.
    static int64_t BaseTimeOf(const ScanFileHeader& header);
    // The row time of a point: the base time moved by the point's instant
    // (time + 10 x sample ticks) from the header's. A point without a time of
    // its own (time 0: CRIAAT and default points) keeps the header's.
    int64_t RowTime(const PointRecord& p) const;
    const std::string& MessageText() const { return m_file.Message(); }

private:
    void WriteRows(TextOutput& f, const PointArray& points, const TextPart& part) const;

    const ConfigRecord* m_config = nullptr;
    int16_t m_fullScale = 780;
    std::string m_sourceFolder;
    std::string m_targetFolder;
    SplitTextOutput m_file{"CSV"};
    int32_t m_inputKind = 0;
    int64_t m_baseTime = 0;
    int64_t m_baseWholeUs = 0; // the base time less the header's microseconds
    int64_t m_baseWholeTicks = 0; // ticks of the header's whole second
};
