// Datagrams that no peer of ours sends: each is dropped with a log line and
// changes nothing on either station (no state, no reply). Cases found by
// fuzzing the decoder and the state machines are kept here too.

#include "tests/remote/LinkFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using linktest::Bytes;
using linktest::MidTransfer;

// One case: the name also becomes the test's name suffix, and make builds the datagram from a live
// mid-transfer pair, so a case can start from a real header or data packet and break just one
// field.
struct MalformedCase {
    const char* name;
    std::function<Bytes(const MidTransfer&)> make;
    const char* logStart; // the line it leaves on the station that reads it
};

// Takes the packet by value, so the case's source packet in MidTransfer stays intact while the
// copy gets a 16-bit value at offset; With(m.data, 0, 0x3D3E) overwrites the first two bytes of a
// good data packet.
Bytes With(Bytes d, size_t offset, uint16_t value)
{
    le::PutU16(d.data(), offset, value);
    return d;
}

// Truncates or pads with zero bytes, so a packet that is otherwise valid differs from its right
// size by a chosen amount, such as a header cut to 529 bytes.
Bytes Resized(Bytes d, size_t size)
{
    d.resize(size, 0);
    return d;
}

// Only the head is written and every other byte is zero, so such cases test the size alone: acks
// of 9 and 11 bytes are dropped, while ackBeyondN keeps 10 bytes and breaks only the packet number
// at offset 4.
Bytes Head(uint8_t command, uint8_t slot, size_t size)
{
    Bytes d(size, 0);
    wire::PutHead(d.data(), command, slot);
    return d;
}

// A header of n data packets of P bytes and r leading bytes, its fields
// consistent except where a case breaks one.
Bytes Header(uint16_t n, uint16_t p, size_t r)
{
    // The length field written below is the datagram's real size, kHeaderBase plus r, so a case
    // breaks only n, P or r; Header(3, 100, 100) has r equal to P and nothing else wrong.
    Bytes d(wire::kHeaderBase + r, 0);
    wire::PutHead(d.data(), wire::kCmdHeader, 0);
    le::PutU16(d.data(), wire::kHdrN, n);
    le::PutU16(d.data(), wire::kHdrLength, static_cast<uint16_t>(d.size()));
    le::PutU16(d.data(), wire::kHdrP, p);
    return d;
}

// The general drop line that most cases expect; cases with a more specific line name that line
// instead.
const char* const kDropped = "ArchiveFileTx dropped";

// Each case is fed, as built, to the master and then to the puppet, and must leave both unchanged
// and silent.
const MalformedCase kCases[] = {
    {"empty", [](const MidTransfer&) { return Bytes{}; }, kDropped},
    {"threeBytes", [](const MidTransfer&) { return Bytes{0x3D, 0x3D, 16}; }, kDropped},
    {"noMagic", [](const MidTransfer& m) { return With(m.data, 0, 0x3D3E); }, kDropped},
    {"unknownCommand", [](const MidTransfer&) { return Head(99, 0, 10); }, "ArchiveFileTx Error, Unknown packet cmd:99"},
    {"headerShort", [](const MidTransfer& m) { return Resized(m.header, 529); }, kDropped},
    {"headerLengthField", [](const MidTransfer& m) { return With(m.header, wire::kHdrLength, 600); }, kDropped},
    {"headerPacketSizeZero", [](const MidTransfer&) { return Header(3, 0, 0); }, kDropped},
    {"headerPacketSizeAboveLimit", [](const MidTransfer&) { return Header(3, 64001, 0); }, kDropped},
    {"headerTooManyPackets", [](const MidTransfer&) { return Header(64001, 100, 5); }, kDropped},
    {"headerLeadNotBelowP", [](const MidTransfer&) { return Header(3, 100, 100); }, kDropped},
    {"headerSlot2", [](const MidTransfer& m) { auto d = m.header; d[3] = 2; return d; }, kDropped},
    {"headerLeadDamaged", [](const MidTransfer& m) { auto d = m.header; d[wire::kHeaderBase] ^= 1; return d; },
     "ArchiveFileTx dropped a header"},
    {"dataHeadOnly", [](const MidTransfer& m) { return Resized(m.data, wire::kDataHead); }, kDropped},
    {"dataOneByteLong", [](const MidTransfer& m) { return Resized(m.data, m.data.size() + 1); }, kDropped},
    {"dataOneByteShort", [](const MidTransfer& m) { return Resized(m.data, m.data.size() - 1); }, kDropped},
    {"dataPacketZero", [](const MidTransfer& m) { return With(m.data, wire::kPktNumber, 0); }, kDropped},
    {"dataBeyondN", [](const MidTransfer& m) { return With(m.data, wire::kPktNumber, 11); }, kDropped},
    {"dataSlot255", [](const MidTransfer& m) { auto d = m.data; d[3] = 255; return d; }, kDropped},
    {"ackShort", [](const MidTransfer&) { return Head(wire::kCmdAck, 0, 9); }, kDropped},
    {"ackLong", [](const MidTransfer&) { return Head(wire::kCmdAck, 0, 11); }, kDropped},
    {"ackBeyondN", [](const MidTransfer&) { auto d = Head(wire::kCmdAck, 0, 10); le::PutU16(d.data(), 4, 11); return d; },
     kDropped},
    {"ackSlot2", [](const MidTransfer&) { return Head(wire::kCmdAck, 2, 10); }, kDropped},
    {"listCountAboveLimit",
     [](const MidTransfer& m) {
         // 31873 packet numbers, all 1, give a list longer than the case's name allows.
         auto d = linktest::List(wire::kCmdResend, 0, m.File(), std::vector<uint16_t>(31873, 1));
         return d;
     },
     kDropped},
    {"listSizeNotCount",
     [](const MidTransfer& m) { return Resized(linktest::List(wire::kCmdResend, 0, m.File(), {1, 2}), 525); },
     kDropped},
    {"listChecksumWrong",
     [](const MidTransfer& m) {
         return With(linktest::List(wire::kCmdResend, 0, m.File(), {1, 2}), wire::kListSum, 0);
     },
     kDropped},
    {"firstRequestNotN",
     [](const MidTransfer& m) { return linktest::List(wire::kCmdFirstRequest, 0, m.File(), {1, 2, 3}); }, kDropped},
    {"requestUnqueuedFile",
     [](const MidTransfer& m) { return linktest::List(wire::kCmdResend, 0, m.Root() + "/../etc/passwd", {}); },
     "ArchiveFileTx refused a request"},
    {"restartLong", [](const MidTransfer&) { return Head(wire::kCmdRestart, 0, 5); }, kDropped},
    {"announceShort", [](const MidTransfer& m) { return Resized(linktest::Announce(240, 3, m.File(), 1), 517); },
     kDropped},
    {"doneLong", [](const MidTransfer& m) { return Resized(linktest::Announce(255, 0, m.File(), 1), 519); },
     kDropped},
    {"configurationShort", [](const MidTransfer&) { return Head(wire::kCmdConfiguration, 0, 3433); }, kDropped},
    {"commandLong", [](const MidTransfer&) { return Head(wire::kCmdCommand, 0, 6); }, kDropped},
    {"statusShort", [](const MidTransfer&) { return Head(wire::kCmdStatus, 0, 13); }, kDropped},
};

// No setup of its own; each instance reads its case through GetParam.
class MalformedDatagram : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedDatagram, IsDroppedWithALogLineAndNoChange)
{
    const MalformedCase& c = GetParam();
    MidTransfer m;
    // Both stations hold slot 0 in use, so a datagram that wrongly ended or altered the transfer
    // would show up in the snapshot.
    ASSERT_TRUE(m.master.core->SlotActive(0));
    ASSERT_TRUE(m.puppet.core->SlotActive(0));
    const Bytes d = c.make(m);
    bool logged = false;
    for (linktest::Station* station : {&m.master, &m.puppet}) {
        // The lines are cleared so that Logged sees only what this datagram left.
        const std::string before = linktest::Snapshot(*station->core);
        station->lines.clear();
        station->Feed(d);
        EXPECT_EQ(linktest::Snapshot(*station->core), before) << c.name;
        // Any reply, an error answer included, fails the case.
        EXPECT_TRUE(station->channel.sent.empty()) << c.name;
        // Only the station that reads the datagram has to log it, so a line on either station is
        // enough.
        logged |= station->Logged(c.logStart);
    }
    EXPECT_TRUE(logged) << c.name << " left no line";
}

// Case names become test names, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedDatagram, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Found by fuzzing: a header of 64,000 packets of 64,000 bytes over a copy
// that exists had the master read back 4 GB of zeros to list blocks that no
// request can carry. Such a copy is now received whole at once.
TEST(FoundByFuzzing, AHugeHeaderOverAnExistingCopyIsAcknowledgedAtOnce)
{
    // A fresh pair in mid transfer on slot 0; the huge header opens slot 1 beside it.
    MidTransfer m;
    const std::string path = m.Root() + "/huge.sriat";
    CreateDirectoryTree(m.MasterRoot());
    testsupport::WriteAll(m.MasterRoot() + "/huge.sriat", {1, 2, 3});
    // Exactly kHeaderBase bytes, so the header carries no leading bytes and its length field below
    // matches.
    Bytes header(wire::kHeaderBase, 0);
    wire::PutHead(header.data(), wire::kCmdHeader, 1);
    le::PutU16(header.data(), wire::kHdrN, 64000);
    le::PutU16(header.data(), wire::kHdrLength, wire::kHeaderBase);
    le::PutU16(header.data(), wire::kHdrP, 64000);
    // The path names the 3-byte copy just written under the master's root, far shorter than 64000
    // packets of 64000 bytes.
    le::PutText(header.data(), wire::kHdrPath, wire::kPathSize, path);
    m.master.Feed(header);
    ASSERT_TRUE(m.master.core->SlotActive(1));
    // A single datagram, the ack, is the whole answer: no request lists go out for blocks that the
    // master would have to read back first.
    ASSERT_EQ(m.master.channel.sent.size(), 1u);
    EXPECT_EQ(wire::CommandOf(m.master.channel.sent[0].data()), wire::kCmdAck);
    EXPECT_EQ(m.master.core->Slot(1).Flag(64000), 0);
}

} // namespace
