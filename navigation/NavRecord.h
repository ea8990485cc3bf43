#pragma once
// Navigation samples and the XPF records they come from.
//
// XPF file layout (little-endian, packed):
//   header        123 bytes: channel count u16 @119, packet-definition count u16 @121
//   channel table 84 bytes each: id u16 @0, label char[16] @2,
//                 description char[64] @18, packet id u16 @82
//   definitions   8-byte head (packet id u16, version u16, u16, field count u16)
//                 then 100 bytes per field: label char[30] @0, type u8 @30,
//                 element count u32 @31, description char[64] @35, nature u8 @99
//   packets       20-byte head ("$$" @0, channel u16 @2, length u32 @4),
//                 payload, 8-byte footer ("!!" @0, length u32 @4); the length
//                 counts head, payload and footer.
// Payloads:
//   UTC          22 bytes: date i64 (100 ns since 2000) @0, latency f32 @8,
//                year u16 @12, month @14, day @15, hour @16, minute @17 (u8),
//                seconds f32 @18
//   SYSTEM_TIME  33 bytes: date i64 @0, INS time i64 @8, drift f64 @16,
//                smoothed drift f64 @24, status u8 @32
//   primary-nav  108 bytes: time i64 @0, latitude f64 @24, longitude f64 @32,
//                altitude f32 @40, heading f32 @60, roll f32 @64, pitch f32 @68;
//                112 bytes: the same but heading, roll, pitch @64, @68, @72
//   INS_NAV      76 bytes: time i64 @0, latitude f64 @20, longitude f64 @28,
//                altitude f32 @36, heading f32 @40, roll f32 @44, pitch f32 @48

#include <cstddef>
#include <cstdint>
#include <string>

// One navigation sample; the time is as read from the file.
struct NavRecord {
    int64_t time = 0;
    double latitude = 0.0; // degrees
    double longitude = 0.0; // degrees
    float altitude = 0.0f; // metres, up positive
    float heading = 0.0f; // degrees
    float roll = 0.0f; // degrees
    float pitch = 0.0f; // degrees
};

// The calendar reference of a file: an XPF UTC packet, or a text line's time.
struct UtcRecord {
    int64_t date = 0; // 100 ns since 2000 (XPF); the line's ticks (text)
    float latency = 0.0f; // seconds
    uint16_t year = 0;
    uint8_t month = 0; // 1..12
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    float seconds = 0.0f;
};

struct SystemTimeRecord {
    int64_t date = 0; // 100 ns
    int64_t insTime = 0; // 100 ns
    double drift = 0.0; // seconds
    double smoothedDrift = 0.0; // seconds
    uint8_t status = 0;
};

namespace xpf {

inline constexpr size_t kFileHeaderSize = 123;
inline constexpr size_t kChannelCountOffset = 119;
inline constexpr size_t kDefinitionCountOffset = 121;
inline constexpr size_t kChannelEntrySize = 84;
inline constexpr size_t kChannelLabelSize = 16;
inline constexpr size_t kChannelDescriptionSize = 64;
inline constexpr size_t kDefinitionHeadSize = 8;
inline constexpr size_t kFieldDefinitionSize = 100;
inline constexpr size_t kFieldLabelSize = 30;
inline constexpr size_t kFieldDescriptionSize = 64;
inline constexpr size_t kPacketHeadSize = 20;
inline constexpr size_t kPacketFooterSize = 8;
inline constexpr size_t kMinPacketLength = kPacketHeadSize + kPacketFooterSize;
inline constexpr size_t kUtcPayloadSize = 22;
inline constexpr size_t kSystemTimePayloadSize = 33;
inline constexpr size_t kInsNavPayloadSize = 76;
inline constexpr size_t kPrimaryNav108Size = 108;
inline constexpr size_t kPrimaryNav112Size = 112;
inline constexpr size_t kMaxNavPayloadSize = kPrimaryNav112Size;

static_assert(kChannelDescriptionSize + 18 + 2 == kChannelEntrySize);
static_assert(35 + kFieldDescriptionSize + 1 == kFieldDefinitionSize);
static_assert(18 + 4 == kUtcPayloadSize);
static_assert(32 + 1 == kSystemTimePayloadSize);
static_assert(72 + 4 <= kPrimaryNav112Size && 68 + 4 <= kPrimaryNav108Size && 48 + 4 <= kInsNavPayloadSize);

struct Channel {
    uint16_t id = 0;
    std::string label;
    std::string description;
    uint16_t packetId = 0;
};

struct DefinitionHead {
    uint16_t packetId = 0;
    uint16_t version = 0;
    uint16_t fieldCount = 0;
};

struct FieldDefinition {
    std::string label;
    uint8_t type = 0;
    uint32_t elementCount = 0;
    std::string description;
    uint8_t nature = 0;
};

struct PacketHead {
    bool marker = false; // starts with "$$"
    uint16_t channel = 0;
    uint32_t length = 0;
};

// How a navigation payload is laid out.
enum class NavLayout { Unknown, Primary108, Primary112, InsNav };

// Bytes of one element of a field type; types 9 and above count nothing.
uint32_t FieldTypeSize(uint8_t type);

Channel DecodeChannel(const uint8_t* entry);
DefinitionHead DecodeDefinitionHead(const uint8_t* head);
FieldDefinition DecodeFieldDefinition(const uint8_t* field);
PacketHead DecodePacketHead(const uint8_t* head);
// True when the footer starts with "!!".
bool FooterMarkerOk(const uint8_t* footer);
uint32_t FooterLength(const uint8_t* footer);

UtcRecord DecodeUtc(const uint8_t* payload);
SystemTimeRecord DecodeSystemTime(const uint8_t* payload);
// The payload must hold the layout's size (PayloadSize).
NavRecord DecodeNav(const uint8_t* payload, NavLayout layout);
size_t PayloadSize(NavLayout layout);

} // namespace xpf
