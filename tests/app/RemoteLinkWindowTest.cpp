// A master window and a puppet station on loopback: the master edits the
// puppet's settings in the remote settings dialog and sends them, then
// starts the puppet, all through the real link.

#include "MainWindowTestSupport.h"
#include "tests/support/ChildProcess.h"

#include "app/CProcessingToolDlg2.h"
#include "app/MainWindowIds.h"
#include "remote/HeadlessHost.h"
#include "remote/LinkPackets.h"
#include "remote/TransferPacing.h"
#include "tests/remote/LinkLoopback.h"

#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace MainWindowId;
using namespace std::chrono_literals;

namespace {

constexpr int kListenMs = 30000;

class RemoteLinkWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        masterPort = testsupport::FreeUdpPort();
        puppetPort = testsupport::FreeUdpPort();
        ASSERT_NE(masterPort, puppetPort);
        ConfigRecord master = linktest::PairConfig(masterPort, puppetPort, root.Path());
        Put(master.CFG_FILE_NAME, kConfigFileName);
        master.FILE_TX_CLIENT = 1;
        const std::string file = HostPath(kConfigFileName);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        const ConfigRecord::Image image = master.ToImage();
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());

        factory.makeE57 = true;
        factory.makeProcessingMain = IdleProcessingMain;
        window = std::make_unique<CProcessingToolDlg>(services, dispatcher, factory, false);
        window->OnInitDialog();
        window->grab(); // the first paint makes the supervisor and the link
        ASSERT_NE(window->Link(), nullptr);

        ConfigRecord puppet = linktest::PairConfig(masterPort, puppetPort, root.Path() + "/puppet");
        puppet.FILE_TX_CLIENT = 0;
        puppetLink.SetHost(&host);
        ASSERT_TRUE(puppetLink.Start(ArchiveFileTx::kRolePuppet, puppet));
        // The configuration is sent once: the puppet listens before it goes.
        ASSERT_TRUE(puppetLog.WaitFor("UDP Server ready", 30s));
    }
    void TearDown() override
    {
        puppetLink.Stop();
        dispatcher.Shutdown();
        window.reset();
    }

    // The master window's log, once every queued line has reached its list.
    std::string MasterLog()
    {
        window->Log()->DrainOnce();
        window->StatusList()->ApplyPending();
        std::string text;
        for (int row = 0; row < window->StatusList()->count(); ++row)
            text += window->StatusList()->LineText(row) + "\n";
        return text;
    }

    // The puppet's next event of a kind, pumping the master's events
    // meanwhile; at most 30 s (a loaded machine can hold a datagram's
    // hand-over between the link threads for seconds).
    bool NextEvent(HeadlessHost::EventKind kind, HeadlessHost::Event& event)
    {
        for (int turn = 0; turn < 600; ++turn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (host.WaitEvent(event, 40ms) && event.kind == kind)
                return true;
        }
        return false;
    }

    testsupport::ScopedRoot root;
    FakeDesktopServices services;
    UiDispatcher dispatcher;
    LinkFactory factory;
    std::unique_ptr<CProcessingToolDlg> window;
    int masterPort = 0;
    int puppetPort = 0;
    linktest::LogLines puppetLog;
    HeadlessHost host;
    ArchiveFileTx puppetLink{puppetLog.Log()};
};

TEST_F(RemoteLinkWindowTest, MasterSendsTheEditedSettingsAndStartsThePuppet)
{
    const std::string scan = root.Path() + "/scan";
    window->ControlAs<QLineEdit>(kSourceEdit)->setText(QString::fromStdString(scan));
    window->ControlAs<QPushButton>(kRemoteSettings)->click();
    CProcessingToolDlg2& dialog = *window->RemoteDialog();
    dialog.ControlAs<QLineEdit>(kSuffixEdit)->setText("dive4");
    dialog.ControlAs<QPushButton>(CProcessingToolDlg2::kAccept)->click();

    HeadlessHost::Event event;
    ASSERT_TRUE(NextEvent(HeadlessHost::EventKind::Config, event));
    EXPECT_STREQ(event.config.SOURCE, scan.c_str());
    EXPECT_STREQ(event.config.TARGET, (scan + "/CRIAAT").c_str());
    EXPECT_STREQ(event.config.SUFFIX, "dive4");
    EXPECT_EQ(event.config.FILE_TX_CLIENT, 0);
    EXPECT_EQ(event.config.INPUT_FILE_MODE, 1);
    EXPECT_EQ(event.config.ENABLE_CRIAAT, 1);
    EXPECT_EQ(window->BoundText(kSourceEdit), scan + "/CRIAAT");
    EXPECT_EQ(window->BoundText(kTargetEdit), scan + "/E57");

    window->ControlAs<QPushButton>(kRemoteStartProcessing)->click();
    ASSERT_TRUE(NextEvent(HeadlessHost::EventKind::StartStop, event));
    EXPECT_EQ(event.value, 1);
}

} // namespace

namespace {

// An announcement of a finished file, as a puppet sends it (slot 3: not a
// transfer slot).
std::vector<uint8_t> Announcement(const std::string& path)
{
    std::vector<uint8_t> packet(wire::kAnnounceSize);
    wire::BuildAnnounce(packet.data(), wire::kCmdAnnounce, 3, path, 1);
    return packet;
}

bool Listed(ArchiveFileTx& link, const std::string& path)
{
    for (const ArchiveFileTx::FileView& f : link.Files())
        if (f.name == path)
            return true;
    return false;
}

} // namespace

// A new source folder, typed and taken by Remote Settings and Accept, is
// where the master receives: the puppet's file below it is taken, not
// refused as outside the receive folder.
TEST_F(RemoteLinkWindowTest, MasterReceivesBelowTheSourceItShows)
{
    const std::string scan = root.Path() + "/scan2";
    window->ControlAs<QLineEdit>(kSourceEdit)->setText(QString::fromStdString(scan));
    window->ControlAs<QPushButton>(kRemoteSettings)->click();
    window->RemoteDialog()->ControlAs<QPushButton>(CProcessingToolDlg2::kAccept)->click();
    HeadlessHost::Event event;
    ASSERT_TRUE(NextEvent(HeadlessHost::EventKind::Config, event));

    const std::string file = std::string(event.config.TARGET) + "/survey_01.criaat";
    linktest::Socket puppet("127.0.0.1", 0);
    ASSERT_TRUE(puppet.Bound());
    bool taken = false;
    for (int turn = 0; turn < 300 && !taken; ++turn) {
        if (turn % 25 == 0)
            puppet.SendTo(masterPort, Announcement(file));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(10ms);
        taken = Listed(*window->Link(), file);
    }
    EXPECT_TRUE(taken);
    window->Log()->DrainOnce();
    window->StatusList()->ApplyPending();
    for (int row = 0; row < window->StatusList()->count(); ++row)
        EXPECT_EQ(window->StatusList()->LineText(row).find("refused announcement"), std::string::npos)
            << window->StatusList()->LineText(row);
}

// Link settings changed in the settings dialog reach the link when the
// dialog says they were applied: a new listening port is listened on, a new
// packet size paces the transfers.
TEST_F(RemoteLinkWindowTest, AppliedLinkSettingsReachTheLink)
{
    ArchiveFileTx& link = *window->Link();
    ASSERT_FLOAT_EQ(link.ExpectedRate(), TransferPacing::ExpectedRate(6000, link.MillisPerPacket()));
    window->Config().PACKET_SIZE_BYTES = 3000;
    window->SendMessage(WM_CONFIG_APPLIED);
    EXPECT_FLOAT_EQ(link.ExpectedRate(), TransferPacing::ExpectedRate(3000, link.MillisPerPacket()));

    const int newPort = testsupport::FreeUdpPort();
    ASSERT_NE(newPort, masterPort);
    // The link listens on its own thread: its log says when.
    ASSERT_TRUE(PumpUntil([&] { return linktest::LogSaysListening(MasterLog(), masterPort); }, kListenMs));
    ASSERT_TRUE(testsupport::UdpPortHeld(masterPort));
    window->Config().CLIENT_UDP_TLM_PORT = newPort;
    window->SendMessage(WM_CONFIG_APPLIED);
    EXPECT_TRUE(PumpUntil([&] { return linktest::LogSaysListening(MasterLog(), newPort); }, kListenMs));
    EXPECT_TRUE(testsupport::UdpPortHeld(newPort));
    EXPECT_FALSE(testsupport::UdpPortHeld(masterPort));
    EXPECT_TRUE(window->Link()->Running());
}

// With the remote settings made, the master's transfer directory is the
// puppet's target from there, and Remote Start prepares its "Zip7" folder
// beside the master's own.
TEST_F(RemoteLinkWindowTest, TransferDirectoryAndRemoteStartFollowTheRemoteSettings)
{
    const std::string scan = root.Path() + "/scan3";
    window->ControlAs<QLineEdit>(kSourceEdit)->setText(QString::fromStdString(scan));
    window->ControlAs<QPushButton>(kRemoteSettings)->click();
    ASSERT_NE(window->RemoteDialog(), nullptr);
    Put(window->RemoteDialog()->Record().FILE_TYPES, "*.e57");
    window->OnRemoteTimer();
    EXPECT_EQ(window->BoundText(kTransferDirectory), "Transfer Directory: " + scan + "/CRIAAT/Zip7/*.e57");
    window->ControlAs<QPushButton>(kRemoteStartProcessing)->click();
    EXPECT_TRUE(std::filesystem::is_directory(scan + "/Zip7"));
    EXPECT_TRUE(std::filesystem::is_directory(scan + "/CRIAAT/Zip7"));
}
