#pragma once
// The file-transfer side of the link, without threads: the puppet sends its
// queued output files, the master receives them below its receive root and
// unpacks them. The owner drives it: RunSendCycle once per sending cycle
// (then waits MillisPerPacket ms), OnDatagram for every datagram received.
// Time comes from an injected clock and packets leave through an injected
// channel, so a transfer can be run step by step.
//
// Protocol in short: both sides announce the files of their table with a
// whole-file checksum; equal checksums end the file (done), otherwise the
// puppet sends a header with the file's leading bytes and then data packets,
// one per slot per cycle, each acknowledged. The master asks again for what
// is missing (resend request) or, holding an older copy, sends the checksum
// of each of its blocks (first request) so that only differing blocks
// travel. The sender's last announcement of a file carries its checksum; the
// master answers done when its copy matches.
//
// The master receives a file under a temporary name (its final name with
// ".receiving" appended) and resumes against that copy; only once the copy
// is complete and its checksum agrees with the sender's, and (with
// UNZIP_FILES) once it is unpacked, does it take its final name. So a
// folder that the master's own processing searches never shows a file
// that is not complete. Unpacking goes into a folder of its own beside the
// members' place and the members are moved in when 7-Zip succeeded. That
// work is done outside the core: TakeFinishJobs hands it to the owner,
// which runs each job (RunFinishJob) without holding the core's lock and
// reports back with FinishJobsDone. Reading a whole file (a header's
// checksum, a copy's or each of its blocks) is handed out the same way
// (TakeFileJobs, RunFileJob, FileJobsDone) when the owner asks for it;
// the step that needed the reading goes on when it is handed back.
//
// Paths from the peer decide what this station touches, so: the master
// writes only strictly below its receive root and only to regular files;
// the puppet sends only files of its own queue below its target folder, and
// a request must name one of them. Every datagram is checked for its exact
// length and bounds before anything changes.

#include "remote/FileChecksum.h"
#include "remote/FileTable.h"
#include "remote/LinkClock.h"
#include "remote/LinkPackets.h"
#include "remote/TransferPacing.h"
#include "remote/TransferSlot.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct ConfigRecord;
class StatusLog;

enum class LinkRole : uint8_t { Master = 0, Puppet = 1 };

// Work on received files that the master does without the core's lock.
struct FinishJob {
    enum class Kind : uint8_t {
        PutInPlace, // unpack (when folder is set), then give the file its final name
        FindLeftovers, // files an earlier run left under their temporary name
        Discard, // what was received of a file the peer withdrew (received) goes
    };
    enum class Outcome : uint8_t { Done, Failed, Stopped };

    Kind kind = Kind::PutInPlace;
    std::string name; // the path as the peer names it
    std::string received; // the checked copy, under its temporary name (Discard: the file removed)
    std::string finalPath;
    std::string folder; // where an archive unpacks; empty: no unpacking
    std::string root; // FindLeftovers: the peer's root and where it lies here
    std::string localRoot;

    Outcome outcome = Outcome::Done;
    std::string error;
    bool unpacked = false; // 7-Zip unpacked members
    struct Leftover {
        std::string name; // as the peer names it
        uint16_t checksum = 0;
    };
    std::vector<Leftover> leftovers;
};

// What a file looked like when it was read: a reading is used only while
// the file still looks so (and no slot has written to it since).
struct FileReading {
    bool exists = false;
    int64_t size = 0;
    int64_t modified = 0; // ns
    int64_t changed = 0; // ns
    uint64_t inode = 0;
    std::array<uint64_t, 2> slotWrites{}; // of the slots whose file it is
    bool operator==(const FileReading&) const = default;
};

// A whole-file reading that a step of the core needs: the file's checksum,
// the checksum of each of its blocks, or a copy of it. An owner with a lock
// around the core takes these (TakeFileJobs), reads without the lock
// (RunFileJob) and hands them back (FileJobsDone); the step then goes on
// with the result.
struct FileJob {
    // Copy: the file copied whole to target (present: it was), under the
    // file's name with kCopyingSuffix until it is whole.
    enum class Kind : uint8_t { Sum, Blocks, Copy };
    Kind kind = Kind::Sum;
    std::string path; // where the file lies here
    uint32_t r = 0, p = 0, n = 0; // Blocks: leading bytes, block size, blocks
    std::string target; // Copy: where the copy goes
    FileReading stamp; // taken before the reading

    bool finished = false; // false: stopped
    bool present = false; // the file opened
    uint16_t sum = 0;
    std::vector<uint16_t> blocks;
    bool whole = false; // every block was there in full

    bool SameReading(const FileJob& other) const
    {
        return kind == other.kind && path == other.path && r == other.r && p == other.p && n == other.n &&
               target == other.target;
    }
};

// Where the link's packets go: one call, one datagram.
class DatagramChannel {
public:
    virtual ~DatagramChannel() = default;
    // True when the whole datagram was accepted.
    virtual bool Send(const uint8_t* data, size_t size) = 0;
};

// The main window's side of the link's commands.
class LinkHost {
public:
    virtual ~LinkHost() = default;
    virtual bool IsProcessing() const = 0;
    virtual bool IsRiaatTransfer() const = 0;
    virtual uint16_t TransferSpeed() const = 0; // kbit/s
    virtual void RemoteStartStop(int wParam) = 0;
    virtual void RemoteRiaatTransfer(int wParam) = 0;
    virtual void RemoteConfig() = 0;
};

class TransferCore {
public:
    static constexpr uint16_t kCountdownReset = 100;
    static constexpr uint16_t kDefaultPacketSize = 6000;
    static constexpr uint16_t kNoCopy = 0xFFFF;
    // A slot's table index that names no entry.
    static constexpr uint16_t kNoEntry = 0xFFFF;
    // How long a file the master refused waits before it is offered again
    // (SetRefusedOfferInterval changes it).
    static constexpr int kRefusedOfferMs = 30000;
    // Appended to a received file's name until it is complete and in place.
    static constexpr const char* kReceivingSuffix = ".receiving";
    // Appended to a held file's name while it is copied to resume a new
    // version from; renamed to the received name once whole. A copy a killed
    // run left under it is removed at the next start.
    static constexpr const char* kCopyingSuffix = ".receiving.part";
    // Appended to a received archive's name for the folder it unpacks into
    // before its members are moved into place.
    static constexpr const char* kUnpackingSuffix = ".unpacking";

    // root: the puppet's target folder, in the design's path form; the
    // puppet sends only files below it, and the master takes only paths
    // below it. localRoot: where the root lies on this station (the
    // master's receive root); empty for the root itself. config and log may
    // be null (then the defaults hold and lines are dropped).
    TransferCore(LinkRole role, std::string root, std::string localRoot, ConfigRecord* config, StatusLog* log,
                 DatagramChannel& channel, const LinkClock& clock);
    ~TransferCore();
    TransferCore(const TransferCore&) = delete;
    TransferCore& operator=(const TransferCore&) = delete;

    void SetHost(LinkHost* host) { m_host = host; }
    void SetLinkUp(bool up) { m_linkUp = up; }
    // A set flag ends a running unpack at once (shutdown).
    void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }
    // Whole files are read by the owner without its lock (TakeFileJobs);
    // otherwise (a single-threaded owner) at once, in the step that needs
    // them.
    void SetOwnerReadsFiles(bool owner) { m_ownerReads = owner; }
    // Called before each block of a file the core reads itself (tests).
    void SetFileBlockHook(FileBlockHook hook) { m_blockHook = std::move(hook); }
    // The most files the table lists at once (tests; the default is the
    // most a 16-bit index reaches).
    void SetTableCapacity(int capacity) { m_table.SetCapacity(capacity); }
    // Puppet: how long a refused file waits before it is offered again, ms
    // (at least 1; kRefusedOfferMs unless set).
    void SetRefusedOfferInterval(int ms) { m_refusedOfferMs = ms > 0 ? ms : 1; }

    // Adds a file of this station's own to the table (puppet: to be sent).
    void QueueFile(const std::string& path);
    // QueueFile in two steps, so that an owner with a lock around the core
    // can read the file with the lock released: the path's one spelling and
    // the local file whose checksum the entry needs (false when the path is
    // refused, listed already or the link is stopping), then the entry made
    // for that spelling with that checksum.
    // A file listed already is taken again when it no longer looks as it
    // did when its checksum was read (look: how it looks before this
    // reading), so that a file rewritten after it was sent is sent again.
    bool QueueFileSource(const std::string& given, std::string& path, std::string& source, FileEntry::Look& look);
    void QueueFile(const std::string& path, uint16_t checksum, const FileEntry::Look& look);
    // The entry's copy-present byte (0 when absent); index -1 when absent.
    uint8_t FindFile(const std::string& path, int& index) const;

    // One sending cycle: slot upkeep and data for both slots, the announce
    // step, the start of the next file (puppet), the countdown tick.
    void RunSendCycle();
    // Master: the received files to be put in place now (nothing while the
    // stop flag is set). Each job is run without the core's lock and handed
    // back through FinishJobsDone.
    std::vector<FinishJob> TakeFinishJobs();
    static void RunFinishJob(FinishJob& job, const std::atomic<bool>* stop);
    void FinishJobsDone(std::vector<FinishJob>& jobs);
    // The three in a row, for an owner with a single thread.
    void RunFinishJobs();
    // One received datagram. False when it was refused.
    bool OnDatagram(const uint8_t* data, size_t size);

    // The file readings the steps since the last call wait for (owner mode).
    // Each is run without the core's lock (RunFileJob, given up once stop is
    // set) and handed back through FileJobsDone, which keeps the results
    // and carries on the steps that waited: a datagram is taken again, a
    // slot's completion is done if the slot still carries the same file in
    // the same state. Those may ask for more readings (take them again).
    std::vector<FileJob> TakeFileJobs();
    bool HasFileJobs() const;
    static void RunFileJob(FileJob& job, const std::atomic<bool>* stop, const FileBlockHook& eachBlock);
    void FileJobsDone(std::vector<FileJob>& jobs);

    void ResetFileTable();
    void CancelAll();
    // Cancelled entries go back to their state; files on their way are sent
    // again from the start.
    void ResendCancelled();
    // The link stops: both slots' files are closed (the next packet of a
    // slot opens its file again), and received files whose putting in place
    // failed in this run are tried again when the link runs next.
    void CloseSlotFiles();
    void BuildStatus(uint8_t* packet) const;
    // Sends a command packet (codes 0 to 5) at once.
    void SendCommand(uint8_t code);

    uint16_t UpdatePacing(uint16_t speedLimitKbit);
    float ExpectedRate() const;
    bool Throughput(float& receiveRate, float& sendRate);
    uint8_t PercentComplete() const;

    // The delay between sending cycles now in force, ms (5 .. 10,000).
    uint16_t MillisPerPacket() const;
    uint32_t PacketSize() const;

    LinkRole Role() const { return m_role; }
    const FileTable& Table() const { return m_table; }
    bool SlotActive(int slot) const { return m_active[static_cast<size_t>(slot)] != 0; }
    const TransferSlot& Slot(int slot) const { return *m_slots[static_cast<size_t>(slot)]; }
    const wire::LinkStatus& PeerStatus() const { return m_peerStatus; }
    const TransferPacing& Pacing() const { return m_pacing; }
    bool PeerHeard() const { return m_peerHeard; }

private:
    // Sender steps.
    void StartNextFile();
    void SendData(int slot);
    void SkipFile(int slot);
    void EndSkipped(FileEntry& e);
    // Puppet: a file gone from its place (removed, or something other than a
    // file stands there now) leaves the table, whatever its state: one line
    // (none for a file skipped before), the master hears once that it is not
    // sent, and the file is listed again only once it exists again.
    void RemoveVanished(int index);
    // Puppet: the file at entry i's path is gone; it leaves the table (true).
    bool RemovedIfVanished(int index);
    // Puppet: a path below the root with no file here (gone, or never made).
    bool MissingHere(const std::string& path) const;
    // Takes entry i out of the table; the slots' and waiting steps' indices
    // keep naming the same entries (none for the one taken out).
    void RemoveEntry(int index);
    // Puppet: files the master refused are offered again once a while has
    // passed since (what stood in their way may be gone).
    void OfferRefusedAgain();
    void SendHeader(int slot);
    void OnRequest(const uint8_t* p);
    bool RestartOnSlot1(int index);
    void ApplyResend(int slot, const uint8_t* p, size_t n);
    bool ApplyFirstRequest(int slot, const uint8_t* p);
    bool SlotHasPacketsToSend(int slot) const;
    void OnRestart(const uint8_t* p);
    // The slot's file is sent again from its header, every packet.
    void SendFromHeader(int slot);
    // A resend request made from another header of the slot's file.
    bool FromAnotherHeader(int slot, const uint8_t* p, size_t n) const;
    // A master asking for a skipped file hears that it is not sent.
    void TellNotSent(FileEntry& e);
    void OnAckPacket(const uint8_t* p);
    // A file whose slot sent a header of it and that no longer looks as it
    // did then is sent again from a new header: its header's checksum is no
    // longer the file's (the master keeps what it holds of it and asks for
    // the blocks that differ). False when it is unchanged or gone.
    bool SendChangedFileAgain(int slot);
    // A listed file that changed since its checksum was read, not on a slot.
    bool ChangedSinceListed(int index) const;
    void Relist(int index, uint16_t checksum, const FileEntry::Look& look);
    // A file that cannot be sent (too large for a transfer, or unreadable)
    // is skipped once, with the cause logged; none of its files waits for it.
    bool TooLarge(const std::string& localPath, int64_t* size = nullptr) const;
    bool SkipIfTooLarge(int index);
    // True while a skipped entry still cannot be sent.
    bool StillUnsendable(const FileEntry& e) const;
    // Receiver steps.
    void OnHeader(const uint8_t* p, size_t size);
    bool ResumeLargeCopy(int slot);
    void OnData(const uint8_t* p, size_t size);
    FinishJob UnzipReceived(const std::string& path);
    void TakeFinishResult(FinishJob& job);
    void AdoptLeftovers(FinishJob& job);
    // File readings (TransferCoreFiles.cpp). What a step does once the
    // reading it waits for is done.
    struct FileWait {
        FileJob reading; // kind, path and blocks only
        std::vector<uint8_t> datagram; // taken again; empty: a slot's completion
        int slot = 0;
        int index = 0;
        uint8_t state = 0;
        uint64_t serial = 0;
    };
    enum class Then : uint8_t { NextCycle, Datagram, CompleteSlot };
    // The reading wanted (kind, path, blocks set) for the file as it is now:
    // true with the result filled in; false when it is not at hand yet (it
    // is asked of the owner, and the step goes on as `then` says).
    bool ReadFile(FileJob& wanted, Then then, int slot = 0);
    bool ReadSum(const std::string& path, Then then, uint16_t& sum, bool* present = nullptr, int slot = 0);
    FileReading StampOf(const std::string& path) const;
    void ContinueAfter(const FileWait& wait);
    void ForgetFileWork();

    // Master: where a received path is written until it is complete.
    std::string ReceivingPath(const std::string& path) const;
    // Master: the copy a path has here (the one in progress, else the final
    // one; empty when neither exists), and its checksum.
    std::string LocalCopy(const std::string& path) const;
    // Being put in place, or a header of it waits for a reading of the copy
    // here: its packets are dropped (the peer sends them again).
    bool Busy(const std::string& path) const;
    // Master: a header for the slot waits for a reading (the copy here read
    // or copied): the slot's data packets belong to it and are dropped.
    bool HeaderWaiting(int slot) const;
    // Why a path cannot be received here (its final and temporary local
    // paths); empty when it can.
    std::string WhyNotReceived(const std::string& local, const std::string& receiving) const;
    void MarkDone(FileEntry& e, bool inPlace);
    // Both.
    void OnStatusPacket(const uint8_t* p);
    bool MasterRefusesAnnounce(const uint8_t* p, const std::string& path);
    // Master: a file it cannot receive ends here, logged once with the
    // cause, and the peer hears it so that it goes on with its next file.
    void RefuseFile(const std::string& path, uint16_t senderSum, const std::string& cause);
    bool RefuseOversizedHeader(const uint8_t* p, size_t size);
    // The peer will not transfer a file (a done packet of slot 2).
    void OnNotTransferred(int index, const std::string& path);
    // Master (TransferWithdrawal.cpp): the peer withdrew a file it no longer
    // sends. A file held whole here stays as it is. Of any other nothing
    // stays: its entry goes (it is no longer counted), a step waiting for a
    // reading of it is dropped, and what was received of it or copied to
    // resume it is removed.
    void Withdraw(int index, const std::string& path);
    // Drops the steps that wait for readings of path; a copy made for them
    // that nobody waits for any more is removed once it is made.
    void DropWaitsFor(const std::string& path);
    // Removes the file received here under its temporary name, off the lock
    // (a Discard job); the path counts as busy until it is gone.
    void Discard(const std::string& path, const std::string& local);
    // A copy handed back that was made for a withdrawn path: true when
    // nobody waits for it (awaited false) and it is to be removed.
    bool DiscardedCopy(const FileJob& job, bool awaited);
    // A held file is copied only once the search for leftovers is over: the
    // search removes the copies a killed run left.
    bool CopiesWait() const;
    // Master: a file held whole (received and checked, or found so here).
    static bool HeldWhole(const FileEntry& e);
    // Master: the entry holds the file done, and its copy has this checksum.
    bool HeldAsDone(int index, uint16_t sum) const;
    void VerifyMaster(int index, const uint8_t* p, uint8_t slot, const std::string& copy, uint16_t copySum,
                      bool present);
    void VerifyPuppet(int index, const uint8_t* p, uint8_t slot);
    // Master: a header for the slot waits for a reading of the copy here:
    // the peer is asked to hold the file's data packets meanwhile (a resend
    // request that lists none; those it sent already are dropped here).
    void AskToWait(int slot);
    // Master: the sender's announcement names another header than the
    // one this slot receives: the header is asked for again (true).
    bool AskForNewerHeader(int slot, uint16_t announced);
    void SlotUpkeep(int slot);
    // Master: nothing came for the slot's file for kCountdownReset cycles
    // (counted here; a header or a data packet of the slot starts again).
    bool FellSilent(int slot);
    bool CompleteOrRequest(int slot, bool sendingThread);
    void RequestMissing(size_t n, int slot, uint8_t command, const std::vector<uint16_t>& list);
    void AskToCompare(int slot);
    void AnnounceStep();
    bool MayAnnounce(int i) const;
    // True when an active slot carries entry i.
    bool OnActiveSlot(int i) const;
    void CountdownTick();
    // A new entry for path; -1 while the table has no room (logged once).
    int AddEntry(const std::string& path, const char* step);
    bool MayTakeOver(int i) const;
    // Puppet: a file whose finished entry was given up, unchanged since.
    bool Retired(const std::string& path);
    // How a file looks now (size -1: missing).
    static FileEntry::Look LookOf(const std::string& localPath);
    void FreeSlot(int slot);
    bool IsSlotFile(int slot, const std::string& path) const;
    // Where a path of the table lies here; empty when outside the root.
    std::string LocalPath(const std::string& path) const;
    FileEntry* SlotEntry(int slot);
    void OnConfiguration(const uint8_t* p);
    void OnCommand(uint8_t code);
    void OnLinkStatus(const uint8_t* p);

    bool Send(const uint8_t* data, size_t size);
    void SendAnnounce(uint8_t command, uint8_t slot, const std::string& path, uint16_t checksum);
    void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // True the first time a path is refused for a reason: the peer repeats
    // its packets and the supervisor its offers, and one line each is
    // enough.
    bool FirstRefusal(const char* reason, const std::string& path);

    LinkRole m_role;
    std::string m_root;
    std::string m_localRoot;
    // Paths already refused, each with its reason (FirstRefusal).
    std::unordered_set<std::string> m_refused;
    ConfigRecord* m_config;
    StatusLog* m_log;
    DatagramChannel& m_channel;
    const LinkClock& m_clock;
    LinkHost* m_host = nullptr;
    const std::atomic<bool>* m_stop = nullptr;

    FileTable m_table;
    int m_refusedOfferMs = kRefusedOfferMs;
    bool m_tableFullLogged = false;
    std::unordered_map<std::string, FileEntry::Look> m_retired;
    std::array<std::unique_ptr<TransferSlot>, 2> m_slots;
    std::array<uint8_t, 2> m_active{};
    std::array<uint16_t, 2> m_lastRequested{};
    std::array<uint16_t, 2> m_tableIndex{};
    std::array<uint16_t, 2> m_silentCycles{};
    // Puppet: how each slot's file looked when its header was made.
    std::array<FileEntry::Look, 2> m_sentLook{};
    TransferPacing m_pacing;
    wire::LinkStatus m_peerStatus;
    uint16_t m_delayInForce = TransferPacing::kStartDelayMs;
    bool m_linkUp = false;
    bool m_peerHeard = false;
    std::vector<uint8_t> m_listBuffer;
    std::vector<uint16_t> m_list;
    std::vector<uint16_t> m_blocks;
    // Master: paths whose putting in place runs outside the core now; and
    // whether the receive folder is still to be searched for leftovers.
    std::vector<std::string> m_busy;
    bool m_findLeftovers = true;
    bool m_searching = false;
    // Received files of withdrawn paths to be removed (name, local path);
    // copies being made for withdrawn paths, removed once made.
    std::vector<std::pair<std::string, std::string>> m_discards;
    std::vector<std::pair<std::string, std::string>> m_discardCopies;
    // File readings: asked of the owner, being read, done; the steps that
    // wait for them; the datagram being handled (and whether it is taken
    // again, so that it is not counted twice).
    bool m_ownerReads = false;
    FileBlockHook m_blockHook;
    std::vector<FileJob> m_fileJobs;
    std::vector<FileJob> m_fileReading;
    std::vector<FileJob> m_fileResults;
    std::vector<FileWait> m_fileWaits;
    const uint8_t* m_datagram = nullptr;
    size_t m_datagramSize = 0;
    bool m_replaying = false;
};
