// SRIAT writing: pulses into the line arrays (with filled-in gaps), packing,
// the line and thermal records, statistics and the environment codes.
//
// Packed widths: the bit length of the spread largest - smallest
// (floor(log2(spread)) + 1), 1 for a spread of 0 or no values, at most 31.

#include "sensorfiles/ArchiveSriat.h"

#include "foundation/Globals.h"
#include "platform/Saturate.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// The bit count that holds every offset from smallest to largest. A spread of 7 (100 to 107) has
// bit width 3, so offsets 0 to 7 fit. A count of 0, or a largest not above the smallest, gives 1,
// so each packer always gets a width.
uint32_t WidthOf(uint64_t smallest, uint64_t largest, uint32_t count)
{
    if (count == 0 || largest <= smallest)
        return 1;
    return std::min<uint32_t>(sriat::kMaxWidth, static_cast<uint32_t>(std::bit_width(largest - smallest)));
}

// The offset of a value above its section's smallest, which is what each packed array stores. The
// smallest itself travels in the record header. Anything at or below the smallest packs as 0.
uint32_t Above(int64_t value, int64_t smallest)
{
    return value > smallest ? static_cast<uint32_t>(value - smallest) : 0;
}

// A deviation counted in steps of step and passed through SaturatingCast into one byte: 0.03 at
// step 0.01 gives about 3.
uint8_t DeviationByte(double deviation, double step) { return SaturatingCast<uint8_t>(deviation / step); }

} // namespace

// Returns how many pulse slots the sample accounted for: the filler pulses added for a time gap,
// plus 1 for the pulse itself. It returns 0 when the pulse is outside the angle window or the line
// is full. The thermal part is passed to AddThermal on every path.
uint32_t ArchiveSriat::AddPulse(const SriatSample& s)
{
    // Shifts the azimuth back by the angle lag and wraps it into the code range. With 1000 codes
    // and a lag of 30, azimuth 10 becomes -20 and then 980.
    int64_t a = static_cast<int64_t>(s.Azimuth()) - AngleLagCodes();
    if (a < 0)
        a += sriat::kAngleCodes;
    else if (a > sriat::kAngleCodes)
        a -= sriat::kAngleCodes;

    uint32_t accounted = 0;
    if (InAngleWindow(a) && m_line.count < m_line.capacity) {
        const uint32_t t = s.PulseTime();
        // Gap detection needs a previous pulse and a period above 1 µs. FillLineHeader derives
        // that period from the line's pulse rate.
        if (m_line.count > 0 && m_line.pulsePeriod > 1.0f) {
            const int64_t dt = static_cast<int64_t>(t) - m_line.time[m_line.count - 1];
            // A spacing over 1.5 periods means pulses were lost. With a 50 µs period and dt of
            // 160, 160 / 50 = 3.2, which truncates to 3, so 2 filler pulses go in before this one.
            if (dt > 1.5 * m_line.pulsePeriod)
                accounted += FillPulseGap(static_cast<uint32_t>(dt / m_line.pulsePeriod) - 1);
        }
        // Filling may have used the last slots, so the capacity is tested again.
        if (m_line.count < m_line.capacity) {
            m_line.UpdateAngle(static_cast<uint32_t>(a));
            // A pulse has two return slots but only one angle, so the angle index is the slot
            // count halved.
            m_line.angle[m_line.count / 2] = static_cast<int32_t>(a);
            StoreReturn(s.U32At(SriatSample::kFirstReturn), t);
            // The second return is dropped when the first one took the last slot.
            if (m_line.count < m_line.capacity)
                StoreReturn(s.U32At(SriatSample::kSecondReturn), t);
            ++accounted;
        }
    }
    AddThermal(s);
    return accounted;
}

// A stored pulse lies inside the angle window, so its class never says
// otherwise.
void ArchiveSriat::StoreReturn(uint32_t word, uint32_t timeUs)
{
    const uint32_t i = m_line.count;
    // The low 20 bits hold the range, scaled down by m_divisor. The top 12 bits hold the
    // intensity.
    const uint32_t range = (word & 0xFFFFF) / m_divisor;
    const uint32_t intensity = word >> 20;
    m_line.range[i] = range;
    m_line.intensity[i] = static_cast<uint16_t>(intensity);
    m_line.time[i] = timeUs;
    m_line.Update(range, intensity);
    // The first failing test sets the class. A range out of bounds therefore outranks an intensity
    // out of bounds in the same return.
    uint8_t code = sriat::kValid;
    if (range < m_rangeMinCode)
        code = sriat::kBelowMinimum;
    else if (range > m_rangeMaxCode)
        code = sriat::kAboveMaximum;
    else if (static_cast<int64_t>(intensity) < m_snrMin)
        code = sriat::kIntensityLow;
    else if (static_cast<int64_t>(intensity) > m_snrMax)
        code = sriat::kIntensityHigh;
    m_line.classCode[i] = code;
    ++m_line.count;
}

uint32_t ArchiveSriat::FillPulseGap(uint32_t gapPulses)
{
    // A filler pulse advances the angle by gapAngleStep in angle codes and the time by one period
    // truncated to whole microseconds. Both of its slots get zero range and intensity and the
    // gap-filled class.
    const int32_t step = static_cast<int32_t>(m_line.gapAngleStep / sriat::kAngleUnit);
    const uint32_t period = static_cast<uint32_t>(m_line.pulsePeriod);
    uint32_t filled = 0;
    // Stops at the requested count, or when two slots no longer fit. It also needs at least one
    // stored pulse to copy angle and time from, so an empty line gets no filler.
    while (filled < gapPulses && m_line.count + 2 <= m_line.capacity && m_line.count >= 2) {
        const uint32_t c = m_line.count;
        m_line.angle[c / 2] = m_line.angle[c / 2 - 1] + step;
        const uint32_t t = m_line.time[c - 1] + period;
        for (uint32_t k = 0; k < 2; ++k) {
            m_line.range[c + k] = 0;
            m_line.intensity[c + k] = 0;
            m_line.classCode[c + k] = sriat::kGapFilled;
            m_line.time[c + k] = t;
        }
        m_line.count += 2;
        ++filled;
    }
    // This may be fewer than gapPulses when the arrays fill up.
    return filled;
}

// Stores one sample per call when its index is inside the thermal window. When the phase sequence
// shows a skip, it first inserts a single gap-filled sample.
void ArchiveSriat::AddThermal(const SriatSample& s)
{
    SriatThermalArrays& th = m_thermal;
    const uint32_t x = s.ThermalIndex();
    const bool inside = InThermalWindow(x);
    if (inside) {
        // The index span widens before the capacity test. FillSecondHeader therefore reports the
        // full span seen, even for samples dropped because the arrays were full.
        th.smallestIndex = std::min(th.smallestIndex, x);
        th.largestIndex = std::max(th.largestIndex, x);
    }
    if (!inside || th.count >= th.capacity)
        return;

    // m_decimation is the phase cycle length p. The phase expected next is lastPhase % p + 1, so
    // with p = 4, phase 4 is followed by 1.
    const uint32_t p = m_decimation;
    int64_t g = 0;
    // When the index changes before the previous phase reached p, g counts the phase steps skipped
    // across the change. For example, p 4, index 10 to 11 and lastPhase 2 give 4 - 2 = 2.
    // lastPhase becomes p so that the next test expects phase 1.
    if (x != th.lastIndex && th.count > 0 && th.lastPhase != p) {
        g = (static_cast<int64_t>(x) - th.lastIndex) * p - th.lastPhase;
        th.lastPhase = p;
    }
    // An unexpected phase replaces g with the number of phases missed, wrapped into 0 to p - 1.
    // For example, p 4, last phase 3 and phase 2 give 2 - 3 - 1 = -2, plus 4 = 2.
    if (th.count > 0 && s.ThermalPhase() != th.lastPhase % p + 1) {
        g = static_cast<int64_t>(s.ThermalPhase()) - th.lastPhase - 1;
        if (g < 0)
            g += p;
    }
    // However many phases were missed, one filler goes in, carrying the previous sample's time. g
    // is only set when count > 0, so time[count - 1] exists.
    if (g >= 1)
        th.Store(0, 0, 0, th.time[th.count - 1], sriat::kGapFilled);
    // The filler may have taken the last slot.
    if (th.count >= th.capacity)
        return;

    th.lastPhase = s.ThermalPhase();
    th.lastTag = s.ThermalTag();
    th.lastIndex = x;
    const uint32_t ratio = s.Ratio();
    const uint32_t r0 = s.R0();
    const uint32_t snr = s.Snr();
    // The first failing test wins, in this order: SNR, then R0, then the ratio. A low SNR and a
    // low R0 share one class.
    uint8_t code = sriat::kValid;
    if (snr < m_thermSnrMin)
        code = sriat::kIntensityLow;
    else if (snr > m_thermSnrMax)
        code = sriat::kIntensityHigh;
    else if (r0 < m_thermR0Min)
        code = sriat::kIntensityLow;
    else if (r0 > m_thermR0Max)
        code = sriat::kIntensityHigh;
    else if (ratio < m_ratioMinCode)
        code = sriat::kBelowMinimum;
    else if (ratio > m_ratioMaxCode)
        code = sriat::kAboveMaximum;
    th.Store(ratio, r0, snr, s.PulseTime(), code);
    // Only real samples widen these extremes. Filler zeros stay out, and Above packs them as
    // offset 0.
    th.smallestPhase = std::min(th.smallestPhase, th.lastPhase);
    th.largestPhase = std::max(th.largestPhase, th.lastPhase);
    th.smallestTag = std::min(th.smallestTag, th.lastTag);
    th.largestTag = std::max(th.largestTag, th.lastTag);
    th.smallestSnr = std::min(th.smallestSnr, snr);
    th.largestSnr = std::max(th.largestSnr, snr);
    th.smallestR0 = std::min(th.smallestR0, r0);
    th.largestR0 = std::max(th.largestR0, r0);
    th.smallestRatio = std::min(th.smallestRatio, ratio);
    th.largestRatio = std::max(th.largestRatio, ratio);
}

// Writes the line record's smallest-value and width words, then sizes and fills the angle, range,
// intensity and class packers, then packs the thermal section. m_currentLineBytes ends as the
// total size of both sections. Returns false when a packer could not be sized or allocated.
bool ArchiveSriat::PackLine()
{
    const SriatLineArrays& l = m_line;
    const uint32_t n = l.count;
    const uint32_t pulses = n / 2;
    // Range and intensity hold one value per return slot, while angle holds one per pulse.
    const uint32_t wRange = WidthOf(l.smallestRange, l.largestRange, n);
    const uint32_t wIntensity = WidthOf(l.smallestIntensity, l.largestIntensity, n);
    const uint32_t wAngle = WidthOf(l.smallestAngle, l.largestAngle, pulses);
    // The smallest range goes in the low 20 bits with the smallest intensity above it, the same
    // split as a raw return word.
    m_lineRecord.SetU32At(SriatLineRecord::kSmallest, (l.smallestRange & 0xFFFFF) | (l.smallestIntensity << 20));
    // The smallest angle takes 18 bits. The range width starts at bit 18, the low 4 bits of the
    // intensity width at 23, and the angle width at 27.
    m_lineRecord.SetU32At(SriatLineRecord::kAngleAndWidths,
                          (l.smallestAngle & 0x3FFFF) | (wRange << 18) | ((wIntensity & 0xF) << 23) | (wAngle << 27));

    // Both arrays are indexed by packer index i, in the order angle, range, intensity, class.
    const uint32_t widths[4] = {wAngle, wRange, wIntensity, sriat::kClassWidth};
    const uint32_t counts[4] = {pulses, n, n, n};
    bool ok = true;
    uint32_t size = SriatLineRecord::kSize;
    for (int i = kAngle; i <= kClass; ++i) {
        // ok comes last so every packer is still sized and counted after an earlier one fails.
        ok = m_packers[i].SetWidth(widths[i]) && m_packers[i].Reserve(counts[i]) && ok;
        size += m_packers[i].SizeBytes();
    }
    // Section size is the record header plus every packed array.
    m_lineRecord.SetU32At(SriatLineRecord::kSectionSize, size);
    m_currentLineBytes = size;
    if (ok) {
        for (uint32_t i = 0; i < pulses; ++i)
            m_packers[kAngle].WriteBits(Above(l.angle[i], l.smallestAngle));
        for (uint32_t i = 0; i < n; ++i) {
            m_packers[kRange].WriteBits(Above(l.range[i], l.smallestRange));
            m_packers[kIntensity].WriteBits(Above(l.intensity[i], l.smallestIntensity));
            m_packers[kClass].WriteBits(l.classCode[i]);
        }
    }
    // The thermal section is packed on every path. Its success is judged afterwards by whether
    // each thermal packer holds a buffer.
    PackThermal();
    ok = ok && m_packers[kR0].Data() && m_packers[kRatio].Data() && m_packers[kSnr].Data() &&
         m_packers[kThermalClass].Data();
    if (!ok)
        Log(2, "%s: no memory to pack a scan line of %u pulses", m_path.c_str(), pulses);
    return ok;
}

// Uses the same scheme for the thermal section. The widths word keeps its top 14 bits, where
// FillSecondHeader puts the last index. It takes the R0, SNR and ratio widths at bits 0, 6 and 12.
void ArchiveSriat::PackThermal()
{
    const SriatThermalArrays& th = m_thermal;
    const uint32_t m = th.count;
    const uint32_t wR0 = WidthOf(th.smallestR0, th.largestR0, m);
    const uint32_t wRatio = WidthOf(th.smallestRatio, th.largestRatio, m);
    const uint32_t wSnr = WidthOf(th.smallestSnr, th.largestSnr, m);
    const uint32_t keep = m_thermalRecord.U32At(SriatThermalRecord::kWidths) & 0xFFFC0000u;
    m_thermalRecord.SetU32At(SriatThermalRecord::kWidths, keep | wR0 | (wSnr << 6) | (wRatio << 12));
    m_thermalRecord.SetU32At(SriatThermalRecord::kSmallestR0Snr, (th.smallestR0 & 0xFFFFF) | (th.smallestSnr << 20));
    m_thermalRecord.SetU32At(SriatThermalRecord::kSmallestRatio, th.smallestRatio);

    const uint32_t widths[4] = {wR0, wRatio, wSnr, sriat::kClassWidth};
    bool ok = true;
    uint32_t size = SriatThermalRecord::kSize;
    for (int i = kR0; i <= kThermalClass; ++i) {
        // The thermal packers start at kR0, so widths is indexed relative to it. Every array holds
        // one value per sample.
        ok = m_packers[i].SetWidth(widths[i - kR0]) && m_packers[i].Reserve(m) && ok;
        size += m_packers[i].SizeBytes();
    }
    m_thermalRecord.SetU32At(SriatThermalRecord::kSectionSize, size);
    // Adds to the line total that PackLine set just before calling this.
    m_currentLineBytes += size;
    if (!ok)
        return;
    for (uint32_t i = 0; i < m; ++i) {
        m_packers[kR0].WriteBits(Above(th.r0[i], th.smallestR0));
        m_packers[kRatio].WriteBits(Above(th.ratio[i], th.smallestRatio));
        m_packers[kSnr].WriteBits(Above(th.snr[i], th.smallestSnr));
        m_packers[kThermalClass].WriteBits(th.classCode[i]);
    }
}

// Fills the line record from the input header and the current line arrays. The pulse rate read
// here also sets the period that AddPulse uses to detect gaps.
bool ArchiveSriat::FillLineHeader(const ScanLineHeader& line)
{
    SriatLineRecord& r = m_lineRecord;
    r.SetU32At(SriatLineRecord::kTag, sriat::kLineTag);
    const UnixTime t = AfterStart(m_lineTimeBaseUs + (m_line.count > 0 ? m_line.time[0] : 0));
    r.SetU32At(SriatLineRecord::kSeconds, static_cast<uint32_t>(t.seconds));
    r.SetU32At(SriatLineRecord::kNanoseconds, t.nanoseconds);
    r.SetU16At(SriatLineRecord::kPulsesPerLine, static_cast<uint16_t>(m_fileRecord.PulsesPerLine()));
    r.SetU16At(SriatLineRecord::kPulsesStored, static_cast<uint16_t>(m_line.count / 2));
    // Maps a gain percentage onto 20 bits, so 50 gives about 524288.
    r.SetU32At(SriatLineRecord::kGain, SaturatingCast<uint32_t>(line.GainRangeValue() * 1048575.0 / 100.0));
    // Input that knows no pulse rate or refractive index (CRIAAT keeps
    // neither per line) takes the file record's: a line of rate 0 cannot be
    // read back.
    uint32_t rate = line.PulseRate() & 0x7FFFF;
    if (rate == 0)
        rate = m_fileRate;
    const uint32_t model = m_fileRecord.U8At(SriatFileRecord::kModelDigit) & 0xF;
    // The rate takes the low 19 bits, bit 27 is set, and the model digit goes in the top 4 bits.
    r.SetU32At(SriatLineRecord::kRateAndModel, rate | (1u << 27) | (model << 28));
    if (rate > 0) {
        // A rate of 50000 gives a 20 µs period.
        m_pulsePeriodUs = 1e6 / rate;
        m_line.pulsePeriod = static_cast<float>(m_pulsePeriodUs);
    }
    r.SetI16At(SriatLineRecord::kAttitude1, line.Attitude(1));
    r.SetI16At(SriatLineRecord::kAttitude2, line.Attitude(2));
    r.SetI16At(SriatLineRecord::kAttitude3, line.Attitude(3));
    // The index is multiplied by 32767.5, so 1.333 stores about 43679.
    r.SetU16At(SriatLineRecord::kRefractiveIndex, SaturatingCast<uint16_t>(RefractiveIndexOf(line) * 0.5 * 65535.0));
    r.SetU16At(SriatLineRecord::kLineNumber, line.LineNumber());
    r.SetU32At(SriatLineRecord::kLargest, (m_line.largestRange & 0xFFFFF) | (m_line.largestIntensity << 20));
    // Both values are counted in kRangeUnit steps and kept to 20 bits, with a 12-bit carried field
    // above each.
    const uint32_t carried279 = SaturatingCast<uint32_t>(line.F32At(ScanLineHeader::kCarried279) / sriat::kRangeUnit);
    const uint32_t centre = SaturatingCast<uint32_t>(line.RangeWindowCentre() / sriat::kRangeUnit);
    r.SetU32At(SriatLineRecord::kCarried279,
               (carried279 & 0xFFFFF) | ((line.U16At(ScanLineHeader::kCarried277) & 0xFFFu) << 20));
    r.SetU32At(SriatLineRecord::kWindowCentre,
               (centre & 0xFFFFF) | ((line.U16At(ScanLineHeader::kCarried176) & 0xFFFu) << 20));
    r.SetU8At(SriatLineRecord::kCarried178, line.U8At(ScanLineHeader::kCarried178));
    r.SetU8At(SriatLineRecord::kCarried179, line.U8At(ScanLineHeader::kCarried178 + 1));
    r.SetU8At(SriatLineRecord::kCarried180, line.U8At(ScanLineHeader::kCarried180));
    r.SetU16At(SriatLineRecord::kCarried181, line.U16At(ScanLineHeader::kCarried181));
    return true;
}

// Returns the line's own index when SoundRefractiveIndex accepts it, otherwise the file-level
// index.
double ArchiveSriat::RefractiveIndexOf(const ScanLineHeader& line) const
{
    const double index = line.RefractiveIndex();
    return SoundRefractiveIndex(index) ? index : m_fileIndex;
}

// Built from the thermal arrays alone; the line header argument is unused.
bool ArchiveSriat::FillSecondHeader(const ScanLineHeader&)
{
    SriatThermalRecord& r = m_thermalRecord;
    const SriatThermalArrays& th = m_thermal;
    r.SetU32At(SriatThermalRecord::kTag, sriat::kThermalTag);
    const UnixTime t = AfterStart(m_lineTimeBaseUs + (th.count > 0 ? th.time[0] : 0));
    r.SetU32At(SriatThermalRecord::kSeconds, static_cast<uint32_t>(t.seconds));
    r.SetU32At(SriatThermalRecord::kNanoseconds, t.nanoseconds);
    r.SetU16At(SriatThermalRecord::kPulsesPerLine, static_cast<uint16_t>(m_fileRecord.PulsesPerLine()));
    r.SetU16At(SriatThermalRecord::kSamples, static_cast<uint16_t>(th.count));
    const uint32_t model = m_fileRecord.U8At(SriatFileRecord::kModelDigit) & 0xF;
    // The model goes in bits 0 to 3 and the largest phase in bits 4 to 11, with bit 15 set.
    r.SetU16At(SriatThermalRecord::kModelAndPhase,
               static_cast<uint16_t>(model | ((th.largestPhase & 0xFF) << 4) | (1u << 15)));
    // thermalSense picks which end of the index span comes first. When it is set, first is the
    // smallest index.
    const uint32_t first = th.thermalSense ? th.smallestIndex : th.largestIndex;
    const uint32_t last = th.thermalSense ? th.largestIndex : th.smallestIndex;
    r.SetU32At(SriatThermalRecord::kIndexTagPhase,
               (first & 0x1FFF) | ((th.smallestTag & 0x7FF) << 13) | ((th.smallestPhase & 0xFF) << 24));
    // Keeps the widths PackThermal put in the low 18 bits and sets the last index above them, so
    // the two functions can fill this word in either order.
    const uint32_t widths = r.U32At(SriatThermalRecord::kWidths) & 0x3FFFF;
    r.SetU32At(SriatThermalRecord::kWidths, widths | ((last & 0x1FFF) << 18));
    return true;
}

// Writes the line record and its packed arrays, placing the thermal record just before the kR0
// packer. m_sectionBytes counts every part, including parts whose write failed.
bool ArchiveSriat::WriteLine()
{
    bool ok = m_output.Write(m_lineRecord.Data(), SriatLineRecord::kSize);
    m_sectionBytes += SriatLineRecord::kSize;
    for (int i = kAngle; i < kPackerCount; ++i) {
        if (i == kR0) {
            ok = m_output.Write(m_thermalRecord.Data(), SriatThermalRecord::kSize) && ok;
            m_sectionBytes += SriatThermalRecord::kSize;
        }
        const BitPacker& packer = m_packers[i];
        // ok comes last, so later parts are still written after a failure. A packer with no buffer
        // fails the line, but its size is still counted.
        ok = packer.Data() != nullptr && m_output.Write(packer.Data(), packer.SizeBytes()) && ok;
        m_sectionBytes += packer.SizeBytes();
    }
    if (!ok)
        Log(2, "ERROR: SRIAT output scan line not written (%s): %s", WriteCause().c_str(), m_path.c_str());
    return ok;
}

// Adds the finished line to the running means and the stats totals, using m_currentLineBytes from
// PackLine. It then clears both arrays and the time base, so it has to run after the line is
// packed and written.
bool ArchiveSriat::UpdateLineStatistics(const ScanLineHeader& line)
{
    m_index.Add(RefractiveIndexOf(line));
    m_gain.Add(line.GainRangeValue());
    for (int i = 0; i < 3; ++i)
        m_attitude[i].Add(line.Attitude(i + 1));

    SriatStatsRecord& s = m_stats;
    s.SetU32At(SriatStatsRecord::kSectionBytes, s.U32At(SriatStatsRecord::kSectionBytes) + m_currentLineBytes);
    s.SetU32At(SriatStatsRecord::kReturnSlots, s.U32At(SriatStatsRecord::kReturnSlots) + m_line.count);
    s.SetU32At(SriatStatsRecord::kThermalSamples, s.U32At(SriatStatsRecord::kThermalSamples) + m_thermal.count);
    s.SetU16At(SriatStatsRecord::kLines, static_cast<uint16_t>(s.U16At(SriatStatsRecord::kLines) + 1));
    // The end time moves only for a line holding data, taking the later of its last return and its
    // last thermal sample.
    if (m_line.count > 0 || m_thermal.count > 0) {
        const uint32_t lastReturn = m_line.count > 0 ? m_line.time[m_line.count - 1] : 0;
        const uint32_t lastThermal = m_thermal.count > 0 ? m_thermal.time[m_thermal.count - 1] : 0;
        const UnixTime end = AfterStart(m_lineTimeBaseUs + std::max(lastReturn, lastThermal));
        s.SetU32At(SriatStatsRecord::kEndSeconds, static_cast<uint32_t>(end.seconds));
        s.SetU32At(SriatStatsRecord::kEndNanoseconds, end.nanoseconds);
    }
    m_line.Reset();
    m_thermal.Reset();
    m_lineTimeBaseUs = 0;
    return true;
}

// Converts the running statistics into the stats record's fixed-point codes, then copies the line
// count, section bytes and end time into the file record. When there are too many lines it returns
// false and leaves the file record untouched.
bool ArchiveSriat::EncodeEnvironment(float lastLineValue)
{
    SriatStatsRecord& s = m_stats;
    s.SetU32At(SriatStatsRecord::kTag, sriat::kStatsTag);
    for (int i = 0; i < 3; ++i) {
        // The attitude mean is rounded by adding 0.5 and stored as a 16-bit pattern, with its
        // deviation in 0.01 steps.
        s.SetU16At(SriatStatsRecord::kAttitudeMean + 2 * i,
                   static_cast<uint16_t>(SaturatingCast<int32_t>(m_attitude[i].mean + 0.5)));
        s.SetU8At(SriatStatsRecord::kAttitudeDeviation + i, DeviationByte(m_attitude[i].Deviation(), 0.01));
    }
    // The index mean is multiplied by 32767.5 and rounded; its deviation is in 0.0001 steps.
    s.SetU16At(SriatStatsRecord::kIndexMean, SaturatingCast<uint16_t>(m_index.mean * 0.5 * 65535.0 + 0.5));
    s.SetU8At(SriatStatsRecord::kIndexDeviation, DeviationByte(m_index.Deviation(), 0.0001));
    // Maps a gain percentage onto 0 to 65535: 50 gives 32767.5 + 0.5, which is 32768.
    s.SetU16At(SriatStatsRecord::kGainMean, SaturatingCast<uint16_t>(m_gain.mean / 100.0 * 65535.0 + 0.5));
    s.SetU8At(SriatStatsRecord::kGainDeviation, DeviationByte(m_gain.Deviation(), 0.0001));
    // Maps a percentage onto 0 to 255: 50 gives 127.5 + 0.5, which is 128.
    s.SetU8At(SriatStatsRecord::kLineValue, SaturatingCast<uint8_t>(lastLineValue / 100.0 * 255.0 + 0.5));
    s.SetF32At(SriatStatsRecord::kSpare, 0.0f);

    // The lines the file holds, which the header's count may not match
    // (lines without points are not written).
    const uint32_t lines = s.U16At(SriatStatsRecord::kLines);
    if (lines > kLargeScanLineCount) {
        Log(2, "SRIAT output not written: %u scan lines, more than the %u a SRIAT file is read with", lines,
            kLargeScanLineCount);
        return false;
    }
    const uint32_t windowEnd = m_fileRecord.U32At(SriatFileRecord::kWindowEnd);
    // The line count goes in bits 18 to 29 and the low 18 bits are kept, so 12 bits hold at most
    // 4095 lines.
    m_fileRecord.SetU32At(SriatFileRecord::kWindowEnd, (windowEnd & 0x3FFFF) | ((lines & 0xFFF) << 18));
    // The file-wide window pulse total is the window pulses per line times the number of lines.
    m_fileRecord.SetU32At(SriatFileRecord::kWindowPulsesTotal, lines * m_fileRecord.WindowPulses());
    m_fileRecord.SetU32At(SriatFileRecord::kSectionBytes, s.U32At(SriatStatsRecord::kSectionBytes));
    m_fileRecord.SetU32At(SriatFileRecord::kEndSeconds, s.U32At(SriatStatsRecord::kEndSeconds));
    m_fileRecord.SetU32At(SriatFileRecord::kEndNanoseconds, s.U32At(SriatStatsRecord::kEndNanoseconds));
    return true;
}

bool ArchiveSriat::WriteStatsRecord()
{
    // IsOpen is tested first, so a closed output fails without a write attempt.
    const bool ok = m_output.IsOpen() && m_output.Write(m_stats.Data(), SriatStatsRecord::kSize);
    if (!ok)
        Log(2, "ERROR: SRIAT output statistics record not written (%s): %s", WriteCause().c_str(), m_path.c_str());
    return ok;
}
