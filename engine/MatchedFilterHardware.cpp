// The newer sensors' own peak records: six 16-byte records per pulse, record
// 0 the reference pulse (T0), records 1 to 5 candidate returns.
//
//   off  type  field
//     8  u32   position, 1/65536 samples; its upper 16 bits (bytes 10, 11)
//              are the record's index
//    12  u32   bits 12-31 amplitude, bits 0-11 raw amplitude (counts)

#include "engine/MatchedFilter.h"

#include "platform/Endian.h"

namespace {

constexpr size_t kPosition = 8;
constexpr size_t kIndex = 10;
constexpr size_t kWord = 12;

PeakCandidate FromRecord(const uint8_t* record)
{
    uint32_t word = le::GetU32(record, kWord);
    PeakCandidate e;
    e.prominence = static_cast<float>((word >> 4) & 0x0FFFFF00u); // amplitude x 256
    e.correlationIndex = le::GetU16(record, kIndex);
    e.amplitude = static_cast<int32_t>(word & 0xFFFu);
    e.intensity = e.amplitude;
    e.position = le::GetU32(record, kPosition) / 65536.0;
    e.valid = 1;
    return e;
}

uint32_t AmplitudeOf(const uint8_t* record) { return le::GetU32(record, kWord) >> 12; }

} // namespace

void MatchedFilter::ReadHardwareT0(const uint8_t* records)
{
    m_t0 = FromRecord(records);
    m_t0.valid = m_t0.correlationIndex <= 2000 && m_t0.amplitude > 49 && m_t0.amplitude <= 2010;
}

void MatchedFilter::SelectHardwarePeaks(const uint8_t* records)
{
    ClearReturns();
    bool taken[kHardwareRecordsPerPulse] = {};
    for (size_t slot = 0; slot < 2 && slot < m_returns.size(); ++slot) {
        int best = 0;
        for (int r = 1; r < kHardwareRecordsPerPulse; ++r) {
            if (taken[r])
                continue;
            if (best == 0 ||
                AmplitudeOf(records + r * kHardwareRecordSize) > AmplitudeOf(records + best * kHardwareRecordSize))
                best = r;
        }
        taken[best] = true;
        PeakCandidate e = FromRecord(records + best * kHardwareRecordSize);
        if (e.correlationIndex < m_searchStart)
            e.valid = 0;
        m_returns[slot] = e;
    }
}

void MatchedFilter::ComputeHardwareRanges()
{
    for (auto& e : m_returns) {
        if (!e.valid) {
            ClearEntry(e);
            continue;
        }
        e.saturated = e.amplitude > 2039;
        e.position -= m_t0.position;
        if (m_water)
            e.position -= WaterCorrection();
        e.range = RangeOf(e.position);
    }
}
