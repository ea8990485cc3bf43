#pragma once
// Reader of RAW scan files: the digitised return waveforms of every pulse of
// every scan line.
//
// File: the file header (u16 major, u16 minor, then the version's header:
// converted for versions 3 and 4, the 2310-byte ScanFileHeader itself from 5
// on), the scan-line records back to back, and a 10-byte trailer
// {f32, f32, u16 0x0F0F}.
//
// Line record, versions 5 and above:
//   7-byte prefix (u16 line format, u32, byte)
//   line header: 90 bytes (version 5 and below; bytes 283-372 of a
//     ScanLineHeader), 373 bytes (version 6; no second gain byte), 374 bytes
//   line tail: 4 bytes (format 3 and below: f32 second mirror angle) or 17
//   pulse data, format 3 and below: N f32 first mirror angles, N f64 pulse
//     reference values, N u32 pulse time words, N x S u16 samples;
//     format 4: N x 6 records of 16 bytes, pulse time word = (first u64 of
//     the pulse's 96 bytes >> 36) / 1000
// with N the line's pulses (line header 371) and S the samples per segment
// (file header 49).
//
// Line record, versions 3 and 4 (N segments at file header 51, P pulses per
// line at 22): u16 0x1CEC, u16 0x0FFE, 14-byte CalendarTime, f32 second
// mirror angle, P f32 first mirror angles (1 in scan modes 1 and 6), N f64
// pulse reference values, N u32 pulse time words, N x S u16 samples.
//
// Lines are found by arithmetic: line n starts at data start + n x record
// size, with the record size fixed when the file is opened (from line 0 for
// versions 5 and above). Every line of a file must share line 0's format and
// pulse count; a line that does not is refused. A line of more pulses than
// MaxPointsPerLine delivers its first MaxPointsPerLine pulses (and a file is
// refused only when that many pulses' samples exceed the sample buffer).
//
// Several readers may have one file open at once, each with its own stream.
// A reader's semaphore serialises its own operations.

#include "foundation/Globals.h"
#include "platform/BinaryFile.h"
#include "platform/Semaphore.h"
#include "sensorfiles/PitchRollStats.h"
#include "sensorfiles/ScanLineRecord.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct ConfigRecord;

// Where a line read delivers its arrays. Each span must hold the line's
// pulses (samples: pulses x samples per segment); an empty samples span
// means the samples are not wanted. Lines of format 4 hold no samples and
// no first angles or reference values (they are in the record's format-4
// records): only their pulse time words are delivered, and zeros.
struct RawLineBuffers {
    RawLineBuffers(std::span<uint16_t> samplesOut, std::span<double> pulseReferenceOut,
                   std::span<uint32_t> pulseTimeOut, std::span<float> firstAngleOut)
        : samples(samplesOut), pulseReference(pulseReferenceOut), pulseTime(pulseTimeOut), firstAngle(firstAngleOut)
    {
    }

    std::span<uint16_t> samples;
    std::span<double> pulseReference;
    std::span<uint32_t> pulseTime;
    std::span<float> firstAngle;
    // Filled by the read.
    uint32_t pulses = 0;
    float secondAngle = 0.0f;
    CalendarTime lineTime;
};

class ArchiveRaw {
public:
    static constexpr uint16_t kOldLineMagic1 = 0x1CEC;
    static constexpr uint16_t kOldLineMagic2 = 0x0FFE;
    static constexpr uint16_t kTrailerMagic = 0x0F0F;
    static constexpr int64_t kTrailerSize = 10;
    static constexpr double kSampleInterval = 2.5e-10; // seconds

    ArchiveRaw();
    ~ArchiveRaw();
    ArchiveRaw(const ArchiveRaw&) = delete;
    ArchiveRaw& operator=(const ArchiveRaw&) = delete;

    // Keeps the configuration (read for the range window, upsampling and
    // mount direction; never written) and derives the sensor model, its
    // full-scale intensity and the letter flags.
    void SetConfig(const ConfigRecord* config);

    // Once per object, after the scan-size limits are set. False, with
    // nothing held, when an allocation fails.
    bool AllocBuffers();
    void FreeBuffers();

    bool Open(const std::string& path);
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

    // Line n's prefix, line header and tail (versions 3 and 4: the line
    // header's attitude from the file header).
    bool ReadScanRaw(uint32_t line);
    // Line n whole, its arrays copied into the caller's buffers.
    bool ReadScanRawLine(uint32_t line, RawLineBuffers& out);
    // The trailer's two values, each within 0 to 55; otherwise both are the
    // header's line value. Fails only without an open file.
    bool ReadTrailer(float& first, float& second);
    // Per-line attitude, statistics over the lines read, attitude matrix.
    void FindPitchRollAverage();
    // The header as engines copy it: the refractive index is 1.0 when the
    // water temperature was not measured.
    // Notices about the file as a whole (cut short, its line count
    // corrected): on by default; off for a reader that opens a file another
    // reader has already opened and reported on, so each is logged once.
    void SetFileNotices(bool on) { m_fileNotices = on; }
    // The flag the readers of one file share so that a line dated outside
    // the time base is logged once a file, by whichever reader meets one
    // first; null: once a reader (and open).
    void SetLineDateNotice(std::atomic<bool>* said) { m_lineDateSaid = said; }
    ScanFileHeader CopyHeaderParts() const { return m_headerParts; }
    // Seconds since 2000-01-01 00:00:00 of the file header's time.
    double LineTimeSeconds() const { return LineTimeSeconds(m_header.Time()); }

    const ScanFileHeader& Header() const { return m_header; }
    const ScanLineRecord& Record() const { return m_record; }
    uint32_t LineCount() const { return m_lineCount; }
    uint16_t FileMajorVersion() const { return m_fileMajor; }
    bool NewFormat() const { return m_newFormat; }
    int64_t DataStart() const { return m_dataStart; }
    int64_t LineRecordSize() const { return m_lineSize; }
    uint32_t LinesRead() const { return m_linesRead; }
    // Pulses each line delivers: the file's, at most MaxPointsPerLine; and
    // whether the file's lines are longer (cut to that many).
    uint32_t ReadPulses() const { return m_readPulses; }
    bool LinesCut() const { return m_readPulses < m_linePulses; }
    int64_t LastLineRead() const { return m_lastLine; }
    bool IsTq3n() const { return m_tq3n; }
    int SensorModel() const { return m_model; }
    int FullScale() const { return m_fullScale; }
    bool LetterN() const { return m_letterN; }
    bool LetterP() const { return m_letterP; }
    bool LetterM() const { return m_letterM; }
    bool LetterPOrM() const { return m_letterP || m_letterM; }
    const AttitudeStatistics& Statistics() const { return m_stats; }
    const Matrix3& AttitudeMatrix() const { return m_attitude; }
    // Pitch, roll and heading by line, for the lines the last
    // FindPitchRollAverage read.
    std::span<const LineAttitude> LineAttitudes() const { return {m_lineAttitude.data(), m_attitudeLines}; }

    // Layout arithmetic.
    static size_t LineHeaderSize(uint16_t fileMajor);
    static int64_t LineRecordSize(uint16_t fileMajor, uint16_t lineFormat, uint32_t pulses, uint32_t samples);
    static int64_t OldLineRecordSize(uint32_t samples, uint32_t segments, uint32_t pulsesPerLine, uint8_t scanMode);
    static uint32_t OldLineAngleCount(uint32_t pulsesPerLine, uint8_t scanMode);
    static double LineTimeSeconds(const CalendarTime& t);

private:
    bool RequireOpen() const;
    bool OpenLocked();
    bool ReadHeader();
    void SetOldLineDefaults();
    bool LearnLineLayout();
    bool CheckOldLineLayout();
    void WarnCutLine(uint32_t pulses, uint32_t limit) const;
    bool CountWholeLines();
    void CloseLocked();

    bool ReadLineHead(uint32_t line);
    size_t SamplesPerPulse() const;
    bool FitsBuffers() const;
    bool ReadPulseData(RawLineBuffers& out);
    bool ReadFirstPulses(size_t samples);
    uint32_t OldAnglesRead() const;
    bool ReadOldLine(uint32_t line, RawLineBuffers& out);
    bool DeliverArrays(RawLineBuffers& out, uint32_t pulses, uint32_t angles);
    bool ReadScanRawLocked(uint32_t line);

    void LogError(const char* format, ...) const;
    void LogWarning(const char* format, ...) const;

    const ConfigRecord* m_config = nullptr;
    int m_model = 0;
    int m_fullScale = 780;
    bool m_letterN = false;
    bool m_letterP = false;
    bool m_letterM = false;
    bool m_tq3n = false;

    BinaryFile m_file;
    std::string m_path; // as given, for messages
    bool m_open = false;
    int64_t m_dataStart = 0;
    int64_t m_lineSize = 0;
    uint32_t m_lineCount = 0;
    bool m_newFormat = false;
    uint16_t m_fileMajor = 0;
    uint16_t m_lineFormat = 0; // of line 0, which every line must share
    uint32_t m_linePulses = 0; // of line 0
    uint32_t m_readPulses = 0; // of each line, at most MaxPointsPerLine: the pulses delivered
    uint32_t m_readAngleLimit = 0; // MaxPointsPerLine at the open: old lines' angles delivered
    bool m_mismatchLogged = false;
    std::atomic<bool> m_lineUndated{false}; // a line dated outside the time base
    std::atomic<bool>* m_lineDateSaid = nullptr;
    // The first line dated outside the time base of this reader's open, and
    // of the file where the readers share a flag.
    bool FirstUndatedLine()
    {
        return !m_lineUndated.exchange(true) && (m_lineDateSaid == nullptr || !m_lineDateSaid->exchange(true));
    }
    bool m_fileNotices = true;

    ScanFileHeader m_header;
    ScanFileHeader m_headerParts;
    ScanLineRecord m_record;
    std::vector<uint8_t> m_lineBytes; // one raw line as read
    int64_t m_lastLine = -1;
    uint32_t m_linesRead = 0;

    std::vector<LineAttitude> m_lineAttitude;
    size_t m_attitudeLines = 0;
    AttitudeStatistics m_stats;
    Matrix3 m_attitude{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    bool m_allocated = false;

    const std::atomic<bool>* m_abort = nullptr;
    bool Aborted() const { return m_abort != nullptr && m_abort->load(); }

    mutable Semaphore m_lock{1, 1};
};
