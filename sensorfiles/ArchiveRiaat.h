#pragma once
// RIAAT files: the reader of scan lines of per-pulse returns (layout in
// RiaatFormat.h) and, through RiaatArchiveWriter, the archive writer.
//
// Open converts the header (any version 1.0 to 3.2), checks the sensor model
// against the configuration (correcting it for headers of the sensor-side
// software), and prepares the MultiGain correction of old digitiser
// firmware. Lines are found by arithmetic from the header's pulses per line
// and returns per pulse; the statistics pass re-synchronises on the line
// prefix after damage, and the shifts it finds apply to later line reads.
// ReadScanRiaat turns one line into points.

#include "foundation/PointArray.h"
#include "platform/BinaryFile.h"
#include "platform/Semaphore.h"
#include "sensorfiles/PitchRollStats.h"
#include "sensorfiles/RangeHistogram.h"
#include "sensorfiles/ReturnGeometry.h"
#include "sensorfiles/RiaatArchiveWriter.h"
#include "sensorfiles/SmoothingFilter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct ConfigRecord;
class StatusLog;

// The layout of a version 1 file's header, chosen once per file at the first
// open and handed on to every other reader of it: the layout in which the
// header reads as the sensor software's (its configuration folder text in
// place) when only one does, else the one of the configured sensor model.
enum class RiaatV1Layout { Unknown, Short, Long };

// From the statistics pass: lines from `line` on lie `shift` bytes later.
struct RiaatResync {
    uint32_t line = 0;
    int64_t shift = 0;
};

class ArchiveRiaat {
public:
    ArchiveRiaat(ConfigRecord* config, StatusLog* log, RiaatArchiveTimings timings = {});
    ~ArchiveRiaat();
    ArchiveRiaat(const ArchiveRiaat&) = delete;
    ArchiveRiaat& operator=(const ArchiveRiaat&) = delete;

    // ---- Reader ----
    // The owner re-arms the first-line reference before opening a file.
    void RearmFirstLine() { m_firstLine = true; }
    bool Open(const std::string& path, RiaatV1Layout handedOn = RiaatV1Layout::Unknown);
    void Close();
    bool IsOpen() const { return m_open; }
    // A read of the open (or last) file failed with an error rather than at
    // its end, or a scan line was dated where no time can be given to it:
    // the file cannot be read, not merely cut short.
    bool ReadError() const { return m_file.ReadFailed() || m_lineUndated.load(); }
    // A stop: once *flag is true, reads give up between bounded chunks and
    // the attitude pass between line headers, without error messages. The
    // flag must outlive the reader; null: never.
    void SetAbortFlag(const std::atomic<bool>* flag)
    {
        m_abort = flag;
        m_file.SetAbortFlag(flag);
    }

    bool ReadNextScanLineHeader(uint32_t line);
    bool ReadScanLineHeader(uint32_t line, CalendarTime& lineTime, uint32_t& firstTimeWord);
    void FindPitchRollAverage();
    void SetupRangeHistogram(ConfigRecord* config);
    // One line (index into the line order) into points.
    bool ReadScanRiaat(uint32_t index, PointArray& points, uint32_t returnsKept, float rangeMin, float rangeMax,
                       bool& extentsGrew, float constantMotionOffset, bool constantMotion);
    bool ReadTrailer(float& first, float& second);
    double LineTimeSeconds() const;
    // Notices about the file as a whole (cut short, its line count
    // corrected): on by default; off for a reader that opens a file another
    // reader has already opened and reported on, so each is logged once.
    void SetFileNotices(bool on) { m_fileNotices = on; }
    // The flag the readers of one file share so that a line dated outside
    // the time base is logged once a file, by whichever reader meets one
    // first; null: once a reader (and open).
    void SetLineDateNotice(std::atomic<bool>* said) { m_lineDateSaid = said; }
    ScanFileHeader CopyHeaderParts() const { return m_header; }

    // Line order from the processor; empty means line n is index n.
    void SetLineOrder(std::span<const uint32_t> order) { m_lineOrder.assign(order.begin(), order.end()); }
    // The header whose angle extents the data pass widens.
    void SetSharedHeader(ScanFileHeader* shared) { m_sharedHeader = shared; }
    // Shifts found by another reader's statistics pass over the same file.
    void SetResyncs(std::span<const RiaatResync> r) { m_resyncs.assign(r.begin(), r.end()); }
    std::span<const RiaatResync> Resyncs() const { return m_resyncs; }
    RiaatV1Layout V1Layout() const { return m_v1Layout; }

    const ScanFileHeader& Header() const { return m_header; }
    const ScanLineHeader& LastLineHeader() const { return m_lineHeader; }
    uint32_t LineCount() const { return m_lineCount; }
    uint16_t FileMajorVersion() const { return m_fileMajor; }
    int64_t LineSize() const { return m_lineSize; }
    uint32_t LinesRead() const { return m_linesRead; }
    bool MultiGainActive() const { return m_multiGainActive; }
    int MultiGainStepSign() const { return m_stepSign; }
    uint32_t LinesPerGainStep() const { return m_linesPerStep; }
    const Matrix3& AttitudeMatrix() const { return m_attitude; }
    double MeanPitch() const { return m_meanPitch; }
    double MeanRoll() const { return m_meanRoll; }
    uint32_t GoodLines() const { return static_cast<uint32_t>(m_goodLines.size()); }
    const AttitudeStatistics& Statistics() const { return m_stats; }
    std::span<const LineAttitude> LineAttitudes() const { return m_lineAttitude; }
    bool LetterN() const { return m_letterN; }
    bool LetterP() const { return m_letterP; }
    bool LetterM() const { return m_letterM; }

    // The MultiGain correction of one range from gain J to gain L.
    double CorrectRange(double range, int fromGain, int toGain) const;

    // ---- Archive writer ----
    bool AllocRing();
    bool ResizeForMaxLines();
    bool StartArchiveThread() { return m_archive.StartArchiveThread(); }
    void SetFolders(std::string_view source, std::string_view target) { m_archive.SetFolders(source, target); }
    bool QueueScanLine(const RiaatLineRecord& source) { return m_archive.QueueScanLine(source); }
    bool EndOfFile(const ScanFileHeader& header) { return m_archive.EndOfFile(header); }
    void ForceClose();
    RiaatArchiveWriter& Archive() { return m_archive; }

private:
    struct LineVersion {
        size_t headerPart = 0; // bytes before the pulse data
        bool prefix = true;
        size_t headerSize = 374; // 374, 373 or 90
        bool currentLayout = true; // 374: the current layout (3.2+) or 3.1
    };
    LineVersion VersionLayout() const;
    int64_t LinePosition(uint32_t line) const;
    bool ReadLineHeaderBytes(riaat::LinePrefix& prefix, ScanLineHeader& out);
    bool PrefixGood(const riaat::LinePrefix& p) const;
    bool Resynchronise(uint32_t line, int64_t badStart);
    bool RequireOpen() const;
    bool NextScanLineHeader(uint32_t line);
    bool OpenChecks(const std::string& path);
    void ChooseV1LayoutFromFile();
    bool SensorCheck(const std::string& path);
    void CheckTime(const std::string& path);
    void SetupMultiGain();
    void SetupGeometry();
    struct LineContext; // one line's settings for its pulses
    bool AveragePulse(riaat::Pulse& pulse, float& azimuth, float& elevation);
    void StorePulse(const LineContext& line, const riaat::Pulse& pulse, uint32_t returns, float azimuth,
                    float elevation, PointArray& points);
    void LogLevel(int level, const char* format, ...) const;

    ConfigRecord* m_config;
    StatusLog* m_log;

    BinaryFile m_file;
    const std::atomic<bool>* m_abort = nullptr;
    bool Aborted() const { return m_abort != nullptr && m_abort->load(); }
    std::string m_path;
    bool m_open = false;
    mutable Semaphore m_lock{1, 1};

    ScanFileHeader m_header;
    ScanFileHeader* m_sharedHeader = nullptr;
    uint16_t m_fileMajor = 0;
    RiaatV1Layout m_v1Layout = RiaatV1Layout::Unknown;
    uint32_t m_lineCount = 0;
    int64_t m_dataStart = 0;
    int64_t m_lineSize = 0;
    uint32_t m_pulses = 0; // pulses per line the header sizes
    uint32_t m_returns = 5; // returns per pulse the header sizes
    uint32_t m_lastLine = 0;
    uint32_t m_linesRead = 0;
    std::vector<uint32_t> m_lineOrder;
    std::vector<RiaatResync> m_resyncs;
    // A prefix search from here reached the end of the file without finding
    // one (-1: none did); a later search from here on cannot find one either.
    int64_t m_noPrefixFrom = -1;

    riaat::LinePrefix m_prefix;
    ScanLineHeader m_lineHeader;
    riaat::LinePrefix m_refPrefix;
    ScanLineHeader m_refLineHeader;
    bool m_firstLine = true;

    bool m_letterN = false;
    bool m_letterP = false;
    bool m_letterM = false;

    bool m_multiGainEnabled = true;
    bool m_multiGainActive = false;
    int m_stepSign = 1;
    uint32_t m_linesPerStep = 1;
    bool m_multiGainLogged = false;
    bool m_fileNotices = true;
    double m_delayNs[13] = {};
    double m_timeScale[13] = {};

    SmoothingFilter m_pitch, m_roll, m_pan, m_tilt;
    ReturnGeometry m_geometry;
    Matrix3 m_attitude = IdentityMatrix();
    std::vector<uint32_t> m_goodLines;
    std::vector<LineAttitude> m_lineAttitude; // good lines only, in order
    AttitudeStatistics m_stats;
    double m_meanPitch = 0.0;
    double m_meanRoll = 0.0;

    std::unique_ptr<RangeHistogram> m_histogram;
    bool m_averaging = false;
    uint32_t m_averaged = 1;
    int m_fullScale = 1800;
    bool m_eofLogged = false;
    std::atomic<bool> m_lineUndated{false}; // a line dated outside the time base
    std::atomic<bool>* m_lineDateSaid = nullptr;
    // The first line dated outside the time base of this reader's open, and
    // of the file where the readers share a flag.
    bool FirstUndatedLine()
    {
        return !m_lineUndated.exchange(true) && (m_lineDateSaid == nullptr || !m_lineDateSaid->exchange(true));
    }
    bool m_fullLogged = false;
    uint32_t m_sequence = 0;
    uint32_t m_averageCount = 0;
    uint32_t m_averageTimeWord = 0;
    std::vector<uint8_t> m_pulseData;

    RiaatArchiveWriter m_archive;
};
