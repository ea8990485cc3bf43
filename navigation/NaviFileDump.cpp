// "Parse Nav File": an XPF file turned into comma-separated tables beside it
// (channel definitions, one table per packet definition, the UTC reference,
// and the navigation, UTC and system-time channels). Numbers are printed in
// the C locale whatever the user's locale, and each table is written under a
// temporary name and renamed when complete.

#include "navigation/NaviFile.h"

#include "foundation/ConfigRecord.h"
#include "platform/CLocale.h"
#include "platform/Endian.h"
#include "platform/OutputFile.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <memory>
#include <utility>

namespace {

// Maps a field type code to a name by its position in kNames; any code at or past the table's size
// prints as "Unknown".
const char* TypeName(uint8_t type)
{
    static const char* const kNames[] = {"Byte", "Word",  "Dword",  "Char",      "Short",
                                         "Int",  "Float", "Double", "100ns Date"};
    return type < std::size(kNames) ? kNames[type] : "Unknown";
}

// The same lookup for a field's nature code; codes past the table, like code 0, print "Unknown".
const char* NatureName(uint8_t nature)
{
    static const char* const kNames[] = {"Unknown",
                                         "Latitude",
                                         "Longitude",
                                         "PositionSd m",
                                         "PositionCv msq",
                                         "LinearSpeed",
                                         "LinearSpeedSd",
                                         "LinearAcceleration",
                                         "LinearAccelerationSd",
                                         "AngularSpeed",
                                         "AngularSpeedSd",
                                         "Temperature C",
                                         "SoundVelocity",
                                         "Altitude",
                                         "Immersion",
                                         "AltitudeSd",
                                         "Attitude",
                                         "AttitudeSd",
                                         "Distance",
                                         "DistanceSd",
                                         "TimeLength",
                                         "ScaleFactor",
                                         "Enum",
                                         "TimeDrift",
                                         "RawFogMeasurement",
                                         "RawAccMeasurement",
                                         "TravelTime",
                                         "TravelTimeSd",
                                         "Phase",
                                         "SignalToNoiseRatio",
                                         "Range",
                                         "RangeSd",
                                         "Pressure",
                                         "FogMeasurement",
                                         "AccMeasurement"};
    return nature < std::size(kNames) ? kNames[nature] : "Unknown";
}

// Strips one trailing ".xpf" or ".XPF" so the tables land beside the input: "run.xpf" gives "run",
// hence "run_UTC.csv". Any other ending, mixed case included, is kept whole and the table suffixes
// are appended to it.
std::string BaseName(std::string_view path)
{
    std::string base(path);
    for (const char* suffix : {".xpf", ".XPF"}) {
        const std::string_view s(suffix);
        if (base.size() >= s.size() && base.compare(base.size() - s.size(), s.size(), s) == 0)
            return base.substr(0, base.size() - s.size());
    }
    return base;
}

} // namespace

// One table: written under a temporary name and renamed into place by
// Finish; left out when it cannot be created or written, which Finish says.
class NaviFile::DumpTable {
public:
    // The file is opened at construction, so a table that cannot be created is known before
    // anything is printed to it.
    explicit DumpTable(std::string path) : m_path(std::move(path)) { m_file.Open(m_path); }
    bool IsOpen() const { return m_file.IsOpen(); }
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!m_file.IsOpen())
            return;
        char buffer[2048];
        va_list args;
        va_start(args, format);
        // vsnprintf returns the full length it wanted, so a row over 2047 characters is cut to
        // what fit, the last byte holding the terminator.
        const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        // A zero or negative result (an empty row or a format error) writes nothing.
        if (n > 0)
            m_file.Write(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
    }
    // True once the complete table stands under its name.
    bool Finish()
    {
        // Commits only on the first call and remembers the result, so a second call neither
        // commits again nor changes the answer.
        if (!m_finished) {
            m_finished = true;
            m_written = m_file.IsOpen() && m_file.Commit();
        }
        return m_written;
    }
    const std::string& Path() const { return m_path; }
    // Why the table is not written: the system's text for the step that failed.
    std::string Cause() const
    {
        // The file object's own error number is preferred; when it has none the last file error
        // text is used, and a fixed phrase when that is empty too.
        if (m_file.Error() != 0)
            return std::strerror(m_file.Error());
        const std::string& cause = LastFileError();
        return cause.empty() ? "no file error" : cause;
    }

private:
    std::string m_path;
    OutputFile m_file;
    bool m_finished = false;
    bool m_written = false;
};

// A table is checked as it is completed: one not written is named with the
// cause, and the dump is not complete.
bool NaviFile::FinishTable(DumpTable& table)
{
    // Every table passes through here, so each failure is logged once by its path and counted by
    // the caller as one not written.
    if (table.Finish())
        return true;
    Log(2, "ERROR %s: the table could not be written (%s)", table.Path().c_str(), table.Cause().c_str());
    return false;
}

// Reopens the file and rereads its header to write the definition tables, then calls ParseUTC for
// the reference, then walks the data packets in DumpChannels. True only when every table was
// committed.
bool NaviFile::ParseNavFileToCsv(std::string_view path, int& navChannel)
{
    // Held for the whole call, early returns included, so every number printed below uses the C
    // locale's decimal point.
    ScopedCLocale cLocale;
    if (!OpenNavFile(path) || !ReadChannelHeader())
        return false;
    const std::string file(path);
    Log(0, "Parsing file %s, stand by...", file.c_str());
    // A text file counts as success with no tables written.
    if (m_textFile) {
        Log(0, "NaviFile is already ASCII, nothing to do");
        CloseFile();
        return true;
    }
    const std::string base = BaseName(path);
    // The header was read whole once: reading it again fails only with the disk.
    const auto unreadable = [&](const char* what) {
        // Tables committed before a reread failure stay on disk; the file is closed either way.
        Log(2, "ERROR %s: the %s could not be read again, parse not complete", file.c_str(), what);
        CloseFile();
        return false;
    };
    int notWritten = 0;

    // Channel and packet definitions, read again from the start.
    uint8_t header[xpf::kFileHeaderSize];
    // ReadChannelHeader has moved the stream, so reading restarts at offset 0; the channel table
    // and the packet definitions are then read in sequence after the header.
    if (!m_stream.Seek(0) || !m_stream.Read(header, sizeof header))
        return unreadable("file header");
    const size_t channelCount = le::GetU16(header, xpf::kChannelCountOffset);
    const size_t definitionCount = le::GetU16(header, xpf::kDefinitionCountOffset);
    std::vector<xpf::Channel> channels(channelCount);
    // Ends as the position of the last channel whose label contains "primary-nav"; it stays 0 when
    // none does, so definition 0 is then treated as the navigation one.
    size_t navPosition = 0;
    {
        DumpTable table(base + "_ChannelDef.csv");
        table.Print("Ch ID, PK ID, Label, Desc\n");
        uint8_t entry[xpf::kChannelEntrySize];
        for (size_t i = 0; i < channelCount; ++i) {
            if (!m_stream.Read(entry, sizeof entry))
                return unreadable("channel table");
            channels[i] = xpf::DecodeChannel(entry);
            table.Print("%d, %d, %s, %s\n", channels[i].id, channels[i].packetId, channels[i].label.c_str(),
                        channels[i].description.c_str());
            if (channels[i].label.find("primary-nav") != std::string::npos)
                navPosition = i;
        }
        notWritten += FinishTable(table) ? 0 : 1;
    }
    uint8_t head[xpf::kDefinitionHeadSize];
    uint8_t field[xpf::kFieldDefinitionSize];
    for (size_t d = 0; d < definitionCount; ++d) {
        if (!m_stream.Read(head, sizeof head))
            return unreadable("packet definitions");
        const xpf::DefinitionHead h = xpf::DecodeDefinitionHead(head);
        // Definition d is labelled below with channel d's names, pairing them by position;
        // definitions beyond the channel count get no channel line.
        DumpTable table(base + "_PacketDef_" + std::to_string(h.packetId) + ".csv");
        if (!table.IsOpen()) {
            notWritten += FinishTable(table) ? 0 : 1;
            // An unopened table still counts as not written, and its field definitions are stepped
            // over by position so the next definition head is read at the right offset: with 5
            // fields the stream moves 5 × kFieldDefinitionSize bytes.
            m_stream.Seek(m_stream.Tell() + static_cast<int64_t>(h.fieldCount * xpf::kFieldDefinitionSize));
            continue;
        }
        if (d < channels.size())
            table.Print("Channel ID %d: %s: %s\n", channels[d].id, channels[d].label.c_str(),
                        channels[d].description.c_str());
        table.Print("PK ID %d, PK VER %d, PK Field Def Cnt %d\n\n", h.packetId, h.version, h.fieldCount);
        table.Print("Type, Nature, Size, Label, Desc\n");
        uint64_t size = 0;
        for (uint16_t f = 0; f < h.fieldCount; ++f) {
            if (!m_stream.Read(field, sizeof field))
                return unreadable("packet definitions");
            const xpf::FieldDefinition fd = xpf::DecodeFieldDefinition(field);
            // Sums the bytes each field takes, type size times element count: a type of size 8
            // with 3 elements adds 24.
            size += static_cast<uint64_t>(xpf::FieldTypeSize(fd.type)) * fd.elementCount;
            table.Print("%s, %s, %u, %s, %s\n", TypeName(fd.type), NatureName(fd.nature), fd.elementCount,
                        fd.label.c_str(), fd.description.c_str());
        }
        // The layout is set here only for the primary-nav kind, from that definition's total size.
        if (d == navPosition && m_navKind == 0)
            m_layout = LayoutForSize(size);
        notWritten += FinishTable(table) ? 0 : 1;
    }

    // Called without records, it fills m_utc and the first and last navigation times printed next;
    // failure stops the dump before any channel table is made.
    if (!ParseUTC()) {
        Log(2, "ERROR %s: no first and last navigation time could be read, parse not complete", file.c_str());
        CloseFile();
        return false;
    }
    Log(0, "   UTC yyyymmdd: %04d//%02d//%02d    hh:mm:sec::100nsec %02d:%02d:%.9f::%lld", m_utc.year, m_utc.month,
        m_utc.day, m_utc.hour, m_utc.minute, static_cast<double>(m_utc.seconds), static_cast<long long>(m_utc.date));
    // Dividing by 1e7 turns 100 ns ticks into seconds: 25,000,000 prints as 2.5.
    Log(0, "   Start Offset: %.12lf, End Offset: %.12lf seconds", m_firstNavTime / 1e7, m_lastNavTime / 1e7);
    {
        DumpTable table(base + "_UTC.csv");
        table.Print("YYYY, MM, DD, HH, MM, SS, 100_nsec\n");
        table.Print("%04d,%02d,%02d,%02d,%02d,%.9f,%lld\n", m_utc.year, m_utc.month, m_utc.day, m_utc.hour,
                    m_utc.minute, static_cast<double>(m_utc.seconds), static_cast<long long>(m_utc.date));
        table.Print("first NAV offset, %.12lf, sec\n", m_firstNavTime / 1e7);
        table.Print("last NAV offset, %.12lf, sec\n", m_lastNavTime / 1e7);
        notWritten += FinishTable(table) ? 0 : 1;
    }
    // Set before the channel walk, so the caller gets the channel even when a table then fails.
    navChannel = m_navChannel;
    notWritten += DumpChannels(base);
    CloseFile();
    // Reached after the file is closed; any uncommitted table, the definition tables included,
    // makes the whole parse fail.
    if (notWritten > 0) {
        Log(2, "ERROR %s: %d of its tables could not be written, parse not complete", file.c_str(), notWritten);
        return false;
    }
    Log(0, "   %d channels found.  Parse complete.\n", static_cast<int>(channelCount));
    return true;
}

// Walks every packet from m_dataStart once, sending navigation packets, then UTC, then system-time
// packets to their tables, and returns how many of the three could not be committed. Each heading
// row is printed with the table's first row, so a channel with no packets leaves its table empty.
int NaviFile::DumpChannels(const std::string& base)
{
    Log(0, "   Parsing NAV channel %2d data ...", m_navChannel);
    DumpTable navTable(base + "_CHANNEL_NAV.csv");
    DumpTable utcTable(base + "_CHANNEL_UTC.csv");
    DumpTable sysTable(base + "_CHANNEL_SysTIME.csv");
    // UTM columns need a configuration with the zone enabled; a null configuration gives the
    // ECEF-labelled layout.
    const bool utm = m_config && m_config->UTM_ZONE_ENABLE;
    bool haveReference = false;
    int64_t firstTime = 0, lastWritten = 0;
    LocalXYZ reference;
    bool navHeader = false, utcHeader = false, sysHeader = false;

    // ParseUTC has moved the stream, so the walk restarts at the first data packet.
    m_stream.Seek(m_dataStart);
    Packet p;
    while (NextPacket(p)) {
        // Tested first, so a marked packet that IsNavPacket accepts never reaches the UTC or
        // system-time branches.
        if (p.head.marker && IsNavPacket(p)) {
            NavRecord r;
            if (!ReadNavPacket(p, r, "XPF footer error Parse 1, check sizes!"))
                continue;
            // Times are differenced against the first record's: one that
            // cannot be is left out of the table.
            int64_t diff = 0;
            if (haveReference ? !TimeNear(firstTime, r.time, diff) : !TimeFits(r.time))
                continue;
            const LocalXYZ local = GeodeticToLocal(r.latitude, r.longitude, r.altitude);
            // The first placeable record becomes the reference for the time differences and for
            // the relative X, Y, Z columns; it is not itself written as a row.
            if (!haveReference) {
                haveReference = true;
                firstTime = lastWritten = r.time;
                reference = local;
                continue;
            }
            // Rows are thinned to at most one per second (10,000,000 ticks) after the last one
            // written. With records every 0.25 s, those at 0.25, 0.5 and 0.75 s after a written
            // row are dropped and the one at 1.0 s is written; an earlier time gives a negative
            // gap and is dropped too.
            if (r.time - lastWritten < 10000000)
                continue;
            lastWritten = r.time;
            // A heading is shown within 0 to 360 degrees: -10 is 350.
            const double heading = r.heading < 0.0f ? r.heading + 360.0 : r.heading;
            if (!navHeader) {
                navTable.Print(utm ? "date_100nsec, date diff 100 nsec, diff sec, latitude_deg, longitude_deg, "
                                     "altitude_m,Easting_m, Northing_m, Altitude_m, Zone, X, Y, Z, roll deg, pitch "
                                     "deg, heading deg\n"
                                   : "date_100nsec, date diff 100 nsec, diff sec, latitude_deg, longitude_deg, "
                                     "altitude_m, X ecef, Y ecef, Z ecef, X, Y, Z, roll deg, pitch deg, heading deg\n");
                navHeader = true;
            }
            // The UTM row gives whole seconds, since diff / 10000000 truncates (2.7 s prints 2),
            // and follows the local coordinates with the zone number and band letter. The other
            // row gives fractional seconds.
            if (utm) {
                navTable.Print("%lld, %lld, %lld, %.12lf, %.12lf, %.12lf,", static_cast<long long>(r.time),
                               static_cast<long long>(diff), static_cast<long long>(diff / 10000000), r.latitude,
                               r.longitude, static_cast<double>(r.altitude));
                navTable.Print("%.12lf, %.12lf, %.12lf, %2d%1c, %.12lf, %.12lf, %.12lf, %.6f, %.6f, %.6f\n", local.x,
                               local.y, local.z, m_utm.zone, m_utm.band, local.x - reference.x, local.y - reference.y,
                               local.z - reference.z, static_cast<double>(r.roll), static_cast<double>(r.pitch),
                               heading);
            } else {
                navTable.Print("%lld, %lld, %.12lf, %.12lf, %.12lf, %.12lf, %.12lf, %.12lf, %.12lf, %.12lf, %.12lf, "
                               "%.12lf, %.6f, %.6f, %.6f\n",
                               static_cast<long long>(r.time), static_cast<long long>(diff), diff / 1e7, r.latitude,
                               r.longitude, static_cast<double>(r.altitude), local.x, local.y, local.z,
                               local.x - reference.x, local.y - reference.y, local.z - reference.z,
                               static_cast<double>(r.roll), static_cast<double>(r.pitch), heading);
            }
        } else if (utcTable.IsOpen() && m_utcChannel >= 0 && p.head.channel == m_utcChannel) {
            // A UTC packet is read only when its table opened; otherwise it falls to the final
            // skip. Each decoded packet replaces m_utc, so after the walk m_utc holds the last UTC
            // packet read, not the reference ParseUTC found.
            uint8_t payload[xpf::kUtcPayloadSize];
            if (ReadPayload(p, payload, sizeof payload)) {
                // The row is written whatever the footer check returns.
                TestFooter(p, "XPF footer error Parse 2, check sizes!");
                m_utc = xpf::DecodeUtc(payload);
                if (!utcHeader)
                    utcTable.Print("Year, Month, Day, Hour, Minute, Second, Date 100ns since 2000, Latency,\n");
                utcHeader = true;
                utcTable.Print("%4d, %02d, %02d, %02d, %02d, %.9f, %lld, %.9f,\n", m_utc.year, m_utc.month, m_utc.day,
                               m_utc.hour, m_utc.minute, static_cast<double>(m_utc.seconds),
                               static_cast<long long>(m_utc.date), static_cast<double>(m_utc.latency));
            }
            // Skipped whether or not the payload read succeeded, so the walk goes on from the
            // packet's end.
            SkipPacket(p);
        } else if (sysTable.IsOpen() && m_systemTimeChannel >= 0 && p.head.channel == m_systemTimeChannel) {
            uint8_t payload[xpf::kSystemTimePayloadSize];
            if (ReadPayload(p, payload, sizeof payload)) {
                TestFooter(p, "XPF footer error Parse 3, check sizes!");
                // As with m_utc, m_systemTime keeps the last system-time packet read.
                m_systemTime = xpf::DecodeSystemTime(payload);
                if (!sysHeader)
                    sysTable.Print("Date 100ns, INS 100ns, Drift S, Drift Smoothed S, Status,\n");
                sysHeader = true;
                sysTable.Print("%lld, %11lld, %.12lf, %.12lf, %d,\n", static_cast<long long>(m_systemTime.date),
                               static_cast<long long>(m_systemTime.insTime), m_systemTime.drift,
                               m_systemTime.smoothedDrift, m_systemTime.status);
            }
            SkipPacket(p);
        } else {
            SkipPacket(p);
        }
    }
    int notWritten = 0;
    // All three are finished even after one fails, so each failure is logged and counted on its
    // own.
    for (DumpTable* table : {&navTable, &utcTable, &sysTable})
        notWritten += FinishTable(*table) ? 0 : 1;
    return notWritten;
}
