#pragma once
// NaviFile: where was the vehicle, and how was it oriented, at a given time?
//
// It indexes the navigation files of a folder (XPF binary, NAV and INS text)
// by their first and last navigation times, keeps one file open, holds the
// two records A and B that bracket the last time asked for (converted to the
// local frame), moves them forward as later times are asked for, bridges
// short gaps between consecutive files and interpolates between A and B.
//
// Times are ticks (100 ns since 2010-01-01). A record's ticks are the file's
// UTC reference in ticks plus the record's time less the reference's date.
//
// Files: NaviFileFormats.cpp (open, channel header, first and last times,
// text lines), NaviFileIndex.cpp (index, book ends, interpolation),
// NaviFileGeodesy.cpp (origin and local frames), NaviFileDump.cpp (CSV tables).

#include "foundation/TimeBase.h"
#include "navigation/Geodesy.h"
#include "navigation/LocalFrame.h"
#include "navigation/NavRecord.h"
#include "navigation/NavStream.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ConfigRecord;
class StatusLog;

struct NavIndexEntry {
    int64_t startTime = 0; // the file's first navigation time, ticks
    int64_t endTime = 0; // its last
    std::string path;
};

// Position (local frame, metres) and attitude (degrees) at one time.
struct NavSolution {
    double x = 0.0, y = 0.0, z = 0.0;
    double roll = 0.0, pitch = 0.0, heading = 0.0;
};

// Shortest signed difference a - b in degrees, in single precision.
float AngleDelta(float a, float b);

class NaviFile {
public:
    static constexpr int kMaxIndexEntries = 500;
    static constexpr int64_t kBridgeLimitTicks = 120000000; // 12 s
    // A record further than this from its file's UTC reference cannot be
    // true (100 years); it is refused, which also keeps every later time
    // difference inside 64 bits.
    static constexpr int64_t kMaxTimeOffsetTicks = 100LL * 366 * 86400 * 10000000;
    // A text line is read whole up to this length (an INS line may carry
    // hundreds of unused fields after its thirteen); beyond it the rest of
    // the line is passed over, so a file without line ends cannot exhaust
    // memory.
    static constexpr size_t kMaxTextLine = size_t(1) << 20;
    enum class FileKind { Xpf = 0, Nav = 1, Ins = 2 };

    // The configuration and the log must outlive the object; either may be
    // null (no UTM, no messages).
    NaviFile(const ConfigRecord* config, StatusLog* log);
    NaviFile(const NaviFile&) = delete;
    NaviFile& operator=(const NaviFile&) = delete;

    // ---- one file ----
    bool OpenNavFile(std::string_view path);
    void CloseFile();
    bool ReadChannelHeader();
    // The file's UTC reference and first and last navigation records; sets
    // the first and last navigation times. The out records keep file times.
    bool ParseUTC(NavRecord* first = nullptr, NavRecord* last = nullptr);
    // One text line of the open file's kind (NAV, or INS when an INS file is
    // open). On success both records carry the line's ticks as their time.
    bool ParseNavAsciiLine(std::string_view line, UtcRecord& utc, NavRecord& nav);
    bool ParseInsAsciiLine(std::string_view line, UtcRecord& utc, NavRecord& nav);

    // ---- index and book ends ----
    bool BuildNavIndex();
    void SortNavIndex();
    bool FindNavTime(int64_t t);
    bool ReadBookEndNavRecords(int64_t t);
    bool ReadNextBookEndNavRecords(int64_t t);
    void NavToLocal();
    NavSolution InterpolateNav(int64_t t) const;
    // The processor's calling order: the pair as it is, else advanced, else
    // a fresh search (the index built when empty). False: no solution.
    bool SolveNav(int64_t t, NavSolution& out);
    // What is missing when no navigation answers time t (after BuildNavIndex
    // and FindNavTime): the folder, any navigation file in it, a readable
    // one, or one holding the time. For the failure line of the scan file
    // that needed it.
    std::string MissingNavigation(int64_t t) const;

    // ---- geodesy ----
    bool SetOrigin();
    LocalXYZ GeodeticToLocal(double latitude, double longitude, double altitude);

    // ---- the XPF dump ----
    bool ParseNavFileToCsv(std::string_view path, int& navChannel);

    // ---- state for the owners ----
    // The record the origin and UTM settings are read from (the index and
    // the open file stay).
    void SetConfiguration(const ConfigRecord* config) { m_config = config; }
    void SetFolder(std::string folder) { m_folder = std::move(folder); }
    const std::string& Folder() const { return m_folder; }
    void SetPositionType(int32_t type) { m_positionType = type; }
    void SetUtmZone(UtmZone zone) { m_utm = zone; }
    UtmZone GetUtmZone() const { return m_utm; }
    void RequestAbort() { m_abort = true; }
    void ClearAbort() { m_abort = false; }
    bool BookEndsValid() const { return m_bookEndsValid; }
    void InvalidateBookEnds() { m_bookEndsValid = false; }
    int64_t TimeA() const { return m_tA; }
    int64_t TimeB() const { return m_tB; }
    const std::string& CurrentPath() const { return m_currentPath; }
    const std::string& CurrentName() const { return m_currentName; }
    // The current file's name for another thread (the window's display).
    std::string CurrentNameCopy() const
    {
        std::lock_guard lock(m_nameMutex);
        return m_currentName;
    }
    FileKind Kind() const { return m_kind; }
    bool IsTextFile() const { return m_textFile; }
    bool IsFileOpen() const { return m_stream.IsOpen(); }
    int64_t FirstNavTime() const { return m_firstNavTime; }
    int64_t LastNavTime() const { return m_lastNavTime; }
    const UtcRecord& Utc() const { return m_utc; }
    int64_t UtcTicks() const { return m_utcTicks; }
    int32_t NavChannel() const { return m_navChannel; }
    xpf::NavLayout Layout() const { return m_layout; }
    const std::vector<NavIndexEntry>& Index() const { return m_index; }
    const NavRecord& RecordA() const { return m_a; }
    const NavRecord& RecordB() const { return m_b; }

private:
    struct Packet {
        int64_t start = 0;
        xpf::PacketHead head;
    };
    enum class Step { Record, NotRecord, End };

    template <typename... Args> void Log(int level, const char* format, Args... args);

    // NaviFileFormats.cpp
    // The kind a navigation file's name ends in; false for other names.
    static bool KindFromName(std::string_view name, FileKind& kind);
    bool ReadXpfHeader();
    bool ParseUtcXpf(NavRecord& first, NavRecord& last);
    bool ParseUtcText(NavRecord& first, NavRecord& last);
    bool NextPacket(Packet& p);
    bool ReadPayload(const Packet& p, uint8_t* out, size_t bytes);
    bool TestFooter(const Packet& p, const char* message);
    void SkipPacket(const Packet& p);
    bool ReadNavPacket(const Packet& p, NavRecord& r, const char* footerMessage);
    bool IsNavPacket(const Packet& p) const;
    bool LastXpfRecord(NavRecord& last);
    xpf::NavLayout LayoutForSize(uint64_t size);
    bool ParseTextLine(std::string_view line, UtcRecord& utc, NavRecord& nav);
    // fileTime - reference; false (logged once per file) when it lies beyond
    // kMaxTimeOffsetTicks either way.
    bool TimeNear(int64_t reference, int64_t fileTime, int64_t& offset);
    bool AnswerWithA();
    // Whether a file time can be placed against the file's UTC reference;
    // ToTicks only after it can.
    bool TimeFits(int64_t fileTime)
    {
        int64_t offset;
        return TimeNear(m_utc.date, fileTime, offset);
    }
    int64_t ToTicks(int64_t fileTime) const { return m_utcTicks + (fileTime - m_utc.date); }

    // NaviFileDump.cpp: the navigation, UTC and system-time tables, and the
    // number of them that could not be written. A table not written is
    // named in a line with its cause (FinishTable).
    class DumpTable;
    int DumpChannels(const std::string& base);
    bool FinishTable(DumpTable& table);

    // NaviFileIndex.cpp
    Step ReadRecord(NavRecord& r, const char* footerMessage, bool needMarker);
    bool BridgeFiles(size_t earlier, size_t later);
    bool OpenIndexed(const std::string& path);

    const ConfigRecord* m_config;
    StatusLog* m_log;
    TimeTables m_tables{};

    std::vector<NavIndexEntry> m_index;
    // From the last BuildNavIndex: why the folder could not be listed
    // (empty when it could), and the navigation files named in it.
    std::string m_folderError;
    size_t m_folderNavFiles = 0;
    NavStream m_stream;
    std::string m_folder;
    std::string m_currentPath;
    std::string m_currentName = "None"; // written under m_nameMutex
    mutable std::mutex m_nameMutex;

    std::vector<xpf::Channel> m_channels;
    std::vector<uint64_t> m_packetSizes;
    int64_t m_definitionsEnd = 0;
    int64_t m_dataStart = 0;

    int64_t m_firstNavTime = 0;
    int64_t m_lastNavTime = 0;
    int64_t m_tA = 0;
    int64_t m_tB = 0;
    UtcRecord m_utc;
    int64_t m_utcTicks = 0;
    NavRecord m_a;
    NavRecord m_b;
    SystemTimeRecord m_systemTime;
    bool m_bookEndsValid = false;

    int32_t m_systemTimeChannel = -1;
    int32_t m_utcChannel = -1;
    int32_t m_navChannel = -1;
    int32_t m_navKind = 0; // 0 primary-nav, 1 INS_NAV
    LocalXYZ m_localA;
    LocalXYZ m_localB;

    LocalFrame m_frame;
    int32_t m_positionType = 0;
    UtmZone m_utm;

    bool m_textFile = true;
    FileKind m_kind = FileKind::Xpf;
    xpf::NavLayout m_layout = xpf::NavLayout::Unknown;
    std::atomic<bool> m_abort{false};

    // A gap found too long to bridge: later times inside it fail at once.
    int64_t m_droppedGapStart = 0;
    int64_t m_droppedGapEnd = 0;
    std::string m_lastCorruptReport; // the file whose bad packet length was logged
    std::string m_lastTimeReport; // the file whose unplaceable time was logged
};

#include "foundation/StatusLog.h"

template <typename... Args> void NaviFile::Log(int level, const char* format, Args... args)
{
    if (m_log)
        m_log->LogLevel(level, format, args...);
}
