// The navigation index, the book-end records A and B around the time asked
// for, the bridge between consecutive files, and the interpolation.

#include "navigation/NaviFile.h"

#include "foundation/TimeBase.h"

#include "platform/HostPath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {
const char* const kFooterBookEnd = "XPF footer error ReadBookEndNavRecords, check sizes!";
const char* const kFooterNextBookEnd = "XPF footer error ReadNextBookEndNavRecords, check sizes!";
} // namespace

NaviFile::NaviFile(const ConfigRecord* config, StatusLog* log) : m_config(config), m_log(log) {}

float AngleDelta(float a, float b)
{
    const float d = a - b;
    float r = std::fabs(d + 360.0f) < std::fabs(d) ? d + 360.0f : d;
    if (std::fabs(d - 360.0f) < std::fabs(r))
        r = d - 360.0f;
    return r;
}

bool NaviFile::BuildNavIndex()
{
    m_index.clear();
    m_droppedGapStart = m_droppedGapEnd = 0;

    // Navigation files in name order, so that which 500 are indexed does not
    // depend on the order of the folder's entries.
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(HostPath(m_folder), ec), end; !ec && it != end; it.increment(ec)) {
        FileKind kind;
        const std::string name = it->path().filename().string();
        if (!it->is_directory(ec) && KindFromName(name, kind))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    m_folderError = ec ? ec.message() : std::string();
    m_folderNavFiles = names.size();

    bool lastWasText = false;
    for (const std::string& name : names) {
        if (m_abort) {
            m_bookEndsValid = false;
            return false;
        }
        if (m_index.size() >= kMaxIndexEntries)
            break;
        const std::string path = JoinPath(m_folder, name);
        if (OpenNavFile(path) && ReadChannelHeader()) {
            // A file whose first and last times cannot be read could never
            // answer a search: it is left out, and said so.
            if (ParseUTC())
                m_index.push_back({m_firstNavTime, m_lastNavTime, path});
            else
                Log(2, "ERROR %s: no first and last navigation time could be read, file not used", path.c_str());
        }
        lastWasText = m_textFile;
        CloseFile();
    }
    if (m_index.empty())
        return false;
    Log(0,
        lastWasText ? "Found %d NAV files found with suitable record time, built index table"
                    : "Found %d XPF files found with suitable record time, built index table",
        static_cast<int>(m_index.size()));
    return true;
}

std::string NaviFile::MissingNavigation(int64_t t) const
{
    if (m_folder.empty())
        return "no navigation folder is set";
    if (!m_folderError.empty())
        return "the navigation folder " + m_folder + " cannot be read (" + m_folderError + ")";
    if (m_folderNavFiles == 0)
        return "the navigation folder " + m_folder + " holds no navigation file (.xpf, .nav or .ins)";
    if (m_index.empty())
        return "no navigation file of the folder " + m_folder + " could be read";
    int64_t first = m_index.front().startTime, last = m_index.front().endTime;
    for (const NavIndexEntry& e : m_index) {
        first = std::min(first, e.startTime);
        last = std::max(last, e.endTime);
    }
    return "the navigation files of the folder " + m_folder + " give no position for the time " + TicksText(t) +
           " (they run from " + TicksText(first) + " to " + TicksText(last) + ")";
}

void NaviFile::SortNavIndex()
{
    // Equal start times keep their order.
    std::stable_sort(m_index.begin(), m_index.end(),
                     [](const NavIndexEntry& a, const NavIndexEntry& b) { return a.startTime < b.startTime; });
}

bool NaviFile::OpenIndexed(const std::string& path) { return OpenNavFile(path) && ReadChannelHeader(); }

bool NaviFile::FindNavTime(int64_t t)
{
    // A gap already found too long: no solution, without opening both files
    // and logging again for every point inside it.
    if (t > m_droppedGapStart && t < m_droppedGapEnd)
        return false;

    for (const NavIndexEntry& e : m_index) {
        if (e.startTime <= t && t <= e.endTime) {
            if (OpenIndexed(e.path) && ParseUTC() && t >= m_firstNavTime && t <= m_lastNavTime &&
                ReadBookEndNavRecords(t)) {
                m_currentPath = e.path;
                m_bookEndsValid = true;
                return true;
            }
            m_bookEndsValid = false;
            CloseFile();
            return false;
        }
    }

    const size_t i = static_cast<size_t>(
        std::count_if(m_index.begin(), m_index.end(), [t](const NavIndexEntry& e) { return e.startTime <= t; }));
    if (i > 0 && i < m_index.size()) {
        // The gap runs from the last record before t: of the files that
        // start before t, the one that ends last (with overlapping files
        // that need not be the one that starts last; on equal ends the
        // later start).
        size_t earlier = i - 1;
        for (size_t k = 0; k + 1 < i; ++k)
            if (m_index[k].endTime > m_index[earlier].endTime)
                earlier = k;
        if (t >= m_index[earlier].endTime && BridgeFiles(earlier, i))
            return true;
    }
    if (!m_bookEndsValid)
        CloseFile();
    return false;
}

// Pairs the last record of entry earlier with the first of entry later.
bool NaviFile::BridgeFiles(size_t earlier, size_t later)
{
    m_bookEndsValid = false;
    NavRecord a, b;
    // A file whose times could not be read has no records to bridge with.
    if (!OpenIndexed(m_index[earlier].path) || !ParseUTC(nullptr, &a))
        return false;
    const int64_t tA = m_lastNavTime;
    CloseFile();
    if (!OpenIndexed(m_index[later].path) || !ParseUTC(&b, nullptr))
        return false;
    m_a = a;
    m_tA = tA;
    m_b = b;
    m_tB = m_firstNavTime;
    m_currentPath = m_index[later].path;
    if (m_tB - m_tA <= kBridgeLimitTicks) {
        Log(0, "Data time is between files but is less than 12 second delta, bridging over gap.");
        m_bookEndsValid = true;
        NavToLocal();
        return true;
    }
    Log(0, "Data time is between files but is MORE than 12 second delta, Data dropped!");
    m_droppedGapStart = m_tA;
    m_droppedGapEnd = m_tB;
    return false;
}

NaviFile::Step NaviFile::ReadRecord(NavRecord& r, const char* footerMessage, bool needMarker)
{
    if (m_textFile) {
        std::string line;
        if (!m_stream.ReadLine(line, kMaxTextLine))
            return Step::End;
        UtcRecord utc;
        if (!ParseTextLine(line, utc, r))
            return Step::NotRecord;
    } else {
        Packet p;
        if (!NextPacket(p))
            return Step::End;
        if ((needMarker && !p.head.marker) || !IsNavPacket(p)) {
            SkipPacket(p);
            return Step::NotRecord;
        }
        if (!ReadNavPacket(p, r, footerMessage))
            return Step::NotRecord;
    }
    return r.time > 0 && TimeFits(r.time) ? Step::Record : Step::NotRecord;
}

bool NaviFile::ReadBookEndNavRecords(int64_t t)
{
    if (!m_stream.IsOpen() || m_abort || !m_stream.Seek(m_dataStart))
        return false;
    bool first = true;
    while (!m_abort) {
        NavRecord r;
        const Step step = ReadRecord(r, kFooterBookEnd, false);
        if (step == Step::End)
            return !first && m_tA == t && AnswerWithA();
        if (step == Step::NotRecord)
            continue;
        m_b = r;
        m_tB = ToTicks(r.time);
        if (!first && m_tA <= t && t <= m_tB) {
            NavToLocal();
            m_bookEndsValid = true;
            return true;
        }
        first = false;
        m_a = m_b;
        m_tA = m_tB;
    }
    return false;
}

// The last record read is the time's own and no later one follows (a file
// of one record): it is both book ends.
bool NaviFile::AnswerWithA()
{
    m_b = m_a;
    m_tB = m_tA;
    NavToLocal();
    m_bookEndsValid = true;
    return true;
}

bool NaviFile::ReadNextBookEndNavRecords(int64_t t)
{
    if (!m_stream.IsOpen() || m_abort)
        return false;
    // Reading only goes forward: a time before B is found by a fresh search
    // over the index, never by pairing a record with a cleared time.
    if (t < m_tB) {
        m_bookEndsValid = false;
        return FindNavTime(t);
    }
    m_a = m_b;
    m_tA = m_tB;
    int rewinds = 0;
    while (!m_abort) {
        NavRecord r;
        const Step step = ReadRecord(r, kFooterNextBookEnd, true);
        if (step == Step::End)
            return false;
        if (step == Step::NotRecord)
            continue;
        m_b = r;
        m_tB = ToTicks(r.time);
        if (m_tB < m_tA) {
            Log(2, "Error - Time did not increase in file %s, some data may be bad, pushing.", m_currentName.c_str());
            if (++rewinds >= 2) {
                m_tA = m_tB;
                Log(2, "    Time rewind, at least one time was rejected.");
            }
        }
        if (m_tA <= t && t <= m_tB) {
            NavToLocal();
            m_bookEndsValid = true;
            return true;
        }
        if (m_tB > m_tA) {
            m_a = m_b;
            m_tA = m_tB;
            rewinds = 0;
        }
    }
    return false;
}

void NaviFile::NavToLocal()
{
    if (m_kind == FileKind::Nav) {
        // NAV files carry local coordinates in their position columns.
        m_localA = {m_a.latitude, m_a.longitude, m_a.altitude};
        m_localB = {m_b.latitude, m_b.longitude, m_b.altitude};
        m_utm = {0, 'N'};
        return;
    }
    m_localA = GeodeticToLocal(m_a.latitude, m_a.longitude, m_a.altitude);
    m_localB = GeodeticToLocal(m_b.latitude, m_b.longitude, m_b.altitude);
}

NavSolution NaviFile::InterpolateNav(int64_t t) const
{
    const double span = static_cast<double>(m_tB - m_tA);
    const double d = static_cast<double>(t - m_tA);
    if (span <= 0.0 || d < 0.0)
        return {m_localA.x, m_localA.y, m_localA.z, m_a.roll, m_a.pitch, m_a.heading};
    const double f = d / span;
    NavSolution s;
    s.x = m_localA.x + (m_localB.x - m_localA.x) * f;
    s.y = m_localA.y + (m_localB.y - m_localA.y) * f;
    s.z = m_localA.z + (m_localB.z - m_localA.z) * f;
    // Angles are not wrapped afterwards; beyond B they extrapolate.
    s.roll = m_a.roll + static_cast<double>(AngleDelta(m_b.roll, m_a.roll)) * f;
    s.pitch = m_a.pitch + static_cast<double>(AngleDelta(m_b.pitch, m_a.pitch)) * f;
    s.heading = m_a.heading + static_cast<double>(AngleDelta(m_b.heading, m_a.heading)) * f;
    return s;
}

bool NaviFile::SolveNav(int64_t t, NavSolution& out)
{
    bool found = m_bookEndsValid && m_tA <= t && t <= m_tB;
    if (!found && m_bookEndsValid)
        found = ReadNextBookEndNavRecords(t);
    if (!found) {
        m_bookEndsValid = false;
        if (m_index.empty() && BuildNavIndex())
            SortNavIndex();
        found = FindNavTime(t);
    }
    if (found)
        out = InterpolateNav(t);
    return found;
}
