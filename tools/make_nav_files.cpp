// Writes synthetic navigation files for the tests: binary XPF files (file
// header, channel table, packet definitions, "$$"/"!!" framed packets) and
// the NAV (comma-separated) and INS (tab-separated) text forms with CRLF line
// ends. Every byte is placed here from the published layouts, with no code
// shared with the reader, so a reader's fault shows.
//
//   make_nav_files KIND OUT [key=value ...]
//
// KIND: xpf, nav or ins. Record i (0-based) of file k has the time
// utc + start + k * ((count - 1) * step + gap) + i * step seconds and the
// values lat + i * dlat, lon + i * dlon, alt + i * dalt, heading + i * dheading,
// roll + i * droll, pitch + i * dpitch.
//
// Keys (defaults in brackets):
//   utc=YYYY-MM-DDTHH:MM:SS.fff [2021-06-15T12:00:00]  start=S [0]  step=S [0.2]
//   count=N [10]  files=N [1]  gap=S [1]  (files > 1 names OUT's stem _0000, _0001 ...)
//   lat lon alt heading roll pitch and dlat ... dpitch
//   layout=108|112|120|insnav [108]   (XPF navigation packet layout)
//   utcyear=Y [year of utc]           (XPF: the year written in the UTC packets)
//   systime=0|1 [1]                   (XPF: a SYSTEM_TIME channel, one packet per record)
//   zerotime=0|1 [0]                  (XPF: a navigation packet with time 0 first and last)
//   extra=N [0]                       (INS: N more fields per line)
//   wraplon=0|1 [0]                   (longitudes wrapped into -180 ... 180: 180.001 is written -179.999)
//   navchannel=0|1 [1]                (XPF: 0 leaves out the navigation channel)
//   channelsbefore=N [0]              (XPF: N channels without packet definitions before the navigation channel)
//   corrupt=none|zerolength|hugelength|footer|earlytime|latetime [none]  (XPF: spoils the length or
//                                      footer of a data packet, or puts -2^63 + 1000 (earlytime) or
//                                      2^63 - 1000 (latetime) in its first 8 payload bytes, a navigation
//                                      packet's time)
//   corruptat=N [3]                   (XPF: which data packet, 0-based; each record writes a system-time,
//                                      a navigation and a depth packet after a depth and a UTC packet)

#include "tools/ToolUsage.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes v little-endian into the n bytes at off, low byte first; b must already hold off + n
// bytes, because this function never grows it.
void Put(Bytes& b, size_t off, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Float and double fields go out as their raw bit patterns: memcpy moves the bits into an integer
// of the same width, and Put then lays them down little-endian.
void PutF32(Bytes& b, size_t off, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    Put(b, off, u, 4);
}
void PutF64(Bytes& b, size_t off, double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    Put(b, off, u, 8);
}
// Copies at most width characters and writes no terminator, so the bytes after a shorter string
// keep whatever the buffer already held, such as zeros in the definition blocks or 0xEE in a
// packet header.
void PutStr(Bytes& b, size_t off, size_t width, const std::string& s)
{
    for (size_t i = 0; i < s.size() && i < width; ++i)
        b[off + i] = static_cast<uint8_t>(s[i]);
}

// kv holds the key=value arguments. Num returns def only when the key is absent; a present but
// non-numeric value passes through strtod and reads as 0, not as the default.
struct Options {
    std::map<std::string, std::string> kv;
    double Num(const std::string& k, double def) const
    {
        auto it = kv.find(k);
        return it == kv.end() ? def : std::strtod(it->second.c_str(), nullptr);
    }
    std::string Text(const std::string& k, const std::string& def) const
    {
        auto it = kv.find(k);
        return it == kv.end() ? def : it->second;
    }
};

// Civil calendar arithmetic (days since 1970-01-01, proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counting years from March puts the leap day at the end of a year. Worked example for
    // 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
    // 719468 gives 0.
    y -= m <= 2;
    // Subtracting 399 first turns integer division into floor division for negative years, so era
    // stays correct before year 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // m + 9 for January and February and m - 3 otherwise give a month index counted from March.
    // (153 * index + 2) / 5 is then the number of days in the months before it.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
    int year, month, day, hour, minute;
    double seconds;
};

// A tick is 100 ns, so one second is 10^7 ticks.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = 86400 * kTicksPerSecond;

// 100-ns ticks since 1970 to calendar fields.
Civil CivilFromTicks(int64_t ticks)
{
    // This is floor division by a day, so rest stays within 0 to kTicksPerDay - 1 for times before
    // 1970. For example, ticks -1 gives days -1 and rest kTicksPerDay - 1, which is
    // 23:59:59.9999999 on 1969-12-31.
    int64_t days = ticks / kTicksPerDay - (ticks % kTicksPerDay < 0);
    int64_t rest = ticks - days * kTicksPerDay;
    int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The terms doe/1460, doe/36524 and doe/146096 take out the leap days gained so far in the
    // 400-year era before dividing by 365.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    Civil c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March: 0 to 9 are March to December, and 10 and 11 are January and
    // February. Those last two belong to the next calendar year, hence the + (c.month <= 2) on the
    // year.
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (c.month <= 2));
    c.hour = static_cast<int>(rest / (3600 * kTicksPerSecond));
    rest %= 3600 * kTicksPerSecond;
    c.minute = static_cast<int>(rest / (60 * kTicksPerSecond));
    rest %= 60 * kTicksPerSecond;
    // The seconds keep their fraction; 12:00:00.2 gives 0.2.
    c.seconds = static_cast<double>(rest) / static_cast<double>(kTicksPerSecond);
    return c;
}

// Rounding to the nearest tick makes step 0.2 exactly 2,000,000 ticks, so record times do not
// drift as i grows.
int64_t SecondsToTicks(double s) { return std::llround(s * static_cast<double>(kTicksPerSecond)); }

int64_t ParseUtc(const std::string& text)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double s = 0;
    // All six fields must parse, or the tool exits with status 2. The seconds field may carry a
    // fraction.
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &s) != 6) {
        std::fprintf(stderr, "bad utc %s\n", text.c_str());
        std::exit(2);
    }
    return DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * kTicksPerDay +
           (h * 3600 + mi * 60) * kTicksPerSecond + SecondsToTicks(s);
}

struct Sample {
    int64_t ticks; // 100 ns since 1970
    double lat, lon, alt, heading, roll, pitch;
};

// File k starts (count - 1) * step + gap after file k - 1. With 10 records, step 0.2 and gap 1,
// that is 2.8 s, so the gap between one file's last record and the next file's first record is
// exactly gap.
std::vector<Sample> Samples(const Options& o, int file)
{
    const int count = static_cast<int>(o.Num("count", 10));
    const int64_t step = SecondsToTicks(o.Num("step", 0.2));
    const int64_t first = ParseUtc(o.Text("utc", "2021-06-15T12:00:00")) + SecondsToTicks(o.Num("start", 0)) +
                          file * ((count - 1) * step + SecondsToTicks(o.Num("gap", 1)));
    std::vector<Sample> out;
    const bool wrap = o.Num("wraplon", 0) != 0;
    for (int i = 0; i < count; ++i) {
        double lon = o.Num("lon", 10.7) + i * o.Num("dlon", 0);
        if (wrap) {
            // fmod keeps the sign of its first argument, so a negative result is lifted by 360
            // before the shift back. 180.001 gives fmod(360.001, 360) = 0.001 and then -179.999;
            // -190 gives -10, then 350, then 170.
            lon = std::fmod(lon + 180.0, 360.0);
            lon = (lon < 0.0 ? lon + 360.0 : lon) - 180.0;
        }
        out.push_back({first + i * step, o.Num("lat", 59.9) + i * o.Num("dlat", 0), lon,
                       o.Num("alt", -20) + i * o.Num("dalt", 0),
                       o.Num("heading", 90) + i * o.Num("dheading", 0), o.Num("roll", 1) + i * o.Num("droll", 0),
                       o.Num("pitch", 2) + i * o.Num("dpitch", 0)});
    }
    return out;
}

// ---- XPF ----

struct Field {
    // count is the number of elements of type, and nature is copied as one byte into the
    // definition block.
    const char* label;
    int type; // 0 Byte, 1 Word, 2 Dword, 3 Char, 4 Short, 5 Int, 6 Float, 7 Double, 8 100ns Date
    uint32_t count;
    const char* desc;
    int nature;
};

struct PacketDef {
    uint16_t id;
    std::vector<Field> fields;
};

// The field sizes add up to the NavPayload layout. For 108: Time 8, Spare 16, Lat and Lon 16, Alt
// 4, and Spare2 4 * 4 put Heading at byte 60; Heading, Roll and Pitch take 12, and Spare3 9 * 4
// ends at 108. Layout 112 has mid 5, which puts Heading at 64. Layout 120 adds tail 11. In insnav,
// Lat is at 20, Alt at 36, Heading at 40, and the record ends at 76.
PacketDef NavDef(const std::string& layout)
{
    const int tail = layout == "120" ? 11 : 9;
    if (layout == "insnav")
        return {30,
                {{"Time", 8, 1, "INS time", 20},
                 {"Spare", 6, 3, "", 0},
                 {"Lat", 7, 1, "Latitude deg", 1},
                 {"Lon", 7, 1, "Longitude deg", 2},
                 {"Alt", 6, 1, "Altitude m", 13},
                 {"Heading", 6, 1, "", 16},
                 {"Roll", 6, 1, "", 16},
                 {"Pitch", 6, 1, "", 16},
                 {"Spare2", 6, 6, "", 0}}};
    const uint32_t mid = layout == "108" ? 4 : 5;
    return {30,
            {{"Time", 8, 1, "Nav time", 20},
             {"Spare", 7, 2, "", 0},
             {"Lat", 7, 1, "Latitude deg", 1},
             {"Lon", 7, 1, "Longitude deg", 2},
             {"Alt", 6, 1, "Altitude m", 13},
             {"Spare2", 6, mid, "", 0},
             {"Heading", 6, 1, "Heading deg", 16},
             {"Roll", 6, 1, "Roll deg", 16},
             {"Pitch", 6, 1, "Pitch deg", 16},
             {"Spare3", 6, static_cast<uint32_t>(tail), "", 99}}};
}

// 8 + 4 + 2 + 1 * 4 + 4 gives the 22 bytes that UtcPayload fills. Year is a Word at offset 12.
const PacketDef kUtcDef{10,
                        {{"Date", 8, 1, "100 ns since 2000", 20},
                         {"Latency", 6, 1, "s", 20},
                         {"Year", 1, 1, "", 22},
                         {"Month", 0, 1, "", 22},
                         {"Day", 0, 1, "", 22},
                         {"Hour", 0, 1, "", 22},
                         {"Minute", 0, 1, "", 22},
                         {"Seconds", 6, 1, "", 20}}};
// 8 + 8 + 8 + 8 + 1 gives the 33 bytes written by SysPayload.
const PacketDef kSysDef{20,
                        {{"Date", 8, 1, "", 20},
                         {"InsTime", 8, 1, "", 20},
                         {"Drift", 7, 1, "", 23},
                         {"DriftSmooth", 7, 1, "", 23},
                         {"Status", 0, 1, "", 22}}};

struct Channel {
    uint16_t id;
    std::string label;
    std::string desc;
    // packetId matches a PacketDef id. The aux channels use 99, for which no definition is
    // written.
    uint16_t packetId;
};

struct Corruption {
    std::string kind; // none, zerolength, hugelength, footer
    // The count covers every packet AppendPacket writes, including the leading depth and UTC
    // packets.
    int at = 3; // index of the data packet spoilt
};

// Frames each packet as a 20-byte header ("$$", channel, length, the rest 0xEE), then the payload,
// then an 8-byte footer ("!!", the length again, the rest 0xDD). The length counts all three
// parts, so a 4-byte depth payload gives 32. dataIndex advances once per call, and this is what
// corruptat matches against.
void AppendPacket(Bytes& out, uint16_t channel, const Bytes& payload, const Corruption& corruption, int& dataIndex)
{
    const bool spoil = dataIndex == corruption.at;
    const std::string& corrupt = corruption.kind;
    uint32_t length = static_cast<uint32_t>(20 + payload.size() + 8);
    Bytes head(20, 0xEE), foot(8, 0xDD);
    PutStr(head, 0, 2, "$$");
    Put(head, 2, channel, 2);
    uint32_t headLength = length;
    if (spoil && corrupt == "zerolength")
        headLength = 0;
    if (spoil && corrupt == "hugelength")
        headLength = 0x7FFFFFF0u;
    Put(head, 4, headLength, 4);
    PutStr(foot, 0, 2, spoil && corrupt == "footer" ? "??" : "!!");
    // The footer repeats the header's length, spoilt value included, so only the header and footer
    // are altered and the payload still occupies its true size.
    Put(foot, 4, headLength, 4);
    out.insert(out.end(), head.begin(), head.end());
    const size_t payloadAt = out.size();
    out.insert(out.end(), payload.begin(), payload.end());
    // The time is overwritten after the payload is copied in, and only for payloads of at least 8
    // bytes. The 4-byte depth packets are therefore left unchanged when they fall at the chosen
    // index.
    if (spoil && corrupt == "earlytime" && payload.size() >= 8)
        Put(out, payloadAt, (uint64_t(1) << 63) + 1000, 8);
    if (spoil && corrupt == "latetime" && payload.size() >= 8)
        Put(out, payloadAt, (uint64_t(1) << 63) - 1000, 8);
    out.insert(out.end(), foot.begin(), foot.end());
    ++dataIndex;
}

// Moves the epoch from 1970 to 2000 by subtracting the 10957 days between them.
int64_t Ticks2000(int64_t ticks1970) { return ticks1970 - DaysFromCivil(2000, 1, 1) * kTicksPerDay; }

// A UTC record for a whole second, so its float seconds are exact.
Bytes UtcPayload(int64_t ticks, int yearOverride)
{
    // Fixed latency is 0.125 s. A yearOverride of 0 writes the computed year. The caller passes a
    // time cut to a whole second, so the float seconds field holds an integer.
    Bytes p(22, 0);
    Civil c = CivilFromTicks(ticks);
    Put(p, 0, static_cast<uint64_t>(Ticks2000(ticks)), 8);
    PutF32(p, 8, 0.125f);
    Put(p, 12, static_cast<uint64_t>(yearOverride ? yearOverride : c.year), 2);
    p[14] = static_cast<uint8_t>(c.month);
    p[15] = static_cast<uint8_t>(c.day);
    p[16] = static_cast<uint8_t>(c.hour);
    p[17] = static_cast<uint8_t>(c.minute);
    PutF32(p, 18, static_cast<float>(c.seconds));
    return p;
}

// The time is taken separately from s so that the zerotime packets can carry 0 with an all-zero
// sample. Offsets follow the NavDef layout; altitude and the three angles are single precision.
Bytes NavPayload(const std::string& layout, const Sample& s, int64_t time)
{
    const bool ins = layout == "insnav";
    const size_t size = ins ? 76 : layout == "108" ? 108 : layout == "112" ? 112 : 120;
    const size_t lat = ins ? 20 : 24, alt = ins ? 36 : 40;
    const size_t heading = ins ? 40 : layout == "108" ? 60 : 64;
    Bytes p(size, 0);
    Put(p, 0, static_cast<uint64_t>(time), 8);
    PutF64(p, lat, s.lat);
    PutF64(p, lat + 8, s.lon);
    PutF32(p, alt, static_cast<float>(s.alt));
    PutF32(p, heading, static_cast<float>(s.heading));
    PutF32(p, heading + 4, static_cast<float>(s.roll));
    PutF32(p, heading + 8, static_cast<float>(s.pitch));
    return p;
}

Bytes SysPayload(const Sample& s)
{
    // InsTime is Date minus 1000 ticks (100 µs); drift, smoothed drift and status are constants.
    Bytes p(33, 0);
    Put(p, 0, static_cast<uint64_t>(Ticks2000(s.ticks)), 8);
    Put(p, 8, static_cast<uint64_t>(Ticks2000(s.ticks) - 1000), 8);
    PutF64(p, 16, 0.0001);
    PutF64(p, 24, 0.00005);
    p[32] = 3;
    return p;
}

Bytes DefinitionBlock(const PacketDef& d)
{
    // Writes an 8-byte head (id, version 1, 0xABCD, field count) followed by 100 bytes per field:
    // label 30, type 1, count 4, description 64, nature 1.
    Bytes b(8 + 100 * d.fields.size(), 0);
    Put(b, 0, d.id, 2);
    Put(b, 2, 1, 2); // version
    Put(b, 4, 0xABCD, 2);
    Put(b, 6, d.fields.size(), 2);
    for (size_t i = 0; i < d.fields.size(); ++i) {
        const Field& f = d.fields[i];
        const size_t o = 8 + 100 * i;
        PutStr(b, o, 30, f.label);
        b[o + 30] = static_cast<uint8_t>(f.type);
        Put(b, o + 31, f.count, 4);
        PutStr(b, o + 35, 64, f.desc);
        b[o + 99] = static_cast<uint8_t>(f.nature);
    }
    return b;
}

Bytes BuildXpf(const Options& o, int file)
{
    const std::string layout = o.Text("layout", "108");
    const Corruption corrupt{o.Text("corrupt", "none"), static_cast<int>(o.Num("corruptat", 3))};
    const bool sys = o.Num("systime", 1) != 0;
    const bool nav = o.Num("navchannel", 1) != 0;
    const int before = static_cast<int>(o.Num("channelsbefore", 0));

    std::vector<Channel> channels;
    std::vector<PacketDef> defs;
    channels.push_back({1, "utc-time", "UTC time of day", kUtcDef.id});
    defs.push_back(kUtcDef);
    if (sys) {
        channels.push_back({2, "SYSTEM_TIME", "system time", kSysDef.id});
        defs.push_back(kSysDef);
    }
    for (int i = 0; i < before; ++i)
        channels.push_back({static_cast<uint16_t>(40 + i), "aux-" + std::to_string(i), "no definition", 99});
    const uint16_t navId = 7;
    if (nav) {
        channels.push_back({navId, layout == "insnav" ? "INS_NAV" : "primary-nav", "navigation", 30});
        defs.push_back(NavDef(layout));
    }
    channels.push_back({9, "depth-sensor", "not navigation", 31});
    defs.push_back({31, {{"Depth", 6, 1, "m", 14}}});

    // The 123-byte file header holds a 119-byte title, then the channel and definition counts.
    // Each channel entry that follows takes 84 bytes: id, a 16-byte label, a 64-byte description
    // and packetId.
    Bytes out(123, 0);
    PutStr(out, 0, 119, "XPF test file written by make_nav_files");
    Put(out, 119, channels.size(), 2);
    Put(out, 121, defs.size(), 2);
    for (const Channel& c : channels) {
        Bytes e(84, 0);
        Put(e, 0, c.id, 2);
        PutStr(e, 2, 16, c.label);
        PutStr(e, 18, 64, c.desc);
        Put(e, 82, c.packetId, 2);
        out.insert(out.end(), e.begin(), e.end());
    }
    for (const PacketDef& d : defs) {
        Bytes b = DefinitionBlock(d);
        out.insert(out.end(), b.begin(), b.end());
    }

    std::vector<Sample> samples = Samples(o, file);
    const int utcYear = static_cast<int>(o.Num("utcyear", 0));
    int dataIndex = 0;
    // A depth packet first, so the walk must skip foreign channels.
    AppendPacket(out, 9, Bytes(4, 0x11), corrupt, dataIndex);
    const int64_t first = samples.front().ticks;
    // The sub-second part of the first record's time is dropped, giving a UTC packet on a whole
    // second.
    AppendPacket(out, 1, UtcPayload(first - first % kTicksPerSecond, utcYear), corrupt, dataIndex);
    const bool zero = o.Num("zerotime", 0) != 0;
    // Value-initialised, so every coordinate and the time are zero.
    Sample zeroSample{};
    if (zero && nav)
        AppendPacket(out, navId, NavPayload(layout, zeroSample, 0), corrupt, dataIndex);
    for (const Sample& s : samples) {
        if (sys)
            AppendPacket(out, 2, SysPayload(s), corrupt, dataIndex);
        if (nav)
            AppendPacket(out, navId, NavPayload(layout, s, Ticks2000(s.ticks)), corrupt, dataIndex);
        AppendPacket(out, 9, Bytes(4, 0x22), corrupt, dataIndex);
    }
    if (zero && nav)
        AppendPacket(out, navId, NavPayload(layout, zeroSample, 0), corrupt, dataIndex);
    return out;
}

// ---- text files ----

std::string TextLine(bool nav, const Sample& s, int extra)
{
    Civil c = CivilFromTicks(s.ticks);
    char buf[512];
    if (nav) {
        // The NAV form writes depth as -alt and negates pitch. Its fourteen fields match the
        // fourteen header names.
        std::snprintf(buf, sizeof buf, "%04d%02d%02d,%02d,%02d,%06.3f,0,%.9f,%.9f,%.3f,0.000,%.3f,0,0,%.3f,%.3f\r\n",
                      c.year, c.month, c.day, c.hour, c.minute, c.seconds, s.lat, s.lon, -s.alt, s.heading, s.roll,
                      -s.pitch);
        return buf;
    }
    // The INS form keeps alt and pitch signs but orders the fields lat, lon, alt, pitch, heading,
    // roll, filling the thirteen header columns. extra adds "\tx" fields before the CRLF.
    std::snprintf(buf, sizeof buf,
                  "%04d/%02d/%02d\t%02d:%02d:%06.3f\tA\tB\tC\t%.9f\t%.9f\t%.3f\t%.3f\t%.3f\t%.3f\tD\tE", c.year,
                  c.month, c.day, c.hour, c.minute, c.seconds, s.lat, s.lon, s.alt, s.pitch, s.heading, s.roll);
    std::string line = buf;
    for (int i = 0; i < extra; ++i)
        line += "\tx";
    return line + "\r\n";
}

Bytes BuildText(bool nav, const Options& o, int file)
{
    std::string text = nav ? "Date,Hour,Minute,Second,Fix,Lat,Lon,Depth,Offset,Heading,A,B,Roll,Pitch\r\n"
                           : "Date\tTime\tA\tB\tC\tLat\tLon\tAlt\tPitch\tHeading\tRoll\tD\tE\r\n";
    for (const Sample& s : Samples(o, file))
        text += TextLine(nav, s, static_cast<int>(o.Num("extra", 0)));
    return Bytes(text.begin(), text.end());
}

std::string FileName(const std::string& out, int file, int files)
{
    if (files <= 1)
        return out;
    size_t dot = out.rfind('.');
    char num[16];
    std::snprintf(num, sizeof num, "_%04d", file);
    return out.substr(0, dot) + num + out.substr(dot);
}

} // namespace

int main(int argc, char** argv)
{
    static constexpr const char* kUsage = "usage: make_nav_files xpf|nav|ins OUT [key=value ...]\n";
    ToolUsage::AnswerHelp(argc, argv, kUsage);
    if (const char* option = ToolUsage::FirstOption(argc, argv, 1))
        return ToolUsage::Refuse("make_nav_files", option, kUsage);
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string kind = argv[1];
    Options o;
    // Every argument after OUT must contain '='; the value may be empty, and a repeated key keeps
    // its last value.
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        size_t eq = a.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "bad argument %s\n", a.c_str());
            return 2;
        }
        o.kv[a.substr(0, eq)] = a.substr(eq + 1);
    }
    const int files = static_cast<int>(o.Num("files", 1));
    for (int f = 0; f < files; ++f) {
        // Any kind other than xpf or nav writes the INS text form. files = 0 writes nothing.
        Bytes bytes = kind == "xpf" ? BuildXpf(o, f) : BuildText(kind == "nav", o, f);
        const std::string name = FileName(argv[2], f, files);
        FILE* fp = std::fopen(name.c_str(), "wb");
        if (!fp || std::fwrite(bytes.data(), 1, bytes.size(), fp) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            return 1;
        }
        std::fclose(fp);
    }
    return 0;
}
