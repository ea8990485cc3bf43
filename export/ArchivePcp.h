#pragma once
// The PCP file, an ASCII polar point cloud:
//
//   # .PCP v.2 - Point Cloud Polar File format     header lines end in LF
//   VERSION .2 / FIELDS r b t colour / SIZE 8 8 8 4 / TYPE F F F U
//   WIDTH %09d / HEIGHT %d / POINTS %09d / DATA ascii
//   #hh:mm:ss.ssssss yyyy.mm.dd                    then per scan line, CRLF:
//   r b t colour                                   one line per valid point
//
// r is the distance in millimetres, b = atan(x / y) and t = 90 - atan(z / y)
// in degrees, colour the intensity scaled to the full 32-bit range. The
// selection type (the low byte of DATA_TYPE) picks which scan lines are
// written; clouds above 10,000,000 points are split into lettered parts.

#include "export/TextOutput.h"
#include "foundation/CalendarTime.h"
#include "foundation/TimeBase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ConfigRecord;
struct ScanFileHeader;
class PointArray;
struct PointRecord;

class ArchivePcp {
public:
    static constexpr uint32_t kPartPoints = 10'000'000;
    static constexpr const char* kEnding = ".PCP";

    // partPoints: the point lines after which a part ends (a test writes
    // small parts).
    explicit ArchivePcp(uint32_t partPoints = kPartPoints);
    ~ArchivePcp();
    ArchivePcp(const ArchivePcp&) = delete;
    ArchivePcp& operator=(const ArchivePcp&) = delete;

    // Also takes the full-scale intensity from TQ_TYPE.
    void SetConfig(const ConfigRecord* config);
    void SetFolders(const std::string& sourceFolder, const std::string& targetFolder);
    void SetInputMode(int32_t mode) { m_inputKind = mode; }
    int16_t FullScaleIntensity() const { return m_fullScale; }

    // The line-time array, sized at construction; lines beyond it are not
    // stored (false).
    bool SetLineTime(uint32_t line, const CalendarTime& time);
    const CalendarTime* LineTime(uint32_t line) const;

    // path: a 512-character buffer holding the input's path; on return it
    // holds the path of the last file written or attempted.
    bool Write(char* path, const ScanFileHeader& header, const PointArray& points, const char* unused, uint8_t type);
    // The file of the output with this ending ("a.PCP") for an input path,
    // in the type's folder.
    std::optional<std::string> PartName(const std::string& input, uint8_t type, const std::string& ending) const;

    const std::string& MessageText() const { return m_file.Message(); }
    // Asked before each file (the whole file or a lettered part) is begun,
    // with its path: false refuses the file, and the write fails as any failed part fails it. Unset, every
    // part is taken.
    void SetPartCheck(std::function<bool(const std::string& path)> check) { m_partCheck = std::move(check); }
    // The files the last successful Write put in place.
    const std::vector<std::string>& PlacedNames() const { return m_file.PlacedNames(); }

    // One point line's values.
    static double RangeMm(const PointRecord& p);
    static double Bearing(const PointRecord& p);
    static double TiltAngle(const PointRecord& p);
    static uint32_t Colour(uint16_t intensity, int16_t fullScale);

private:
    bool OpenPart(const std::string& path, const ScanFileHeader& header, uint32_t points);
    void WriteTimeLine(const PointRecord& p);

    std::unique_ptr<CalendarTime[]> m_lineTimes;
    uint32_t m_lineTimeCount = 0;
    const ConfigRecord* m_config = nullptr;
    int16_t m_fullScale = 780;
    std::string m_sourceFolder;
    std::string m_targetFolder;
    SplitTextOutput m_file{"PCP"};
    int32_t m_inputKind = 0;
    uint32_t m_pointsToWrite = 0;
    uint32_t m_partPoints = kPartPoints;
    TimeTables m_tables{};
    std::function<bool(const std::string&)> m_partCheck;
};
