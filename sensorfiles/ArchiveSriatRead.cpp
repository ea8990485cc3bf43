// SRIAT reading: the file record, each scan line's sections, points through
// the optics models (optionally averaged over pulses), the side values of
// the text writers and the ScanFileHeader built from the file record.
//
// A point of pulse k in a line is at file start + T microseconds with
// T = (line time - file start) + trunc(k x 1e6 / pulse rate); range =
// (code + smallest) x range step; azimuth = (code + smallest) x angle unit.
// Its sample holds T and its time the file start: every writer and filter
// takes a point's instant as time + sample, so T must be in one of them only.
// The sample is 32 bits of microseconds (71.6 minutes): from a T beyond it,
// whole hours move into the point's time and the sample keeps the rest.
//
// Each line also leaves its header in the array, at its line number, built
// back from the line record and the file record, so that a SRIAT file
// written from these points carries the input's times, line numbers and
// line values. A file whose numbers cannot index the array's line table
// (one past it, or one number on two lines) has its lines known by their
// order instead, in the points, the table and the side values; the headers
// keep the file's own numbers.

#include "sensorfiles/ArchiveSriat.h"

#include "foundation/Globals.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"
#include "foundation/TimeBase.h"
#include "platform/Saturate.h"
#include "sensorfiles/RangeHistogram.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <vector>
#include <limits>

namespace {

// The SRIAT reader reports the pipeline calibration once per program.
std::atomic<bool> azCalibrationLogged{false};

uint32_t ClampedWidth(uint32_t w) { return std::min<uint32_t>(w, sriat::kMaxWidth); }

} // namespace

bool ArchiveSriat::Open(std::string_view path)
{
    Close();
    m_path = std::string(path);
    m_pointOffsetUs = 0;
    m_hoursCalendarUs = 0;
    m_arrayFull = false;
    m_linesByOrder = false;
    m_lineOrder = 0;
    m_fileRecord.Clear();
    m_lineRecord.Clear();
    m_thermalRecord.Clear();
    m_line.Reset();
    ResetStatistics(); // a file's statistics come from its own record only
    if (!m_input.Open(path, BinaryFile::Mode::Read)) {
        Log(2, "%s: cannot open the SRIAT file", m_path.c_str());
        return false;
    }
    m_fileSize = m_input.Size();
    const size_t got = m_input.ReadSome(m_fileRecord.Data(), SriatFileRecord::kSize);

    m_elevationDeg = m_fileRecord.I16At(SriatFileRecord::kElevation) * sriat::kAngleUnit;
    const char letter = static_cast<char>(std::toupper(m_fileRecord.U8At(SriatFileRecord::kVariantLetter)));
    m_geometry = ReturnGeometry{};
    m_geometry.letter = letter;
    m_geometry.scanMode = static_cast<int>(m_fileRecord.ScanMode());
    m_geometry.constantMotion = m_config != nullptr && m_config->CONST_MOTION_ENABLE != 0;
    const float step = m_fileRecord.F32At(SriatFileRecord::kRangeStep);
    const double divisor = std::isfinite(step) ? step / sriat::kRangeUnit + 0.5 : 0.0;

    const char* fault = nullptr;
    if (got < SriatFileRecord::kSize)
        fault = "file record cut short";
    else if (m_fileRecord.U16At(SriatFileRecord::kTag) != sriat::kFileKindAndSubKind)
        fault = "not a SRIAT file record";
    else if (!(divisor >= 1.0) || divisor > 0xFFFFF)
        fault = "range step cannot be true";
    else if (m_fileRecord.ScanLines() > kLargeScanLineCount)
        fault = "more scan lines than the limit";
    if (fault != nullptr) {
        Log(2, "%s: %s (record %zu bytes, step %g m, %u scan lines)", m_path.c_str(), fault, got, step,
            m_fileRecord.ScanLines());
        m_input.Close();
        return false;
    }
    m_divisor = static_cast<uint32_t>(divisor);
    const UnixTime start = StartTime();
    m_startCalendar = CalendarFromUnixTime(start.seconds, start.nanoseconds);
    if (!TimeBaseDates(m_startCalendar.year)) {
        Log(2, "%s: recorded in the year %d, outside the years %d to %d that can be dated", m_path.c_str(),
            m_startCalendar.year, kTimeBaseFirstYear, kTimeBaseLastYear);
        m_input.Close();
        return false;
    }
    return true;
}

bool ArchiveSriat::ReadAll(PointArray& points, LineSideSink* side)
{
    if (!m_input.IsOpen())
        return false;
    points.SetCount(0);
    points.SetCursor(0);
    if (!points.NotOwned()) {
        // Two returns per pulse; a return costs at least half a byte of file.
        uint64_t wanted = 2ull * m_fileRecord.U32At(SriatFileRecord::kWindowPulsesTotal);
        wanted = std::min<uint64_t>({wanted, 2ull * static_cast<uint64_t>(m_fileSize), 2ull * kLargePulsesPerFile});
        // AppendOne keeps the last record as its overflow slot.
        points.Resize(static_cast<uint32_t>(wanted) + 1);
    }
    const uint32_t lines = m_fileRecord.ScanLines();
    m_linesByOrder = !LineNumbersIndexTheTable(lines);
    if (m_linesByOrder)
        Log(1, "%s: scan line numbers repeat or pass %u, the lines are numbered by their order", m_path.c_str(),
            PointArray::kLineHeaderCount - 1);
    uint32_t whole = 0;
    LineResult result = LineResult::kRead;
    for (uint32_t i = 0; i < lines && result == LineResult::kRead; ++i) {
        bool madePoints = false;
        m_lineOrder = i;
        result = ReadLineSection(points, madePoints);
        if (side != nullptr && i < MaxScanLineCount.load())
            FillSideValues(*side, i);
        if (result == LineResult::kRead)
            ++whole;
    }
    if (result == LineResult::kCutShort && whole > 0)
        Log(1, "%s: file cut short, %u of %u scan lines read, %u missing", m_path.c_str(), whole, lines, lines - whole);
    else if (result == LineResult::kRead && !ReadStatsRecord())
        return false;
    // A file without one whole line holds no points of its own: it is
    // refused, never processed as an empty cloud.
    if (whole == 0 && result != LineResult::kCorrupt) {
        Log(2, "%s: no whole scan line after the file record (%u scan lines in the record)", m_path.c_str(), lines);
        return false;
    }
    return result != LineResult::kCorrupt;
}

// Whether every line's own number can index the array's line table: below
// its size and not repeated. Walks the line and thermal records from the
// current position (the first line) and comes back; a file cut short is
// judged by the lines it holds.
bool ArchiveSriat::LineNumbersIndexTheTable(uint32_t lines)
{
    const int64_t start = m_input.Tell();
    std::vector<bool> seen(PointArray::kLineHeaderCount, false);
    bool usable = true;
    SriatLineRecord line;
    SriatThermalRecord thermal;
    for (uint32_t i = 0; i < lines && usable; ++i) {
        if (m_input.ReadSome(line.Data(), line.kSize) < line.kSize ||
            line.U32At(SriatLineRecord::kSectionSize) < line.kSize ||
            !m_input.Skip(line.U32At(SriatLineRecord::kSectionSize) - int64_t{line.kSize}))
            break;
        const uint32_t number = line.U16At(SriatLineRecord::kLineNumber);
        usable = number < seen.size() && !seen[number];
        if (usable)
            seen[number] = true;
        if (m_input.ReadSome(thermal.Data(), thermal.kSize) < thermal.kSize ||
            thermal.U32At(SriatThermalRecord::kSectionSize) < thermal.kSize ||
            !m_input.Skip(thermal.U32At(SriatThermalRecord::kSectionSize) - int64_t{thermal.kSize}))
            break;
    }
    return m_input.Seek(start) && usable;
}

// The number the points and the line table know the current line by.
uint32_t ArchiveSriat::LineIndex() const
{
    return m_linesByOrder ? m_lineOrder : m_lineRecord.U16At(SriatLineRecord::kLineNumber);
}

bool ArchiveSriat::ReadLine(PointArray& points)
{
    bool madePoints = false;
    return m_input.IsOpen() && ReadLineSection(points, madePoints) == LineResult::kRead;
}

ArchiveSriat::LineResult ArchiveSriat::ReadLineSection(PointArray& points, bool& madePoints)
{
    const uint16_t lineIndex = m_lineRecord.U16At(SriatLineRecord::kLineNumber);
    const size_t got = m_input.ReadSome(m_lineRecord.Data(), SriatLineRecord::kSize);
    if (got < SriatLineRecord::kSize)
        return LineResult::kCutShort;
    const SriatLineRecord& r = m_lineRecord;
    if (r.U32At(SriatLineRecord::kTag) != sriat::kLineTag || r.U32At(SriatLineRecord::kSectionSize) < r.kSize) {
        Log(2, "%s: scan line after line %u: not a line record (tag %08X, size %u)", m_path.c_str(), lineIndex,
            r.U32At(SriatLineRecord::kTag), r.U32At(SriatLineRecord::kSectionSize));
        return LineResult::kCorrupt;
    }
    const uint32_t pulses = r.U16At(SriatLineRecord::kPulsesStored);
    const uint32_t slots = 2 * pulses;
    m_packers[kAngle].SetWidth(ClampedWidth(r.AngleWidth()));
    m_packers[kRange].SetWidth(ClampedWidth(r.RangeWidth()));
    m_packers[kIntensity].SetWidth(ClampedWidth(r.IntensityWidth()));
    m_packers[kClass].SetWidth(sriat::kClassWidth);
    const uint32_t counts[4] = {pulses, slots, slots, slots};
    const PackerIndex which[4] = {kAngle, kRange, kIntensity, kClass};
    bool tooSmall = false;
    const LineResult arrays = ReadArrays(counts, which, r.U32At(SriatLineRecord::kSectionSize), r.kSize, tooSmall);
    if (arrays != LineResult::kRead)
        return arrays;
    if (tooSmall) {
        Log(2, "%s: scan line %u: section smaller than its arrays", m_path.c_str(),
            r.U16At(SriatLineRecord::kLineNumber));
        return LineResult::kCorrupt;
    }
    if (r.PulseRate() == 0) {
        Log(2, "%s: scan line %u: pulse rate 0", m_path.c_str(), r.U16At(SriatLineRecord::kLineNumber));
        return LineResult::kCorrupt;
    }
    const int year = CalendarFromUnixTime(r.U32At(SriatLineRecord::kSeconds), 0).year;
    if (!TimeBaseDates(year)) {
        Log(2, "%s: scan line %u: recorded in the year %d, outside the years %d to %d that can be dated",
            m_path.c_str(), r.U16At(SriatLineRecord::kLineNumber), year, kTimeBaseFirstYear, kTimeBaseLastYear);
        return LineResult::kCorrupt;
    }
    m_line.smallestRange = r.SmallestRange();
    m_line.largestRange = r.LargestRange();
    m_line.smallestIntensity = r.SmallestIntensity();
    m_line.largestIntensity = r.LargestIntensity();
    m_line.smallestAngle = r.SmallestAngle();
    points.StoreLineHeader(LineIndex(), LineHeaderOfRecord());
    MakePoints(points, slots, madePoints);
    return ReadThermalSection();
}

// Reads the four arrays of a section whose size field says sectionBytes
// (record included). A section too small for its arrays is skipped whole
// (tooSmall); one reaching past the end of the file is cut short.
ArchiveSriat::LineResult ArchiveSriat::ReadArrays(const uint32_t* counts, const PackerIndex* which,
                                                  uint32_t sectionBytes, size_t recordSize, bool& tooSmall)
{
    const uint64_t rest = sectionBytes - recordSize;
    if (m_input.Tell() + static_cast<int64_t>(rest) > m_fileSize)
        return LineResult::kCutShort;
    uint64_t need = 0;
    for (int i = 0; i < 4; ++i)
        need += BitPacker::BufferBytes(counts[i], m_packers[which[i]].Width());
    if (need > rest) {
        tooSmall = true;
        return m_input.Skip(static_cast<int64_t>(rest)) ? LineResult::kRead : LineResult::kCutShort;
    }
    for (int i = 0; i < 4; ++i) {
        BitPacker& packer = m_packers[which[i]];
        if (!packer.Reserve(counts[i])) {
            Log(2, "%s: no memory for a packed array of %u values", m_path.c_str(), counts[i]);
            return LineResult::kCorrupt;
        }
        if (!m_input.Read(packer.Data(), packer.SizeBytes()))
            return LineResult::kCutShort;
    }
    return m_input.Skip(static_cast<int64_t>(rest - need)) ? LineResult::kRead : LineResult::kCutShort;
}

ArchiveSriat::LineResult ArchiveSriat::ReadThermalSection()
{
    const size_t got = m_input.ReadSome(m_thermalRecord.Data(), SriatThermalRecord::kSize);
    if (got < SriatThermalRecord::kSize)
        return LineResult::kCutShort;
    const SriatThermalRecord& t = m_thermalRecord;
    const uint32_t line = m_lineRecord.U16At(SriatLineRecord::kLineNumber);
    if (t.U32At(SriatThermalRecord::kTag) != sriat::kThermalTag ||
        t.U32At(SriatThermalRecord::kSectionSize) < t.kSize) {
        Log(2, "%s: scan line %u: not a thermal record (tag %08X)", m_path.c_str(), line,
            t.U32At(SriatThermalRecord::kTag));
        return LineResult::kCorrupt;
    }
    const uint32_t m = t.U16At(SriatThermalRecord::kSamples);
    m_packers[kR0].SetWidth(ClampedWidth(t.R0Width()));
    m_packers[kSnr].SetWidth(ClampedWidth(t.SnrWidth()));
    m_packers[kRatio].SetWidth(ClampedWidth(t.RatioWidth()));
    m_packers[kThermalClass].SetWidth(sriat::kClassWidth);
    const uint32_t counts[4] = {m, m, m, m};
    const PackerIndex which[4] = {kR0, kRatio, kSnr, kThermalClass};
    bool tooSmall = false;
    const LineResult result = ReadArrays(counts, which, t.U32At(SriatThermalRecord::kSectionSize), t.kSize, tooSmall);
    if (tooSmall)
        Log(1, "%s: scan line %u: thermal section smaller than its arrays, skipped", m_path.c_str(), line);
    return result;
}

void ArchiveSriat::MakePoints(PointArray& points, uint32_t slots, bool& madePoints)
{
    const SriatLineRecord& r = m_lineRecord;
    const ConfigRecord* c = m_config;
    const bool averaging = c != nullptr && c->ENABLE_AVERAGE && m_histogram != nullptr;
    // Wide: the count comes from the configuration, and a group larger than
    // the line simply never completes.
    const int64_t groupPulses = 2 * int64_t{m_numAveraged};
    const int32_t timedPulse = std::max<int32_t>(1, m_numAveraged / 2);
    const double period = 1e6 / r.PulseRate();
    const int64_t lineOffset = (static_cast<int64_t>(r.U32At(SriatLineRecord::kSeconds)) -
                                m_fileRecord.U32At(SriatFileRecord::kStartSeconds)) *
                                   1'000'000 +
                               (static_cast<int64_t>(r.U32At(SriatLineRecord::kNanoseconds)) -
                                m_fileRecord.U32At(SriatFileRecord::kStartNanoseconds)) /
                                   1000;
    const double step = m_fileRecord.F32At(SriatFileRecord::kRangeStep);
    for (BitPacker& p : m_packers)
        p.RewindRead();

    bool firstMark = true;
    int32_t j = 0;
    float ranges[2] = {};
    uint16_t intensities[2] = {};
    for (uint32_t s = 0; s < slots; ++s) {
        const uint32_t k = s % 2;
        uint32_t v = 0;
        m_packers[kRange].ReadBits(v);
        ranges[k] = static_cast<float>((static_cast<double>(v) + m_line.smallestRange) * step);
        m_packers[kIntensity].ReadBits(v);
        intensities[k] = static_cast<uint16_t>(std::min<uint32_t>(v + m_line.smallestIntensity, 0xFFFF));
        m_packers[kClass].ReadBits(v);
        if (k == 0)
            continue;
        m_packers[kAngle].ReadBits(v);
        float azimuth = static_cast<float>((static_cast<double>(v) + m_line.smallestAngle) * sriat::kAngleUnit);
        const int64_t pulseTime = lineOffset + static_cast<int64_t>((s / 2) * period);
        const uint64_t timeUs = static_cast<uint64_t>(std::max<int64_t>(pulseTime, 0));
        if (averaging) {
            const int32_t ints[2] = {intensities[0], intensities[1]};
            m_histogram->AddSamples(ranges, ints, 2, azimuth, 0.0f);
            ++j;
            if (j == timedPulse)
                m_pointOffsetUs = timeUs;
            if (j < groupPulses)
                continue;
            m_histogram->Compute();
            int first = 0;
            const int64_t score0 = int64_t{m_histogram->PeakIntensity(0)} * m_histogram->PeakAt(0).count;
            const int64_t score1 = int64_t{m_histogram->PeakIntensity(1)} * m_histogram->PeakAt(1).count;
            if (score1 > score0)
                first = 1;
            const int order[2] = {first, 1 - first};
            for (int i = 0; i < 2; ++i) {
                ranges[i] = m_histogram->PeakRange(order[i]);
                intensities[i] = static_cast<uint16_t>(m_histogram->PeakIntensity(order[i]));
            }
            azimuth = m_histogram->MeanAzimuth();
            m_histogram->ClearSamples();
            j = 0;
        } else {
            m_pointOffsetUs = timeUs;
        }
        const UnixTime t = AfterStart(m_pointOffsetUs);
        m_lastPointTime = CalendarFromUnixTime(t.seconds, t.nanoseconds);
        EmitPoints(points, ranges, intensities, azimuth, firstMark, madePoints);
    }
    if (madePoints)
        points[points.Count() - 1].flags |= PointRecord::kEdgeBit;
}

void ArchiveSriat::EmitPoints(PointArray& points, const float* ranges, const uint16_t* intensities, float azimuth,
                              bool& firstMark, bool& madePoints)
{
    if (m_config == nullptr)
        return;
    ConfigRecord& c = *m_config;
    const int returns = std::min<int>(c.POINTS_PER_PULSE, 2);
    const bool windowFlag = c.END_ANGLE_DEG > c.START_ANGLE_DEG;
    // Azimuths are read in 0 .. 360 degrees; a window from a negative start
    // takes the turn below zero too.
    auto inside = [&](double a) { return c.START_ANGLE_DEG <= a && a <= c.END_ANGLE_DEG; };
    const bool inWindow = inside(azimuth) || inside(azimuth - 360.0);
    for (int r = 0; r < returns; ++r) {
        const float range = ranges[r];
        if (!(c.MIN_RANGE_M <= range && range <= c.MAX_RANGE_M) || inWindow != windowFlag)
            continue;
        ApplyGeometrySideEffects();
        const Xyz p = ComputeReturnXyz(m_geometry, range, azimuth, static_cast<float>(m_elevationDeg), 0.0f, 0.0f,
                                       c.CONST_MOTION_M_SCANLINE);
        const uint32_t before = points.Count();
        PointRecord* rec = m_arrayFull ? nullptr : points.AppendOne();
        if (rec == nullptr || points.Count() == before) {
            if (!m_arrayFull)
                Log(1, "%s: point array full at %u points, later points dropped", m_path.c_str(), before);
            m_arrayFull = true;
            return;
        }
        rec->aux[0] = 0.0f;
        rec->aux[1] = 0.0f;
        const uint16_t intensity = intensities[r];
        const uint64_t hoursUs = m_pointOffsetUs > UINT32_MAX ? m_pointOffsetUs / kHourUs * kHourUs : 0;
        rec->SetPoint(p.x, p.y, p.z, range, intensity, -azimuth, static_cast<float>(m_elevationDeg), 0.0f, 0.0f,
                      intensity >= m_fullScale ? 1 : 0, 1, intensity, static_cast<uint32_t>(m_pointOffsetUs - hoursUs),
                      static_cast<uint16_t>(LineIndex()), m_pointCount++, static_cast<uint8_t>(r), 1, firstMark ? 1 : 0,
                      PointTimeBase(hoursUs));
        firstMark = false;
        madePoints = true;
    }
}

// The optics models act on the live configuration as they do for the other
// readers: pipeline scans are never pan-tilt corrected or gravity aligned,
// tangent-model scans with constant motion always gravity aligned.
void ArchiveSriat::ApplyGeometrySideEffects()
{
    ConfigRecord& c = *m_config;
    if (IsPipelineLetter(m_geometry.letter)) {
        c.GRAVITY_ALIGN = 0;
        c.PAN_TILT_TYPE = 0;
        if (m_geometry.letter == 'P' && !azCalibrationLogged.exchange(true))
            Log(2, "%s", kAzCalibrationMessage);
    } else if (m_geometry.constantMotion) {
        c.GRAVITY_ALIGN = 1;
    }
}

// The point time of a T whose whole hours (hoursUs) left the sample: the
// file start plus those hours, made once per hour.
CalendarTime ArchiveSriat::PointTimeBase(uint64_t hoursUs)
{
    if (hoursUs == 0)
        return m_startCalendar;
    if (hoursUs != m_hoursCalendarUs) {
        const UnixTime t = AfterStart(hoursUs);
        m_hoursCalendar = CalendarFromUnixTime(t.seconds, t.nanoseconds);
        m_hoursCalendarUs = hoursUs;
    }
    return m_hoursCalendar;
}

// The scan line header the current line record stands for: the inverse of
// the writer's line record (FillLineHeader), with the environment and line
// value of the file record (which the writer takes from its first and last
// lines).
ScanLineHeader ArchiveSriat::LineHeaderOfRecord() const
{
    const SriatLineRecord& r = m_lineRecord;
    const SriatFileRecord& f = m_fileRecord;
    ScanLineHeader h;
    h.Clear();
    h.SetTag(ScanLineHeader::kTagValue);
    h.SetTime(CalendarFromUnixTime(r.U32At(SriatLineRecord::kSeconds), r.U32At(SriatLineRecord::kNanoseconds)));
    h.SetPulseRate(r.PulseRate());
    h.SetAttitude(1, r.I16At(SriatLineRecord::kAttitude1));
    h.SetAttitude(2, r.I16At(SriatLineRecord::kAttitude2));
    h.SetAttitude(3, r.I16At(SriatLineRecord::kAttitude3));
    h.SetGainRangeValue(static_cast<float>(r.U32At(SriatLineRecord::kGain) * 100.0 / 1048575.0));
    h.SetRefractiveIndex(static_cast<float>(r.U16At(SriatLineRecord::kRefractiveIndex) * 2.0 / 65535.0));
    h.SetLineNumber(r.U16At(SriatLineRecord::kLineNumber));
    const uint32_t carried279 = r.U32At(SriatLineRecord::kCarried279);
    const uint32_t centre = r.U32At(SriatLineRecord::kWindowCentre);
    h.SetF32At(ScanLineHeader::kCarried279, static_cast<float>((carried279 & 0xFFFFF) * sriat::kRangeUnit));
    h.SetU16At(ScanLineHeader::kCarried277, static_cast<uint16_t>(carried279 >> 20));
    h.SetRangeWindowCentre(static_cast<float>((centre & 0xFFFFF) * sriat::kRangeUnit));
    h.SetU16At(ScanLineHeader::kCarried176, static_cast<uint16_t>(centre >> 20));
    h.SetU8At(ScanLineHeader::kCarried178, r.U8At(SriatLineRecord::kCarried178));
    h.SetU8At(ScanLineHeader::kCarried178 + 1, r.U8At(SriatLineRecord::kCarried179));
    h.SetU8At(ScanLineHeader::kCarried180, r.U8At(SriatLineRecord::kCarried180));
    h.SetU16At(ScanLineHeader::kCarried181, r.U16At(SriatLineRecord::kCarried181));
    h.SetTemperature(static_cast<float>(f.TemperatureCode() * 42.0 / 8191.0 - 2.0));
    h.SetSalinity(static_cast<float>(f.U16At(SriatFileRecord::kSalinity) * 42.0 / 65535.0));
    h.SetPressure(static_cast<float>(f.U16At(SriatFileRecord::kPressure)));
    h.SetLineValue(static_cast<float>(f.U8At(SriatFileRecord::kLineValue) * 100.0 / 255.0));
    h.SetLineCount(static_cast<uint16_t>(f.ScanLines()));
    h.SetPulses(r.U16At(SriatLineRecord::kPulsesPerLine));
    return h;
}

void ArchiveSriat::FillSideValues(LineSideSink& side, uint32_t line) const
{
    const SriatLineRecord& r = m_lineRecord;
    LineSideValues v;
    v.index = static_cast<float>(r.U16At(SriatLineRecord::kRefractiveIndex) / 32768.0);
    v.gain = 1;
    v.environment[0] = static_cast<float>(m_fileRecord.TemperatureCode() * 42.0 / 8191.0 - 2.0);
    v.environment[1] = static_cast<float>(m_fileRecord.U16At(SriatFileRecord::kSalinity) * 42.0 / 65535.0);
    v.environment[2] = static_cast<float>(m_fileRecord.U16At(SriatFileRecord::kPressure));
    v.attitude[0] = r.I16At(SriatLineRecord::kAttitude2) * 10.0 / 32767.0;
    v.attitude[1] = r.I16At(SriatLineRecord::kAttitude1) * 10.0 / 32767.0;
    v.attitude[2] = r.I16At(SriatLineRecord::kAttitude3) * 10.0 / 32767.0;
    v.time = m_lastPointTime;
    v.lineNumber = LineIndex();
    side.StoreLineValues(line, v);
}

// False when another scan line follows the last one the file record counts:
// a file of more lines than its 12-bit count holds (4096 reads as 0) would
// otherwise lose them unsaid.
bool ArchiveSriat::ReadStatsRecord()
{
    SriatStatsRecord stats;
    const size_t got = m_input.ReadSome(stats.Data(), SriatStatsRecord::kSize);
    if (got >= 4 && stats.U32At(SriatStatsRecord::kTag) == sriat::kLineTag) {
        Log(2, "%s: more scan lines than the %u the file record counts (its 12-bit count holds at most 4095)",
            m_path.c_str(), m_fileRecord.ScanLines());
        return false;
    }
    if (got == SriatStatsRecord::kSize && stats.U32At(SriatStatsRecord::kTag) == sriat::kStatsTag)
        m_stats = stats;
    else
        Log(1, "%s: no statistics record after the last scan line", m_path.c_str());
    return true;
}

// Attitude codes are 32767 to 10 degrees; the record keeps each mean rounded
// to a code and each deviation in hundredths of a code. Pitch is attitude
// value 2 and roll value 1, as in the lines' side values, so the file's
// statistics and its lines agree.
AttitudeStatistics ArchiveSriat::FileAttitudeStatistics() const
{
    constexpr double kDegreesPerCode = 10.0 / 32767.0;
    const SriatStatsRecord& r = m_stats;
    auto mean = [&](int i) { return r.I16At(SriatStatsRecord::kAttitudeMean + 2 * i) * kDegreesPerCode; };
    auto deviation = [&](int i) {
        return static_cast<double>(r.U8At(SriatStatsRecord::kAttitudeDeviation + i) * 0.01f) * kDegreesPerCode;
    };
    AttitudeStatistics s;
    s.meanPitch = mean(1);
    s.pitchDeviation = deviation(1);
    s.minPitch = s.meanPitch - 3.0 * s.pitchDeviation;
    s.maxPitch = s.meanPitch + 3.0 * s.pitchDeviation;
    s.meanRoll = mean(0);
    s.rollDeviation = deviation(0);
    s.minRoll = s.meanRoll - 3.0 * s.rollDeviation;
    s.maxRoll = s.meanRoll + 3.0 * s.rollDeviation;
    s.meanRefractiveIndex = r.U16At(SriatStatsRecord::kIndexMean) * 2.0 / 65535.0;
    s.refractiveIndexDeviation = r.U8At(SriatStatsRecord::kIndexDeviation) * 1e-4;
    return s;
}
