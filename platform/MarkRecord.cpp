/*
 * Keeps, in each folder, a record file of lines that each hold a name, a size, a modified time and
 * a mark. A per-folder cache, g_records, guarded by g_recordsMutex, holds the parsed lines. Fresh
 * reads the file again whenever its identity differs from the one last seen. The first use of a
 * folder in this process compacts the record to its live lines, and so does an append once lines
 * pile up. RecordMark appends one line, and RecordedMark returns the newest mark whose size and
 * time match. MarkRecordFault checks whether the record can be used at all.
 */
#include "platform/MarkRecord.h"

#include "platform/BinaryFile.h"
#include "platform/FileIdentity.h"
#include "platform/FileStatus.h"
#include "platform/FolderCase.h"
#include "platform/RecordText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Rewritten once it holds more lines than twice its files and this many.
constexpr size_t kSpareLines = 64;

struct MarkLine {
    std::string name; // as written
    int64_t size = 0;
    int64_t modified = 0;
    std::string mark;
};

// A folder's record as last read or written by this process.
struct FolderRecord {
    FileIdentity seen; // the record file then
    size_t lines = 0;
    // Keys are folded where the folder ignores case, so "Scan.las" and "scan.las" share one list.
    std::unordered_map<std::string, std::vector<MarkLine>> byName; // by name key, in line order
    // Kept when Fresh resets the record, so a record read again is not compacted again on first
    // use.
    bool compacted = false; // written again by this run already
};

std::mutex g_recordsMutex;
// Keyed by the folder text as given, so two spellings of one folder get two entries.
std::unordered_map<std::string, FolderRecord> g_records; // by folder
std::atomic<unsigned> g_temporaryNumber{0};

std::string RecordPath(const std::string& folder) { return folder + "/" + std::string(kMarkRecordName); }

std::string NameKeyIn(const std::string& folder, std::string_view name)
{
    return FolderIgnoresCase(folder) ? FoldedName(name) : std::string(name);
}

std::string LineText(const MarkLine& line)
{
    return RecordLine({line.name, std::to_string(line.size), std::to_string(line.modified), line.mark});
}

std::optional<MarkLine> ParsedLine(std::string_view text)
{
    const std::vector<std::string> fields = RecordFields(text);
    // A line with other than four fields is skipped; a number that does not parse reads as 0.
    if (fields.size() != 4)
        return std::nullopt;
    MarkLine line;
    line.name = fields[0];
    line.size = std::strtoll(fields[1].c_str(), nullptr, 10);
    line.modified = std::strtoll(fields[2].c_str(), nullptr, 10);
    line.mark = fields[3];
    return line;
}

// Why nothing can be done at the record's name: what stands there, else
// the system's reason.
std::string CauseAt(const std::string& path, int error)
{
    struct stat st {};
    // lstat is used here, so a link at the record's name counts as something other than a regular
    // file.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return std::string(FileKindText(st.st_mode)) + " stands at " + path + ", not a regular file";
    return std::strerror(error);
}

void AddLine(const std::string& folder, FolderRecord& record, MarkLine line)
{
    record.byName[NameKeyIn(folder, line.name)].push_back(std::move(line));
    ++record.lines;
}

// The record read again when it changed since this process last saw it;
// false when it cannot be read (what stands there is not a regular file).
bool Fresh(const std::string& folder, FolderRecord& record)
{
    const std::string path = RecordPath(folder);
    const FileIdentity now = EntryIdentityOf(path);
    // A record that is missing never counts as unchanged, so it is reset and looked for again on
    // each call.
    if (now == record.seen && now.Found())
        return true;
    const bool compacted = record.compacted;
    record = FolderRecord{};
    record.compacted = compacted;
    BinaryFile file;
    if (!file.OpenRegularHere(path, BinaryFile::Mode::Read))
        return errno == ENOENT;
    std::string text(static_cast<size_t>(std::max<int64_t>(file.Size(), 0)), '\0');
    // Only the bytes actually read are kept, in case the file shrank after its size was taken.
    text.resize(file.ReadSome(text.data(), text.size()));
    record.seen = now;
    // A last line without a newline is still parsed.
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        if (std::optional<MarkLine> line = ParsedLine(std::string_view(text).substr(start, end - start)))
            AddLine(folder, record, std::move(*line));
        start = end + 1;
    }
    return true;
}

// The last line of each name that still tells its file as it stands.
std::vector<MarkLine> LiveLines(const std::string& folder, const FolderRecord& record)
{
    std::vector<MarkLine> live;
    for (const auto& [key, lines] : record.byName)
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            const FileIdentity file = EntryIdentityOf(folder + "/" + it->name);
            // Only the newest line whose size and time still match the file counts; older lines
            // for the same name are dropped.
            if (file.Found() && file.size == it->size && SameFileTime(file.modifiedNs, it->modified)) {
                live.push_back(*it);
                break;
            }
        }
    return live;
}

// Writes the record again with its live lines only, under a temporary name
// of its own renamed over it. A record that cannot be written stays.
void Compact(const std::string& folder, FolderRecord& record)
{
    record.compacted = true;
    std::vector<MarkLine> live = LiveLines(folder, record);
    // Nothing would be dropped, so the file is not rewritten.
    if (live.size() == record.lines)
        return;
    std::string text;
    for (const MarkLine& line : live)
        text += LineText(line);
    // The temporary name is made unique by the process id and a counter.
    const std::string temporary =
        RecordPath(folder) + "." + std::to_string(::getpid()) + "-" + std::to_string(++g_temporaryNumber) + ".part";
    BinaryFile file;
    const bool written = file.CreateNew(temporary) && file.Write(text.data(), text.size()) && file.Close();
    // On failure, the temporary file is removed and the cached lines stay as they were.
    if (!written || !RenameFile(temporary, RecordPath(folder))) {
        RemoveFile(temporary);
        return;
    }
    record.byName.clear();
    record.lines = 0;
    for (MarkLine& line : live)
        AddLine(folder, record, std::move(line));
    // Taking the new identity keeps the next Fresh from reading back this process's own write.
    record.seen = EntryIdentityOf(RecordPath(folder));
}

FolderRecord& RecordOf(const std::string& folder, bool& readable)
{
    FolderRecord& record = g_records[folder];
    readable = Fresh(folder, record);
    // The first use of a folder compacts its record, once the record can be read.
    if (readable && !record.compacted)
        Compact(folder, record);
    return record;
}

} // namespace

bool RecordMark(const std::string& folder, std::string_view name, int64_t size, int64_t modified, std::string_view mark,
                std::string& cause)
{
    std::lock_guard lock(g_recordsMutex);
    bool readable = false;
    FolderRecord& record = RecordOf(folder, readable);
    const std::string path = RecordPath(folder);
    MarkLine line{std::string(name), size, modified, std::string(mark)};
    const std::string text = LineText(line);
    BinaryFile file;
    // An unreadable record is refused too; its cause comes from errno as it stands at that point.
    if (!readable || !file.OpenRegularHere(path, BinaryFile::Mode::Append) || !file.Write(text.data(), text.size()) ||
        !file.Close()) {
        cause = CauseAt(path, errno);
        return false;
    }
    // Taking the identity after the append keeps the next Fresh from reading the file again.
    record.seen = EntryIdentityOf(path);
    AddLine(folder, record, std::move(line));
    // With 10 names, the limit is 2×10+64=84, so the 85th line triggers a compaction.
    if (record.lines > 2 * record.byName.size() + kSpareLines)
        Compact(folder, record);
    return true;
}

std::optional<std::string> RecordedMark(const std::string& folder, std::string_view name, int64_t size,
                                        int64_t modified)
{
    std::lock_guard lock(g_recordsMutex);
    bool readable = false;
    const FolderRecord& record = RecordOf(folder, readable);
    auto it = record.byName.find(NameKeyIn(folder, name));
    if (!readable || it == record.byName.end())
        return std::nullopt;
    // Searched newest first, so the latest mark for a matching size and time wins.
    for (auto line = it->second.rbegin(); line != it->second.rend(); ++line)
        if (line->size == size && SameFileTime(line->modified, modified))
            return line->mark;
    return std::nullopt;
}

std::optional<std::string> MarkRecordFault(const std::string& folder)
{
    const std::string path = RecordPath(folder);
    struct stat st {};
    // A record that exists must be a regular file that can be both read and written.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return CauseAt(path, EINVAL);
        if (::access(path.c_str(), R_OK | W_OK) != 0)
            return std::string(std::strerror(errno)) + " (" + path + ")";
        return std::nullopt;
    }
    if (errno != ENOENT)
        return std::string(std::strerror(errno)) + " (" + path + ")";
    // With no record there, the folder must allow writing and searching, so that one can be made.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    return std::nullopt;
}
