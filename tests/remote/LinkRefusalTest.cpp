// A path the station will not take is logged once for each reason, however
// often the peer names it: the puppet announces every few seconds and asks
// again, and a line per datagram buried the status list.

#include "tests/remote/LinkFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using linktest::Bytes;
using linktest::MidTransfer;
using linktest::Station;

// The mid-transfer header with another path (the path is outside the
// leading bytes' checksum).
Bytes HeaderWithPath(const MidTransfer& m, const std::string& path)
{
    Bytes d = m.header;
    std::memset(d.data() + wire::kHdrPath, 0, wire::kPathSize);
    std::memcpy(d.data() + wire::kHdrPath, path.data(), path.size());
    return d;
}

size_t LinesStartingWith(const Station& station, const std::string& start)
{
    size_t n = 0;
    for (const auto& line : station.lines)
        n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

struct RefusalCase {
    const char* name;
    bool toMaster;
    std::function<Bytes(const MidTransfer&, const std::string&)> make;
    const char* line;
};

TEST(LinkRefusals, EachPathIsLoggedOncePerReason)
{
    const RefusalCase cases[] = {
        {"headerOutsideTheRoot", true, HeaderWithPath, "ArchiveFileTx refused file"},
        {"announcementOutsideTheRoot", true,
         [](const MidTransfer&, const std::string& p) { return linktest::Announce(wire::kCmdAnnounce, 3, p, 7); },
         "ArchiveFileTx refused announcement"},
        {"announcementOfAnUnqueuedFile", false,
         [](const MidTransfer&, const std::string& p) { return linktest::Announce(wire::kCmdAnnounce, 3, p, 7); },
         "ArchiveFileTx ignored announcement"},
        {"requestForAnUnqueuedFile", false,
         [](const MidTransfer&, const std::string& p) { return linktest::List(wire::kCmdResend, 0, p, {1}); },
         "ArchiveFileTx refused a request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MidTransfer m;
        Station& station = c.toMaster ? m.master : m.puppet;
        const std::string first = "/etc/first.sriat", second = "/etc/second.sriat";
        for (int i = 0; i < 5; ++i)
            station.Feed(c.make(m, first));
        EXPECT_EQ(LinesStartingWith(station, c.line), 1u);
        for (int i = 0; i < 5; ++i)
            station.Feed(c.make(m, second));
        EXPECT_EQ(LinesStartingWith(station, c.line), 2u);
    }
}

// The refusal is still answered every time: the master tells the puppet on
// each announcement that it will not take the file, so the puppet's table
// settles and the puppet goes on with its next file.
TEST(LinkRefusals, AnAnnouncementOutsideTheRootIsAnsweredEveryTime)
{
    MidTransfer m;
    for (int i = 0; i < 3; ++i)
        m.master.Feed(linktest::Announce(wire::kCmdAnnounce, 3, "/etc/passwd", 0x1234));
    ASSERT_EQ(m.master.channel.sent.size(), 3u);
    for (const auto& d : m.master.channel.sent)
        EXPECT_EQ(d, linktest::Announce(wire::kCmdDone, wire::kSlotNotTransferred, "/etc/passwd", 0x1234));
}

} // namespace
