// Reading LAS files back into point records (ArchiveLASBase's reading half).
// Public header fields used: version at 24, offset to point data at 96,
// point data format at 104, record length at 105, number of point records at
// 107, scale factors at 131 and offsets at 155. Point formats 0, 1 and 3 (and
// 7 in LAS 1.4) all begin with X, Y, Z, intensity and the return byte.

#include "export/ArchiveLASBase.h"

#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"
#include "platform/Endian.h"
#include "platform/PlatformLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Offsets 96 to 179 are read only after at least this many header bytes came in, and a point data
// offset below this value would start the records inside the header, so both cases are refused.
constexpr size_t kMinimumHeader = 227; // every field up to min Z

// Record length of a point format this reader knows, or 0.
uint16_t FormatLength(uint8_t version, uint8_t format)
{
    switch (format) {
    case 0: return 20;
    case 1: return 28;
    case 3: return version == 0x14 ? 0 : 34;
    case 7: return version == 0x14 ? 36 : 0;
    default: return 0;
    }
}

} // namespace

// Any earlier read stream is closed, and the count and edge counter are cleared first, so a failed
// open leaves RecordCount at 0. m_header and the read scale and offset change only once the checks
// pass.
bool ArchiveLASBase::OpenAndReadHeader(std::string_view path)
{
    m_readStream.Close();
    m_recordCount = 0;
    m_edgeCounter = 0;
    if (!m_readStream.Open(path, BinaryFile::Mode::Read))
        return false;
    // Only as many bytes as this variant's own header size are read; ReadSome may return fewer
    // bytes, and `got` keeps that number.
    std::vector<uint8_t> header(HeaderSize(), 0);
    size_t got = m_readStream.ReadSome(header.data(), header.size());
    uint32_t dataOffset = got >= kMinimumHeader ? le::GetU32(header.data(), 96) : 0;
    if (got < kMinimumHeader || std::memcmp(header.data(), "LASF", 4) != 0 || dataOffset < kMinimumHeader) {
        PlatformLog(std::string(path) + ": not a LAS file (header unreadable)");
        m_readStream.Close();
        return false;
    }
    m_header = header;
    m_readLength = m_readStream.Size();
    // This is the number of bytes actually read, not the header-size field stored in the file.
    m_readHeaderSize = static_cast<uint16_t>(got);
    m_readFormat = header[104];
    m_readRecordLength = le::GetU16(header.data(), 105);
    m_recordCount = le::GetU32(header.data(), 107);
    for (size_t i = 0; i < 3; ++i) {
        m_readScale[i] = le::GetF64(header.data(), 131 + 8 * i);
        m_readOffset[i] = le::GetF64(header.data(), 155 + 8 * i);
    }
    m_readDataOffset = dataOffset;
    // Leaves the stream at the first record, so that ReadAllPoints' sequential Reads and
    // ReadBlock's offsets both count from here.
    return m_readStream.Seek(dataOffset);
}

// Ignores the header's count and divides the bytes after the data offset by 28. For example, a
// length of 1227 with offset 227 gives 1000 bytes, which is 35 records; the 20 trailing bytes are
// dropped. The header image is updated only when it reaches offset 107 + 4.
uint32_t ArchiveLASBase::CountRecords()
{
    if (!m_readStream.IsOpen())
        return 0;
    int64_t length = m_readStream.Size();
    int64_t data = length > m_readDataOffset ? length - m_readDataOffset : 0;
    m_recordCount = static_cast<uint32_t>(data / kRecordLength);
    if (m_header.size() >= 111)
        le::PutU32(m_header.data(), 107, m_recordCount);
    return m_recordCount;
}

// Records the file really holds, whatever its header says.
uint32_t ArchiveLASBase::RecordsInFile(uint16_t recordLength) const
{
    // Gives the smaller of the whole records present and the header's count. For example, 1000
    // data bytes of 28 each make 35 records, so a header claiming 40 yields 35. A record length of
    // 0 yields 0.
    int64_t data = m_readLength > m_readDataOffset ? m_readLength - m_readDataOffset : 0;
    int64_t whole = recordLength ? data / recordLength : 0;
    return whole < m_recordCount ? static_cast<uint32_t>(whole) : m_recordCount;
}

void ArchiveLASBase::DecodeRecord(const uint8_t* r, uint8_t returnCode, PointRecord& p) const
{
    p = PointRecord{};
    p.x = le::GetI32(r, 0) * m_readScale[0] + m_readOffset[0];
    p.y = le::GetI32(r, 4) * m_readScale[1] + m_readOffset[1];
    p.z = le::GetI32(r, 8) * m_readScale[2] + m_readOffset[2];
    if (m_swap)
        std::swap(p.x, p.y);
    uint16_t stored = le::GetU16(r, 12);
    // Maps 0..65535 back to 0..full scale, truncating. With a full scale of 2040, a stored value
    // of 32767 becomes 1019. Only the exact value 65535 counts as saturated.
    p.intensity = static_cast<uint16_t>(stored / 65535.0 * m_fullScale);
    p.saturated = stored == 65535 ? 1 : 0;
    p.valid = 1;
    p.range = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    p.flags = static_cast<uint8_t>((returnCode & PointRecord::kReturnIndexMask) |
                                   (r[14] & (PointRecord::kDirectionBit | PointRecord::kEdgeBit)));
}

bool ArchiveLASBase::ReadAllPoints(std::string_view path, PointArray* points, uint8_t& version)
{
    if (!OpenAndReadHeader(path))
        return false;
    // Major x 16 + minor from bytes 24 and 25, for example 1.2 gives 0x12. It must equal this
    // variant's code.
    version = static_cast<uint8_t>(m_header[24] * 16 + m_header[25]);
    uint16_t length = FormatLength(version, m_readFormat);
    if (version != m_version || points == nullptr || length == 0 || m_readRecordLength < length) {
        m_readStream.Close();
        return false;
    }
    uint32_t records = RecordsInFile(m_readRecordLength);
    if (records < m_recordCount)
        PlatformLog(std::string(path) + ": file holds fewer point records than its header says");
    points->SetCount(0);
    points->SetCursor(0);
    const ConfigRecord* c = m_config;
    // The buffer uses the file's own record length, so the stride stays correct; bytes beyond the
    // known fields are ignored.
    std::vector<uint8_t> record(m_readRecordLength);
    uint32_t appended = 0;
    for (uint32_t i = 0; i < records && m_readStream.Read(record.data(), record.size()); ++i) {
        PointRecord p;
        uint8_t returnNumber = record[14] & 0x07;
        // LAS return numbers start at 1, so they become a 0-based index, and 0 is kept as 0.
        DecodeRecord(record.data(), static_cast<uint8_t>(returnNumber ? returnNumber - 1 : 0), p);
        if (c && c->ENABLE_SNR && (p.intensity < c->SNR || p.intensity > c->SNR_MAX))
            continue;
        if (c && (p.range < c->MIN_RANGE_M || p.range > c->MAX_RANGE_M))
            continue;
        *points->AppendOne() = p;
        ++appended;
    }
    m_readStream.Close();
    // A file whose points were all filtered out by SNR or range also returns false.
    return appended > 0;
}

bool ArchiveLASBase::ReadBlock(PointRecord* out, uint8_t returnCode, uint32_t first, uint32_t count)
{
    // Holds the lock so that concurrent calls cannot interleave Seek and Read or share m_block.
    SemaphoreLock hold(m_lock);
    if (!m_readStream.IsOpen() || out == nullptr)
        return false;
    // Assumes 28-byte records (format 1), whatever record length the header gives.
    uint32_t available = RecordsInFile(kRecordLength);
    uint32_t n = first < available ? available - first : 0;
    // For example, 25000 available, first 20000 and count 10000 give n = 5000. A `first` at or
    // past the end gives 0 and returns false.
    n = std::min({n, count, kMaxBlockSize});
    if (n == 0 || !m_readStream.Seek(m_readDataOffset + static_cast<int64_t>(first) * kRecordLength))
        return false;
    if (!m_readStream.Read(m_block.data(), static_cast<size_t>(n) * kRecordLength))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = m_block.data() + static_cast<size_t>(i) * kRecordLength;
        // Every record of the block takes the caller's returnCode; the stored return number is not
        // used.
        DecodeRecord(r, returnCode, out[i]);
        if (r[14] & PointRecord::kEdgeBit)
            ++m_edgeCounter;
    }
    return true;
}
