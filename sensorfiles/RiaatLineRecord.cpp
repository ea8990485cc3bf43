/*
 * Sizes, fills and reads the pulse data of a RIAAT line record. AllocData sizes the buffer for the
 * largest scan the global limits allow, and ReturnsFor holds a header's returns per pulse to 1 to
 * 5. SetPulse and GetPulse address pulse records at a fixed stride within that buffer. FillHeader
 * derives the record's header, sizes and line header from a scan file header; the archive writer
 * calls it on every slot it queues.
 */
#include "sensorfiles/RiaatLineRecord.h"

#include "foundation/Globals.h"

#include <cstring>
#include <new>

bool RiaatLineRecord::AllocData()
{
    size_t bytes = static_cast<size_t>(MaxPointsPerLine.load()) * riaat::PulseRecordSize(MaxReturnsPerPulse.load());
    try {
        data.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        data.clear();
        data.shrink_to_fit();
        return false;
    }
    return true;
}

uint32_t RiaatLineRecord::ReturnsFor(const ScanFileHeader& h)
{
    uint32_t r = h.ReturnsPerPulse();
    // 0 or 7 becomes 5, 3 stays 3, so the record size never exceeds 20 + 6 x 5 bytes.
    return r == 0 || r > riaat::kMaxReturns ? riaat::kMaxReturns : r;
}

bool RiaatLineRecord::SetPulse(uint32_t i, const riaat::Pulse& p)
{
    size_t size = riaat::PulseRecordSize(ReturnsPerPulse());
    // The size_t cast keeps (i + 1) from wrapping at the largest index; with 2 returns, pulse i
    // starts at 32 x i.
    if (i >= PulsesPerLine() || (static_cast<size_t>(i) + 1) * size > data.size())
        return false;
    riaat::PutPulse(data.data() + i * size, p, ReturnsPerPulse());
    return true;
}

riaat::Pulse RiaatLineRecord::GetPulse(uint32_t i) const
{
    size_t size = riaat::PulseRecordSize(ReturnsPerPulse());
    if (i >= PulsesPerLine() || (static_cast<size_t>(i) + 1) * size > data.size())
        return {};
    return riaat::GetPulse(data.data() + i * size, ReturnsPerPulse());
}

void RiaatLineRecord::FillHeader(RiaatLineRecord& r, const ScanFileHeader& source)
{
    r.fileHeaderSize = ScanFileHeader::kSize;
    r.header = source;
    uint32_t returns = ReturnsFor(source);
    r.header.SetReturnsPerPulse(returns); // the archive is always readable
    // Kind and size here suit an end record; QueueScanLine overwrites the prefix for data lines.
    r.prefix = riaat::LinePrefix{riaat::kFormatCode, 0, riaat::kKindEndOfFile};
    r.lineHeaderPartSize = riaat::kLineHeaderPartSize;
    // 10 pulses of 2 returns: 10 x 32 = 320 data bytes, whole size 381 + 320 = 701.
    r.dataSize = static_cast<uint32_t>(source.PulsesPerLine() * riaat::PulseRecordSize(returns));
    r.wholeSize = r.lineHeaderPartSize + r.dataSize;
    r.prefix.size = r.wholeSize;

    ScanLineHeader& l = r.lineHeader;
    l.SetLineValue(source.LineValue());
    l.SetRefractiveIndex(static_cast<float>(source.RefractiveIndex()));
    l.SetRangeStart(static_cast<float>(source.RangeWindowStart()));
    l.SetRangeEnd(static_cast<float>(source.RangeWindowEnd()));
    l.SetFirstGain(source.FirstGain());
    l.SetSecondGain(source.SecondGain());
    l.SetTemperature(static_cast<float>(source.WaterTemperature()));
    l.SetSalinity(static_cast<float>(source.Salinity()));
    l.SetPressure(static_cast<float>(source.Pressure()));
    std::memcpy(l.Data() + ScanLineHeader::kPan, source.Data() + ScanFileHeader::kPan, 40);
    std::memcpy(l.Data() + ScanLineHeader::kTime, source.Data() + ScanFileHeader::kTime, CalendarTime::kSize);
    l.SetLineNumber(0);
    l.SetLineCount(source.PatternLines());
    l.SetPulses(source.AveragedPulses() > 1 ? source.AveragedPulses() : source.PulsesPerLine());
    l.SetReturnsPerPulse(static_cast<uint8_t>(returns));
    // Ring slots are reused, so this span keeps no earlier line's bytes.
    std::memset(l.Data() + ScanLineHeader::kNavigationOffset, 0,
                ScanLineHeader::kTime - ScanLineHeader::kNavigationOffset);
}
