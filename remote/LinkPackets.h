#pragma once
// The packets of the master-puppet link, byte by byte. Every packet starts
// with the head {u16 magic 0x3D3D, u8 command, u8 slot}; all fields are
// little-endian at fixed offsets and go through platform/Endian.h, never
// through packed structs. One datagram carries exactly one packet.
//
//   61  file header     530 + r   4 u16 0, 6 u16 N, 8 u16 length, 10 u16 P,
//                                 12 path[512], 524 u16 file checksum,
//                                 526 u16 send time, 528 u16 lead checksum,
//                                 530 the file's first r = size mod P bytes
//   15  data            10 + P    4 u16 k (1..N), 6 u16 send time,
//                                 8 u16 payload checksum, 10 P bytes
//   16  acknowledgement 10        4 u16 k (0 = header), 6 u16 send time,
//                                 8 u16 checksum as received
//   1   resend request  520 + 2n  4 u16 n, 6 u16 list checksum, 8 path[512],
//   8   first request             520 n x u16 (packet numbers / block sums)
//   62  restart         4
//   240 announce/asking 518       4 path[512], 516 u16 file checksum
//   255 done            518
//   32  configuration   3434      4 the ConfigRecord image
//   33  command         5         4 u8 code
//   48  status          14        4 u8 link state, 5 u8 processing,
//                                 6 u16 files done, 8 u16 files listed,
//                                 10 u16 packet delay ms, 12 u16 speed kbit/s
//
// Send times are milliseconds within the minute (second x 1000 + ms); the
// receiver only copies them back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wire {

inline constexpr uint16_t kMagic = 0x3D3D;

enum Command : uint8_t {
    kCmdResend = 1,
    kCmdFirstRequest = 8,
    kCmdData = 15,
    kCmdAck = 16,
    kCmdConfiguration = 32,
    kCmdCommand = 33,
    kCmdStatus = 48,
    kCmdHeader = 61,
    kCmdRestart = 62,
    kCmdAnnounce = 240,
    kCmdDone = 255,
};

inline constexpr size_t kHeadSize = 4;
inline constexpr size_t kPathSize = 512;
inline constexpr size_t kMaxPathText = 511;

inline constexpr size_t kHeaderBase = 530;
inline constexpr size_t kDataHead = 10;
inline constexpr size_t kAckSize = 10;
inline constexpr size_t kListBase = 520;
inline constexpr size_t kRestartSize = 4;
inline constexpr size_t kAnnounceSize = 518;
inline constexpr size_t kConfigPacketSize = 3434;
inline constexpr size_t kCommandPacketSize = 5;
inline constexpr size_t kStatusPacketSize = 14;

// Header field offsets.
inline constexpr size_t kHdrN = 6, kHdrLength = 8, kHdrP = 10, kHdrPath = 12, kHdrFileSum = 524, kHdrSendTime = 526,
                        kHdrLeadSum = 528;
// Data and acknowledgement field offsets.
inline constexpr size_t kPktNumber = 4, kPktSendTime = 6, kPktChecksum = 8;
// List field offsets.
inline constexpr size_t kListCount = 4, kListSum = 6, kListPath = 8;
// Announce field offsets.
inline constexpr size_t kAnnPath = 4, kAnnSum = 516;

// A done packet (255) with this slot byte ends a file that the station
// sending it will not transfer: a master that cannot receive it (carrying
// the sender's checksum, so a station that does not know this slot byte
// takes it as done and stops sending), or a puppet that cannot send it
// (carrying the complement of the master's checksum, so that it never
// reads as a match).
inline constexpr uint8_t kSlotNotTransferred = 2;

inline constexpr uint32_t kMaxPacketSize = 64000; // P
inline constexpr uint32_t kMaxDataPackets = 64000; // N
inline constexpr size_t kMaxListEntries = 31872; // entries a list packet may carry
inline constexpr size_t kMaxResendEntries = 31871; // missing packets listed at most
inline constexpr size_t kMaxDatagram = kListBase + 2 * kMaxListEntries; // 64,264: the largest packet but data

static_assert(kHeaderBase == kHdrLeadSum + 2);
static_assert(kAnnounceSize == kAnnSum + 2);
static_assert(kListBase == kListPath + kPathSize);
static_assert(kHdrFileSum == kHdrPath + kPathSize);
static_assert(kDataHead + kMaxPacketSize <= 65507 && kHeaderBase + kMaxPacketSize - 1 <= 65507,
              "every packet fits one IPv4 UDP datagram");
static_assert(kMaxDatagram <= 65507);
static_assert(kListBase + 2 * kMaxResendEntries == 64262);

// Sum modulo 65536 of the little-endian 16-bit words; an odd last byte is
// added as an unsigned byte.
uint16_t PacketChecksum(const uint8_t* data, size_t size);

// Continues a word sum over a stream cut into pieces; every piece but the
// last must have an even size so that words stay aligned with the start.
uint16_t AddToChecksum(uint16_t sum, const uint8_t* data, size_t size);

// Why a datagram was refused: empty when it is well formed. Checks what the
// datagram alone can tell: magic, a known command, the exact length for the
// command, and the bounds 1 <= P <= 64000, N <= 64000, r < P, list counts,
// slot < 2 (slot 3 and above only on announce and done packets). What needs
// the receiver's state (P of a slot, k <= N, n = N) its handlers check.
std::string CheckDatagram(const uint8_t* data, size_t size);

inline uint8_t CommandOf(const uint8_t* p) { return p[2]; }
inline uint8_t SlotOf(const uint8_t* p) { return p[3]; }
void PutHead(uint8_t* p, uint8_t command, uint8_t slot);

// A path field read bounded and cut to 511 characters.
std::string GetPath(const uint8_t* p, size_t offset);

// Fixed-size packets, built whole.
void BuildAck(uint8_t* p, uint8_t slot, uint16_t k, uint16_t sendTime, uint16_t checksum);
void BuildAnnounce(uint8_t* p, uint8_t command, uint8_t slot, std::string_view path, uint16_t checksum);
void BuildCommand(uint8_t* p, uint8_t code);

// A list packet (command 1 or 8) of n entries, its list checksum filled.
// p holds kListBase + 2n bytes.
void BuildList(uint8_t* p, uint8_t command, uint8_t slot, std::string_view path, const uint16_t* entries, size_t n);
inline uint16_t ListEntry(const uint8_t* p, size_t i) { return static_cast<uint16_t>(p[kListBase + 2 * i] | (p[kListBase + 2 * i + 1] << 8)); }

struct LinkStatus {
    uint8_t linkState = 0;
    uint8_t processing = 0;
    uint16_t filesDone = 0;
    uint16_t filesListed = 0;
    uint16_t packetDelayMs = 0;
    uint16_t speedLimitKbit = 0;
};
void BuildStatus(uint8_t* p, const LinkStatus& status);
LinkStatus ParseStatus(const uint8_t* p);

} // namespace wire
