#pragma once
// Input file discovery: on every turn of the batch supervisor the list of
// input files is rebuilt. The target walk records the output files that exist
// (and queues the files of the transfer types to the remote link); the source
// walk lists every input of the selected kind whose header version is
// supported, that is not done, not failed (unless it changed since) and not
// listed yet, and whose outputs do not all exist.
//
// Walks enter only a folder itself and, below it, folders named "Zip7"; links
// to folders are never entered and each folder is visited once per walk.
// Entries are taken in name order. An input's extension must end its file
// name, in the exact case.
//
// Not thread-safe: the supervisor calls it under its data lock.

#include "foundation/ConfigRecord.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class StatusLog;
class TransferQueue;

struct InputFileEntry {
    std::string path;
    bool done = false;
    bool in_progress = false;
    bool failed = false;
};

class InputDiscovery {
public:
    static constexpr size_t kMaxFileList = 2000;

    explicit InputDiscovery(StatusLog* log) : m_log(log) {}

    void SetConfiguration(const ConfigRecord* config) { m_config = config; }
    void SetInputMode(int mode) { m_mode = mode; }
    void SetTransferLink(TransferQueue* link) { m_link = link; }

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
    // walk's outputs, under the names the writers give them.
    bool AllOutputsExist(const std::string& inputPath) const;
    // True when the target walk found a file at exactly this path.
    bool OutputExists(std::string_view expectedPath) const;

    // The first entry that is neither done, in progress nor failed.
    InputFileEntry* NextFile();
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
    size_t FailedCount() const { return m_failed.size(); }
    // Entries waiting: not done and not in progress.
    int32_t Queued() const;

private:
    struct FileStamp {
        int64_t size = -1;
        int64_t modified = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp StampOf(const std::string& path);

    void WalkTarget(const std::string& folder);
    void WalkSource(const std::string& folder);
    bool SkipKnown(const std::string& path);
    bool HeaderSupported(const std::string& path, const std::string& name) const;

    StatusLog* m_log;
    const ConfigRecord* m_config = nullptr;
    TransferQueue* m_link = nullptr;
    int m_mode = 0;

    std::vector<InputFileEntry> m_entries;
    std::set<std::string> m_done;
    std::map<std::string, FileStamp> m_failed;
    std::unordered_set<std::string> m_outputs; // host paths of the files in the target walk
    std::unordered_set<std::string> m_visited; // host paths of the folders walked this turn
    std::vector<std::string> m_transferTypes;
    int32_t m_found = 0;
};
