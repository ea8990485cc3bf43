// The old line header layouts and the step-up of the embedded settings
// blocks (declared in HeaderConversion.h).
//
// Block A steps (applied while the block's version is at or below the
// step's start; each writes the new version into 426, 427):
//   to 3.1: f32 100 at 512, 516; 2 at 520; 0.2 at 524; bytes 1,2,1 at 791;
//           u16 3 at 794; u32 9600 at 796; bytes 1,1 at 800; f32 100 at 802,
//           806; 0.1 at 810; u32 4 at 814; bytes 818 to 831 = 1
//   to 3.2: bytes 00 00 78 00 at 832; f32 90, 20, 100, -100, 29, -29 at 836
//           to 856; u32 1 at 860; f32 15 at 864
//   to 3.3: byte 1 at 868; 869 to 876 = 0
//   to 3.4: byte 1 at 877; f32 1 at 878; f32 0.02 at 882
// Block B steps (1047, 1048; never beyond 3.3):
//   to 3.1: f32 30, 22, 1.2, 1, 2 at 2074 to 2090; 8 zero bytes at 1742;
//           text "000000" at 1750
//   to 3.2: pairs 7 to 12 (1545) = pair 1 (1497); f32 0 at 1766, 1774,
//           1778; f32 1 at 1770
//   to 3.3: f32 0 at 1790, 1794, 1798, 1802

#include "sensorfiles/HeaderConversion.h"

#include "platform/Endian.h"

#include <array>

namespace {

using H = ScanFileHeader;
using L = ScanLineHeader;

constexpr uint16_t Version(int major, int minor) { return static_cast<uint16_t>(major * 256 + minor); }

void FillBytes(H& h, size_t from, size_t to, uint8_t v)
{
    for (size_t off = from; off < to; ++off)
        h.SetU8At(off, v);
}

void BlockATo31(H& h)
{
    h.SetF32At(512, 100.0f);
    h.SetF32At(516, 100.0f);
    h.SetF32At(520, 2.0f);
    h.SetF32At(524, 0.2f);
    h.SetU8At(791, 1);
    h.SetU8At(792, 2);
    h.SetU8At(793, 1);
    h.SetU16At(794, 3);
    h.SetU32At(796, 9600);
    h.SetU8At(800, 1);
    h.SetU8At(801, 1);
    h.SetF32At(802, 100.0f);
    h.SetF32At(806, 100.0f);
    h.SetF32At(810, 0.1f);
    h.SetU32At(814, 4);
    FillBytes(h, 818, 832, 1);
    h.SetBlockAVersion(3, 1);
}

void BlockATo32(H& h)
{
    const uint8_t word[4] = {0x00, 0x00, 0x78, 0x00};
    h.CopyIn(832, word, 4);
    const float values[6] = {90.0f, 20.0f, 100.0f, -100.0f, 29.0f, -29.0f};
    for (size_t i = 0; i < 6; ++i)
        h.SetF32At(836 + 4 * i, values[i]);
    h.SetU32At(860, 1);
    h.SetF32At(864, 15.0f);
    h.SetBlockAVersion(3, 2);
}

void BlockATo33(H& h)
{
    h.SetU8At(868, 1);
    FillBytes(h, 869, 877, 0); // both version quadruples become 0.00.00.000
    h.SetBlockAVersion(3, 3);
}

void BlockATo34(H& h)
{
    h.SetU8At(877, 1);
    h.SetF32At(878, 1.0f);
    h.SetF32At(882, 0.02f);
    h.SetBlockAVersion(3, 4);
}

void BlockBTo31(H& h)
{
    const float values[5] = {30.0f, 22.0f, 1.2f, 1.0f, 2.0f};
    for (size_t i = 0; i < 5; ++i)
        h.SetF32At(2074 + 4 * i, values[i]);
    FillBytes(h, 1742, 1750, 0);
    h.SetTextAt(1750, 7, "000000");
    h.SetBlockBVersion(3, 1);
}

void BlockBTo32(H& h)
{
    CalibrationPair first = h.Calibration(0);
    for (int k = 6; k < 12; ++k)
        h.SetCalibration(k, first);
    h.SetF32At(1766, 0.0f);
    h.SetF32At(1774, 0.0f);
    h.SetF32At(1778, 0.0f);
    h.SetF32At(1770, 1.0f);
    h.SetBlockBVersion(3, 2);
}

void BlockBTo33(H& h)
{
    for (size_t off = 1790; off < 1806; off += 4)
        h.SetF32At(off, 0.0f);
    h.SetBlockBVersion(3, 3);
}

} // namespace

void UpgradeEmbeddedSettings(ScanFileHeader& h)
{
    if (h.BlockBVersion() <= Version(3, 2)) {
        uint8_t low = h.GainByte() & 0x0F; // these blocks hold one gain only
        h.SetGainByte(static_cast<uint8_t>(low << 4 | low));
    }
    if (h.BlockAVersion() <= Version(3, 0))
        BlockATo31(h);
    if (h.BlockAVersion() <= Version(3, 1))
        BlockATo32(h);
    if (h.BlockAVersion() <= Version(3, 2))
        BlockATo33(h);
    if (h.BlockAVersion() <= Version(3, 3))
        BlockATo34(h);
    if (h.BlockBVersion() <= Version(3, 0))
        BlockBTo31(h);
    if (h.BlockBVersion() <= Version(3, 1))
        BlockBTo32(h);
    if (h.BlockBVersion() <= Version(3, 2))
        BlockBTo33(h);
}

float GainRangeValueFor(unsigned gain)
{
    static constexpr std::array<float, 6> kValues{0.001f, 0.038f, 1.0f, 4.99f, 499.9f, 999.0f};
    // Gain 0 takes the first entry, as (0 - 1) / 4 truncates to 0; a gain
    // byte above 24 from a damaged file takes the last.
    unsigned index = gain == 0 ? 0 : (gain - 1) / 4;
    return kValues[index < kValues.size() ? index : kValues.size() - 1];
}

void PackLineHeader(const uint8_t* old, ScanLineHeader& out)
{
    // Old sample field (offset, size) -> packed offset; +12..+23 and +62..+93
    // of the old sample are dropped.
    struct Move {
        size_t from, size, to;
    };
    static constexpr Move kMoves[] = {{0, 4, 0},   {4, 4, 4},   {8, 4, 8},   {24, 8, 12}, {32, 8, 20},
                                      {40, 4, 28}, {44, 4, 32}, {48, 8, 36}, {56, 4, 44}, {60, 2, 48}};
    out.SetNavigationOffset(old[0]);
    for (size_t s = 0; s < 3; ++s) {
        const uint8_t* sample = old + 1 + 94 * s;
        size_t packed = L::kInsSamples + L::kInsSampleSize * s;
        for (const Move& m : kMoves)
            out.CopyIn(packed + m.to, sample + m.from, m.size);
    }
}

void BuildRiaatLineHeader(OldLineLayout layout, std::span<const uint8_t> input, ScanLineHeader& out)
{
    out.Clear();
    // From the gains on, the older layout lacks the first gain byte, so its
    // fields sit one byte lower.
    const size_t need = layout == OldLineLayout::V31 ? L::kSize : kOlderLineHeaderSize;
    if (input.size() < need)
        return;
    const uint8_t* in = input.data();
    const size_t d = layout == OldLineLayout::V31 ? 0 : 1;
    const uint8_t gain = in[L::kFirstGain - d];
    out.SetTag(L::kTagValue);
    out.SetU16At(L::kCarried4, 0);
    out.SetPulseCount32(le::GetU16(in, L::kPulses - d));
    PackLineHeader(in, out);
    out.SetU8At(L::kCarried161, 0);
    out.SetPulseRate(40000);
    out.SetAttitude(3, 0);
    out.SetGainRangeValue(GainRangeValueFor(gain));
    out.SetU16At(L::kCarried176, 100);
    out.SetU16At(L::kCarried178, 100);
    out.SetU8At(L::kCarried180, 0);
    out.SetU16At(L::kCarried181, 10);
    float start = le::GetF32(in, L::kRangeStart - d);
    float end = le::GetF32(in, L::kRangeEnd - d);
    out.SetRangeWindowCentre((start + end) * 0.5f);
    out.CopyIn(L::kTime, in + L::kTime, L::kSecondGain - L::kTime); // 283 to 348
    out.SetSecondGain(gain);
    out.SetFirstGain(gain);
    out.CopyIn(L::kRefractiveIndex, in + L::kRefractiveIndex - d, L::kSize - L::kRefractiveIndex);
}
