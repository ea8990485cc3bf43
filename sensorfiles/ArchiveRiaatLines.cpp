// ArchiveRiaat: line positions, line headers by version, the statistics
// pass with its re-synchronisation, the trailer and the file time.

#include "sensorfiles/ArchiveRiaat.h"

#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/TimeBase.h"
#include "platform/Notifier.h"
#include "sensorfiles/HeaderConversion.h"

#include <algorithm>
#include <cstring>

// Finds and reads the scan-line headers of an open RIAAT file, and derives the file's attitude
// from them. LinePosition turns a line number into a byte offset from m_dataStart, m_lineSize and
// the shifts in m_resyncs. VersionLayout and ReadLineHeaderBytes then read the prefix and the
// version's header form, and convert it to a ScanLineHeader. The first line read after
// RearmFirstLine becomes the reference that later lines are compared with. FindPitchRollAverage
// walks every line: the shifts that its failures lead Resynchronise to record, and the attitude
// matrix it sets, are used by the later line reads.
bool ArchiveRiaat::RequireOpen() const
{
    if (m_open)
        return true;
    ShowMessage("ERROR, no file open for playback!");
    return false;
}

ArchiveRiaat::LineVersion ArchiveRiaat::VersionLayout() const
{
    int major = m_header.MajorVersion(), minor = m_header.MinorVersion();
    LineVersion v;
    if (major >= 3 && (major > 3 || minor >= 1)) {
        v.headerSize = ScanLineHeader::kSize;
    } else if (major == 3) {
        v.headerSize = kOlderLineHeaderSize;
        v.currentLayout = false;
    } else {
        v.headerSize = kShortLineHeaderSize;
        v.currentLayout = false;
        v.prefix = major >= 2 || minor >= 2;
    }
    v.headerPart = (v.prefix ? riaat::kPrefixSize : 0) + v.headerSize;
    return v;
}

int64_t ArchiveRiaat::LinePosition(uint32_t line) const
{
    int64_t shift = 0;
    for (const RiaatResync& r : m_resyncs)
        if (line >= r.line)
            shift = r.shift;
    return m_dataStart + static_cast<int64_t>(line) * m_lineSize + shift;
}

bool ArchiveRiaat::ReadLineHeaderBytes(riaat::LinePrefix& prefix, ScanLineHeader& out)
{
    LineVersion v = VersionLayout();
    // Reads at the file's current position, so callers seek first. Without a prefix, `prefix` is
    // left as the caller passed it.
    uint8_t buffer[riaat::kLineHeaderPartSize] = {};
    if (!m_file.Read(buffer, v.headerPart))
        return false;
    const uint8_t* header = buffer;
    if (v.prefix) {
        prefix = riaat::LinePrefix::Parse(buffer);
        header += riaat::kPrefixSize;
    }
    int major = m_header.MajorVersion(), minor = m_header.MinorVersion();
    if (v.headerSize == ScanLineHeader::kSize && (major > 3 || minor >= 2)) {
        out.CopyIn(0, header, ScanLineHeader::kSize);
    } else if (v.headerSize == ScanLineHeader::kSize) {
        BuildRiaatLineHeader(OldLineLayout::V31, {header, ScanLineHeader::kSize}, out);
    } else if (v.headerSize == kOlderLineHeaderSize) {
        BuildRiaatLineHeader(OldLineLayout::Older, {header, kOlderLineHeaderSize}, out);
    } else {
        uint8_t older[kOlderLineHeaderSize] = {};
        std::memcpy(older + kShortLineHeaderAt, header, kShortLineHeaderSize);
        BuildRiaatLineHeader(OldLineLayout::Older, {older, kOlderLineHeaderSize}, out);
    }
    return true;
}

bool ArchiveRiaat::PrefixGood(const riaat::LinePrefix& p) const
{
    // Unlike NextScanLineHeader, this accepts either data kind whatever the reference's kind is.
    // Only the format code must match, and a size of zero fails.
    return p.size != 0 && p.formatCode == m_refPrefix.formatCode &&
           (p.kind == riaat::kKindData || p.kind == riaat::kKindDataOld);
}

bool ArchiveRiaat::ReadNextScanLineHeader(uint32_t line)
{
    SemaphoreLock lock(m_lock);
    return RequireOpen() && NextScanLineHeader(line);
}

bool ArchiveRiaat::NextScanLineHeader(uint32_t line)
{
    int64_t start = LinePosition(line);
    riaat::LinePrefix prefix;
    ScanLineHeader header;
    if (!m_file.Seek(start) || !ReadLineHeaderBytes(prefix, header))
        return false;
    bool hasPrefix = VersionLayout().prefix;
    bool good = true;
    if (m_firstLine) {
        m_firstLine = false;
        m_refPrefix = prefix;
        m_refLineHeader = header;
    } else {
        good = header.ReturnsPerPulse() == m_refLineHeader.ReturnsPerPulse() &&
               (!hasPrefix || (prefix.kind == m_refPrefix.kind && prefix.formatCode == m_refPrefix.formatCode));
    }
    // A mismatch fails this line even when Resynchronise finds a prefix. The shift it records
    // covers this line and later ones, so the next read of a later line lands on the moved
    // position. Files without prefixes are not searched.
    if (!good) {
        if (hasPrefix)
            Resynchronise(line, start);
        return false;
    }
    m_lastLine = line;
    m_prefix = prefix;
    m_lineHeader = header;
    return true;
}

// Looks for the next place after `badStart` where a line prefix of the
// reference format code and kind stands, reading on in blocks to the end of
// the file; the last 6 bytes of each block are kept, so a prefix across two
// blocks is found. Lines from `line` on then start there. A search that
// reaches the end of the file is remembered: every later line lies beyond its
// start, so searching again for each of them (to the end of a large file
// every time) could only fail again.
bool ArchiveRiaat::Resynchronise(uint32_t line, int64_t badStart)
{
    constexpr size_t kBlock = 512;
    constexpr size_t kKeep = riaat::kPrefixSize - 1;
    uint8_t buffer[kKeep + kBlock];
    size_t have = 0;
    // Starting one byte past the bad line keeps the search from finding the same place again when
    // only the returns per pulse differed.
    int64_t bufferStart = badStart + 1;
    if (m_noPrefixFrom >= 0 && bufferStart >= m_noPrefixFrom)
        return false;
    if (!m_file.Seek(bufferStart))
        return false;
    for (;;) {
        size_t got = m_file.ReadSome(buffer + have, kBlock);
        if (got == 0) {
            if (!Aborted()) // a stop ended the search, not the file
                m_noPrefixFrom = badStart + 1;
            return false;
        }
        have += got;
        for (size_t i = 0; i + riaat::kPrefixSize <= have; ++i) {
            if (le::GetU16(buffer, i) == m_refPrefix.formatCode && buffer[i + 6] == m_refPrefix.kind) {
                int64_t found = bufferStart + static_cast<int64_t>(i);
                int64_t nominal = m_dataStart + static_cast<int64_t>(line) * m_lineSize;
                m_resyncs.erase(std::remove_if(m_resyncs.begin(), m_resyncs.end(),
                                               [&](const RiaatResync& r) { return r.line >= line; }),
                                m_resyncs.end());
                m_resyncs.push_back({line, found - nominal});
                return true;
            }
        }
        // Buffer offset 0 always lies at bufferStart: after a full block with 6 bytes kept,
        // bufferStart moves on by 506.
        size_t keep = std::min(have, kKeep);
        std::memmove(buffer, buffer + have - keep, keep);
        bufferStart += static_cast<int64_t>(have - keep);
        have = keep;
    }
}

// Reads a line's header and the fixed part of its first pulse, where the first time word sits at
// byte 16. It checks neither the returns per pulse nor re-synchronises; it leaves m_lastLine and
// the last line header unchanged.
bool ArchiveRiaat::ReadScanLineHeader(uint32_t line, CalendarTime& lineTime, uint32_t& firstTimeWord)
{
    SemaphoreLock lock(m_lock);
    if (!RequireOpen())
        return false;
    riaat::LinePrefix prefix;
    ScanLineHeader header;
    if (!m_file.Seek(LinePosition(line)) || !ReadLineHeaderBytes(prefix, header))
        return false;
    if (VersionLayout().prefix) {
        if (m_firstLine) {
            m_firstLine = false;
            m_refPrefix = prefix;
            m_refLineHeader = header;
        } else if (!PrefixGood(prefix)) {
            return false;
        }
    }
    uint8_t pulse[riaat::kPulseFixedSize];
    if (!m_file.Read(pulse, sizeof pulse))
        return false;
    lineTime = header.Time();
    firstTimeWord = le::GetU32(pulse, 16);
    return true;
}

// Takes the lock once per line through ReadNextScanLineHeader and logs the first failure only. A
// stop ends the walk early, and the statistics then cover only the lines read so far.
void ArchiveRiaat::FindPitchRollAverage()
{
    m_goodLines.clear();
    m_lineAttitude.clear();
    RefractiveIndexAccumulator index;
    bool logged = false;
    for (uint32_t n = 0; n < m_lineCount && !Aborted(); ++n) {
        if (!ReadNextScanLineHeader(n)) {
            if (!logged)
                LogLevel(0, "FindPitchRollAverage, ReadNextScanLineHeader failed");
            logged = true;
            if (m_noPrefixFrom >= 0) {
                // No line prefix stands anywhere after this line: the later
                // lines cannot be good either.
                LogLevel(2, "ERROR: Riaat file %s: no scan line prefix after byte %lld, lines %u to %u skipped",
                         m_path.c_str(), static_cast<long long>(m_noPrefixFrom), n, m_lineCount - 1);
                break;
            }
            continue;
        }
        m_goodLines.push_back(n);
        m_lineAttitude.push_back({m_lineHeader.Pitch(), m_lineHeader.Roll(), m_lineHeader.Heading()});
        index.Add(m_lineHeader.RefractiveIndex());
    }
    PitchRollStats(m_lineAttitude, m_stats);
    m_stats.meanRefractiveIndex = index.Mean();
    m_stats.refractiveIndexDeviation = index.Deviation();
    m_meanPitch = m_stats.meanPitch;
    m_meanRoll = m_stats.meanRoll;
    ReturnGeometry g = EffectiveGeometry(m_geometry);
    // ReadScanRiaat rebuilds this matrix line by line, starting from the value set here.
    m_attitude = RiaatFileAttitudeMatrix(g, m_meanPitch, m_meanRoll, m_header.Tilt(), m_header.Pan());
}

bool ArchiveRiaat::ReadTrailer(float& first, float& second)
{
    SemaphoreLock lock(m_lock);
    if (!RequireOpen())
        return false;
    uint8_t t[riaat::kTrailerSize] = {};
    // Two floats sit at bytes 0 and 4, and a magic word at byte 8. A failed read, a wrong magic,
    // or either value outside 0 to 55 replaces both values with LineValue; for example, 12.5 and
    // 60 gives LineValue twice.
    bool read = m_file.Seek(m_file.Size() - static_cast<int64_t>(riaat::kTrailerSize)) && m_file.Read(t, sizeof t);
    first = le::GetF32(t, 0);
    second = le::GetF32(t, 4);
    auto valid = [](float v) { return v >= 0.0f && v <= 55.0f; };
    if (!read || le::GetU16(t, 8) != riaat::kTrailerMagic || !valid(first) || !valid(second))
        first = second = m_header.LineValue();
    return true;
}

double ArchiveRiaat::LineTimeSeconds() const { return ::LineTimeSeconds(m_header.Time()); }

void ArchiveRiaat::SetupRangeHistogram(ConfigRecord* config)
{
    if (config)
        m_config = config;
    const ConfigRecord& c = *m_config;
    // Full scale is the intensity at which StorePulse flags a return saturated: 1126 for letter M,
    // 1800 for TQ_TYPE 4, 780 for other types below 5, and 2040 otherwise.
    if (c.TQ_LETTER == 'M')
        m_fullScale = 1126;
    else
        m_fullScale = c.TQ_TYPE == 4 ? 1800 : (c.TQ_TYPE < 5 ? 780 : 2040);
    // A filter setting N of 1 or more gives weights 1/N and 1 - 1/N; for example, 4 gives 0.25 and
    // 0.75. Below 1 the weights are 0 and 1.
    float w = c.SCAN_LINE_IIR_FILTER < 1 ? 0.0f : 1.0f / static_cast<float>(c.SCAN_LINE_IIR_FILTER);
    for (SmoothingFilter* f : {&m_pitch, &m_roll, &m_pan, &m_tilt})
        f->SetWeights(w, 1.0f - w);
    m_averaging = c.ENABLE_AVERAGE != 0;
    // More pulses per average than a line can hold would only size a huge window.
    m_averaged = std::clamp<uint32_t>(static_cast<uint32_t>(std::max(c.NUM_AVERAGED, 1)), 1, MaxPointsPerLine.load());
    if (!m_averaging)
        return;
    // Five times the pulses per average, so NUM_AVERAGED 8 gives 40. The histogram is created once
    // and only re-windowed on later calls.
    int window = static_cast<int>(m_averaged * 5);
    if (!m_histogram)
        m_histogram = std::make_unique<RangeHistogram>(window, 50.0f);
    else
        m_histogram->SetWindow(window);
}
