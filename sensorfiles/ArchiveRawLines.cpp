// Line layout arithmetic and the reading of scan lines; the layouts are
// described in ArchiveRaw.h.

#include "sensorfiles/ArchiveRaw.h"

#include "foundation/TimeBase.h"

#include <algorithm>
#include <cstring>

namespace {

// Old line record: offsets inside it.
constexpr size_t kOldLineTime = 4;
constexpr size_t kOldLineSecondAngle = 18;
constexpr size_t kOldLineAngles = 22;

// Version 5 and 6 line headers: the 90-byte form sits at 283 of the record.
constexpr size_t kShortLineHeaderOffset = 283;

} // namespace

size_t ArchiveRaw::LineHeaderSize(uint16_t fileMajor)
{
    if (fileMajor <= 5)
        return 90;
    return fileMajor == 6 ? 373 : ScanLineHeader::kSize;
}

int64_t ArchiveRaw::LineRecordSize(uint16_t fileMajor, uint16_t lineFormat, uint32_t pulses, uint32_t samples)
{
    const int64_t n = pulses;
    const int64_t pulseData = lineFormat <= 3 ? 2 * n * (static_cast<int64_t>(samples) + 8) : 96 * n;
    return static_cast<int64_t>(ScanLineRecord::kPrefixSize + LineHeaderSize(fileMajor) +
                                ScanLineRecord::TailSize(lineFormat)) +
           pulseData;
}

uint32_t ArchiveRaw::OldLineAngleCount(uint32_t pulsesPerLine, uint8_t scanMode)
{
    return scanMode == 1 || scanMode == 6 ? 1 : pulsesPerLine;
}

int64_t ArchiveRaw::OldLineRecordSize(uint32_t samples, uint32_t segments, uint32_t pulsesPerLine, uint8_t scanMode)
{
    const int64_t angles = OldLineAngleCount(pulsesPerLine, scanMode);
    return static_cast<int64_t>(kOldLineAngles) + 4 * angles + 2 * (static_cast<int64_t>(samples) + 6) * segments;
}

// Prefix, line header and tail of line n (versions 5 and above).
bool ArchiveRaw::ReadLineHead(uint32_t line)
{
    ScanLineRecord& r = m_record;
    const size_t headerSize = LineHeaderSize(m_fileMajor);
    if (!m_file.Seek(m_dataStart + static_cast<int64_t>(line) * m_lineSize) ||
        !m_file.Read(r.prefix.data(), r.prefix.size()))
        return false;
    // A shorter line header than the full form fills only its own bytes:
    // the others are cleared, or they would keep the fields of a line read
    // before (another file's, of a later version).
    if (headerSize < ScanLineHeader::kSize)
        r.lineHeader.Clear();
    uint8_t* target = r.lineHeader.Data() + (headerSize == 90 ? kShortLineHeaderOffset : 0);
    if (!m_file.Read(target, headerSize))
        return false;
    r.tail.fill(0);
    if (!m_file.Read(r.tail.data(), ScanLineRecord::TailSize(r.LineFormat())))
        return false;
    if (m_fileMajor == 5 || m_fileMajor == 6) {
        // One gain byte in these versions: both gain fields take it.
        uint8_t* h = r.lineHeader.Data();
        std::memmove(h + 351, h + 350, 373 - 350);
        h[350] = h[349];
    }
    const int year = FullYearOf(r.lineHeader.Time());
    if (!TimeBaseDates(year)) {
        if (FirstUndatedLine())
            LogError("ERROR: %s: scan line %u: recorded in the year %d, outside the years %d to %d that can be dated",
                     m_path.c_str(), line, year, kTimeBaseFirstYear, kTimeBaseLastYear);
        return false;
    }
    if (m_lineSize == 0)
        return true; // line 0 at open: the layout is being learned
    if (r.LineFormat() != m_lineFormat || r.lineHeader.Pulses() != m_linePulses) {
        if (!m_mismatchLogged)
            LogError("ERROR: %s: scan line %u has format %u with %u pulses, line 0 format %u with %u pulses",
                     m_path.c_str(), line, r.LineFormat(), r.lineHeader.Pulses(), m_lineFormat, m_linePulses);
        m_mismatchLogged = true;
        return false;
    }
    return true;
}

bool ArchiveRaw::ReadScanRaw(uint32_t line)
{
    SemaphoreLock lock(m_lock);
    if (!RequireOpen())
        return false;
    return ReadScanRawLocked(line);
}

bool ArchiveRaw::ReadScanRawLocked(uint32_t line)
{
    if (line >= m_lineCount)
        return false;
    if (!m_newFormat) {
        m_record.lineHeader.SetPitch(m_header.Pitch());
        m_record.lineHeader.SetRoll(m_header.Roll());
        m_record.lineHeader.SetHeading(m_header.Heading());
        return true;
    }
    return ReadLineHead(line);
}

bool ArchiveRaw::ReadScanRawLine(uint32_t line, RawLineBuffers& out)
{
    SemaphoreLock lock(m_lock);
    if (!RequireOpen())
        return false;
    if (!m_allocated) {
        LogError("ERROR: %s: line buffers not allocated", m_path.c_str());
        return false;
    }
    if (line >= m_lineCount || !FitsBuffers())
        return false;
    const bool good = m_newFormat ? ReadLineHead(line) && ReadPulseData(out) : ReadOldLine(line, out);
    if (!good)
        return false;
    ++m_linesRead;
    m_lastLine = line;
    return true;
}

// Line format 4 carries peak records instead of waveform samples.
size_t ArchiveRaw::SamplesPerPulse() const
{
    return m_newFormat && m_lineFormat == 4 ? 0 : m_header.SamplesPerSegment();
}

// The limits may have changed since the buffers were sized.
bool ArchiveRaw::FitsBuffers() const
{
    const ScanLineRecord& r = m_record;
    const size_t n = m_readPulses;
    const size_t angles = m_newFormat ? n : std::max<size_t>(OldAnglesRead(), n);
    const size_t format4 = n * ScanLineRecord::kFormat4RecordsPerPulse * ScanLineRecord::kFormat4RecordSize;
    if (n <= r.PulseCapacity() && angles <= r.PulseCapacity() && n * SamplesPerPulse() <= r.SampleCapacity() &&
        format4 <= r.format4Records.size())
        return true;
    LogError("ERROR: %s: %zu pulses of %u samples per line do not fit the line buffers", m_path.c_str(), n,
             m_header.SamplesPerSegment());
    return false;
}

bool ArchiveRaw::ReadPulseData(RawLineBuffers& out)
{
    ScanLineRecord& r = m_record;
    const uint32_t n = m_readPulses;
    const size_t s = m_header.SamplesPerSegment();
    if (r.LineFormat() <= 3) {
        m_lineBytes.resize(static_cast<size_t>(m_lineSize));
        if (!ReadFirstPulses(s))
            return false;
        const uint8_t* p = m_lineBytes.data();
        for (uint32_t i = 0; i < n; ++i) {
            r.firstAngle[i] = le::GetF32(p, 4 * i);
            r.pulseReference[i] = le::GetF64(p, 4 * n + 8 * i);
            r.pulseTime[i] = le::GetU32(p, 12 * n + 4 * i);
        }
        for (size_t k = 0; k < n * s; ++k)
            r.samples[k] = le::GetU16(p, 16 * n + 2 * k);
    } else {
        // The records of the pulses read, and of as many after them as the
        // record holds: the angle averages look a few pulses ahead.
        const size_t bytes = std::min(static_cast<size_t>(m_linePulses) * ScanLineRecord::kFormat4RecordsPerPulse *
                                          ScanLineRecord::kFormat4RecordSize,
                                      r.format4Records.size());
        if (!m_file.Read(r.format4Records.data(), bytes))
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            r.pulseTime[i] = static_cast<uint32_t>((le::GetU64(r.format4Records.data(), 96 * i) >> 36) / 1000);
            r.firstAngle[i] = 0.0f;
            r.pulseReference[i] = 0.0;
        }
    }
    out.secondAngle = r.SecondAngle();
    out.lineTime = r.lineHeader.Time();
    return DeliverArrays(out, n, n);
}

// The four arrays of the first m_readPulses pulses of a line of m_linePulses
// (format 3 and below), packed into m_lineBytes as a line of m_readPulses
// would hold them: angles, reference values, time words, samples. A whole
// line is one read; a cut line reads each array's first part.
bool ArchiveRaw::ReadFirstPulses(size_t samples)
{
    const size_t n = m_readPulses, total = m_linePulses;
    if (n == total)
        return m_file.Read(m_lineBytes.data(), n * 16 + n * samples * 2);
    const int64_t start = m_file.Tell();
    struct Part {
        size_t fileOffset, bytesPerPulse;
    } parts[] = {{0, 4}, {4 * total, 8}, {12 * total, 4}, {16 * total, 2 * samples}};
    size_t at = 0;
    for (const Part& part : parts) {
        const size_t bytes = n * part.bytesPerPulse;
        if (!m_file.Seek(start + static_cast<int64_t>(part.fileOffset)) || !m_file.Read(m_lineBytes.data() + at, bytes))
            return false;
        at += bytes;
    }
    return true;
}

// Angles an old line delivers: its one angle (scan modes 1 and 6) for every
// pulse, or its angles up to the line buffers' pulses.
uint32_t ArchiveRaw::OldAnglesRead() const
{
    const uint32_t angles = OldLineAngleCount(m_header.PulsesPerLine(), m_header.ScanMode());
    return angles == 1 ? std::max<uint32_t>(m_readPulses, 1) : std::min(angles, m_readAngleLimit);
}

bool ArchiveRaw::ReadOldLine(uint32_t line, RawLineBuffers& out)
{
    ScanLineRecord& r = m_record;
    m_lineBytes.resize(static_cast<size_t>(m_lineSize));
    uint8_t* p = m_lineBytes.data();
    if (!m_file.Seek(m_dataStart + static_cast<int64_t>(line) * m_lineSize) || !m_file.Read(p, 4))
        return false;
    if (le::GetU16(p, 0) != kOldLineMagic1 || le::GetU16(p, 2) != kOldLineMagic2)
        return false;
    if (!m_file.Read(p + 4, m_lineBytes.size() - 4))
        return false;
    // The file's layout is of all N segments; the first n are delivered.
    const uint32_t n = m_readPulses, N = m_linePulses;
    const size_t s = m_header.SamplesPerSegment();
    const uint32_t angles = OldLineAngleCount(m_header.PulsesPerLine(), m_header.ScanMode());
    // In scan modes 1 and 6 the record holds one angle: every pulse takes it.
    const uint32_t delivered = OldAnglesRead();
    for (uint32_t i = 0; i < delivered && i < r.firstAngle.size(); ++i)
        r.firstAngle[i] = le::GetF32(p, kOldLineAngles + 4 * (angles == 1 ? 0 : i));
    const size_t refs = kOldLineAngles + 4 * static_cast<size_t>(angles);
    for (uint32_t i = 0; i < n; ++i) {
        r.pulseReference[i] = le::GetF64(p, refs + 8 * i);
        r.pulseTime[i] = le::GetU32(p, refs + 8 * N + 4 * i);
    }
    for (size_t k = 0; k < n * s; ++k)
        r.samples[k] = le::GetU16(p, refs + 12 * N + 2 * k);

    r.lineHeader.SetTime(CalendarTime::Parse(p + kOldLineTime));
    r.lineHeader.SetLineNumber(static_cast<uint16_t>(line));
    r.lineHeader.SetPitch(m_header.Pitch());
    r.lineHeader.SetRoll(m_header.Roll());
    r.lineHeader.SetHeading(m_header.Heading());
    le::PutF32(r.tail.data(), 0, le::GetF32(p, kOldLineSecondAngle));
    out.secondAngle = le::GetF32(p, kOldLineSecondAngle);
    out.lineTime = r.lineHeader.Time();
    return DeliverArrays(out, n, delivered);
}

bool ArchiveRaw::DeliverArrays(RawLineBuffers& out, uint32_t pulses, uint32_t angles)
{
    const ScanLineRecord& r = m_record;
    const size_t sampleCount = static_cast<size_t>(pulses) * SamplesPerPulse();
    if (out.pulseReference.size() < pulses || out.pulseTime.size() < pulses || out.firstAngle.size() < angles ||
        (!out.samples.empty() && out.samples.size() < sampleCount)) {
        LogError("ERROR: %s: caller's line buffers hold fewer than %u pulses", m_path.c_str(), pulses);
        return false;
    }
    std::copy_n(r.pulseReference.begin(), pulses, out.pulseReference.begin());
    std::copy_n(r.pulseTime.begin(), pulses, out.pulseTime.begin());
    std::copy_n(r.firstAngle.begin(), angles, out.firstAngle.begin());
    if (!out.samples.empty())
        std::copy_n(r.samples.begin(), sampleCount, out.samples.begin());
    out.pulses = pulses;
    return true;
}

double ArchiveRaw::LineTimeSeconds(const CalendarTime& t) { return ::LineTimeSeconds(t); }
