// The main window's life cycle: construction, initialisation, the heavy
// objects of the first paint, the window messages, the exit and the
// destructor's order.

#include "app/CProcessingToolDlg.h"

#include "app/C3DLed.h"
#include "app/CColorListBox.h"
#include "app/CNumSpinCtrl.h"
#include "app/DesktopServices.h"
#include "app/MainWindowFactory.h"
#include "app/MainWindowIds.h"
#include "app/MenuBarKeys.h"
#include "app/UiDispatcher.h"
#include "export/E57FileManager.h"
#include "foundation/FullScale.h"
#include "foundation/StatusLog.h"
#include "remote/ArchiveFileTx.h"
#include "foundation/Version.h"
#include "supervisor/ProcessingMain.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QTimer>
#include <QLineEdit>
#include <QKeyEvent>
#include <QProgressBar>

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

using namespace MainWindowId;
using namespace MainWindowText;

namespace {

constexpr const char* kSecondInstanceText = "EXITING - another instance of BRINEMAP is running!";
constexpr int kBoxPollMs = 200;

bool MessageBoxOnScreen()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && qobject_cast<QMessageBox*>(widget) != nullptr)
            return true;
    return false;
}

// One spin of the window: its range, step, decimals and trim.
struct SpinSetup {
    int spin;
    int decimals;
    double minimum;
    double maximum;
    double step;
    bool trim;
};

constexpr SpinSetup kSpinSetups[] = {
    {kMinRangeSpin, 3, 0, 50, 1, false},        {kMaxRangeSpin, 3, 0, 50, 1, false},
    {kStartAngleSpin, 3, 0, 360, 1, false},     {kEndAngleSpin, 3, 0, 360, 1, false},
    {kSnrMinSpin, 0, 0, 65535, 10, true},       {kSnrMaxSpin, 0, 0, 65535, 10, true},
    {kGhostRangeSpin, 3, 0, 50, 0.001, false},  {kGhostIntensitySpin, 0, 0, 65535, 10, true},
    {kWallRangeSpin, 3, 0, 50, 0.001, false},   {kAverageSpin, 0, 0, 256, 1, true},
    {kPointsPerPulseSpin, 0, 1, 5, 1, false},
};

// The 14-byte status packet as it is built empty: magic 0x3D3D, the status
// command 0x30, slot 0.
CProcessingToolDlg::StatusPacket EmptyStatusPacket()
{
    CProcessingToolDlg::StatusPacket packet{};
    packet[0] = 0x3D;
    packet[1] = 0x3D;
    packet[2] = 0x30;
    return packet;
}

} // namespace

CProcessingToolDlg::CProcessingToolDlg(DesktopServices& services, UiDispatcher& dispatcher,
                                       MainWindowFactory& factory, bool anotherInstance, QWidget* parent)
    : SettingsWindow(services, dispatcher, parent), m_factory(factory), m_anotherInstance(anotherInstance),
      m_remoteNotices([this](std::function<void()> call) { return Dispatcher().Post(std::move(call)); },
                      {[this](const ConfigRecord::Image& image) { OnRemoteConfigReceived(image.data()); },
                       [this](int start) { OnRemoteStartStop(start != 0 ? 1 : 0); },
                       [this](int on) { OnRemoteRiaatTransfer(on != 0 ? 1 : 0); }})
{
    ConfigRecord scratch;
    ConfigRecord::SetDefaults(scratch, m_config, false);
    m_remoteStatus = EmptyStatusPacket();
    m_localStatus = EmptyStatusPacket();
    m_fUnitFactor = UnitFactors(m_nFullScale);
    setWindowTitle(QString::fromStdString(m_strAppName));
    CreateControls();

    OnMessage(WM_CONFIG_APPLIED, [this](uintptr_t, intptr_t) { return OnConfigApplied(); });
    OnMessage(WM_STOP_AND_EXIT, [this](uintptr_t w, intptr_t) { return OnStopAndExit(w); });
    OnMessage(WM_STATUS_REFRESH, [this](uintptr_t, intptr_t) { return OnStatusRefresh(); });
    OnMessage(WM_REMOTE_CONFIG, [this](uintptr_t, intptr_t l) {
        return OnRemoteConfigReceived(reinterpret_cast<const uint8_t*>(l));
    });
    OnMessage(WM_REMOTE_START_STOP, [this](uintptr_t w, intptr_t) { return OnRemoteStartStop(w); });
    OnMessage(WM_REMOTE_RIAAT_TRANSFER, [this](uintptr_t w, intptr_t) { return OnRemoteRiaatTransfer(w); });
}

CProcessingToolDlg::~CProcessingToolDlg()
{
    // A thread blocked in a send to this window is released first, so that
    // the link and the supervisor can end while they are deleted.
    Dispatcher().Shutdown();
    m_pRemoteDlg.reset();
    m_pConfigDlg.reset();
    // No notice reaches this window from here on (a call under way ends
    // first).
    if (m_pFileTx)
        m_pFileTx->SetHost(nullptr);
    // The supervisor and the processor's writers queue their outputs to the
    // link: they stop and go before the link they feed (a puppet's exit
    // leaves its processing running until here).
    if (m_pProcessingMain) {
        m_pProcessingMain->StopAll();
        SleepMs(100);
        m_pProcessingMain.reset();
    }
    if (m_pFileTx) {
        m_pFileTx->Stop();
        m_pFileTx.reset();
    }
    m_pE57Manager.reset();
    if (m_pStatusLog) {
        m_pStatusLog->Stop();
        m_config.m_pLog = nullptr;
        m_pStatusLog.reset();
    }
}

int CProcessingToolDlg::DoModal()
{
    OnInitDialog();
    if (m_bEnded)
        return result();
    return exec();
}

void CProcessingToolDlg::SleepMs(int milliseconds) { Services().Sleep(milliseconds); }

class CProcessingToolDlg::UnattendedScope {
public:
    explicit UnattendedScope(CProcessingToolDlg& window) : m_window(window) { ++m_window.m_unattended; }
    ~UnattendedScope() { --m_window.m_unattended; }
    UnattendedScope(const UnattendedScope&) = delete;
    UnattendedScope& operator=(const UnattendedScope&) = delete;

private:
    CProcessingToolDlg& m_window;
};

int CProcessingToolDlg::ErrorBox(const std::string& text, bool logged)
{
    if (m_unattended == 0)
        return Services().MessageBox(this, text, m_strAppName, MB_OK);
    if (!logged && m_pStatusLog)
        m_pStatusLog->LogLevel(2, "%s", text.c_str());
    return IDOK;
}

int CProcessingToolDlg::Ask(const std::string& text)
{
    if (m_unattended == 0)
        return Services().MessageBox(this, text, m_strAppName, MB_YESNO);
    if (m_pStatusLog)
        m_pStatusLog->LogLevel(2, "%s", text.c_str());
    return IDCANCEL;
}

bool CProcessingToolDlg::OnInitDialog()
{
    m_bInitializing = 1;
    setWindowIcon(m_hIcon);
    SetupTitleAndLog();
    if (m_anotherInstance)
        return ExitForSecondInstance();
    SetupControls();
    m_fUnitFactor = UnitFactors(SensorFullScale(m_config.TQ_TYPE));
    ReadConfiguration();
    SetSensorLabel();

    // Every start selects RIAAT input with E57 output, whatever the file holds.
    SetCheck(kRiaatRadio, 1);
    for (int id : {kRawRadio, kCriaatRadio, kSriatRadio, kRiaatCheck})
        SetCheck(id, 0);
    ShowControl(kRiaatCheck, false);
    ShowControl(kRiaatLabel, false);
    m_config.INPUT_FILE_MODE = 1;
    m_config.ENABLE_E57 = 1;
    ShowControl(kCsvCheck, true);
    SetText(kCsvLabel, "CSV format");
    SetText(kFileCounters, "File Open  0\n      Close  0");
    SetTimer(IDT_STATUS, 1000);
    SetTimer(IDT_REMOTE, 5000);

    m_bInitializing = 0;
    ShowControl(kClutterEnable, true);
    ShowControl(kCriaatLabel, true);
    if (auto* led = ControlAs<C3DLed>(kLinkLed)) {
        led->SetState(0);
        led->update();
    }
    SetText(kFileCount, "File Count: 0 of 0");
    SetText(kTlmRate, "Tlm Baud: 0 bits/s");
    SetText(kCmdRate, "Cmd Baud: 0 bits/s");
    EnablePathEdits();
    SetText(kTransferSpeedEdit, std::to_string(m_nTransferSpeed.load()));
    SizeScanMemory(m_bLargeMemory != 0, m_config.TQ_TYPE >= 5);
    Refresh();
    return true;
}

// Spins, lamp, progress bars, clutter choice and units, before the
// configuration fills them.
void CProcessingToolDlg::SetupControls()
{
    SetupSpins(*this);
    if (auto* led = ControlAs<C3DLed>(kLinkLed)) {
        led->LoadStateBitmaps();
        led->SetState(0);
        led->update();
    }
    for (int id : {kProcessingProgress, kTransferProgress}) {
        if (auto* bar = ControlAs<QProgressBar>(id)) {
            bar->setRange(0, 100);
            bar->setValue(0);
        }
    }
    SetCheck(kClutterLight, 1);
    for (int id : {kClutterMedium, kClutterHeavy, kClutterManual, kAutoRange, kAutoIntensity, kClutterEnable})
        SetCheck(id, 0);
    if (auto* units = ControlAs<QComboBox>(kUnitsCombo); units && units->count() == 0)
        for (const char* name : kUnitNames)
            units->addItem(QString::fromUtf8(name));
}

void CProcessingToolDlg::SetupTitleAndLog()
{
    setWindowTitle(QString::fromStdString(WindowTitle(m_strAppName, m_bPuppet != 0)));
    try {
        m_pStatusLog = std::make_unique<StatusLog>(m_statusList, StatusLog::Threading::Started);
    } catch (const std::bad_alloc&) {
        m_pStatusLog.reset();
    }
    if (!m_pStatusLog) {
        ErrorBox("ERROR: Initializing Status Window!");
        return;
    }
    m_statusList->SetRefreshHandler([this] { OnStatusRefresh(); });
    m_config.m_pLog = m_pStatusLog.get();
    m_pStatusLog->LogLevel(1, "Kelpwerks, %s, version %d.%02d.%02d.%03d", m_strAppName.c_str(), kVersionMajor,
                           kVersionMinor, kVersionRevision, kVersionBuild);
}

// The lock was held by another copy, or could not be taken (what stands at
// its path is not a lock file): say so and close before anything else
// (no configuration read, no timer), so the running copy's files stay as
// they are.
bool CProcessingToolDlg::ExitForSecondInstance()
{
    const std::string text = m_instanceRefusal.empty() ? std::string(kSecondInstanceText) : m_instanceRefusal;
    if (m_pStatusLog)
        m_pStatusLog->LogLevel(2, "%s", text.c_str());
    ErrorBox(text);
    if (m_pStatusLog)
        m_pStatusLog->ClearRunFlag();
    if (m_pProcessingMain)
        m_pProcessingMain->StopAll();
    SleepMs(500);
    m_bEnded = true;
    EndDialog(IDCANCEL);
    return true;
}

void CProcessingToolDlg::SetupSpins(DialogBase& window)
{
    for (const SpinSetup& s : kSpinSetups) {
        auto* spin = window.ControlAs<CNumSpinCtrl>(s.spin);
        if (!spin)
            continue;
        spin->SetDecimals(s.decimals);
        spin->SetTrimTrailingZeros(s.trim);
        spin->SetRange(s.minimum, s.maximum);
        spin->SetDelta(s.step);
    }
}

void CProcessingToolDlg::paintEvent(QPaintEvent* event)
{
    SettingsWindow::paintEvent(event);
    if (m_bFirstPaint) {
        m_bFirstPaint = 0;
        OnFirstPaint();
    }
}

// The heavy objects come after the window is on screen, so it shows at once.
void CProcessingToolDlg::OnFirstPaint()
{
    char version[32];
    std::snprintf(version, sizeof version, "%d.%d.%d", kVersionMajor, kVersionMinor, kVersionRevision);
    m_pE57Manager = m_factory.CreateE57Manager(version);
    if (!m_pE57Manager) {
        if (m_pStatusLog)
            m_pStatusLog->LogLevel(2, "Error Creating E57FileManager!");
        return;
    }
    m_processingConfig.AssignSettings(m_config);
    m_processingConfig.m_pLog = m_pStatusLog.get();
    {
        std::lock_guard lock(m_publishedMutex);
        m_published.AssignSettings(m_config);
        m_takenCount = m_publishedCount;
    }
    m_pE57Manager->SetConfiguration(&m_processingConfig);
    m_pProcessingMain =
        m_factory.CreateProcessingMain(&m_processingConfig, m_pStatusLog.get(), m_pE57Manager.get(), *this);
    m_pFileTx = m_factory.CreateLink(m_pStatusLog.get());
    if (m_pProcessingMain && m_pFileTx) {
        m_pProcessingMain->SetTransferLink(m_pFileTx.get());
        m_pFileTx->SetHost(this);
        StartLink();
    }
    if ((!m_pProcessingMain || !m_pFileTx) && m_pStatusLog)
        m_pStatusLog->LogLevel(2, "Error Creating Processing Engine!");
}

void CProcessingToolDlg::OnCancel() { OnBnClickedCancel(); }

void CProcessingToolDlg::OnBnClickedCancel()
{
    if (m_bPuppet) {
        ControlsToConfig();
        ConfigRecord::WriteConfigFile(m_config);
        if (m_pStatusLog)
            m_pStatusLog->ClearRunFlag();
    } else {
        if (!m_bForcedExit) {
            ControlsToConfig();
            ConfigRecord::WriteConfigFile(m_config);
        }
        if (m_bProcessing) {
            const std::string question =
                "Are you sure you want to exit the " + m_strAppName + "- processing still busy?";
            if (Ask(question) != IDYES)
                return;
        }
        if (m_pStatusLog)
            m_pStatusLog->ClearRunFlag();
        if (m_pProcessingMain)
            m_pProcessingMain->StopAll();
    }
    SleepMs(500);
    m_bEnded = true;
    EndDialog(IDCANCEL);
}

// The supervisor's forced exit comes with its message box (shown by the
// notifier, which never holds the supervisor up): the window stays until
// that box is closed, so the operator reads it over the status lines that
// say why.
intptr_t CProcessingToolDlg::OnStopAndExit(uintptr_t forced)
{
    if (forced != 0 && MessageBoxOnScreen()) {
        QTimer::singleShot(kBoxPollMs, this, [this, forced] { OnStopAndExit(forced); });
        return 1;
    }
    std::optional<UnattendedScope> unattended;
    if (forced != 0)
        unattended.emplace(*this);
    if (m_bProcessing) {
        StopProcessingNow();
        if (m_pFileTx)
            m_pFileTx->CancelAll();
    }
    m_bForcedExit = forced != 0 ? 1 : 0;
    OnBnClickedCancel();
    return 1;
}

void CProcessingToolDlg::OnTerminationSignal()
{
    if (m_anotherInstance || m_bEnded)
        return;
    Dispatcher().Post([this] {
        if (m_bEnded)
            return;
        UnattendedScope unattended(*this);
        OnStopAndExit(0);
    });
}

intptr_t CProcessingToolDlg::OnConfigApplied()
{
    const int level = m_config.CLUTTER_LVL;
    const int radios[] = {kClutterLight, kClutterMedium, kClutterHeavy, kClutterManual};
    for (int i = 0; i < 4; ++i)
        SetCheck(radios[i], i == level ? 1 : 0);
    EnableControls();
    PublishConfig();
    FollowLinkSettings();
    return 1;
}

intptr_t CProcessingToolDlg::OnStatusRefresh()
{
    Refresh();
    return 1;
}

// The received image is copied here, on the thread that owns the live
// record, so no reader ever sees half of it. The station keeps the name of
// its own configuration file.
intptr_t CProcessingToolDlg::OnRemoteConfigReceived(const uint8_t* image)
{
    UnattendedScope unattended(*this);
    ReadControls();
    if (image != nullptr) {
        ConfigRecord received;
        received.Parse(image);
        std::memcpy(received.CFG_FILE_NAME, m_config.CFG_FILE_NAME, sizeof received.CFG_FILE_NAME);
        m_config.AssignSettings(received);
    }
    ConfigToControls();
    PublishConfig();
    StartLink();
    SetSensorLabel();
    Refresh();
    return 1;
}

// Role 0 receives files as master, role 1 sends them as puppet.
void CProcessingToolDlg::StartLink()
{
    if (!m_pFileTx)
        return;
    m_pFileTx->Start(m_config.FILE_TX_CLIENT ? ArchiveFileTx::kRoleMaster : ArchiveFileTx::kRolePuppet, m_config);
    m_linkConfig.AssignSettings(m_config);
    m_linkStarted = true;
}

namespace {

template <size_t N> bool SameText(const char (&a)[N], const char (&b)[N]) { return std::strncmp(a, b, N) == 0; }

bool SameSockets(const ConfigRecord& a, const ConfigRecord& b)
{
    return a.FILE_TX_CLIENT == b.FILE_TX_CLIENT && SameText(a.CLIENT_IP_ADDRESS, b.CLIENT_IP_ADDRESS) &&
           SameText(a.SERVER_IP_ADDRESS, b.SERVER_IP_ADDRESS) && a.CLIENT_UDP_TLM_PORT == b.CLIENT_UDP_TLM_PORT &&
           a.CLIENT_UDP_CMD_PORT == b.CLIENT_UDP_CMD_PORT && a.SERVER_UDP_TLM_PORT == b.SERVER_UDP_TLM_PORT &&
           a.SERVER_UDP_CMD_PORT == b.SERVER_UDP_CMD_PORT;
}

// What the link reads from its copy: a master receives below its SOURCE and
// unpacks what arrives, a puppet sends from below its TARGET; both cut files
// into packets of PACKET_SIZE_BYTES.
bool SameLinkSettings(const ConfigRecord& a, const ConfigRecord& b)
{
    const bool master = a.FILE_TX_CLIENT != 0;
    return (master ? SameText(a.SOURCE, b.SOURCE) : SameText(a.TARGET, b.TARGET)) &&
           a.UNZIP_FILES == b.UNZIP_FILES && a.PACKET_SIZE_BYTES == b.PACKET_SIZE_BYTES;
}

} // namespace

// The link keeps the sockets of a restart in the same role towards the same
// peer address, so a changed port needs a stop first.
void CProcessingToolDlg::FollowLinkSettings()
{
    if (!m_pFileTx || !m_linkStarted)
        return;
    if (!SameSockets(m_config, m_linkConfig)) {
        m_pFileTx->Stop();
        StartLink();
    } else if (!SameLinkSettings(m_config, m_linkConfig)) {
        StartLink();
    }
}

// The link's notices must not wait for this thread (it may be stopping or
// restarting the link): each is posted, the configuration as a copy of its
// bytes, and a peer cannot make them pile up (RemoteNoticeQueue).
void CProcessingToolDlg::RemoteConfig(const ConfigRecord& received) { m_remoteNotices.Config(received); }

void CProcessingToolDlg::RemoteStartStop(int start) { m_remoteNotices.StartStop(start); }

void CProcessingToolDlg::RemoteRiaatTransfer(int on) { m_remoteNotices.RiaatTransfer(on); }

// The link sends 1 to start and 0 to stop; the start button's handler acts
// on the flag's opposite, so the flag is set to what it is not. The link
// asks only for a change, but the notice was posted: when the operator has
// made the same change meanwhile, nothing is left to do.
intptr_t CProcessingToolDlg::OnRemoteStartStop(uintptr_t wParam)
{
    if ((wParam == 1) == IsProcessing())
        return 1;
    UnattendedScope unattended(*this);
    ReadControls();
    m_bProcessing = wParam != 1 ? 1 : 0;
    OnBnClickedStartProcessing();
    Refresh();
    return 1;
}

intptr_t CProcessingToolDlg::OnRemoteRiaatTransfer(uintptr_t wParam)
{
    if ((wParam == 1) == IsRiaatTransfer())
        return 1;
    UnattendedScope unattended(*this);
    ReadControls();
    m_bRiaatTransfer = wParam != 1 ? 1 : 0;
    ToggleRiaatTransfer();
    Refresh();
    return 1;
}

// Enter on Start Processing clicks it; Enter elsewhere and Escape move on as
// Tab, so neither ends the window.
bool CProcessingToolDlg::PreTranslateKey(QKeyEvent& key)
{
    if (m_menuKeys != nullptr && m_menuKeys->HandleKey(key))
        return true;
    const int code = key.key();
    const bool enter = code == Qt::Key_Return || code == Qt::Key_Enter;
    if (enter && FocusedControlId() == kStartProcessing) {
        OnBnClickedStartProcessing();
        return true;
    }
    if (enter || code == Qt::Key_Escape) {
        FocusNextControl();
        return true;
    }
    return false;
}
