/*
 * Fills a PointRecord from one decoded return: it packs the return index and two marker bits into
 * flags and turns the line's calendar time into ticks through per-thread tables.
 */
#include "foundation/PointRecord.h"

#include "foundation/TimeBase.h"

void PointRecord::SetPoint(double px, double py, double pz, float r, uint16_t i, float az, float el, float aux3,
                           float aux4, uint8_t sat, uint8_t v, uint16_t pk, uint32_t smp, uint16_t ln, uint32_t seq,
                           uint8_t returnIndex, uint8_t bit6, uint8_t bit7, const CalendarTime& lineTime)
{
    // Each thread fills its own tables once: the conversion writes index 0.
    thread_local TimeTables tables = [] {
        TimeTables t{};
        InitTimeTables(t);
        return t;
    }();
    x = px;
    y = py;
    z = pz;
    range = r;
    intensity = i;
    azimuth = az;
    elevation = el;
    aux[2] = aux3;
    aux[3] = aux4;
    saturated = sat;
    valid = v;
    peak = pk;
    sample = smp;
    line = ln;
    sequence = seq;
    // Only the low bit of bit6 and bit7 counts: returnIndex 2, bit6 1, bit7 3 gives 0x02 | 0x40 |
    // 0x80 = 0xC2.
    flags = static_cast<uint8_t>((returnIndex & kReturnIndexMask) | (bit6 & 1) * kDirectionBit | (bit7 & 1) * kEdgeBit);
    time = CalendarToTicks(tables, lineTime);
}
