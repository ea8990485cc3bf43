/*
 * Encodes and checks the link's packets: the word checksum, the common head, builders that write
 * little-endian fields at fixed offsets, and CheckDatagram, which returns the reason a datagram
 * cannot be the command it names, or an empty string when it is well formed. Builders write into a
 * buffer the caller has already sized for the whole packet.
 */
#include "remote/LinkPackets.h"

#include "platform/Endian.h"

#include <cstring>

namespace wire {

uint16_t AddToChecksum(uint16_t sum, const uint8_t* data, size_t size)
{
    uint32_t s = sum;
    size_t i = 0;
    // Word pairs are summed in 32 bits and truncated once at the end, which equals summing modulo
    // 65536. Example: bytes 01 02 03 give 0x0201 + 0x03 = 0x0204.
    for (; i + 1 < size; i += 2)
        s += static_cast<uint32_t>(data[i]) | (static_cast<uint32_t>(data[i + 1]) << 8);
    // An odd trailing byte counts as a low byte, so a stream continued after an odd-sized piece
    // would shift every later word.
    if (i < size)
        s += data[i];
    return static_cast<uint16_t>(s);
}

uint16_t PacketChecksum(const uint8_t* data, size_t size) { return AddToChecksum(0, data, size); }

void PutHead(uint8_t* p, uint8_t command, uint8_t slot)
{
    le::PutU16(p, 0, kMagic);
    p[2] = command;
    p[3] = slot;
}

std::string GetPath(const uint8_t* p, size_t offset) { return le::GetText(p, offset, kMaxPathText); }

namespace {

std::string CheckHeader(const uint8_t* p, size_t size)
{
    if (size < kHeaderBase)
        return "header shorter than 530 bytes";
    const uint32_t n = le::GetU16(p, kHdrN);
    const uint32_t length = le::GetU16(p, kHdrLength);
    const uint32_t packetSize = le::GetU16(p, kHdrP);
    // The length field must equal the datagram's size.
    if (length != size)
        return "header length field " + std::to_string(length) + " is not the datagram's " + std::to_string(size);
    if (packetSize < 1 || packetSize > kMaxPacketSize)
        return "packet size " + std::to_string(packetSize) + " outside 1..64000";
    if (n > kMaxDataPackets)
        return "packet count " + std::to_string(n) + " above 64000";
    // The bytes past the 530-byte base are the file's leading r bytes, and r must stay below P.
    // Example: 540 bytes with P 16 gives r = 10 and passes, while P 10 is refused. The subtraction
    // cannot wrap because length equals a size already at least 530.
    if (length - kHeaderBase >= packetSize)
        return "leading bytes " + std::to_string(length - kHeaderBase) + " not below the packet size";
    return {};
}

std::string CheckList(const uint8_t* p, size_t size)
{
    if (size < kListBase)
        return "request shorter than 520 bytes";
    const size_t n = le::GetU16(p, kListCount);
    if (n > kMaxListEntries)
        return "request of " + std::to_string(n) + " entries, above 31872";
    // Example: a list of n = 3 entries must be exactly 526 bytes.
    if (size != kListBase + 2 * n)
        return "request of " + std::to_string(n) + " entries is " + std::to_string(size) + " bytes";
    return {};
}

std::string ExactLength(size_t size, size_t want)
{
    if (size == want)
        return {};
    return std::to_string(size) + " bytes where " + std::to_string(want) + " belong";
}

} // namespace

std::string CheckDatagram(const uint8_t* p, size_t size)
{
    if (size < kHeadSize)
        return "datagram of " + std::to_string(size) + " bytes";
    if (le::GetU16(p, 0) != kMagic)
        return "no packet magic";
    const uint8_t command = CommandOf(p);
    const uint8_t slot = SlotOf(p);
    // Slots 0 and 1 are the transfer slots; only announce and done packets may carry other slot
    // bytes such as kSlotNotTransferred.
    if (slot >= 2 && command != kCmdAnnounce && command != kCmdDone)
        return "slot " + std::to_string(slot);
    switch (command) {
    case kCmdHeader: return CheckHeader(p, size);
    case kCmdData:
        // A data packet carries 1 to 64000 payload bytes after its 10-byte head; whether k and the
        // checksum fit the slot is left to the handlers.
        if (size <= kDataHead || size > kDataHead + kMaxPacketSize)
            return "data packet of " + std::to_string(size) + " bytes";
        return {};
    case kCmdAck: return ExactLength(size, kAckSize);
    case kCmdResend:
    case kCmdFirstRequest: return CheckList(p, size);
    case kCmdRestart: return ExactLength(size, kRestartSize);
    case kCmdAnnounce:
    case kCmdDone: return ExactLength(size, kAnnounceSize);
    case kCmdConfiguration: return ExactLength(size, kConfigPacketSize);
    case kCmdCommand: return ExactLength(size, kCommandPacketSize);
    case kCmdStatus: return ExactLength(size, kStatusPacketSize);
    default: return "unknown command " + std::to_string(command);
    }
}

void BuildAck(uint8_t* p, uint8_t slot, uint16_t k, uint16_t sendTime, uint16_t checksum)
{
    PutHead(p, kCmdAck, slot);
    le::PutU16(p, kPktNumber, k);
    le::PutU16(p, kPktSendTime, sendTime);
    le::PutU16(p, kPktChecksum, checksum);
}

void BuildAnnounce(uint8_t* p, uint8_t command, uint8_t slot, std::string_view path, uint16_t checksum)
{
    PutHead(p, command, slot);
    // The path is cut to 511 characters before being written into the 512-byte field.
    le::PutText(p, kAnnPath, kPathSize, path.substr(0, kMaxPathText));
    le::PutU16(p, kAnnSum, checksum);
}

void BuildCommand(uint8_t* p, uint8_t code)
{
    PutHead(p, kCmdCommand, 0);
    p[4] = code;
}

void BuildList(uint8_t* p, uint8_t command, uint8_t slot, std::string_view path, const uint16_t* entries, size_t n)
{
    PutHead(p, command, slot);
    // The count is stored in 16 bits, so n must fit there, at most kMaxListEntries, for the count
    // to match the entries written.
    le::PutU16(p, kListCount, static_cast<uint16_t>(n));
    le::PutText(p, kListPath, kPathSize, path.substr(0, kMaxPathText));
    for (size_t i = 0; i < n; ++i)
        le::PutU16(p, kListBase + 2 * i, entries[i]);
    // The list checksum covers only the entries, not the head or the path.
    le::PutU16(p, kListSum, PacketChecksum(p + kListBase, 2 * n));
}

void BuildStatus(uint8_t* p, const LinkStatus& s)
{
    PutHead(p, kCmdStatus, 0);
    p[4] = s.linkState;
    p[5] = s.processing;
    le::PutU16(p, 6, s.filesDone);
    le::PutU16(p, 8, s.filesListed);
    le::PutU16(p, 10, s.packetDelayMs);
    le::PutU16(p, 12, s.speedLimitKbit);
}

LinkStatus ParseStatus(const uint8_t* p)
{
    LinkStatus s;
    // Reads fixed offsets without a length check; p must hold at least kStatusPacketSize bytes.
    s.linkState = p[4];
    s.processing = p[5];
    s.filesDone = le::GetU16(p, 6);
    s.filesListed = le::GetU16(p, 8);
    s.packetDelayMs = le::GetU16(p, 10);
    s.speedLimitKbit = le::GetU16(p, 12);
    return s;
}

} // namespace wire
