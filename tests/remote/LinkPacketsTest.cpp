// Packet bytes and checksums, against layouts written out by hand.

#include "remote/FileChecksum.h"
#include "remote/LinkPackets.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// name labels a failing case through SCOPED_TRACE; sum is the expected 16-bit result.
struct SumCase {
    const char* name;
    Bytes bytes;
    uint16_t sum;
};

TEST(PacketChecksum, SumsLittleEndianWordsAndAnOddLastByte)
{
    // Words are read low byte first, and a lone last byte adds as a low byte: 0x0201 + 0x00FF =
    // 0x0300. In "wraps", 0xFFFF + 0x0002 = 0x10001, which keeps only the low 16 bits and gives 1.
    const SumCase cases[] = {
        {"empty", {}, 0},
        {"oneByte", {0xAB}, 0x00AB},
        {"oneWord", {0x34, 0x12}, 0x1234},
        {"twoWords", {0x01, 0x00, 0x02, 0x00}, 3},
        {"oddTail", {0x01, 0x02, 0xFF}, 0x0201 + 0xFF},
        {"wraps", {0xFF, 0xFF, 0x02, 0x00}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wire::PacketChecksum(c.bytes.data(), c.bytes.size()), c.sum);
    }
}

TEST(FileChecksum, CountsWordsFromTheFileStartAcrossBlocks)
{
    testsupport::TempDir dir;
    // 200,001 bytes of 0x01: 100,000 words of 0x0101 and a last byte 1,
    // more than one read block, so the blocks must keep words aligned.
    const Bytes bytes(200001, 0x01);
    testsupport::WriteAll(dir.File("f"), bytes);
    bool present = false;
    // 100,000 x 0x0101 + 1 = 25,700,001, which is 9,889 (0x26A1) after the cast to 16 bits.
    EXPECT_EQ(FileChecksum(dir.File("f"), &present), static_cast<uint16_t>(100000u * 0x0101u + 1u));
    EXPECT_TRUE(present);
    // A missing file gives 0 and clears present; it does not throw.
    EXPECT_EQ(FileChecksum(dir.File("missing"), &present), 0);
    EXPECT_FALSE(present);
}

TEST(LinkPackets, AckAnnounceCommandAndStatusBytes)
{
    Bytes ack(wire::kAckSize);
    wire::BuildAck(ack.data(), 1, 0x0203, 59999, 0xBEEF);
    // After 3D 3D comes command 16, slot 1, then 0x0203, 59999 (0xEA5F) and 0xBEEF, each written
    // low byte first.
    EXPECT_EQ(ack, (Bytes{0x3D, 0x3D, 16, 1, 0x03, 0x02, 0x5F, 0xEA, 0xEF, 0xBE}));

    Bytes command(wire::kCommandPacketSize);
    wire::BuildCommand(command.data(), 3);
    EXPECT_EQ(command, (Bytes{0x3D, 0x3D, 33, 0, 3}));

    Bytes status(wire::kStatusPacketSize);
    wire::BuildStatus(status.data(), {2, 1, 5, 7, 150, 200});
    // The first two fields take one byte each; the other four take two bytes each, low byte first.
    EXPECT_EQ(status, (Bytes{0x3D, 0x3D, 48, 0, 2, 1, 5, 0, 7, 0, 150, 0, 200, 0}));
    const wire::LinkStatus back = wire::ParseStatus(status.data());
    EXPECT_EQ(back.filesListed, 7);
    EXPECT_EQ(back.speedLimitKbit, 200);

    Bytes announce(wire::kAnnounceSize);
    wire::BuildAnnounce(announce.data(), wire::kCmdDone, 3, "C:\\a", 0x0102);
    // The path starts at byte 4 and ends with a terminator; the checksum follows at 516, low byte
    // first.
    EXPECT_EQ(Bytes(announce.begin(), announce.begin() + 9), (Bytes{0x3D, 0x3D, 255, 3, 'C', ':', '\\', 'a', 0}));
    EXPECT_EQ(announce[516], 0x02);
    EXPECT_EQ(announce[517], 0x01);
}

TEST(LinkPackets, PathsAreCutTo511Characters)
{
    Bytes announce(wire::kAnnounceSize);
    // 511 characters leave room for the terminator in the 512 bytes from 4 to 515.
    wire::BuildAnnounce(announce.data(), wire::kCmdAnnounce, 3, std::string(600, 'x'), 0);
    EXPECT_EQ(wire::GetPath(announce.data(), wire::kAnnPath), std::string(511, 'x'));
    // A field without its terminator is read bounded.
    std::fill(announce.begin() + 4, announce.begin() + 516, 'y');
    EXPECT_EQ(wire::GetPath(announce.data(), wire::kAnnPath), std::string(511, 'y'));
}

TEST(LinkPackets, ListCarriesItsEntriesAndTheirChecksum)
{
    const std::vector<uint16_t> entries{0, 7, 0x1234};
    Bytes list(wire::kListBase + 6);
    wire::BuildList(list.data(), wire::kCmdResend, 1, "p", entries.data(), entries.size());
    // Command 1, slot 1, then count 3 and checksum 0x123B, which is 0 + 7 + 0x1234, both low byte
    // first. The path starts at 8.
    EXPECT_EQ(Bytes(list.begin(), list.begin() + 10), (Bytes{0x3D, 0x3D, 1, 1, 3, 0, 0x3B, 0x12, 'p', 0}));
    // Entries start at byte 520, two bytes each, low byte first.
    EXPECT_EQ(Bytes(list.begin() + 520, list.end()), (Bytes{0, 0, 7, 0, 0x34, 0x12}));
    // An empty string from CheckDatagram means the datagram was accepted.
    EXPECT_EQ(wire::CheckDatagram(list.data(), list.size()), "");
}

TEST(LinkPackets, TheLongestListsFitOneDatagram)
{
    // 31,871 missing packets: 520 + 2 x 31,871 = 64,262 bytes.
    const std::vector<uint16_t> entries(31871, 1);
    Bytes list(64262);
    wire::BuildList(list.data(), wire::kCmdResend, 0, "p", entries.data(), entries.size());
    EXPECT_EQ(wire::CheckDatagram(list.data(), list.size()), "");
    // A first request of 31,872 block checksums is the largest.
    Bytes first(wire::kMaxDatagram);
    const std::vector<uint16_t> blocks(31872, 9);
    // 520 + 2 x 31,872 = 64,264 bytes.
    wire::BuildList(first.data(), wire::kCmdFirstRequest, 0, "p", blocks.data(), blocks.size());
    EXPECT_EQ(wire::CheckDatagram(first.data(), first.size()), "");
}

TEST(LinkPackets, HeaderBoundsAtTheirLimits)
{
    struct HeaderCase {
        const char* name;
        uint16_t n, p;
        size_t r;
        bool good;
    };
    const HeaderCase cases[] = {
        {"smallest", 0, 1, 0, true},       {"largestP", 1, 64000, 63999, true}, {"largestN", 64000, 2, 1, true},
        {"nAbove", 64001, 2, 1, false},    {"pZero", 1, 0, 0, false},           {"pAbove", 1, 64001, 0, false},
        {"rEqualsP", 1, 10, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // r is the number of bytes past kHeaderBase. A header is accepted only with p between 1
        // and 64,000, n at most 64,000, and r below p.
        Bytes d(wire::kHeaderBase + c.r, 0);
        wire::PutHead(d.data(), wire::kCmdHeader, 0);
        d[6] = static_cast<uint8_t>(c.n);
        d[7] = static_cast<uint8_t>(c.n >> 8);
        // Bytes 8 and 9 hold the datagram's actual length, so only n, p and r decide each case.
        d[8] = static_cast<uint8_t>(d.size());
        d[9] = static_cast<uint8_t>(d.size() >> 8);
        d[10] = static_cast<uint8_t>(c.p);
        d[11] = static_cast<uint8_t>(c.p >> 8);
        EXPECT_EQ(wire::CheckDatagram(d.data(), d.size()).empty(), c.good);
    }
}

} // namespace
