/*
 * Judges a scan file by its first bytes and reads the time its header records. ReadInputHead opens
 * the file, reads up to two bytes and asks SupportedInputHead about the version. Only for a
 * supported version does RecordedTime fetch the time: RAW and RIAAT through the full header reader
 * and its conversion, CRIAAT and SRIAT straight from fixed offsets. Either way the time comes back
 * as lowercase hex.
 */
#include "sensorfiles/InputHead.h"

#include "platform/BinaryFile.h"
#include "sensorfiles/CriaatHeader.h"
#include "sensorfiles/HeaderConversion.h"
#include "sensorfiles/SriatRecords.h"

namespace {

// Values of INPUT_FILE_MODE. Any other mode counts as supported and has no recorded time.
constexpr int kRawMode = 0;
constexpr int kRiaatMode = 1;
constexpr int kCriaatMode = 2;
constexpr int kSriatMode = 3;

// CRIAAT: the year (u16 at 30) and the packed time (u32 at 32).
constexpr size_t kCriaatTimeBytes = 6;
// SRIAT: the start and end seconds and nanoseconds (u32 each, from 8).
constexpr size_t kSriatTimeAt = SriatFileRecord::kStartSeconds;
// From the start seconds through the end nanoseconds word, hence the added 4 for that last u32.
constexpr size_t kSriatTimeBytes = SriatFileRecord::kEndNanoseconds + 4 - kSriatTimeAt;

std::string HexOf(const uint8_t* bytes, size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return text;
}

// The bytes [at, at + count) of the file, as hex; empty when it is shorter.
std::string RecordedBytes(BinaryFile& file, size_t at, size_t count)
{
    uint8_t bytes[32] = {};
    // Asking for more than the 32-byte buffer, a failed seek or a failed read each give the empty
    // string.
    if (count > sizeof bytes || !file.Seek(static_cast<int64_t>(at)) || !file.Read(bytes, count))
        return {};
    return HexOf(bytes, count);
}

std::string RecordedTime(BinaryFile& file, int mode, int sensorModel)
{
    switch (mode) {
    case kRawMode:
    case kRiaatMode: {
        ScanFileHeader header;
        // ReadInputHead has already read the head bytes, so the header reader must start again
        // from offset 0.
        if (!file.Seek(0) ||
            ReadScanFileHeader(file, mode == kRawMode ? ScanFileKind::Raw : ScanFileKind::Riaat, sensorModel, header)
                    .status != HeaderReadStatus::Ok)
            return {};
        return HexOf(header.Data() + ScanFileHeader::kTime, CalendarTime::kSize);
    }
    case kCriaatMode: return RecordedBytes(file, CriaatHeader::kYear, kCriaatTimeBytes);
    case kSriatMode: return RecordedBytes(file, kSriatTimeAt, kSriatTimeBytes);
    default: return {};
    }
}

} // namespace

bool SupportedInputHead(int mode, const uint8_t* head, size_t got)
{
    switch (mode) {
    case kRiaatMode: {
        // Little-endian u16, but only when both bytes were read: a one-byte file gives 0 and is
        // unsupported.
        const int version = got == 2 ? head[0] | head[1] << 8 : 0;
        return version >= 1 && version <= 3;
    }
    case kCriaatMode: return got >= 1 && head[0] <= 4;
    case kSriatMode: return got == 2 && head[0] == 4 && head[1] == 5;
    default: return true;
    }
}

InputHead ReadInputHead(int mode, std::string_view path, int sensorModel)
{
    InputHead head;
    BinaryFile file;
    if (!file.OpenRegular(path, BinaryFile::Mode::Read))
        return head;
    head.opened = true;
    head.got = file.ReadSome(head.first, sizeof head.first);
    head.supported = SupportedInputHead(mode, head.first, head.got);
    if (head.supported)
        head.recorded = RecordedTime(file, mode, sensorModel);
    return head;
}
