/*
 * Decodes the XPF file's fixed little-endian records straight from byte pointers. Each decoder
 * reads constant offsets and checks no bounds, so the caller must supply at least the record's
 * size. DecodeNav chooses its offsets from the layout, and PayloadSize gives how many bytes that
 * layout needs.
 */
#include "navigation/NavRecord.h"

#include "platform/Endian.h"

namespace xpf {

uint32_t FieldTypeSize(uint8_t type)
{
    // Byte, Word, Dword, Char, Short, Int, Float, Double, 100ns Date
    static constexpr uint32_t kSizes[] = {1, 2, 4, 1, 2, 4, 4, 8, 8};
    // A type index past the table, 9 or above, gives 0.
    return type < std::size(kSizes) ? kSizes[type] : 0;
}

Channel DecodeChannel(const uint8_t* e)
{
    return {le::GetU16(e, 0), le::GetText(e, 2, kChannelLabelSize), le::GetText(e, 18, kChannelDescriptionSize),
            le::GetU16(e, 82)};
}

// The u16 at offset 4 is not read.
DefinitionHead DecodeDefinitionHead(const uint8_t* h) { return {le::GetU16(h, 0), le::GetU16(h, 2), le::GetU16(h, 6)}; }

FieldDefinition DecodeFieldDefinition(const uint8_t* f)
{
    return {le::GetText(f, 0, kFieldLabelSize), le::GetU8(f, 30), le::GetU32(f, 31),
            le::GetText(f, 35, kFieldDescriptionSize), le::GetU8(f, 99)};
}

PacketHead DecodePacketHead(const uint8_t* h)
{
    // A missing "$$" is only flagged in the result; it does not stop the decode.
    return {h[0] == '$' && h[1] == '$', le::GetU16(h, 2), le::GetU32(h, 4)};
}

bool FooterMarkerOk(const uint8_t* footer) { return footer[0] == '!' && footer[1] == '!'; }

uint32_t FooterLength(const uint8_t* footer) { return le::GetU32(footer, 4); }

UtcRecord DecodeUtc(const uint8_t* p)
{
    UtcRecord u;
    u.date = le::GetI64(p, 0);
    u.latency = le::GetF32(p, 8);
    u.year = le::GetU16(p, 12);
    u.month = le::GetU8(p, 14);
    u.day = le::GetU8(p, 15);
    u.hour = le::GetU8(p, 16);
    u.minute = le::GetU8(p, 17);
    u.seconds = le::GetF32(p, 18);
    return u;
}

SystemTimeRecord DecodeSystemTime(const uint8_t* p)
{
    return {le::GetI64(p, 0), le::GetI64(p, 8), le::GetF64(p, 16), le::GetF64(p, 24), le::GetU8(p, 32)};
}

size_t PayloadSize(NavLayout layout)
{
    switch (layout) {
    case NavLayout::Primary108: return kPrimaryNav108Size;
    case NavLayout::InsNav: return kInsNavPayloadSize;
    // Both Unknown and Primary112 need 112 bytes.
    default: return kPrimaryNav112Size;
    }
}

NavRecord DecodeNav(const uint8_t* p, NavLayout layout)
{
    const bool ins = layout == NavLayout::InsNav;
    const size_t position = ins ? 20 : 24;
    const size_t altitude = ins ? 36 : 40;
    // Heading, roll and pitch lie at consecutive f32 offsets: 40/44/48 for InsNav, 60/64/68 for
    // Primary108, and 64/68/72 for Primary112 or Unknown.
    const size_t heading = ins ? 40 : layout == NavLayout::Primary108 ? 60 : 64;
    NavRecord r;
    r.time = le::GetI64(p, 0);
    r.latitude = le::GetF64(p, position);
    r.longitude = le::GetF64(p, position + 8);
    r.altitude = le::GetF32(p, altitude);
    r.heading = le::GetF32(p, heading);
    r.roll = le::GetF32(p, heading + 4);
    r.pitch = le::GetF32(p, heading + 8);
    return r;
}

} // namespace xpf
