#include "supervisor/InputDiscovery.h"

#include "foundation/OutputPaths.h"
#include "foundation/StatusLog.h"
#include "output/InputOutputs.h"
#include "output/OutputNames.h"
#include "output/RefusedInputs.h"
#include "platform/Endian.h"
#include "platform/Folder.h"
#include "platform/FolderCase.h"
#include "platform/HostPath.h"
#include "platform/MarkRecord.h"
#include "processing/ProcessorInterface.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

constexpr const char* kZip7 = "Zip7";
constexpr const char* kOutputFolders[] = {"Comb", "Sat", "UnSat", "Filt"};

std::string_view Text(const char* field, size_t size) { return std::string_view(field, strnlen(field, size)); }

// Joins with the folder's own separator: a backslash unless the folder is
// written with forward slashes only.
std::string JoinName(std::string_view folder, std::string_view name)
{
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.remove_suffix(1);
    bool slash = folder.find('\\') == std::string_view::npos && folder.find('/') != std::string_view::npos;
    std::string path(folder);
    path.push_back(slash ? '/' : '\\');
    path.append(name);
    return path;
}

std::string LeafName(std::string_view path)
{
    const size_t cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

} // namespace

void InputDiscovery::Rebuild()
{
    BuildTransferTypes();
    m_found = 0;
    m_outputs.clear();
    m_outputIds.clear();
    m_seen.clear();
    m_folderNames.clear();
    m_turn = std::make_shared<SourceInputs>();
    m_marks.clear();
    m_markFaults.clear();
    m_places.clear();
    ForgetFolderCases();
    if (m_config != nullptr)
        m_resolvedSource = ResolvedPath(Text(m_config->SOURCE, sizeof m_config->SOURCE));
    m_archiveTaken.clear();
    m_settling = 0;
    m_firstSettled.reset();
    CompactFileList();
    if (m_config != nullptr)
        ScanFolders(std::string(Text(m_config->SOURCE, sizeof m_config->SOURCE)),
                    std::string(Text(m_config->TARGET, sizeof m_config->TARGET)));
    // Inputs gone from the folder are forgotten: one that comes back is new.
    // A failed input removed since no longer counts as failed.
    std::erase_if(m_sightings, [this](const auto& s) { return m_seen.count(s.first) == 0; });
    std::erase_if(m_failed, [this](const auto& f) { return m_seen.count(f.first) == 0; });
    std::erase_if(m_refusedNames, [this](const std::string& r) { return m_seen.count(r) == 0; });
    std::erase_if(m_archiveNames, [this](const auto& a) { return m_seen.count(a.first) == 0; });
    std::erase_if(m_heads, [this](const auto& h) { return m_seen.count(h.first) == 0; });
    m_inputs = m_turn;
}

void InputDiscovery::BuildTransferTypes()
{
    m_transferTypes.clear();
    std::string types;
    if (m_config != nullptr)
        types = Text(m_config->FILE_TYPES, sizeof m_config->FILE_TYPES);
    types.erase(std::remove(types.begin(), types.end(), '*'), types.end());
    size_t start = 0;
    while (start <= types.size()) {
        size_t end = std::min(types.find(',', start), types.size());
        if (end > start)
            m_transferTypes.push_back(types.substr(start, end - start));
        start = end + 1;
    }
    if (m_transferTypes.empty())
        m_transferTypes.push_back(".7z");
}

void InputDiscovery::CompactFileList()
{
    std::vector<InputFileEntry> kept;
    for (const InputFileEntry& e : m_entries) {
        if (e.path.empty())
            continue;
        if (e.in_progress && !e.done)
            kept.push_back(e); // done and failed files are in their sets already
    }
    m_entries = std::move(kept);
}

void InputDiscovery::ScanFolders(const std::string& source, const std::string& target)
{
    m_visited.clear();
    m_unreadableFolders.clear();
    WalkTarget(target);
    if (m_config != nullptr && m_config->OUT_FOLDERS)
        for (const char* sub : kOutputFolders)
            WalkTarget(JoinName(target, sub));
    SayMarkFaults();
    m_visited.clear();
    WalkSource(source);
    // A folder read again is named again should it become unreadable.
    std::erase_if(m_saidUnreadable, [this](const std::string& f) { return m_unreadableFolders.count(f) == 0; });
}

void InputDiscovery::WalkTarget(const std::string& folder)
{
    if (!m_visited.insert(HostPath(folder)).second)
        return;
    for (const FolderEntry& e : ListFolder(folder)) {
        if (e.kind == FolderEntry::Kind::File)
            AddFile(folder, e.name, false);
        else if (e.kind == FolderEntry::Kind::Folder && e.name == kZip7)
            WalkTarget(JoinName(folder, e.name));
    }
}

void InputDiscovery::WalkSource(const std::string& folder)
{
    if (!m_visited.insert(HostPath(folder)).second)
        return;
    int error = 0;
    const std::vector<FolderEntry> entries = ListFolder(folder, error);
    if (error != 0) {
        RefuseUnreadableFolder(folder, error);
        return;
    }
    IndexFolder(folder, entries);
    for (const FolderEntry& e : entries) {
        if (e.kind == FolderEntry::Kind::File && m_entries.size() < kMaxFileList)
            AddFile(folder, e.name, true);
        else if (e.kind == FolderEntry::Kind::File)
            m_seen.insert(JoinName(folder, e.name)); // still there, waiting for room in the list
        else if (e.kind == FolderEntry::Kind::Folder && e.name == kZip7)
            WalkSource(JoinName(folder, e.name));
    }
}

// The folder's inputs as this turn finds them, for the clash tests of the
// turn and the writers of the files it lists (SourceInputs.h).
void InputDiscovery::IndexFolder(const std::string& folder, const std::vector<FolderEntry>& entries)
{
    std::vector<FolderInput> inputs;
    for (const FolderEntry& e : entries) {
        if (e.kind != FolderEntry::Kind::File || !e.name.ends_with(InputExtension(m_mode)) ||
            IsBookkeepingName(e.name) || e.name.find('\\') != std::string::npos)
            continue;
        const std::string path = JoinName(folder, e.name);
        InputStamp stamp = InputStamp::Of(path);
        const InputHead& head = HeadOf(path, stamp);
        stamp.recorded = head.recorded;
        inputs.push_back({path, std::move(stamp), head.TakesPart()});
    }
    m_turn->AddFolder(folder, std::move(inputs));
}

// A source folder (or a "Zip7" folder below it) that cannot be listed hides
// its inputs: it counts as failed while it cannot be read, and is named once
// a run with the cause (again when it is unreadable again after a read).
void InputDiscovery::RefuseUnreadableFolder(const std::string& folder, int error)
{
    const std::string host = HostPath(folder);
    m_unreadableFolders.insert(host);
    if (m_saidUnreadable.insert(host).second && m_log != nullptr)
        m_log->LogLevel(2, "ERROR: the source folder %s cannot be read (%s): its scan files are not processed",
                        folder.c_str(), std::strerror(error));
}

void InputDiscovery::AddFile(const std::string& folder, const std::string& name, bool sourcePass)
{
    // This program's own bookkeeping (the marks record) is no output, no
    // input and nothing for the link.
    if (IsBookkeepingName(name))
        return;
    const std::string path = JoinName(folder, name);
    if (!sourcePass) {
        const std::string host = HostPath(path);
        const InputStamp stamp = InputStamp::Of(path);
        m_outputs[NameKey(host)] = stamp.modified;
        if (stamp.Found())
            m_outputIds.emplace(std::make_pair(stamp.device, stamp.inode), host);
        if (m_link != nullptr && MatchesTransferType(path))
            m_link->QueueFile(path);
        return;
    }
    if (!name.ends_with(InputExtension(m_mode)))
        return;
    ++m_found;
    if (RefuseNameWithBackslash(folder, name))
        return;
    m_seen.insert(path);
    const InputStamp stamp = InputStamp::Of(path);
    // Every RAW input takes its archive name in name order, listed or not.
    const std::optional<SharedArchive> archive = ArchiveKeptByAnother(path, stamp);
    if (SkipKnown(path) || RefuseOutputAmongInputs(path))
        return;
    if (RefuseOutputThatIsTheInput(path, stamp) || RefuseSharedOutputName(path, stamp))
        return;
    if (archive) {
        Refuse(path, stamp,
               ": not processed, its RIAAT archive " + LeafName(archive->name) +
                   " (named from its header) is also the archive of " +
                   KeeperText(Known(path, stamp), archive->keeper) + ", which keeps it");
        return;
    }
    // Refused as it was written, and nothing changed since.
    if (const std::optional<Refusal> refused = RememberedRefusal(path, stamp, *m_config, m_mode)) {
        if (m_log != nullptr)
            m_log->LogLevel(2, "%s", refused->line.c_str());
        m_failed[path] = stamp;
        return;
    }
    if (m_changed.count(path) == 0 && AllOutputsExist(path))
        return;
    if (!Settled(path, stamp) || !HeaderSupported(path, stamp))
        return;
    m_entries.push_back({path, false, false, false, stamp});
}

// Done files that have not changed since they were taken, failed files that
// have not changed at all (a file put back or made readable again has a new
// status-change time) and files already listed are not examined again.
bool InputDiscovery::SkipKnown(const std::string& path)
{
    auto done = m_done.find(path);
    if (done != m_done.end()) {
        if (InputStamp::Of(path).SameContent(done->second))
            return true;
        m_done.erase(done);
        m_changed.insert(path);
    }
    auto failed = m_failed.find(path);
    if (failed != m_failed.end()) {
        if (failed->second == InputStamp::Of(path))
            return true;
        m_failed.erase(failed);
    }
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const InputFileEntry& e) { return e.path == path; });
}

// Refused until it changes (or a stop), like a file that failed; a new run
// refuses it again. Both compact kinds count: a CRIAAT output of SRIAT input
// is an input of the next CRIAAT run, whose SRIAT output is an input of the
// next SRIAT run, and each would replace the other's outputs without end.
bool InputDiscovery::RefuseOutputAmongInputs(const std::string& path)
{
    if (m_config == nullptr || (m_mode != 2 && m_mode != 3))
        return false;
    struct Compact {
        bool on;
        const char* ending;
        const char* kind;
    };
    const Compact outputs[] = {{m_config->ENABLE_CRIAAT != 0, ".criaat", "CRIAAT"},
                               {m_config->ENABLE_SRIAT != 0, ".sriat", "SRIAT"}};
    // Compact input never carries a name part from this run's navigation.
    const std::string part = OutputNamePart(*m_config, m_mode, false, 0, 0);
    for (const Compact& c : outputs) {
        if (!c.on)
            continue;
        const std::optional<std::string> output = OutputFileName(*m_config, m_mode, path, part, c.ending);
        if (!output || !InSearchedSourceFolder(*output))
            continue;
        if (m_log != nullptr)
            m_log->LogLevel(2,
                            "ERROR: %s: not processed, its %s output %s would lie among the inputs (the source "
                            "folder and its Zip7 folders): choose a target folder outside them",
                            path.c_str(), c.kind, output->c_str());
        m_failed[path] = InputStamp::Of(path);
        return true;
    }
    return false;
}

// A backslash in a file name reads as a folder separator in every path this
// program builds: the file could not be opened, nor its outputs named. It is
// refused once per run with a line naming it, and counts as failed.
bool InputDiscovery::RefuseNameWithBackslash(const std::string& folder, const std::string& name)
{
    if (name.find('\\') == std::string::npos)
        return false;
    const std::string refused = HostPath(folder) + "/" + name;
    m_seen.insert(refused);
    if (!m_refusedNames.insert(refused).second)
        return true;
    if (m_log != nullptr)
        m_log->LogLevel(2,
                        "ERROR: file \"%s\" in %s: not processed, a backslash in a file name is a folder separator "
                        "here: rename the file",
                        name.c_str(), folder.c_str());
    return true;
}

// The source folder or one of the "Zip7" folders below it, however spelt.
bool InputDiscovery::InSearchedSourceFolder(const std::string& path) const
{
    const std::filesystem::path source = ResolvedPath(Text(m_config->SOURCE, sizeof m_config->SOURCE));
    std::filesystem::path folder = std::filesystem::path(ResolvedPath(path)).parent_path();
    while (folder != source && folder.filename() == kZip7)
        folder = folder.parent_path();
    return !source.empty() && folder == source;
}

// Still: the same size and modification time as at an earlier look at least
// the settle time ago. A file seen for the first time, or changed since the
// last look, waits.
bool InputDiscovery::Settled(const std::string& path, const InputStamp& stamp)
{
    const TimePoint now = m_now();
    auto it = m_sightings.find(path);
    if (it == m_sightings.end() || !it->second.stamp.SameContent(stamp))
        it = m_sightings.insert_or_assign(path, Sighting{stamp, now}).first;
    else if (now - it->second.since >= m_settle)
        return true;
    ++m_settling;
    const TimePoint due = it->second.since + m_settle;
    if (!m_firstSettled || due < *m_firstSettled)
        m_firstSettled = due;
    return false;
}

std::optional<std::chrono::milliseconds> InputDiscovery::UntilSettled() const
{
    if (m_settling == 0 || !m_firstSettled)
        return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_firstSettled - m_now());
    return std::max(left, std::chrono::milliseconds(0));
}

// An input that cannot be opened or whose version is not supported is not
// processed: it is refused with a line and counts as failed until it changes,
// like a file that failed. One gone since the walk is no input any more.
bool InputDiscovery::HeaderSupported(const std::string& path, const InputStamp& stamp)
{
    const InputHead& read = HeadOf(path, stamp);
    if (!read.opened) {
        if (!InputStamp::Of(path).Found())
            return false;
        if (m_log != nullptr)
            m_log->LogLevel(2, "ERROR: %s: not processed, the file cannot be opened for reading", path.c_str());
        m_failed[path] = stamp;
        return false;
    }
    const uint8_t* head = read.first;
    const size_t got = read.got;
    const bool ok = read.supported;
    if (!ok && m_log != nullptr) {
        if (m_mode == 1)
            m_log->LogLevel(2, "File %s has a header version %d, which is unsupported.", path.c_str(),
                            got == 2 ? le::GetU16(head, 0) : 0);
        else if (m_mode == 2)
            m_log->LogLevel(2, "File %s has a header version %d, which is unsupported.", path.c_str(),
                            got >= 1 ? head[0] : 0);
        else if (m_mode == 3)
            m_log->LogLevel(2, "File %s has a header pkt %d, version %d, which is unsupported.", path.c_str(), head[0],
                            head[1]);
    }
    if (!ok)
        m_failed[path] = stamp;
    return ok;
}

bool InputDiscovery::MatchesTransferType(std::string_view path) const
{
    size_t cut = path.find_last_of("\\/");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    return std::any_of(m_transferTypes.begin(), m_transferTypes.end(),
                       [&](const std::string& type) { return name.ends_with(type); });
}

InputFileEntry* InputDiscovery::NextFile()
{
    for (InputFileEntry& e : m_entries)
        if (!e.path.empty() && !e.done && !e.in_progress && !e.failed)
            return &e;
    return nullptr;
}

InputFileEntry* InputDiscovery::TakeNext()
{
    while (InputFileEntry* e = NextFile()) {
        if (InputStamp::Of(e->path).SameContent(e->stamp))
            return e;
        e->path.clear(); // an empty entry is skipped, and dropped by the next rebuild
    }
    return nullptr;
}

int InputDiscovery::IndexOf(const InputFileEntry* entry) const
{
    return entry == nullptr ? -1 : static_cast<int>(entry - m_entries.data());
}

InputFileEntry* InputDiscovery::Entry(int index)
{
    return index >= 0 && static_cast<size_t>(index) < m_entries.size() ? &m_entries[index] : nullptr;
}

void InputDiscovery::MarkDone(int index)
{
    if (InputFileEntry* e = Entry(index)) {
        e->in_progress = false;
        e->done = true;
        m_done[e->path] = e->stamp; // the file as it was taken
        m_changed.erase(e->path);
    }
}

void InputDiscovery::MarkFailed(int index)
{
    if (InputFileEntry* e = Entry(index)) {
        e->in_progress = false;
        e->done = true;
        e->failed = true;
        m_failed[e->path] = e->stamp; // the file as it was taken
        m_changed.erase(e->path);
    }
}

void InputDiscovery::Clear()
{
    m_entries.clear();
    m_done.clear();
    m_failed.clear();
    m_refusedNames.clear();
    m_changed.clear();
    m_saidUnreadable.clear();
}

int32_t InputDiscovery::Queued() const
{
    return static_cast<int32_t>(std::count_if(m_entries.begin(), m_entries.end(), [](const InputFileEntry& e) {
        return !e.path.empty() && !e.done && !e.in_progress;
    }));
}

InputDiscovery::Waiting InputDiscovery::WaitingFiles() const
{
    Waiting waiting;
    for (const InputFileEntry& e : m_entries) {
        if (e.path.empty() || e.done || e.in_progress || e.stamp.size < 0)
            continue;
        ++waiting.files;
        waiting.bytes += static_cast<double>(e.stamp.size);
    }
    return waiting;
}
