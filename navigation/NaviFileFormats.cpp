// Opening navigation files, the XPF channel header, the first and last
// navigation times of a file, and the NAV and INS text lines.
//
// XPF packets are walked by their length fields; a length shorter than a
// head and footer, or one that runs past the end of the file, ends the walk
// (a corrupt file can neither loop nor send a seek outside the file).

#include "navigation/NaviFile.h"

#include "platform/Endian.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// The last line of a text file is looked for in the file's last 512 bytes,
// then in twice as many, and so on, until a line parses.
constexpr int64_t kTailBytes = 512;
// Split stops at this many pieces: the 32nd piece ends at the next separator and any text after it
// is dropped, so a NAV line of more than 32 fields yields 32 and fails its count of 14, while an
// INS line keeps only its first 32.
constexpr size_t kMaxFields = 32;

// Like atof in the C locale: leading blanks, then the longest number; 0 when
// there is none.
double ReadNumber(std::string_view s)
{
    // std::from_chars takes neither leading blanks nor a plus sign, so both are stepped over
    // first; it also ignores the locale. Trailing text is ignored and a failed or out-of-range
    // parse gives 0: "  +12.5x" reads as 12.5, "abc" as 0.
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i < s.size() && s[i] == '+')
        ++i;
    double v = 0.0;
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
    return r.ec == std::errc() ? v : 0.0;
}

// The same steps as ReadNumber for an int: "07" gives 7, "31.5" stops at the point and gives 31,
// and a value outside int gives 0.
int ReadInt(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i < s.size() && s[i] == '+')
        ++i;
    int v = 0;
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
    return r.ec == std::errc() ? v : 0;
}

// Characters [from, from + n) of a field, cut to the field.
std::string_view Chars(std::string_view field, size_t from, size_t n)
{
    // substr clamps n to what is left, so a short field gives a short or empty piece instead of
    // throwing: from 6 with n 2 on a seven-character field gives one character.
    return from < field.size() ? field.substr(from, n) : std::string_view();
}

// Splits at every separator into at most kMaxFields pieces.
size_t Split(std::string_view line, char separator, std::string_view (&fields)[kMaxFields])
{
    // Pieces exclude the separator; an empty line gives one empty piece, "a,,b" gives three with
    // an empty middle one, and a trailing separator gives a trailing empty piece.
    size_t count = 0;
    size_t start = 0;
    while (count < kMaxFields) {
        size_t end = line.find(separator, start);
        fields[count++] = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return count;
}

// Calendar fields of a text line as read, before Plausible checks them; seconds keep their
// fraction.
struct LineTime {
    int year, month, day, hour, minute;
    double seconds;
};

// Calendar fields inside the time base's years and the calendar's ranges.
bool Plausible(const LineTime& c)
{
    // Each field is checked against its own range only; seconds may reach 61, and an empty or
    // unreadable month or day field reads as 0 and fails.
    return c.year >= kTimeBaseFirstYear && c.year <= kTimeBaseLastYear && c.month >= 1 && c.month <= 12 &&
           c.day >= 1 && c.day <= 31 && c.hour >= 0 && c.hour < 24 && c.minute >= 0 && c.minute < 60 &&
           c.seconds >= 0.0 && c.seconds <= 61.0;
}

// find is case-sensitive, so each spelling to accept is passed on its own; b may be null to test a
// alone.
bool Contains(const std::string& text, const char* a, const char* b)
{
    return text.find(a) != std::string::npos || (b && text.find(b) != std::string::npos);
}

} // namespace

// CloseFile runs first, so a failed open leaves the stream closed, the name "None" and both
// navigation times 0. On success the name's ending sets the kind, which decides whether the file
// is read as text lines or as XPF packets.
bool NaviFile::OpenNavFile(std::string_view path)
{
    CloseFile();
    if (!m_stream.Open(path)) {
        Log(2, "ERROR opening XPF or NAV file: %s", std::string(path).c_str());
        return false;
    }
    // The name: after the last separator, not counting one among the first
    // three characters (a drive's "C:\").
    size_t cut = path.find_last_of("\\/");
    {
        std::lock_guard lock(m_nameMutex);
        // For "D:\nav\a.nav" the last separator is at 6 and the name is "a.nav"; for "C:\a.nav" it
        // is at 2, so the whole path is kept.
        m_currentName = std::string(cut != std::string_view::npos && cut >= 3 ? path.substr(cut + 1) : path);
    }
    KindFromName(m_currentName, m_kind); // another name keeps the kind it had
    m_textFile = m_kind != FileKind::Xpf;
    return true;
}

// Only all-lower or all-upper endings count, so ".Nav" is not recognised; on false kind is left as
// it was.
bool NaviFile::KindFromName(std::string_view name, FileKind& kind)
{
    if (name.ends_with(".nav") || name.ends_with(".NAV"))
        kind = FileKind::Nav;
    else if (name.ends_with(".ins") || name.ends_with(".INS"))
        kind = FileKind::Ins;
    else if (name.ends_with(".xpf") || name.ends_with(".XPF"))
        kind = FileKind::Xpf;
    else
        return false;
    return true;
}

void NaviFile::CloseFile()
{
    // Zeroing the times keeps a previous file's first and last times from standing for this one,
    // since ParseUTC sets them only when it succeeds.
    m_stream.Close();
    {
        std::lock_guard lock(m_nameMutex);
        m_currentName = "None";
    }
    m_firstNavTime = 0;
    m_lastNavTime = 0;
}

bool NaviFile::ReadChannelHeader()
{
    // Rewinds to the start. A text file's first line is skipped as its header and an empty text
    // file fails; an XPF file has its binary header, channel table and packet definitions read.
    if (!m_stream.IsOpen() || !m_stream.Seek(0))
        return false;
    if (m_textFile) {
        std::string line;
        if (!m_stream.ReadLine(line, kMaxTextLine))
            return false;
        // Data lines start here; ParseUtcText later moves m_dataStart forward to the first line
        // that parses.
        m_dataStart = m_definitionsEnd = m_stream.Tell();
        return true;
    }
    return ReadXpfHeader();
}

bool NaviFile::ReadXpfHeader()
{
    // The fixed header gives the channel and definition counts; the channel entries follow, then
    // each definition as a head plus fieldCount field entries. Any short read fails the header.
    uint8_t header[xpf::kFileHeaderSize];
    if (!m_stream.Read(header, sizeof header)) {
        Log(2, "ERROR %s: the file ends inside its header", m_currentName.c_str());
        return false;
    }
    const size_t channelCount = le::GetU16(header, xpf::kChannelCountOffset);
    const size_t definitionCount = le::GetU16(header, xpf::kDefinitionCountOffset);
    // Counts are 16-bit, so at most 65535; a channel table that alone would be larger than the
    // whole file is refused before m_channels is resized.
    if (static_cast<int64_t>(channelCount * xpf::kChannelEntrySize) > m_stream.Size()) {
        Log(2, "ERROR %s: channel count %zu does not fit the file", m_currentName.c_str(), channelCount);
        return false;
    }
    m_channels.resize(channelCount);
    uint8_t entry[xpf::kChannelEntrySize];
    for (auto& channel : m_channels) {
        if (!m_stream.Read(entry, sizeof entry))
            return false;
        channel = xpf::DecodeChannel(entry);
    }
    m_packetSizes.assign(definitionCount, 0);
    uint8_t head[xpf::kDefinitionHeadSize];
    uint8_t field[xpf::kFieldDefinitionSize];
    for (auto& size : m_packetSizes) {
        if (!m_stream.Read(head, sizeof head))
            return false;
        const xpf::DefinitionHead h = xpf::DecodeDefinitionHead(head);
        for (uint16_t f = 0; f < h.fieldCount; ++f) {
            if (!m_stream.Read(field, sizeof field))
                return false;
            const xpf::FieldDefinition d = xpf::DecodeFieldDefinition(field);
            // A definition's packet size is the sum over its fields of type size times element
            // count; the cast makes the product and the sum 64-bit.
            size += static_cast<uint64_t>(xpf::FieldTypeSize(d.type)) * d.elementCount;
        }
    }
    // The first packet starts right after the last definition; ParseUtcXpf later moves m_dataStart
    // to the first navigation packet.
    m_dataStart = m_definitionsEnd = m_stream.Tell();

    // Channels: first match in table order on the label text.
    m_utcChannel = m_systemTimeChannel = m_navChannel = -1;
    // The position of the primary-nav channel in the table, not its id, picks its packet
    // definition below.
    size_t navPosition = 0;
    for (size_t i = 0; i < m_channels.size(); ++i) {
        const std::string& label = m_channels[i].label;
        // Ids are stored, as packet heads carry the channel id; -1 means not found.
        if (m_utcChannel < 0 && Contains(label, "UTC", "utc"))
            m_utcChannel = m_channels[i].id;
        if (m_systemTimeChannel < 0 && Contains(label, "SYSTEM_TIME", "system_time"))
            m_systemTimeChannel = m_channels[i].id;
        if (m_navChannel < 0 && Contains(label, "primary-nav", nullptr)) {
            m_navChannel = m_channels[i].id;
            navPosition = i;
        }
    }
    // m_navKind 0 means a primary-nav channel, 1 the INS_NAV fallback, which is looked for only
    // when no label holds "primary-nav".
    m_navKind = 0;
    if (m_navChannel < 0) {
        for (const auto& channel : m_channels) {
            if (Contains(channel.label, "INS_NAV", nullptr)) {
                m_navChannel = channel.id;
                m_navKind = 1;
                break;
            }
        }
    }
    // Without a navigation channel the header is refused; a missing UTC channel only shows in
    // ParseUtcXpf.
    if (m_navChannel < 0)
        return false;
    if (m_navKind == 1) {
        m_layout = xpf::NavLayout::Unknown; // INS_NAV has one layout: nothing to check
        return true;
    }
    // The primary-nav packet's size is the definition at the channel's own
    // position in the channel table; a position past the definitions has none.
    if (navPosition >= m_packetSizes.size()) {
        Log(2, "ERROR %s: navigation channel at position %zu has no packet definition", m_currentName.c_str(),
            navPosition);
        return false;
    }
    // The packet size must match one of the two known layouts exactly.
    m_layout = LayoutForSize(m_packetSizes[navPosition]);
    return true;
}

xpf::NavLayout NaviFile::LayoutForSize(uint64_t size)
{
    if (size == xpf::kPrimaryNav108Size)
        return xpf::NavLayout::Primary108;
    if (size == xpf::kPrimaryNav112Size)
        return xpf::NavLayout::Primary112;
    // Logged on every call, without the file's name.
    Log(2, "ReadChannelHeader found the Navigation packet size is off, define it?");
    return xpf::NavLayout::Unknown; // read as the 112-byte layout
}

bool NaviFile::ParseUTC(NavRecord* first, NavRecord* last)
{
    // Both records are read into locals; they are copied out and their tick times stored only when
    // both reads succeed and both times pass TimeFits, so on failure the outputs and
    // m_firstNavTime and m_lastNavTime are left alone. Either pointer may be null, as BridgeFiles
    // passes when it needs one end only.
    NavRecord a, b;
    if (!m_stream.IsOpen())
        return false;
    const bool ok = m_textFile ? ParseUtcText(a, b) : ParseUtcXpf(a, b);
    if (!ok)
        return false;
    if (!TimeFits(a.time) || !TimeFits(b.time))
        return false;
    if (first)
        *first = a;
    if (last)
        *last = b;
    m_firstNavTime = ToTicks(a.time);
    m_lastNavTime = ToTicks(b.time);
    return true;
}

bool NaviFile::TimeNear(int64_t reference, int64_t fileTime, int64_t& offset)
{
    // offset is fileTime minus reference; __builtin_sub_overflow returns true when that difference
    // overflows int64_t, and such a time counts as too far. Example: reference 1000 and fileTime
    // 1500 give offset 500, accepted when kMaxTimeOffsetTicks is at least 500.
    if (!__builtin_sub_overflow(fileTime, reference, &offset) && offset >= -kMaxTimeOffsetTicks &&
        offset <= kMaxTimeOffsetTicks)
        return true;
    // Logged once per file name: later skips in the same file stay silent until another file has
    // been reported.
    if (m_lastTimeReport != m_currentName) {
        m_lastTimeReport = m_currentName;
        Log(2, "ERROR %s: navigation time %lld is too far from the reference time %lld, record skipped",
            m_currentName.c_str(), static_cast<long long>(fileTime), static_cast<long long>(reference));
    }
    return false;
}

// ---- XPF packets ----

bool NaviFile::NextPacket(Packet& p)
{
    uint8_t head[xpf::kPacketHeadSize];
    // p.start is taken before the head is read, so callers can seek relative to the packet. On
    // success the stream stands just after the head, and the caller must SkipPacket to reach the
    // next packet.
    p.start = m_stream.Tell();
    if (p.start + static_cast<int64_t>(sizeof head) > m_stream.Size() || !m_stream.Read(head, sizeof head))
        return false;
    p.head = xpf::DecodePacketHead(head);
    // Example: start 1000 and length 200 in a file of 1100 bytes would end at 1200 and are
    // refused. Seeking to the end makes every later NextPacket fail at once; the message is logged
    // once per file name.
    if (p.head.length < xpf::kMinPacketLength || p.start + static_cast<int64_t>(p.head.length) > m_stream.Size()) {
        if (m_lastCorruptReport != m_currentName) {
            m_lastCorruptReport = m_currentName;
            Log(2, "ERROR %s: packet length %u at offset %lld is out of range, rest of file skipped",
                m_currentName.c_str(), p.head.length, static_cast<long long>(p.start));
        }
        m_stream.Seek(m_stream.Size());
        return false;
    }
    return true;
}

bool NaviFile::ReadPayload(const Packet& p, uint8_t* out, size_t bytes)
{
    // Payload room is the length less head and footer; NextPacket and LastXpfRecord keep the
    // length at or above kMinPacketLength, so the unsigned subtraction cannot wrap. A length of
    // kMinPacketLength + 10 allows at most 10 bytes. The seek is needed because the stream may
    // stand anywhere in the packet.
    if (p.head.length - xpf::kMinPacketLength < bytes)
        return false;
    return m_stream.Seek(p.start + static_cast<int64_t>(xpf::kPacketHeadSize)) && m_stream.Read(out, bytes);
}

bool NaviFile::TestFooter(const Packet& p, const char* message)
{
    // The footer is the packet's last kPacketFooterSize bytes. A bad marker or failed read is only
    // logged with message; the callers here go on either way.
    uint8_t footer[xpf::kPacketFooterSize];
    const bool ok = m_stream.Seek(p.start + p.head.length - static_cast<int64_t>(sizeof footer)) &&
                    m_stream.Read(footer, sizeof footer) && xpf::FooterMarkerOk(footer);
    if (!ok)
        Log(2, "%s", message);
    return ok;
}

// Seeks to the packet's end, the next packet's start, wherever reads inside the packet left the
// stream.
void NaviFile::SkipPacket(const Packet& p) { m_stream.Seek(p.start + p.head.length); }

// m_navChannel stays -1 when the header named no navigation channel, so then no packet matches.
bool NaviFile::IsNavPacket(const Packet& p) const { return m_navChannel >= 0 && p.head.channel == m_navChannel; }

// Reads a navigation payload by kind and layout and tests its footer; false
// when the packet is too short for the layout.
bool NaviFile::ReadNavPacket(const Packet& p, NavRecord& r, const char* footerMessage)
{
    // The INS_NAV fallback has its own layout, whatever m_layout holds.
    const xpf::NavLayout layout = m_navKind == 1 ? xpf::NavLayout::InsNav : m_layout;
    uint8_t payload[xpf::kMaxNavPayloadSize];
    const bool ok = ReadPayload(p, payload, xpf::PayloadSize(layout));
    if (ok) {
        r = xpf::DecodeNav(payload, layout);
        // The footer test's result is not used: a bad marker is logged but the decoded record
        // stands.
        TestFooter(p, footerMessage);
    }
    // Skipped in every case, so the caller's next NextPacket starts at the following packet; on a
    // packet too short for the layout r is left untouched.
    SkipPacket(p);
    return ok;
}

bool NaviFile::ParseUtcXpf(NavRecord& first, NavRecord& last)
{
    // Two forward passes from the end of the definitions: the first stops at the first UTC packet
    // with a year above 2000, the second goes on from there to the first navigation packet that
    // decodes with an accepted time. Navigation packets before that UTC packet are never taken as
    // the first record. Without a UTC channel the first pass reads to the end and the result is
    // false.
    m_stream.Seek(m_definitionsEnd);
    bool haveUtc = false;
    Packet p;
    uint8_t payload[xpf::kUtcPayloadSize];
    while (!haveUtc && NextPacket(p)) {
        if (m_utcChannel >= 0 && p.head.channel == m_utcChannel && ReadPayload(p, payload, sizeof payload)) {
            const UtcRecord u = xpf::DecodeUtc(payload);
            // A year of 2000 or less is not taken as a time; such a packet only has its footer
            // tested.
            if (u.year > 2000) {
                m_utc = u;
                m_utcTicks = UtcToTicks(m_tables, u.year, u.month, u.day, u.hour, u.minute, u.seconds);
                haveUtc = true;
            } else {
                TestFooter(p, "XPF footer error ParseUTC 1, check sizes!");
            }
        }
        SkipPacket(p);
    }
    bool haveFirst = false;
    bool seenNav = false;
    while (haveUtc && !haveFirst && NextPacket(p)) {
        if (!IsNavPacket(p)) {
            SkipPacket(p);
            continue;
        }
        // Marks the first navigation packet after the UTC packet even when that packet is then
        // rejected, so later book-end reads start there.
        if (!seenNav)
            m_dataStart = p.start;
        seenNav = true;
        // A primary-nav time is accepted as decoded, while an INS_NAV time must also be 1 or more;
        // both must pass TimeFits. A rejected packet lets the loop go on to the next.
        haveFirst = ReadNavPacket(p, first, "XPF footer error ParseUTC 2, check sizes!") &&
                    (m_navKind == 0 || first.time >= 1) && TimeFits(first.time);
    }
    // The last record is looked for only once a first one is found.
    return haveFirst && LastXpfRecord(last);
}

// Walks back from the end of the file by the footers' lengths to the last
// navigation packet that counts.
bool NaviFile::LastXpfRecord(NavRecord& last)
{
    // Each packet's footer gives its length, so the packet starts that many bytes before its end,
    // and that start is the previous packet's end. Example: end 5000 and length 150 give a packet
    // at 4850, and the next footer is read just before 4850.
    int64_t end = m_stream.Size();
    uint8_t footer[xpf::kPacketFooterSize];
    uint8_t head[xpf::kPacketHeadSize];
    // Stops when not even one minimal packet fits between the definitions and end.
    while (end - static_cast<int64_t>(xpf::kMinPacketLength) >= m_definitionsEnd) {
        if (!m_stream.Seek(end - static_cast<int64_t>(sizeof footer)) || !m_stream.Read(footer, sizeof footer))
            break;
        // A bad marker is only logged and the length still used; the bounds test below is what
        // stops a corrupt walk.
        if (!xpf::FooterMarkerOk(footer))
            Log(2, "XPF footer error ParseUTC 3, check sizes!");
        const int64_t length = xpf::FooterLength(footer);
        // A length reaching before the definitions ends the walk: end 5000 with m_definitionsEnd
        // 4900 and length 150 stops. As length is at least kMinPacketLength, end falls on every
        // pass and the loop ends.
        if (length < static_cast<int64_t>(xpf::kMinPacketLength) || length > end - m_definitionsEnd)
            break;
        Packet p;
        p.start = end - length;
        if (!m_stream.Seek(p.start) || !m_stream.Read(head, sizeof head))
            break;
        p.head = xpf::DecodePacketHead(head);
        // The footer's length replaces the head's, so ReadNavPacket reads, tests and skips by the
        // length the walk has checked.
        p.head.length = static_cast<uint32_t>(length);
        if (IsNavPacket(p) && ReadNavPacket(p, last, "XPF footer error ParseUTC 4, check sizes!") &&
            (m_navKind == 0 || last.time >= 1) && TimeFits(last.time))
            return true;
        // A packet that is not a navigation packet, or whose record is refused, moves the walk one
        // packet back.
        end = p.start;
    }
    Log(2, "ERROR ParseUTC did not find Time Packets");
    return false;
}

// ---- text files ----

bool NaviFile::ParseUtcText(NavRecord& first, NavRecord& last)
{
    // m_dataStart stands just past the header line here. Each line's start is stored before it is
    // tried, so m_dataStart ends on the first line that parses; running out of lines returns
    // false.
    m_stream.Seek(m_dataStart);
    std::string line;
    UtcRecord utc;
    bool haveFirst = false;
    while (!haveFirst) {
        const int64_t start = m_stream.Tell();
        if (!m_stream.ReadLine(line, kMaxTextLine))
            return false;
        m_dataStart = start;
        haveFirst = ParseTextLine(line, utc, first);
    }
    m_utc = utc;
    // For text files the UTC ticks are those SetLineTime put in the date field.
    m_utcTicks = utc.date;

    // A tail too short to hold one whole line (lines longer than the tail)
    // is widened until it holds one; the first line found above is always
    // within reach.
    bool haveLast = false;
    // Every line in a tail that parses replaces last, so a cut first line does not matter once a
    // later line parses. Example: a 3000-byte file with m_dataStart 40 is read from 2488, then
    // 1976, 952 and 0 until a line parses.
    for (int64_t tail = kTailBytes; !haveLast; tail *= 2) {
        const int64_t from = std::max<int64_t>(0, m_stream.Size() - tail);
        m_stream.Seek(from);
        NavRecord candidate;
        while (m_stream.ReadLine(line, kMaxTextLine)) {
            if (ParseTextLine(line, utc, candidate)) {
                last = candidate;
                haveLast = true;
            }
        }
        // A tail reaching the file's start, or the first parsed line, cannot find more, so
        // widening stops there.
        if (from == 0 || from <= m_dataStart)
            break;
    }
    return haveLast;
}

bool NaviFile::ParseTextLine(std::string_view line, UtcRecord& utc, NavRecord& nav)
{
    // Any kind other than Ins, Nav included, goes to the NAV parser.
    return m_kind == FileKind::Ins ? ParseInsAsciiLine(line, utc, nav) : ParseNavAsciiLine(line, utc, nav);
}

namespace {

// Fills both records from checked calendar fields; false when implausible.
bool SetLineTime(TimeTables& tables, const LineTime& c, UtcRecord& utc, NavRecord& nav)
{
    // Plausible runs before the narrowing casts, so each value fits its uint8_t or uint16_t field;
    // on false neither record is written.
    if (!Plausible(c))
        return false;
    // Value-initialising first leaves every UtcRecord field not set below at its default.
    utc = UtcRecord{};
    utc.year = static_cast<uint16_t>(c.year);
    utc.month = static_cast<uint8_t>(c.month);
    utc.day = static_cast<uint8_t>(c.day);
    utc.hour = static_cast<uint8_t>(c.hour);
    utc.minute = static_cast<uint8_t>(c.minute);
    utc.seconds = static_cast<float>(c.seconds);
    // The seconds go in as the stored float, so utc.date and nav.time agree with utc.seconds.
    utc.date = UtcToTicks(tables, utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.seconds);
    nav.time = utc.date;
    return true;
}

} // namespace

bool NaviFile::ParseNavAsciiLine(std::string_view line, UtcRecord& utc, NavRecord& nav)
{
    // Ins files are passed on to ParseInsAsciiLine, so a direct call still uses the matching
    // parser.
    if (m_kind == FileKind::Ins)
        return ParseInsAsciiLine(line, utc, nav);
    std::string_view f[kMaxFields];
    // A NAV line has exactly 14 comma-separated fields; a header line or any other count is
    // refused.
    if (Split(line, ',', f) != 14)
        return false;
    // Field 0 packs the date as digits: characters 0-3 year, 4-5 month, 6-7 day; fields 1, 2 and 3
    // hold hour, minute and seconds.
    const LineTime c{ReadInt(Chars(f[0], 0, 4)),
                     ReadInt(Chars(f[0], 4, 2)),
                     ReadInt(Chars(f[0], 6, 2)),
                     ReadInt(f[1]),
                     ReadInt(f[2]),
                     ReadNumber(f[3])};
    NavRecord r;
    if (!SetLineTime(m_tables, c, utc, r))
        return false;
    // Fields 4, 10 and 11 are not read.
    r.latitude = ReadNumber(f[5]);
    r.longitude = ReadNumber(f[6]);
    // Altitude is minus the sum of fields 7 and 8: 12.5 and 0.5 give -13.0.
    r.altitude = static_cast<float>(-ReadNumber(f[7]) - ReadNumber(f[8]));
    r.heading = static_cast<float>(ReadNumber(f[9]));
    r.roll = static_cast<float>(ReadNumber(f[12]));
    r.pitch = static_cast<float>(-ReadNumber(f[13])); // the file's pitch is down positive
    // nav is written only once the whole line has been read.
    nav = r;
    return true;
}

bool NaviFile::ParseInsAsciiLine(std::string_view line, UtcRecord& utc, NavRecord& nav)
{
    std::string_view f[kMaxFields];
    // An INS line is tab-separated with at least 13 fields; extra fields are ignored.
    if (Split(line, '\t', f) < 13)
        return false;
    // Field 0 holds year, month and day at characters 0-3, 5-6 and 8-9 with one separator between;
    // field 1 holds hour at 0-1, minute at 3-4 and the seconds from 6 on.
    const LineTime c{ReadInt(Chars(f[0], 0, 4)), ReadInt(Chars(f[0], 5, 2)),
                     ReadInt(Chars(f[0], 8, 2)), ReadInt(Chars(f[1], 0, 2)),
                     ReadInt(Chars(f[1], 3, 2)), ReadNumber(f[1].size() > 6 ? f[1].substr(6) : std::string_view())};
    NavRecord r;
    if (!SetLineTime(m_tables, c, utc, r))
        return false;
    // Unlike NAV lines, altitude and pitch are taken as they stand; fields 2 to 4 and from 11 on
    // are not read.
    r.latitude = ReadNumber(f[5]);
    r.longitude = ReadNumber(f[6]);
    r.altitude = static_cast<float>(ReadNumber(f[7]));
    r.pitch = static_cast<float>(ReadNumber(f[8]));
    r.heading = static_cast<float>(ReadNumber(f[9]));
    r.roll = static_cast<float>(ReadNumber(f[10]));
    nav = r;
    return true;
}
