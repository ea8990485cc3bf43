// window_ticks CONFIG_FILE [--settings-mid-file SECONDS]
//
// The desktop window on a display (run it under xvfb-run), processing the
// configuration's source folder as an operator would: it presses Start
// Processing once the supervisor is ready and closes the window once every
// file is done. Meanwhile it records the gaps between the ticks of the
// window's own 1-second timer and of a 20 ms timer of its own on the same
// event loop, and prints the longest of each: a long gap is the event loop
// stalled by work on the window's thread.
//
// --settings-mid-file S: S seconds into the first file, opens the settings,
// selects the TQ4 sensor, accepts, and opens them again (the sizing that
// asks for is put off to the next hand-over).
//
// Questions are answered "No" at once and messages are printed, so no box
// holds the loop; the configuration file is the window's own
// ($BRINEMAP_ROOT/C/KW/CFG/Brinemap.bin is overwritten with CONFIG_FILE).

#include "app/CProcessingToolDlg.h"
#include "app/ConfigDlg.h"
#include "app/ConfigDlgIds.h"
#include "app/DesktopLocale.h"
#include "app/DesktopServices.h"
#include "app/MainWindowFactory.h"
#include "app/MainWindowIds.h"
#include "app/UiDispatcher.h"
#include "foundation/ConfigRecord.h"
#include "platform/HostPath.h"
#include "processing/ProcessorInterface.h"
#include "supervisor/ProcessingMain.h"
#include "tests/support/ChildProcess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

namespace {

class AnsweringServices : public QtDesktopServices {
public:
    int MessageBox(QWidget*, const std::string& text, const std::string&, MessageBoxButtons buttons) override
    {
        std::printf("box: %s\n", text.c_str());
        return buttons == MB_YESNO ? IDNO : IDOK;
    }
};

// The gaps between the ticks of each Qt timer of an object, counted while
// measuring is on: the longest, and when it ended (ms since the clock began).
class TickGaps : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer) {
            const int id = static_cast<QTimerEvent*>(event)->timerId();
            const qint64 now = m_clock.nsecsElapsed();
            auto [last, inserted] = m_last.try_emplace(id, now);
            if (!inserted && measuring && now - last->second > 80'000'000)
                m_long.emplace_back(now, now - last->second);
            if (!inserted && measuring && now - last->second > m_longest[id]) {
                m_longest[id] = now - last->second;
                m_when[id] = now;
            }
            if (!inserted && measuring)
                ++m_ticks[id];
            last->second = now;
        }
        return QObject::eventFilter(watched, event);
    }
    bool measuring = false;
    QElapsedTimer m_clock;
    std::map<int, qint64> m_last, m_longest, m_ticks, m_when;
    std::vector<std::pair<qint64, qint64>> m_long; // gaps over 80 ms: end, length
};

template <size_t N> void Put(char (&field)[N], const char* text)
{
    std::strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

} // namespace

int main(int argc, char** argv)
{
    static constexpr const char* kUsage = "usage: window_ticks CONFIG_FILE [--settings-mid-file SECONDS]\n";
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--settings-mid-file") == 0)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const double settingsAt = argc == 4 ? std::atof(argv[3]) : -1.0;
    QApplication application(argc, argv);
    RestoreCNumericLocale();
    const std::string configFile = HostPath(kConfigFileName);
    std::filesystem::create_directories(std::filesystem::path(configFile).parent_path());
    std::filesystem::copy_file(argv[1], configFile, std::filesystem::copy_options::overwrite_existing);

    ConfigRecord record;
    Put(record.CFG_FILE_NAME, kConfigFileName);
    const int inputMode = ConfigRecord::ReadConfigFile(record) ? record.INPUT_FILE_MODE : -1;

    UiDispatcher dispatcher;
    AnsweringServices services;
    DefaultMainWindowFactory factory;
    CProcessingToolDlg window(services, dispatcher, factory, false);
    TickGaps windowTicks, ownTicks;
    windowTicks.m_clock.start();
    ownTicks.m_clock.start();
    window.installEventFilter(&windowTicks);
    QObject beat;
    beat.installEventFilter(&ownTicks);
    const int beatTimer = beat.startTimer(20, Qt::PreciseTimer);
    window.OnInitDialog();
    // The link on loopback ports nothing else holds.
    ConfigRecord& live = window.Config();
    Put(live.SERVER_IP_ADDRESS, "127.0.0.1");
    Put(live.CLIENT_IP_ADDRESS, "127.0.0.1");
    for (int32_t* port : {&live.CLIENT_UDP_TLM_PORT, &live.CLIENT_UDP_CMD_PORT, &live.SERVER_UDP_TLM_PORT,
                          &live.SERVER_UDP_CMD_PORT})
        *port = testsupport::FreeUdpPort();
    window.show();

    QElapsedTimer run;
    bool started = false, settingsDone = settingsAt < 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        ProcessingMain* supervisor = window.Processing();
        if (supervisor == nullptr || !supervisor->MemoryReady())
            return;
        if (!started) {
            // Every start selects RIAAT input; the configuration's own kind is chosen as an operator would.
            const int radios[] = {MainWindowId::kRawRadio, MainWindowId::kRiaatRadio, MainWindowId::kCriaatRadio,
                                  MainWindowId::kSriatRadio};
            if (inputMode >= 0 && inputMode < 4)
                window.ControlAs<QAbstractButton>(radios[inputMode])->click();
            QElapsedTimer press;
            press.start();
            window.ControlAs<QPushButton>(MainWindowId::kStartProcessing)->click();
            std::printf("Start Processing took %.1f ms\n", press.nsecsElapsed() / 1e6);
            started = true;
            run.start();
            windowTicks.measuring = ownTicks.measuring = true;
            windowTicks.m_clock.restart();
            ownTicks.m_clock.restart();
            return;
        }
        ProcessorInterface* processor = supervisor->Processor();
        if (!settingsDone && processor != nullptr && processor->FileRunning() &&
            run.elapsed() >= static_cast<qint64>(settingsAt * 1000)) {
            QElapsedTimer step;
            step.start();
            window.OnSettings();
            const double opened = step.nsecsElapsed() / 1e6;
            step.restart();
            if (auto* settings = dynamic_cast<ConfigDlg*>(window.SettingsDialog())) {
                settings->ControlAs<QAbstractButton>(ConfigDlgId::kTq4)->click();
                settings->ControlAs<QAbstractButton>(ConfigDlgId::kAccept)->click();
            }
            const double accepted = step.nsecsElapsed() / 1e6;
            step.restart();
            window.OnSettings();
            settingsDone = true;
            std::printf("settings accepted with TQ4 at %.1f s, the file still running: %d (opening %.1f ms, TQ4 and "
                        "Accept %.1f ms, opening again %.1f ms)\n",
                        run.elapsed() / 1000.0, processor->IsBusy() ? 1 : 0, opened, accepted,
                        step.nsecsElapsed() / 1e6);
        }
        const ProcessingMain::FileCounts counts = supervisor->Counts();
        if (counts.done + counts.failed > 0 && counts.emptyTurns > 0 && !processor->IsBusy()) {
            windowTicks.measuring = ownTicks.measuring = false;
            std::printf("files done %zu, failed %zu, in %.1f s\n", counts.done, counts.failed, run.elapsed() / 1000.0);
            QElapsedTimer press;
            press.start();
            window.ControlAs<QPushButton>(MainWindowId::kStartProcessing)->click();
            std::printf("Stop Processing took %.1f ms\n", press.nsecsElapsed() / 1e6);
            window.OnBnClickedCancel();
            application.quit();
        }
    });
    driver.start(250);
    application.exec();
    beat.killTimer(beatTimer);

    std::printf("while processing (from Start Processing to the end of the last file):\n");
    for (const auto& [id, longest] : windowTicks.m_longest)
        std::printf("  window timer %d: %lld ticks, longest gap %.1f ms, ending %.1f s after the start\n", id,
                    static_cast<long long>(windowTicks.m_ticks[id]), longest / 1e6, windowTicks.m_when[id] / 1e9);
    for (const auto& [end, length] : ownTicks.m_long)
        std::printf("  20 ms timer: a gap of %.1f ms ending %.2f s after the start\n", length / 1e6, end / 1e9);
    for (const auto& [id, longest] : ownTicks.m_longest)
        std::printf("  20 ms timer: %lld ticks, longest gap %.1f ms, ending %.1f s after the start\n",
                    static_cast<long long>(ownTicks.m_ticks[id]), longest / 1e6, ownTicks.m_when[id] / 1e9);
    return 0;
}
