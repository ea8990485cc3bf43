// The main window and its link: the window goes while a file's writers are
// still queueing outputs to the link, and a peer floods the window with
// configurations and commands.

#include "MainWindowTestSupport.h"
#include "app/MainWindowIds.h"
#include "platform/ProgramRunner.h"
#include "tests/support/ChildProcess.h"

#include <QCheckBox>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace MainWindowId;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// What the writers saw of the link.
struct WriterTrace {
    std::atomic<bool> linkGone{false};
    std::atomic<bool> usedAfterGone{false};
    std::atomic<int> queued{0};
};

// The window's link, telling when it starts to go; it lingers a moment so
// that a writer still at work sees it going.
class TracedLink : public ArchiveFileTx {
public:
    TracedLink(StatusLog* log, std::shared_ptr<WriterTrace> trace) : ArchiveFileTx(log), m_trace(std::move(trace)) {}
    ~TracedLink() override
    {
        m_trace->linkGone = true;
        std::this_thread::sleep_for(200ms);
    }

private:
    std::shared_ptr<WriterTrace> m_trace;
};

// A processor whose file, once handed over, keeps its writers queueing
// outputs to the link until it is stopped, as a file's output writing does.
class WritingProcessor : public IdleProcessor {
public:
    WritingProcessor(TransferQueue* link, std::shared_ptr<WriterTrace> trace, std::string output)
        : m_link(link), m_trace(std::move(trace)), m_output(std::move(output))
    {
    }
    ~WritingProcessor() override { StopWriter(); }
    bool ProcessFile(const std::string&, ConfigRecord*, int, const std::string&, bool) override
    {
        StopWriter();
        m_run = true;
        m_busy = true;
        m_writer = std::thread([this] { Write(); });
        return true;
    }
    bool IsBusy() const override { return m_busy; }
    bool FileRunning() const override { return m_busy; }
    void Stop() override { StopWriter(); }
    void ClearRunFlags() override { m_run = false; }

private:
    void Write()
    {
        for (int i = 0; i < 100000 && m_run; ++i) {
            if (m_trace->linkGone) {
                m_trace->usedAfterGone = true;
                return;
            }
            m_link->QueueFile(m_output);
            ++m_trace->queued;
            std::this_thread::sleep_for(2ms);
        }
    }
    void StopWriter()
    {
        m_run = false;
        if (m_writer.joinable())
            m_writer.join();
        m_busy = false;
    }

    TransferQueue* m_link;
    std::shared_ptr<WriterTrace> m_trace;
    std::string m_output;
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_busy{false};
    std::thread m_writer;
};

// The real supervisor over a writing processor, and the traced link (made
// first, so the processor has it from the start).
class WriterFactory : public TestFactory {
public:
    std::unique_ptr<ProcessingMain> CreateProcessingMain(ConfigRecord* config, StatusLog* log, E57FileManager*,
                                                         CProcessingToolDlg& window) override
    {
        m_link = std::make_unique<TracedLink>(log, trace);
        ProcessingMain::Hooks hooks;
        hooks.makeProcessor = [link = m_link.get(), t = trace, o = output] {
            return std::make_unique<WritingProcessor>(link, t, o);
        };
        hooks.stopAndExit = DefaultMainWindowFactory::StopAndExitHook(window);
        return std::make_unique<ProcessingMain>(config, log, std::move(hooks), ProcessingMain::Timing{20ms, 50ms});
    }
    std::unique_ptr<ArchiveFileTx> CreateLink(StatusLog*) override { return std::move(m_link); }

    std::shared_ptr<WriterTrace> trace = std::make_shared<WriterTrace>();
    std::string output;

private:
    std::unique_ptr<ArchiveFileTx> m_link;
};

class WindowExitTest : public testing::Test {
protected:
    // A window on a one-file RIAAT survey whose processing has started.
    void StartMidFile()
    {
        const std::string survey = root.Path() + "/survey";
        const ProgramRun made =
            RunProgramAndWait(testsupport::ToolPath("make_sample_survey"),
                              {survey, "--files", "0", "--riaat-files", "1", "--lines", "6", "--pulses", "24"});
        ASSERT_TRUE(made.Succeeded()) << made.output;
        const std::string configFile = HostPath(kConfigFileName);
        fs::create_directories(fs::path(configFile).parent_path());
        fs::copy_file(survey + "/riaat.cfg", configFile, fs::copy_options::overwrite_existing);
        factory.output = survey + "/riaat/target/survey_01.sriat";
        factory.makeE57 = true;
        window = std::make_unique<CProcessingToolDlg>(services, dispatcher, factory, false);
        window->OnInitDialog();
        window->grab(); // the first paint makes the supervisor and the link
        ASSERT_NE(window->Link(), nullptr);
        ASSERT_TRUE(PumpUntil([&] { return window->Processing()->MemoryReady(); }, 60000));
        window->ControlAs<QPushButton>(kStartProcessing)->click();
        ASSERT_TRUE(PumpUntil([&] { return factory.trace->queued > 5; }, 60000));
    }

    testsupport::ScopedRoot root;
    FakeDesktopServices services;
    UiDispatcher dispatcher;
    WriterFactory factory;
    std::unique_ptr<CProcessingToolDlg> window;
};

// A puppet's exit leaves its processing running (only a master's clears the
// run flags first): the window's destructor stops the writers before it
// deletes the link they queue to.
TEST_F(WindowExitTest, PuppetExitMidFileStopsTheWritersBeforeTheLink)
{
    StartMidFile();
    window->ControlAs<QCheckBox>(kMasterCheck)->click(); // now a puppet
    ASSERT_TRUE(window->IsPuppet());
    ASSERT_TRUE(window->Processing()->IsBusy());
    window->OnBnClickedCancel();
    window.reset();
    EXPECT_TRUE(factory.trace->linkGone);
    EXPECT_FALSE(factory.trace->usedAfterGone) << "a writer queued to the link while it was being deleted";
}

// The same when the window goes without its exit handler (a master).
TEST_F(WindowExitTest, WindowDeletedMidFileStopsTheWritersBeforeTheLink)
{
    StartMidFile();
    window.reset();
    EXPECT_TRUE(factory.trace->linkGone);
    EXPECT_FALSE(factory.trace->usedAfterGone) << "a writer queued to the link while it was being deleted";
}

// A peer sending configurations and commands faster than the window takes
// them: one configuration waits (the newest), the commands up to the bound.
TEST_F(MainWindowTest, RemoteNoticesWaitingForTheWindowAreBounded)
{
    ConfigRecord received = window->Config();
    std::thread link([&] {
        for (int i = 1; i <= 500; ++i) {
            received.MILLIS_PER_PACKET = static_cast<uint16_t>(10 + i % 200);
            window->RemoteConfig(received);
            window->RemoteRiaatTransfer(i % 2);
        }
    });
    link.join();
    EXPECT_EQ(window->RemoteNotices().ConfigsWaiting(), 1u);
    EXPECT_EQ(window->RemoteNotices().CommandsWaiting(), RemoteNoticeQueue::kCommandLimit);
    ASSERT_TRUE(PumpUntil([&] {
        return window->RemoteNotices().ConfigsWaiting() == 0 && window->RemoteNotices().CommandsWaiting() == 0;
    }));
    EXPECT_EQ(window->Config().MILLIS_PER_PACKET, 10 + 500 % 200); // the newest stands
}

} // namespace
