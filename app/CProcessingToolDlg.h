#pragma once
// The main window: owner of every long-lived object of the program (the live
// configuration record, the status log, the batch supervisor, the E57 file
// manager, the remote link) and of the controls that show the configuration.
//
// Life cycle: OnInitDialog (title, status log on the status list, the
// single-instance exit, controls, configuration, timers, memory sizing); the
// heavy objects on the first paint, through the factory; the exit through
// the close box (OnBnClickedCancel), directly or from OnStopAndExit; the
// destructor deletes the owned objects in a fixed order.
//
// Values and controls: every control has one bound value (a text or a check
// state). Handlers read all controls into their values first, change the
// values and write them all back last; a write into a value that does not
// reach the screen at once is shown by the next refresh, never lost to it.
// A refresh does not raise the edits' change handlers.
//
// Threads: everything here runs on the user-interface thread. The status
// thread's refresh arrives through the status list; the link's notices
// (remote configuration, remote start/stop, riaat transfer) and the
// supervisor's stop-and-exit are posted, so no worker waits for the window.
// A received configuration travels as a copy of its bytes and is copied
// into the live record here.

#include "app/AppIcon.h"
#include "app/MainWindowText.h"
#include "app/RemoteNoticeQueue.h"
#include "app/SettingsWindow.h"
#include "foundation/ConfigRecord.h"
#include "platform/FolderLock.h"
#include "remote/RemoteHost.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CColorListBox;
class CProcessingToolDlg2;
class QGridLayout;
class E57FileManager;
class MainWindowFactory;
class MenuBarKeys;
class ArchiveFileTx;
class ProcessingMain;
class QMenuBar;
class StatusLog;

class CProcessingToolDlg : public SettingsWindow, public RemoteHost {
    Q_OBJECT

public:
    static constexpr size_t kStatusPacketSize = 14;
    using StatusPacket = std::array<uint8_t, kStatusPacketSize>;

    // anotherInstance: the single-instance lock was held by another copy of
    // the program when this one started.
    CProcessingToolDlg(DesktopServices& services, UiDispatcher& dispatcher, MainWindowFactory& factory,
                       bool anotherInstance, QWidget* parent = nullptr);
    ~CProcessingToolDlg() override;
    // With anotherInstance: the line shown in place of "another instance"
    // when the lock could not be taken for another reason. Before
    // OnInitDialog.
    void SetInstanceRefusal(std::string text) { m_instanceRefusal = std::move(text); }

    // Initialises the window, then runs it modally unless the
    // initialisation already ended it. Returns the dialog result.
    int DoModal();
    // Returns true (the framework's focus convention); Ended() tells whether
    // the window closed itself (second instance).
    bool OnInitDialog();
    bool Ended() const { return m_bEnded; }

    // Configuration exchange and show/enable rules.
    bool ReadConfiguration();
    bool ConfigToControls();
    bool ControlsToConfig();
    void EnableControls();
    void EnablePathEdits();
    std::string BuildAutoSuffix();
    // Filters a numeric edit's bound text (shared with the remote settings
    // dialog): cut to maxLength, then at the first refused character; the
    // controls are refreshed when it cut. True when it removed characters.
    static bool FilterNumericText(DialogBase& window, std::string& text, size_t maxLength);
    // The suffix edit's rule, shared with the remote settings dialog: the
    // bound text cleaned of every refused character, the controls refreshed
    // and the caret put where the first refused one was.
    static void CleanSuffixEdit(DialogBase& window, std::string& text);
    // Also shared with the remote settings dialog, which carries the same
    // range and angle fields: the spins' ranges and steps, an edit and its
    // spin in a grid row, and the focus-loss rules of the range and angle
    // edits on a map of bound texts.
    static void SetupSpins(DialogBase& window);
    static void AddSpinRow(DialogBase& window, QGridLayout* grid, QWidget* box, int row, const char* caption,
                           int editId, int spinId, std::map<int, int>& buddies, int unitLabelId = 0);
    static void KeepRangeOrder(DialogBase& window, std::map<int, std::string>& text, bool maxEdit);
    static void ShowAngleFixed(std::map<int, std::string>& text, int editId);
    // "%.3f" of a value, at most 20 characters: how the range and angle
    // edits show a value.
    static std::string FixedText(double value);

    // The window messages' handlers (each returns 1).
    intptr_t OnConfigApplied();
    // A forced stop-and-exit (the supervisor's) runs unattended.
    intptr_t OnStopAndExit(uintptr_t forced);
    // SIGTERM: stop and exit as OnStopAndExit does, unattended, at the next
    // turn of the event loop; nothing while the window is already ending
    // (the second copy's exit goes on by itself once its box is closed).
    void OnTerminationSignal();
    intptr_t OnStatusRefresh();
    intptr_t OnRemoteConfigReceived(const uint8_t* image);
    intptr_t OnRemoteStartStop(uintptr_t wParam);
    intptr_t OnRemoteRiaatTransfer(uintptr_t wParam);

    // RemoteHost: called on the link's receiving thread. The flags are
    // atomics; the notices are posted to the window's thread, bounded
    // (RemoteNoticeQueue).
    bool IsProcessing() const override { return m_bProcessing.load() != 0; }
    bool IsRiaatTransfer() const override { return m_bRiaatTransfer.load() != 0; }
    uint16_t TransferSpeed() const override { return static_cast<uint16_t>(m_nTransferSpeed.load()); }
    void RemoteConfig(const ConfigRecord& received) override;
    void RemoteStartStop(int start) override;
    void RemoteRiaatTransfer(int on) override;
    bool IsPuppet() const { return m_bPuppet != 0; }

    // Start or stop processing (the Start Processing button).
    void OnBnClickedStartProcessing();
    // Riaat transfer on or off.
    void ToggleRiaatTransfer();
    // Sets the scan-size limits for normal or large scans and re-sizes the
    // buffers; true on success. The caller makes sure no engine runs (the
    // processor's hand-over, or a window whose processing is idle).
    bool SizeScanMemory(bool large, bool tq4);
    // The sizing asked for on this thread: at once while no engine can run,
    // else put off to the next hand-over between files (the latest request
    // wins). True when it was done or put off.
    bool RequestScanMemorySizing(bool large, bool tq4);
    // Carries out a sizing that was put off; on the supervisor's thread at a
    // hand-over, or on this thread once processing is idle.
    void ApplyPendingScanMemorySizing();

    // The record the processing objects (supervisor, processor, engines, E57
    // manager) read. It changes only between files: the window publishes its
    // live record, and the supervisor takes the latest published one at the
    // start of each turn (TakePublishedConfig); while processing is idle the
    // window copies it itself.
    ConfigRecord& ProcessingConfig() { return m_processingConfig; }
    void TakePublishedConfig();
    // The target folder the processing writes to is held while processing
    // is on (CProcessingToolDlgTarget.cpp), as every program that writes a
    // target folder holds it. Taken on the supervisor's thread at the start
    // of each turn, after TakePublishedConfig, so it follows a target that
    // the settings or the peer change and the window never waits for it.
    // A folder not there yet is made before it is held. False when another
    // run holds the folder, or it cannot be made (something else stands at
    // its path): the refusal is logged and the processing stops.
    bool HoldProcessingTarget();

    // Menu, folder buttons and station commands (CProcessingToolDlgMenu.cpp).
    void OnBnClickedSourceFolder();
    void OnBnClickedTargetFolder();
    void OnBnClickedXpfFolder();
    void OnSettings();
    void OnParseNavFile();
    void OnHelpManual();
    void OnBnClickedMaster();
    void OnBnClickedRemoteSettings();
    void OnBnClickedRemoteStartProcessing();
    // The remote settings dialog (CProcessingToolDlgRemote.cpp): made on the
    // first press, toggled by the next; null before.
    void ShowRemoteSettings();
    void OnRemoteSettingsAccepted(const std::string& puppetTarget);
    CProcessingToolDlg2* RemoteDialog() const;
    DialogBase* SettingsDialog() const { return m_pConfigDlg.get(); }
    // The ticks of IDT_STATUS and IDT_REMOTE (CProcessingToolDlgTimers.cpp).
    void OnStatusTimer();
    void OnRemoteTimer();

    // The close box (Escape is turned into Tab).
    void OnBnClickedCancel();

    ConfigRecord& Config() { return m_config; }
    StatusLog* Log() const { return m_pStatusLog.get(); }
    CColorListBox* StatusList() const { return m_statusList; }
    E57FileManager* E57Manager() const { return m_pE57Manager.get(); }
    ProcessingMain* Processing() const { return m_pProcessingMain.get(); }
    ArchiveFileTx* Link() const { return m_pFileTx.get(); }
    RemoteNoticeQueue& RemoteNotices() { return m_remoteNotices; }
    bool ForcedExit() const { return m_bForcedExit != 0; }

protected:
    void OnCancel() override;
    void OnTimer(int id) override;
    bool PreTranslateKey(QKeyEvent& key) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Layout (CProcessingToolDlgLayout.cpp).
    void CreateControls();
    QWidget* CreateFolderGroup();
    QWidget* CreateInputGroup();
    QWidget* CreateOutputGroup();
    QWidget* CreateRangeGroup();
    QWidget* CreateClutterGroup();
    QWidget* CreateIntensityGroup();
    QWidget* CreateOtherFiltersGroup();
    QWidget* CreateProcessingGroup();
    QWidget* CreateRemoteGroup();
    QMenuBar* CreateMenu();
    void BindControls();
    void WireHandlers();
    void WireCommands();

    // Life cycle (CProcessingToolDlg.cpp).
    void OnFirstPaint();
    bool ExitForSecondInstance();
    void SetupControls();
    void SetupTitleAndLog();
    void StopProcessingNow();
    void WantProcessingTarget();
    void ReleaseProcessingTarget();
    void OnProcessingTargetHeld();
    // No engine can run: no supervisor, or processing off with the
    // supervisor parked at its gate and its memory made.
    bool ProcessingIdle() const;
    void PublishConfig();
    void SyncProcessingConfigWhenIdle();
    void StartLink();
    // Restarts the link when a setting it took at its start changed: new
    // sockets for another role, address or port; the settings alone for
    // its receive or send folder, the unpacking and the packet size.
    void FollowLinkSettings();
    void SleepMs(int milliseconds);

    // Exchange helpers (CProcessingToolDlgExchange.cpp).
    void SetCheck(int id, int state);
    void SetTransferDirectoryText();
    void ConfigTextsToControls();
    void ConfigFiltersToControls();
    void ConfigValueTextsToControls();
    void ControlsToFilterConfig();
    void ApplyGravityAlignment();
    void ShowInputKindControls(int mode);
    void EnableFilterControls(int checkId);

    // Commands and timers (CProcessingToolDlgMenu.cpp, CProcessingToolDlgTimers.cpp).
    void PickFolderInto(const char* title, unsigned flags, char (&key)[512], int editId);
    void SetProgressBar(int id, int percent);
    std::string NavigationFileText();

    // Handlers (CProcessingToolDlgHandlers.cpp).
    void OnFilterCheck(int checkId);
    void OnInputRadio(int mode);
    void ApplyClutterLevel(int level);
    void OnNumericEditChange(int editId, size_t maxLength, bool refreshWhenKept);
    void OnEnChangeSuffix();
    void OnFolderKillFocus(bool source);
    void OnRangeKillFocus(bool maxEdit);
    void OnAngleKillFocus(int editId);
    void OnEnKillfocusMillisPerPacket();
    void OnFolderEditChange(int editId);
    // The window's messages and questions. Unattended (a command that no one
    // at this station gave: the peer's, a signal, the supervisor's forced
    // exit) nothing is shown: the text is logged at level 2 (unless the
    // caller logged it already) and a question gets no answer (IDCANCEL),
    // which every caller takes as "keep things as they are".
    int ErrorBox(const std::string& text, bool logged = false);
    int Ask(const std::string& text);
    class UnattendedScope;

    MainWindowFactory& m_factory;
    const bool m_anotherInstance;
    std::string m_instanceRefusal; // why the lock was not taken, when not another copy
    bool m_bEnded = false;
    bool m_bInChange = false;   // a change handler is running
    int m_unattended = 0;       // commands under way that no one here gave

    // The design's members, in its order.
    std::atomic<uint8_t> m_bLargeMemory{0}; // also written by the supervisor's sizing call
    std::atomic<uint8_t> m_bPuppet{0}; // read by the supervisor's sizing call
    std::atomic<uint8_t> m_bProcessing{0};
    std::atomic<int16_t> m_nTransferSpeed{200};
    std::atomic<uint8_t> m_bRiaatTransfer{0};
    // The live record m_config is the base's. The processing objects' record and the live record as last published
    // for them (under the mutex, with a count of publications).
    ConfigRecord m_processingConfig{};
    std::mutex m_publishedMutex;
    ConfigRecord m_published{};
    uint64_t m_publishedCount = 0;
    uint64_t m_takenCount = 0;
    // The processing's target folder lock and the target it was taken for
    // (a lock that failed on a file system without folder locks included);
    // held only while processing is wanted. The folder is opened with no
    // lock held: the mutex only hands the lock over.
    std::mutex m_targetLockMutex;
    std::unique_ptr<FolderLock> m_targetLock;
    std::string m_lockedTarget;
    bool m_targetWanted = false;
    bool m_targetRefused = false; // another run held m_lockedTarget
    // A sizing put off while a file ran: bit 0 set, bit 1 large, bit 2 tq4.
    std::atomic<int> m_pendingSizing{0};
    std::unique_ptr<ArchiveFileTx> m_pFileTx;
    ConfigRecord m_linkConfig{}; // the record the link was last started with
    bool m_linkStarted = false;
    std::string m_strAppName = "Brinemap";
    QIcon m_hIcon = ApplicationIcon();
    CColorListBox* m_statusList = nullptr;
    MenuBarKeys* m_menuKeys = nullptr; // owned by the menu bar
    std::unique_ptr<StatusLog> m_pStatusLog;
    std::unique_ptr<ProcessingMain> m_pProcessingMain;
    uint8_t m_bFirstPaint = 1;
    uint8_t m_bConfigRead = 0;
    uint8_t m_bRemoteStartNext = 1;
    uint8_t m_bForcedExit = 0;
    std::unique_ptr<E57FileManager> m_pE57Manager;
    std::unique_ptr<DialogBase> m_pConfigDlg;
    std::unique_ptr<DialogBase> m_pRemoteDlg;
    uint8_t m_bPendingRefresh = 0;
    StatusPacket m_remoteStatus{};
    uint8_t m_bPeerStatusHeard = 0; // a status came from the peer in this role
    StatusPacket m_localStatus{};

    // The link's notices on their way to this window's thread.
    RemoteNoticeQueue m_remoteNotices;
};
