/*
 * Implements the ScanFileHeader members that need more than one field access: the byte-wise
 * version quadruples and their text, the indexed block B texts and calibration pairs, and reading
 * or writing of sensor names. Both name fields are parsed by one helper that stops at the field
 * width. The configuration-folder test is also a free function that takes a byte pointer and an
 * available length.
 */
#include "sensorfiles/ScanFileHeader.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Parses "<digit><letter>[-]<digits>" starting at the model digit, within
// the field's end, so an unterminated field is never read past.
SensorNameParts ParseFromModelDigit(const uint8_t* field, size_t digitAt, size_t width)
{
    // Example: "TQ4N-012" with digitAt 2 gives model 4 and letter 'N', skips the '-' at 4, and
    // reads "012" as serial 12. A name with no digits after the letter keeps serial -1.
    SensorNameParts parts;
    if (digitAt >= width || !IsDigit(field[digitAt]))
        return parts;
    parts.model = field[digitAt] - '0';
    size_t i = digitAt + 1;
    // A NUL where the letter belongs leaves letter 0 and does not advance i.
    if (i < width && field[i] != 0)
        parts.letter = static_cast<char>(field[i++]);
    if (i < width && !IsDigit(field[i]))
        ++i; // the '-' (or whatever stands there)
    // At most nine digits, so a field of digits cannot overflow the number.
    int serial = -1;
    for (size_t end = i + 9; i < width && i < end && IsDigit(field[i]); ++i)
        serial = (serial < 0 ? 0 : serial * 10) + (field[i] - '0');
    parts.serial = serial;
    return parts;
}

} // namespace

// Within 0.001 of 1.0 counts as air, so 1.0005 is air and 1.33 is not. InWater needs above 1.1, so
// an index such as 1.05 is neither.
bool ScanFileHeader::InAir() const { return std::fabs(RefractiveIndex() - 1.0) < 0.001; }

void ScanFileHeader::SetSensorName(int model, char letter, int serial)
{
    char text[64];
    // %03d pads the serial to three digits: (4, 'N', 12) gives "TQ4N-012", which then goes to the
    // 23-byte name field through the string_view overload.
    std::snprintf(text, sizeof text, "TQ%d%c-%03d", model, letter, serial);
    SetSensorName(std::string_view(text));
}

SensorNameParts ScanFileHeader::SensorNameFields() const
{
    const uint8_t* field = bytes.data() + kSensorName;
    // Byte 2 is always read. When it is not a digit, the model is looked for at byte 3, and if
    // that is not a digit either, model stays -1.
    size_t digitAt = IsDigit(field[2]) ? 2 : 3;
    return ParseFromModelDigit(field, digitAt, kSensorNameWidth);
}

void ScanFileHeader::SetBlockAVersion(uint8_t major, uint8_t minor)
{
    SetU8At(kBlockA, major);
    SetU8At(kBlockA + 1, minor);
}

void ScanFileHeader::SetBlockBVersion(uint8_t major, uint8_t minor)
{
    SetU8At(kBlockB, major);
    SetU8At(kBlockB + 1, minor);
}

FourPartVersion ScanFileHeader::VersionAt(size_t off) const
{
    // Bytes run build, patch, minor, major upward from off, so the major part is the highest byte.
    FourPartVersion v;
    v.build = U8At(off);
    v.patch = U8At(off + 1);
    v.minor = U8At(off + 2);
    v.major = U8At(off + 3);
    return v;
}

void ScanFileHeader::SetVersionAt(size_t off, const FourPartVersion& v)
{
    SetU8At(off, v.build);
    SetU8At(off + 1, v.patch);
    SetU8At(off + 2, v.minor);
    SetU8At(off + 3, v.major);
}

static std::string VersionText(const char* name, const FourPartVersion& v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s v%d.%02d.%02d.%03d", name, v.major, v.minor, v.patch, v.build);
    return text;
}

std::string ScanFileHeader::DigitiserFirmwareText() const { return VersionText("EC", DigitiserFirmware()); }

std::string ScanFileHeader::SensorSoftwareText() const { return VersionText("Tessaline", SensorSoftware()); }

SensorNameParts ScanFileHeader::SerialNameFields() const
{
    // "TQ4N-012": model at 2, letter at 3, serial from 4, or from 5 past a '-'.
    return ParseFromModelDigit(bytes.data() + kSerialName, 2, kLongTextWidth);
}

std::string ScanFileHeader::BlockBText(int i) const
{
    if (i < 0 || i >= kBlockBTextCount)
        return {};
    return TextAt(kBlockBTexts + kLongTextWidth * static_cast<size_t>(i), kLongTextWidth);
}

void ScanFileHeader::SetBlockBText(int i, std::string_view t)
{
    if (i >= 0 && i < kBlockBTextCount)
        SetTextAt(kBlockBTexts + kLongTextWidth * static_cast<size_t>(i), kLongTextWidth, t);
}

CalibrationPair ScanFileHeader::Calibration(int k) const
{
    if (k < 0 || k >= kCalibrationPairCount)
        return {};
    // Pair 12 lands at 1497 + 96 = 1593, the air pair; each pair is offset first, then scale 4
    // bytes later.
    size_t off = kCalibrationPairs + 8 * static_cast<size_t>(k);
    return {F32At(off), F32At(off + 4)};
}

void ScanFileHeader::SetCalibration(int k, const CalibrationPair& p)
{
    if (k < 0 || k >= kCalibrationPairCount)
        return;
    size_t off = kCalibrationPairs + 8 * static_cast<size_t>(k);
    SetF32At(off, p.offsetNs);
    SetF32At(off + 4, p.scale);
}

bool ScanFileHeader::WrittenBySensorSoftware() const
{
    // The 64-byte field width bounds the comparison.
    return IsSensorConfigFolderText(bytes.data() + kConfigFolder, kLongTextWidth);
}

bool IsSensorConfigFolderText(const uint8_t* text, size_t available)
{
    // Each name is compared with its terminating NUL, so "C:\KW\CFGX" is not one.
    static const char* const kFolders[] = {"C:\\KW\\CFG", "D:\\KW\\CFG", "/var/lib/kw/CFG"};
    for (const char* folder : kFolders) {
        // n counts the terminator: "C:\KW\CFG" compares 10 bytes, and the longest name compares
        // 16.
        size_t n = std::strlen(folder) + 1;
        if (n <= available && std::memcmp(text, folder, n) == 0)
            return true;
    }
    return false;
}
