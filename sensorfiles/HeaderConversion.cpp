#include "sensorfiles/HeaderConversion.h"

#include "platform/BinaryFile.h"
#include "platform/Endian.h"

#include <vector>

namespace {

using H = ScanFileHeader;

// The layout facts that differ between the four converters with a main part.
struct MainLayout {
    int shift; // input offset minus header offset, for 8 to 385
    size_t panAt; // input offset of pan to heading (40 bytes)
    size_t lineCountAt; // input offset of the line count
    bool lineCount16; // u16 (RAW) or u32 (RIAAT)
};

void Copy(H& out, size_t at, const uint8_t* in, size_t from, size_t n) { out.CopyIn(at, in + from, n); }

// Versions are left to the caller; everything from the time to the heading
// is the header's own layout moved by a fixed shift, but for the gain byte,
// whose low nibble stands for both gains in these layouts.
void ConvertMainPart(const uint8_t* in, const MainLayout& m, H& out)
{
    out.SetLineCount(m.lineCount16 ? le::GetU16(in, m.lineCountAt) : le::GetU32(in, m.lineCountAt));
    auto from = [&](size_t headerOffset) { return static_cast<size_t>(static_cast<int>(headerOffset) + m.shift); };
    Copy(out, H::kTime, in, from(H::kTime), H::kGainByte - H::kTime);
    uint8_t low = in[from(H::kGainByte)] & 0x0F;
    out.SetGainByte(static_cast<uint8_t>(low << 4 | low));
    Copy(out, H::kRefractiveIndex, in, from(H::kRefractiveIndex), H::kPan - H::kRefractiveIndex);
    Copy(out, H::kPan, in, m.panAt, H::kBlockA - H::kPan);
}

// Every calibration pair, the air pair and the range offset/scale pair take
// the one pair that these layouts store.
void SetEveryCalibrationPair(const uint8_t* in, size_t offsetAt, size_t scaleAt, H& out)
{
    CalibrationPair p{le::GetF32(in, offsetAt), le::GetF32(in, scaleAt)};
    for (int k = 0; k < H::kCalibrationPairCount; ++k)
        out.SetCalibration(k, p);
    out.SetRangeOffsetNs(p.offsetNs);
    out.SetRangeScale(p.scale);
}

void SetUpsampleFactorFromBlockB(H& out) { out.SetUpsampleFactor(static_cast<double>(out.Upsample())); }

constexpr size_t kCarriedWordsBytes = 24; // 6 x u32 at 1966

} // namespace

void ConvertRawHeaderV3(std::span<const uint8_t> input, ScanFileHeader& out)
{
    out.Clear();
    if (input.size() < kRawV3HeaderInput)
        return;
    const uint8_t* in = input.data();
    out.SetMajorVersion(le::GetU16(in, 0));
    out.SetMinorVersion(3);
    ConvertMainPart(in, {-4, 502, 22, true}, out);
    SetEveryCalibrationPair(in, 382, 386, out);
    // No block parts: the sensor description is spread over the old header.
    Copy(out, H::kSerialName, in, 358, 24);
    out.SetConfigFolder("D:\\KW\\CFG");
    Copy(out, H::kRangeOffsetNs, in, 382, 4);
    Copy(out, H::kRangeScale, in, 386, 5 * 4); // 1605 to 1621
    Copy(out, 1685, in, 406, 4);
    Copy(out, 1689, in, 410, 4);
    out.SetWaterK0(static_cast<float>(le::GetF64(in, 430)));
    out.SetWaterK1(static_cast<float>(le::GetF64(in, 422)));
    out.SetWaterK2(static_cast<float>(le::GetF64(in, 414)));
    Copy(out, H::kPanTiltPx, in, 442, 4);
    Copy(out, H::kPanTiltPy1, in, 446, 4);
    Copy(out, H::kPanTiltPz, in, 450, 4);
    Copy(out, H::kPanTiltPy2, in, 458, 4);
    Copy(out, H::kAngleShiftPulses, in, 486, 4);
    out.SetReturnsPerPulse(5);
    out.SetUpsample(2);
    out.SetU32At(H::kCarried1701, 43);
    out.SetU32At(H::kCarried1705, 80);
    out.SetU8At(H::kCarried1709, 0);
    out.SetUpsampleFactor(2.0);
    // After the main part, which put other bytes there.
    out.SetWaterTemperature(static_cast<double>(le::GetF32(in, 79)));
}

void ConvertRawHeaderV4(std::span<const uint8_t> input, ScanFileHeader& out)
{
    out.Clear();
    if (input.size() < kRawV4HeaderInput)
        return;
    const uint8_t* in = input.data();
    out.SetMajorVersion(le::GetU16(in, 0));
    out.SetMinorVersion(4);
    ConvertMainPart(in, {-4, 502, 22, true}, out);
    ConvertBlockAPart(in + 542, out);
    ConvertBlockBPart(in + 839, out);
    Copy(out, H::kCarriedWords1966, in, 1509, kCarriedWordsBytes);
    SetUpsampleFactorFromBlockB(out);
    SetEveryCalibrationPair(in, 382, 386, out);
}

void ConvertRiaatHeaderV1(std::span<const uint8_t> input, ScanFileHeader& out)
{
    out.Clear();
    if (input.size() < kRiaatV1HeaderInput)
        return;
    const uint8_t* in = input.data();
    out.SetMajorVersion(le::GetU16(in, 0));
    out.SetMinorVersion(1);
    ConvertMainPart(in, {-2, 504, 2, false}, out);
    ConvertBlockAPart(in + 544, out);
    ConvertBlockBPart(in + 841, out);
    Copy(out, H::kCarriedWords1966, in, 1511, kCarriedWordsBytes);
    SetUpsampleFactorFromBlockB(out);
    // The calibration pairs are the block B part's.
}

void ConvertRiaatHeaderV1Long(std::span<const uint8_t> input, ScanFileHeader& out)
{
    out.Clear();
    if (input.size() < kRiaatV1LongHeaderInput)
        return;
    const uint8_t* in = input.data();
    out.SetMajorVersion(le::GetU16(in, 0));
    out.SetMinorVersion(2);
    ConvertMainPart(in, {-2, 504, 2, false}, out);
    ConvertBlockAPartLong(in + 544, out);
    ConvertBlockBPartLong(in + 905, out);
    Copy(out, H::kCarriedWords1966, in, 1611, kCarriedWordsBytes);
    SetUpsampleFactorFromBlockB(out);
    SetEveryCalibrationPair(in, 384, 388, out);
}

void ConvertRiaatHeaderV2(std::span<const uint8_t> input, ScanFileHeader& out)
{
    out.Clear();
    if (input.size() < kRiaatV2HeaderInput)
        return;
    const uint8_t* in = input.data();
    out.SetMajorVersion(2);
    out.SetMinorVersion(4);
    ConvertMainPart(in, {0, 506, 4, false}, out);
    ConvertBlockAPart(in + 546, out);
    ConvertBlockBPart(in + 843, out);
    Copy(out, H::kCarriedWords1966, in, 1513, kCarriedWordsBytes);
    SetUpsampleFactorFromBlockB(out);
    SetEveryCalibrationPair(in, 386, 390, out);
}

// Block A part: texts and words of the sensor-side settings. The long layout
// has one more text at 229 and its later fields 64 bytes on.
static void ConvertBlockACommon(const uint8_t* part, bool longLayout, ScanFileHeader& out)
{
    Copy(out, 428, part, 0, 64);
    Copy(out, 492, part, 64, 36); // 9 x u32
    Copy(out, 528, part, 100, 64);
    Copy(out, 592, part, 164, 64);
    Copy(out, 656, part, 228, 1);
    Copy(out, 657, part, longLayout ? 293 : 229, 4);
    if (longLayout)
        Copy(out, 661, part, 229, 64);
    Copy(out, 727, part, longLayout ? 297 : 233, 64);
}

void ConvertBlockAPart(const uint8_t* part, ScanFileHeader& out) { ConvertBlockACommon(part, false, out); }

void ConvertBlockAPartLong(const uint8_t* part, ScanFileHeader& out) { ConvertBlockACommon(part, true, out); }

void ConvertBlockBPart(const uint8_t* part, ScanFileHeader& out)
{
    Copy(out, 725, part, 652, 2);
    Copy(out, H::kSerialName, part, 0, 7 * 64);
    Copy(out, H::kCalibrationPairs, part, 448, 48); // pairs 1 to 6
    Copy(out, 1593, part, 496, 8);
    Copy(out, H::kFirstAngleScaleNegative, part, 504, 21 * 4); // 1609 to 1692
    Copy(out, H::kReturnsPerPulse, part, 654, 16); // 1693 to 1708
    for (size_t off = 1790; off < 1806; ++off)
        out.SetU8At(off, 0);
    Copy(out, H::kConfigFolder, part, 588, 64);
}

void ConvertBlockBPartLong(const uint8_t* part, ScanFileHeader& out)
{
    Copy(out, 725, part, 700, 2);
    Copy(out, H::kSerialName, part, 0, 7 * 64);
    Copy(out, H::kCalibrationPairs, part, 448, 48);
    for (int k = 6; k < 12; ++k) // pairs 7 to 12 repeat pair 1
        Copy(out, H::kCalibrationPairs + 8 * static_cast<size_t>(k), part, 448, 8);
    Copy(out, 1593, part, 544, 8);
    Copy(out, H::kFirstAngleScaleNegative, part, 552, 20 * 4); // 1609 to 1688
    Copy(out, 1689, part, 632, 4);
    out.SetReturnsPerPulse(5);
    out.SetUpsample(2);
    out.SetU32At(H::kCarried1701, 42);
    out.SetU32At(H::kCarried1705, 120);
    for (size_t off = 1790; off < 1806; ++off)
        out.SetU8At(off, 0);
    // This layout has no folder text of its own: the block A text at 727.
    out.CopyIn(H::kConfigFolder, out.Data() + 727, 64);
}

HeaderReadResult ReadScanFileHeader(BinaryFile& file, ScanFileKind kind, int sensorModel, ScanFileHeader& out)
{
    HeaderReadResult r;
    out.Clear();
    uint8_t versions[4] = {};
    auto readRest = [&](std::vector<uint8_t>& buffer, size_t have, size_t total) {
        buffer.resize(total);
        return file.Read(buffer.data() + have, total - have);
    };
    if (!file.Read(versions, 2))
        return r;
    r.fileMajor = le::GetU16(versions, 0);
    std::vector<uint8_t> in(versions, versions + 2);
    bool read = false;
    if (kind == ScanFileKind::Riaat && r.fileMajor == 1) {
        // No minor version in these files; the model tells the layouts apart.
        if (sensorModel == 4) {
            if ((read = readRest(in, 2, kRiaatV1HeaderInput)))
                ConvertRiaatHeaderV1(in, out);
        } else if ((read = readRest(in, 2, kRiaatV1LongHeaderInput))) {
            ConvertRiaatHeaderV1Long(in, out);
        }
    } else {
        bool known = kind == ScanFileKind::Raw ? r.fileMajor >= 3 && r.fileMajor <= 7 : r.fileMajor >= 2;
        if (!file.Read(versions + 2, 2))
            return r;
        r.fileMinor = le::GetU16(versions, 2);
        if (!known) {
            r.status = HeaderReadStatus::UnsupportedVersion;
            return r;
        }
        in.assign(versions, versions + 4);
        if (kind == ScanFileKind::Raw && r.fileMajor == 3) {
            if ((read = readRest(in, 4, kRawV3HeaderInput)))
                ConvertRawHeaderV3(in, out);
        } else if (kind == ScanFileKind::Raw && r.fileMajor == 4) {
            if ((read = readRest(in, 4, kRawV4HeaderInput)))
                ConvertRawHeaderV4(in, out);
        } else if (kind == ScanFileKind::Raw) {
            out.CopyIn(0, versions, 4);
            if ((read = file.Read(out.Data() + 4, ScanFileHeader::kSize - 4)) && r.fileMajor < 7) {
                uint8_t high = out.GainByte() >> 4; // before 7 the first gain stands for both
                out.SetGainByte(static_cast<uint8_t>(high << 4 | high));
            }
        } else if ((read = readRest(in, 4, kRiaatV2HeaderInput))) {
            // The old layout has a sensor configuration folder text at 1431.
            if (IsSensorConfigFolderText(in.data() + 1431, 16)) {
                ConvertRiaatHeaderV2(in, out);
            } else {
                out.CopyIn(0, in.data(), in.size());
                read = file.Read(out.Data() + in.size(), ScanFileHeader::kSize - in.size());
            }
        }
    }
    if (!read) {
        out.Clear();
        return r;
    }
    UpgradeEmbeddedSettings(out);
    r.status = HeaderReadStatus::Ok;
    return r;
}
