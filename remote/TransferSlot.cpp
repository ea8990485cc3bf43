/*
 * Moves one file through a slot in fixed-size packets. The sender builds a header that holds the
 * leading r bytes, then reads data packets by number. The receiver checks each packet's checksum
 * and writes it at its offset. Both sides use the same flag and checksum tables, with index 0 for
 * the leading bytes and 1..N for data packets, and both skip the seek when a packet directly
 * follows the last one handled. MakeHeaderPacket must run before MakePacket, and ReceiveHeader
 * prepares the file that ReceiveData then writes, which is reopened when it was closed.
 */
#include "remote/TransferSlot.h"

#include "foundation/OutputPaths.h"
#include "platform/Endian.h"
#include "platform/FileStatus.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A receiver file stays open at most this long between packets, so that a
// stalled transfer does not hold it for ever.
constexpr int64_t kReopenAfterMs = 60000;

// Reads errno when called, so it must run straight after the failing file call, before anything
// else can change errno.
std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

} // namespace

// Each buffer fits the largest packet after its head, and each table has one entry per data packet
// plus entry 0 for the leading bytes.
TransferSlot::TransferSlot()
    : m_header(wire::kHeaderBase + wire::kMaxPacketSize), m_data(wire::kDataHead + wire::kMaxPacketSize),
      m_flags(kTableSize), m_checksums(kTableSize)
{
}

void TransferSlot::Clear()
{
    m_file.Close();
    m_name.clear();
    m_localPath.clear();
    m_n = m_p = m_r = m_current = 0;
    m_wholeValid = false;
    // A new serial marks any reading the owner took of the earlier file as out of date.
    ++m_serial;
    std::fill(m_flags.begin(), m_flags.end(), 0);
    std::fill(m_checksums.begin(), m_checksums.end(), 0);
}

bool TransferSlot::MakeHeaderPacket(uint8_t slotNumber, const std::string& path, const std::string& localPath,
                                    uint32_t packetSize, uint16_t wholeSum)
{
    // A slot whose header could not be built keeps nothing of the file it
    // carried before: a late request naming that file must find it empty.
    Clear();
    m_localPath = localPath;
    if (!m_file.Open(localPath, BinaryFile::Mode::Read)) {
        Clear();
        return false;
    }
    const int64_t size = m_file.Size();
    // Example: a 10,000-byte file with P = 1024 gives N = 9 and r = 784, so the header carries 784
    // bytes and packet 3 starts at 784 + 2 x 1024 = 2832.
    const uint32_t p = std::clamp<uint32_t>(packetSize, 1, wire::kMaxPacketSize);
    // A file that would need more data packets than the tables hold is refused before any table
    // entry is touched.
    if (size < 0 || size / p > wire::kMaxDataPackets) {
        Clear();
        return false;
    }
    m_name = path;
    m_p = p;
    m_n = static_cast<uint32_t>(size / p);
    m_r = static_cast<uint32_t>(size % p);
    std::fill(m_flags.begin(), m_flags.begin() + m_n + 1, 0);
    std::fill(m_checksums.begin(), m_checksums.begin() + m_n + 1, 0);
    uint8_t* h = m_header.data();
    std::memset(h, 0, wire::kHeaderBase);
    wire::PutHead(h, wire::kCmdHeader, slotNumber);
    le::PutU16(h, wire::kHdrN, static_cast<uint16_t>(m_n));
    le::PutU16(h, wire::kHdrLength, static_cast<uint16_t>(wire::kHeaderBase + m_r));
    le::PutU16(h, wire::kHdrP, static_cast<uint16_t>(m_p));
    le::PutText(h, wire::kHdrPath, wire::kPathSize, std::string_view(path).substr(0, wire::kMaxPathText));
    // The file was just opened at its start, so this reads exactly the leading r bytes into the
    // header after its fixed part.
    const bool leadRead = m_file.Read(h + wire::kHeaderBase, m_r);
    m_checksums[0] = wire::PacketChecksum(h + wire::kHeaderBase, m_r);
    le::PutU16(h, wire::kHdrLeadSum, m_checksums[0]);
    m_wholeChecksum = wholeSum;
    m_wholeValid = true;
    le::PutU16(h, wire::kHdrFileSum, m_wholeChecksum);
    // MakePacket takes the slot byte back from this head (d[3]), so data packets carry the right
    // slot only after this line has run.
    wire::PutHead(m_data.data(), wire::kCmdData, slotNumber);
    m_current = 0;
    if (!leadRead)
        Clear();
    return leadRead;
}

bool TransferSlot::MakePacket(uint32_t k, int64_t nowMs)
{
    // The file is closed after CloseFile or Clear. Reopening sets m_current to 0, so the next read
    // always seeks.
    if (!m_file.IsOpen()) {
        if (!m_file.Open(m_localPath, BinaryFile::Mode::Read))
            return false;
        m_stopwatchStart = nowMs;
        m_current = 0;
    }
    // With N = 0 the clamp yields 1, which the next test rejects, so an empty file has no data
    // packets to make.
    k = std::clamp<uint32_t>(k, 1, std::max<uint32_t>(m_n, 1));
    if (k > m_n)
        return false;
    // A seek is needed when k does not follow the last packet read, or when nothing was read since
    // opening. Example: after packet 2, packet 3 reads on from where the file already stands.
    if (k != m_current + 1 || m_current == 0)
        if (!m_file.Seek(static_cast<int64_t>(m_r) + static_cast<int64_t>(k - 1) * m_p))
            return false;
    uint8_t* d = m_data.data();
    const bool whole = m_file.Read(d + wire::kDataHead, m_p);
    wire::PutHead(d, wire::kCmdData, d[3]);
    le::PutU16(d, wire::kPktNumber, static_cast<uint16_t>(k));
    m_checksums[k] = wire::PacketChecksum(d + wire::kDataHead, m_p);
    le::PutU16(d, wire::kPktChecksum, m_checksums[k]);
    // The flag counts sends and stops at 255 instead of wrapping back to 0, which would mark the
    // packet as unsent.
    if (m_flags[k] < 255)
        ++m_flags[k];
    m_current = k;
    // A data packet is always a full P bytes, so a short read means the file no longer has the
    // length the header announced.
    return whole;
}

uint16_t TransferSlot::HeaderFileChecksum() const { return le::GetU16(m_header.data(), wire::kHdrFileSum); }

// Writes into the header buffer in place, so it is meant for a header already built by
// MakeHeaderPacket or copied in by ReceiveHeader.
void TransferSlot::StampHeader(uint16_t sendTime) { le::PutU16(m_header.data(), wire::kHdrSendTime, sendTime); }

void TransferSlot::StampData(uint16_t sendTime) { le::PutU16(m_data.data(), wire::kPktSendTime, sendTime); }

bool TransferSlot::ReceiveHeader(const uint8_t* packet, size_t size, const std::string& localPath, bool& newFile,
                                 std::vector<uint16_t>& blocks, int64_t nowMs)
{
    // The datagram's length beyond the fixed header gives r, so the header must already have
    // passed the size check.
    const uint32_t r = static_cast<uint32_t>(size - wire::kHeaderBase);
    const uint16_t leadSum = wire::PacketChecksum(packet + wire::kHeaderBase, r);
    // A damaged leading part is rejected before any field of the slot changes.
    if (leadSum != le::GetU16(packet, wire::kHdrLeadSum))
        return false;
    m_file.Close();
    m_r = r;
    m_n = le::GetU16(packet, wire::kHdrN);
    m_p = le::GetU16(packet, wire::kHdrP);
    std::fill(m_flags.begin(), m_flags.end(), 0);
    std::fill(m_checksums.begin(), m_checksums.end(), 0);
    m_flags[0] = 1;
    m_checksums[0] = leadSum;
    std::memcpy(m_header.data(), packet, size);
    // Ends the path field of the stored copy with a zero byte, whatever the datagram held there.
    m_header[wire::kHdrPath + wire::kPathSize - 1] = 0;
    m_name = wire::GetPath(packet, wire::kHdrPath);
    m_localPath = localPath;
    m_current = 0;
    m_wholeValid = false;
    m_error.clear();
    ++m_serial;
    // The folders for the local path are made before the file is looked at or created.
    CreateFolderPath(m_localPath);
    return PrepareReceiverFile(newFile, blocks, nowMs);
}

// Brings the receiver's file to the announced length (cut or padded with
// zeros, made when missing), writes the leading bytes and, for a copy that
// was there, takes the checksum of every block (read by the caller) so that
// only the blocks that differ need to travel.
bool TransferSlot::PrepareReceiverFile(bool& newFile, std::vector<uint16_t>& blocks, int64_t nowMs)
{
    ++m_writes;
    // Example: N = 9, P = 1024, r = 784 gives a length of 10,000 bytes.
    const int64_t length = static_cast<int64_t>(m_n) * m_p + m_r;
    // Only a regular file left by an earlier try is taken up again; anything
    // else at the name (a link, a named pipe, a folder) is replaced unopened.
    const FileStatus leftover = LookAtFile(m_localPath);
    if (leftover.Exists() && leftover.regular && !leftover.link) {
        newFile = false;
    } else {
        // newFile is not set on this branch, so it stays as the caller passed it; a caller
        // expecting a fresh file passes true.
        BinaryFile created;
        if (!created.CreateFresh(m_localPath)) {
            m_error = SystemError("cannot create it");
            return false;
        }
    }
    // Written at its own name only: a link put there since the look (in a
    // folder others write to) is refused, never written through.
    if (!m_file.OpenRegularHere(m_localPath, BinaryFile::Mode::ReadWrite)) {
        m_error = SystemError("cannot open it");
        return false;
    }
    if (!m_file.Resize(length)) {
        m_error = SystemError(("cannot size it to " + std::to_string(length) + " bytes").c_str());
        m_file.Close();
        return false;
    }
    m_stopwatchStart = nowMs;
    // Runs at the start of the freshly opened file, so the leading bytes land at offset 0.
    bool ok = m_file.Write(m_header.data() + wire::kHeaderBase, m_r);
    if (!ok)
        m_error = SystemError("cannot write its leading bytes");
    if (!newFile) {
        // Missing block sums are padded with 0, which marks those blocks as not received.
        blocks.resize(m_n, 0);
        for (uint32_t k = 1; k <= m_n; ++k) {
            m_checksums[k] = blocks[k - 1];
            m_flags[k] = m_checksums[k] != 0 ? 1 : 0;
        }
    } else {
        blocks.clear();
    }
    // The file is closed once prepared. ReceiveData reopens it, and m_current = 0 makes that first
    // write seek.
    m_file.Close();
    m_current = 0;
    return ok;
}

bool TransferSlot::OpenForWrite(int64_t nowMs)
{
    // A file left open by an earlier packet is kept, together with its stopwatch and position.
    if (m_file.IsOpen())
        return true;
    if (!m_file.OpenRegularHere(m_localPath, BinaryFile::Mode::ReadWrite))
        return false;
    m_stopwatchStart = nowMs;
    m_current = 0;
    return true;
}

bool TransferSlot::ReceiveData(const uint8_t* packet, size_t size, int64_t nowMs)
{
    const uint32_t k = le::GetU16(packet, wire::kPktNumber);
    // Only a data packet with a number in 1..N and exactly one full payload is taken. Packet 0
    // only comes inside a header.
    if (wire::CommandOf(packet) != wire::kCmdData || k == 0 || k > m_n || size != wire::kDataHead + m_p)
        return false;
    const uint8_t* payload = packet + wire::kDataHead;
    m_checksums[k] = wire::PacketChecksum(payload, m_p);
    const bool good = m_checksums[k] == le::GetU16(packet, wire::kPktChecksum);
    // A bad checksum clears the flag, so the packet is listed as missing again even if an earlier
    // copy of it was good.
    m_flags[k] = good ? 1 : 0;
    if (!good)
        return false;
    if (!OpenForWrite(nowMs)) {
        m_error = SystemError("cannot open it");
        return false;
    }
    bool ok = true;
    if (k != m_current + 1 || m_current == 0)
        ok = m_file.Seek(static_cast<int64_t>(m_r) + static_cast<int64_t>(k - 1) * m_p);
    ok = ok && m_file.Write(payload, m_p);
    // Any write makes a known whole-file checksum stale, so the owner must read it again.
    m_wholeValid = false;
    ++m_writes;
    m_current = k;
    if (!ok) {
        m_error = SystemError("cannot write to it");
        // A failed write leaves the packet missing and closes the file, so the next packet reopens
        // it and seeks.
        m_flags[k] = 0;
        m_file.Close();
    }
    // Closed once it has been open longer than kReopenAfterMs. The next packet reopens it through
    // OpenForWrite.
    if (nowMs - m_stopwatchStart > kReopenAfterMs) {
        m_file.Close();
        m_stopwatchStart = nowMs;
    }
    return ok;
}

size_t TransferSlot::ListMissingPackets(std::vector<uint16_t>& list) const
{
    list.clear();
    // Example: N = 5 with flags 0 and 2 still zero gives the list {0, 2}. The scan stops once
    // kMaxResendEntries entries are found.
    for (uint32_t k = 0; k <= m_n && list.size() < wire::kMaxResendEntries; ++k)
        if (m_flags[k] == 0)
            list.push_back(static_cast<uint16_t>(k));
    return list.size();
}

bool TransferSlot::WholeFileChecksum(uint16_t& sum) const
{
    // The stored sum is handed out even when the result is false, so the caller must check the
    // result.
    sum = m_wholeChecksum;
    return m_wholeValid;
}

void TransferSlot::SetWholeFileChecksum(uint16_t sum)
{
    m_wholeChecksum = sum;
    m_wholeValid = true;
}

void TransferSlot::SetBlockChecksums(const std::vector<uint16_t>& sums)
{
    // Only the first min(N, size) blocks get sums. Blocks past a short list keep their old sums
    // and flags.
    const uint32_t n = std::min<uint32_t>(m_n, static_cast<uint32_t>(sums.size()));
    for (uint32_t k = 1; k <= n; ++k) {
        m_checksums[k] = sums[k - 1];
        if (m_flags[k] < 255)
            ++m_flags[k];
    }
    m_current = n;
}
