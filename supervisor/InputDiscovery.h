#pragma once
// Input file discovery: on every turn of the batch supervisor the list of
// input files is rebuilt. The target walk records the output files that exist
// (and queues the files of the transfer types to the remote link); the source
// walk lists every input of the selected kind whose header version is
// supported, that is not done, not failed (unless it changed since) and not
// listed yet, and whose outputs do not all exist.
//
// Files still being written: an input is listed only once its size and
// modification time have held still over the settle time (between two
// turns at least that far apart), so a file that the scanner or a copy is
// still writing is not taken cut short. An input counts as done only as it
// was when it was taken: one that changed since (in this run), or that is
// newer than its outputs (after a restart), is listed again and its outputs
// are replaced. An output counts only when it is not older than its input;
// a split text output counts only by its first two parts (OutputNames.h).
//
// Walks enter only a folder itself and, below it, folders named "Zip7"; links
// to folders are never entered and each folder is visited once per walk.
// Entries are taken in name order. An input's extension must end its file
// name, in the exact case. A source folder or "Zip7" folder that cannot be
// listed (missing, no permission) is named once per run with the cause and
// counts as failed while it cannot be: its inputs are unseen, not absent.
// An input that failed and has been removed since no longer counts.
//
// Outputs never feed on inputs: a CRIAAT or SRIAT input whose CRIAAT or
// SRIAT output would land in a folder the source walk searches (a target
// equal to the source folder, or inside its "Zip7" folders) is refused with
// one line and counts as failed. Its output would otherwise replace an input
// of the run, or be taken again as an input of either compact kind, without
// end. So is an input that one of its own outputs names through a link (the
// input a link to its output, or the output a link to the input), and a file
// whose name holds a backslash, which reads as a folder separator in every
// path built from it. So is an input that cannot be opened or whose header
// version is not supported (a file still being written is not judged until it
// holds still). A refusal is said once per run, and again on every run.
//
// Which outputs an input has, under which names, and which input a file
// belongs to, come from InputOutputs.h. An input counts done only from files
// that belong to it as it is now; a missing one (a pack, a variant, an
// archive) is made again. Two inputs never share an output name: where a
// name an input always writes belongs to another input still present, or
// meets a name another input of its folder always writes and keeps
// (FolderOutputs), or two RAW inputs' headers give one RIAAT archive name
// (the owner of the archive keeps it, else the first in name order), the
// input is refused with one line naming both and the name, and counts as
// failed, on every run while both are there. A name written only in some
// cases (an empty scan's placeholder, a lettered part of a split output) is
// checked as it is written: its writer refuses it then, and later runs
// refuse the input with the same line, unprocessed, while that refusal holds
// (RefusedInputs.h). Each turn keeps the inputs it found in the source
// folders (SourceInputs.h), for its own clash tests and the writers of the
// files it lists.
//
// An input's time, against which its outputs are judged, is the earlier of
// its modification and status-change times: a file dated ahead of the clock
// (a recorder whose clock runs fast) is done once, while any later change to
// it still moves its status-change time past its outputs.
//
// Not thread-safe: only the supervisor's own thread uses it, with no lock
// held, so that the window never waits for a walk of the folders.

#include "foundation/ConfigRecord.h"
#include "output/FolderOutputs.h"
#include "output/InputOutputs.h"
#include "output/OutputOwnership.h"
#include "output/SourceInputs.h"
#include "platform/Folder.h"
#include "sensorfiles/InputHead.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class StatusLog;
class TransferQueue;

struct InputFileEntry {
    std::string path;
    bool done = false;
    bool in_progress = false;
    bool failed = false;
    InputStamp stamp; // the file as it was when listed
};

class InputDiscovery {
public:
    static constexpr size_t kMaxFileList = 2000;

    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds kDefaultSettleTime{2000};

    explicit InputDiscovery(StatusLog* log) : m_log(log) {}

    void SetConfiguration(const ConfigRecord* config) { m_config = config; }
    // How long an input's size and modification time must hold still before
    // it is listed (two looks are needed even with 0).
    void SetSettleTime(std::chrono::milliseconds settle) { m_settle = settle; }
    // The clock of the settle time (tests set their own).
    void SetTimeSource(std::function<TimePoint()> now) { m_now = std::move(now); }
    void SetInputMode(int mode) { m_mode = mode; }
    void SetTransferLink(TransferQueue* link) { m_link = link; }
    // The inputs of the source folders as the last turn found them, for the
    // writers of the files it listed (SourceInputs.h).
    std::shared_ptr<const SourceInputs> Inputs() const { return m_inputs; }

    // One turn: transfer types, counts and outputs cleared, list compacted,
    // both walks with SOURCE and TARGET.
    void Rebuild();

    void BuildTransferTypes();
    // Moves done and failed entries into their sets and keeps the entries in
    // progress at the front of the list.
    void CompactFileList();
    void ScanFolders(const std::string& source, const std::string& target);
    // One file found in a folder during the target or the source walk.
    void AddFile(const std::string& folder, const std::string& name, bool sourcePass);
    // True when the file name ends with one of the transfer types.
    bool MatchesTransferType(std::string_view path) const;
    // True when every output that the switches require exists in the target
    // walk's outputs, under the names the writers give them, and none is
    // older than the input.
    // Each of them must belong to the input as it is now (InputOutputs.h).
    bool AllOutputsExist(const std::string& inputPath);
    // True unless the input is RAW with the RIAAT archive on and its archive
    // is missing, older than the input or not the input's.
    bool ArchiveExists(const KnownInput& input);
    // True when the target walk found a file at exactly this path (and, with
    // a time, one modified no earlier than it, in ns).
    bool OutputExists(std::string_view expectedPath, std::optional<int64_t> notBefore = std::nullopt) const;

    // The first entry that is neither done, in progress nor failed.
    InputFileEntry* NextFile();
    // The first such entry whose file is still as it was when listed; the
    // entries before it that are gone or changed since leave the list (the
    // next rebuild looks at them afresh).
    InputFileEntry* TakeNext();
    int IndexOf(const InputFileEntry* entry) const;
    InputFileEntry* Entry(int index);
    // A finished entry leaves the list for the done set, a refused one for the
    // failed set with its size and time, so that it is tried again only once
    // it changes.
    void MarkDone(int index);
    void MarkFailed(int index);
    // Empties the list and forgets done and failed files (a stop).
    void Clear();

    const std::vector<InputFileEntry>& Entries() const { return m_entries; }
    const std::vector<std::string>& TransferTypes() const { return m_transferTypes; }
    int32_t Found() const { return m_found; }
    // Files finished this run, and files refused or failed (until they change).
    size_t DoneCount() const { return m_done.size(); }
    size_t FailedCount() const { return m_failed.size() + m_refusedNames.size() + m_unreadableFolders.size(); }
    // Entries waiting: not done and not in progress.
    int32_t Queued() const;
    // The entries waiting (neither done nor in progress) that were there when
    // listed, and their bytes then.
    struct Waiting {
        int32_t files = 0;
        double bytes = 0;
    };
    Waiting WaitingFiles() const;
    // Inputs of the last turn that were not listed because they were still
    // changing, and how long until the first of them can be listed if it
    // holds still (nothing when there is none).
    int32_t Settling() const { return m_settling; }
    std::optional<std::chrono::milliseconds> UntilSettled() const;

private:
    // An input as last seen, and since when it has looked so.
    struct Sighting {
        InputStamp stamp;
        TimePoint since;
    };

    void WalkTarget(const std::string& folder);
    void WalkSource(const std::string& folder);
    bool SkipKnown(const std::string& path);
    bool Settled(const std::string& path, const InputStamp& stamp);
    bool OutputsFor(const KnownInput& input);
    const std::optional<OwnerMark>& MarkOfOutput(const std::string& name);
    bool OwnedBy(const std::string& name, const KnownInput& input);
    const InputHead& HeadOf(const std::string& path, const InputStamp& stamp);
    KnownInput Known(const std::string& path, const InputStamp& stamp);
    bool HeaderSupported(const std::string& path, const InputStamp& stamp);
    bool RefuseOutputAmongInputs(const std::string& path);
    bool RefuseOutputThatIsTheInput(const std::string& path, const InputStamp& stamp);
    std::optional<std::string> OwnOutputNamed(const std::string& inputPath, const std::string& hostPath) const;
    bool RefuseSharedOutputName(const std::string& path, const InputStamp& stamp);
    void Refuse(const std::string& path, const InputStamp& stamp, const std::string& why);
    std::optional<std::pair<std::string, std::string>> NameKeptByAnother(const std::string& path,
                                                                         const InputStamp& stamp);
    struct SharedArchive {
        std::string name;
        std::string keeper; // the input that keeps it
    };
    std::optional<SharedArchive> ArchiveKeptByAnother(const std::string& path, const InputStamp& stamp);
    bool RefuseNameWithBackslash(const std::string& folder, const std::string& name);
    void RefuseUnreadableFolder(const std::string& folder, int error);
    void SayMarkFaults();
    void IndexFolder(const std::string& folder, const std::vector<FolderEntry>& entries);
    const std::optional<std::string>& MarkFaultOf(const std::string& folder);
    bool InSearchedSourceFolder(const std::string& path) const;

    StatusLog* m_log;
    const ConfigRecord* m_config = nullptr;
    TransferQueue* m_link = nullptr;
    int m_mode = 0;

    std::vector<InputFileEntry> m_entries;
    std::map<std::string, InputStamp> m_done; // as they were when listed
    std::map<std::string, InputStamp> m_failed; // likewise
    std::set<std::string> m_refusedNames; // host paths of files whose names hold a backslash
    std::set<std::string> m_changed; // done, then changed: processed again whatever its outputs
    std::set<std::string> m_unreadableFolders; // host paths of the source folders the last walk could not list
    std::set<std::string> m_saidUnreadable; // those named this run
    std::map<std::string, Sighting> m_sightings;
    std::unordered_set<std::string> m_seen; // inputs found this turn
    std::chrono::milliseconds m_settle = kDefaultSettleTime;
    std::function<TimePoint()> m_now = [] { return std::chrono::steady_clock::now(); };
    int32_t m_settling = 0;
    std::optional<TimePoint> m_firstSettled;
    // Host paths of the files in the target walk, with their modification times (ns).
    std::unordered_map<std::string, int64_t> m_outputs;
    // The same files by device and inode: an input that is one of them through a link.
    std::multimap<std::pair<uint64_t, uint64_t>, std::string> m_outputIds;
    // Per turn: the names of the inputs of each source folder looked at, by
    // folder and name part; the marks of the outputs looked at; the source
    // folder and the folders of the inputs, resolved; the RIAAT archive names
    // taken by the RAW inputs met so far, with the first to take each.
    std::unordered_map<std::string, std::unique_ptr<FolderOutputs>> m_folderNames;
    std::shared_ptr<SourceInputs> m_turn; // the inputs of the folders walked so far
    std::shared_ptr<const SourceInputs> m_inputs; // those of the last whole turn
    std::unordered_map<std::string, std::optional<OwnerMark>> m_marks;
    std::unordered_map<std::string, std::optional<std::string>> m_markFaults; // by host path of the folder
    std::string m_resolvedSource;
    std::unordered_map<std::string, std::string> m_places;
    std::unordered_map<std::string, std::string> m_archiveTaken;
    // Each RAW input's archive name as its header gave it, and each input's
    // head (InputHead.h), while it is unchanged.
    std::map<std::string, std::pair<InputStamp, std::string>> m_archiveNames;
    std::map<std::string, std::pair<InputStamp, InputHead>> m_heads;
    std::unordered_set<std::string> m_visited; // host paths of the folders walked this turn
    std::vector<std::string> m_transferTypes;
    int32_t m_found = 0;
};
