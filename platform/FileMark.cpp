/*
 * Keeps a mark text with each output file, as an extended attribute, or as a line in its folder's
 * mark record where user attributes are unsupported. A mark for a temporary file waits in
 * g_waitingMarks until PlacedFileMarked reports the rename, so the record line describes the final
 * file. Per-folder faults live in g_faults under g_markMutex, and g_saidFaults lets each folder be
 * given back once.
 */
#include "platform/FileMark.h"

#include "platform/FileIdentity.h"
#include "platform/HostPath.h"
#include "platform/MarkRecord.h"

#include <sys/xattr.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace {

constexpr const char* kMarkAttribute = "user.brinemap.input";
constexpr size_t kMaxMarkBytes = 4096;

thread_local MarkMaker t_fileMark;
std::atomic<bool> g_attributesOff{false};

// Marks waiting for their file to be placed (host path of the temporary),
// and the folders where marks cannot be kept, with those said already.
std::mutex g_markMutex;
std::unordered_map<std::string, std::string> g_waitingMarks;
std::map<std::string, std::string> g_faults;
std::set<std::string> g_saidFaults;

bool MarkUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

std::string FolderOfHost(const std::string& host)
{
    const size_t cut = host.find_last_of('/');
    // "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
    return cut == std::string::npos ? "." : cut == 0 ? "/" : host.substr(0, cut);
}

std::string LeafOfHost(const std::string& host)
{
    const size_t cut = host.find_last_of('/');
    return cut == std::string::npos ? host : host.substr(cut + 1);
}

void NoteFault(const std::string& folder, const std::string& cause)
{
    std::lock_guard lock(g_markMutex);
    // emplace keeps the first cause noted for a folder; later faults there do not replace it.
    g_faults.emplace(folder, cause);
}

// The record line of the file as it stands at its final name.
bool RecordFinalMark(const std::string& finalHost, const std::string& mark)
{
    // lstat is used here, so a symbolic link at the final name counts as not in place and keeps
    // the default cause.
    const FileIdentity file = EntryIdentityOf(finalHost);
    const std::string folder = FolderOfHost(finalHost);
    std::string cause = "the file is not in place";
    if (file.Found() && RecordMark(folder, LeafOfHost(finalHost), file.size, file.modifiedNs, mark, cause))
        return true;
    NoteFault(folder, cause);
    return false;
}

bool AttributesUsable(const std::string& host)
{
    if (g_attributesOff.load())
        return false;
    char value[1];
    // A size of 0 only probes the attribute. A missing attribute fails with an error other than
    // the unsupported ones, which still counts as usable.
    return ::getxattr(host.c_str(), kMarkAttribute, value, 0) >= 0 || !MarkUnsupported(errno);
}

} // namespace

bool SetFileMark(std::string_view path, std::string_view finalPath, std::string_view mark)
{
    const std::string host = HostPath(path);
    if (!g_attributesOff.load()) {
        if (::lsetxattr(host.c_str(), kMarkAttribute, mark.data(), mark.size(), 0) == 0)
            return true;
        if (!MarkUnsupported(errno)) {
            // The fault is filed under the final path's folder, not the temporary's, so it is
            // reported where the output ends up.
            NoteFault(FolderOfHost(HostPath(finalPath)), std::strerror(errno));
            return false;
        }
    }
    const std::string finalHost = HostPath(finalPath);
    // A file already at its final name gets its record line now. Otherwise the mark waits, keyed
    // by the temporary's host path.
    if (finalHost == host)
        return RecordFinalMark(finalHost, std::string(mark));
    std::lock_guard lock(g_markMutex);
    g_waitingMarks[host] = mark;
    return true;
}

void PlacedFileMarked(std::string_view temporary, std::string_view final)
{
    std::string mark;
    {
        std::lock_guard lock(g_markMutex);
        // The mark is taken out under the lock and recorded after it is released, because
        // RecordFinalMark can reach NoteFault, which takes the same non-recursive mutex.
        auto it = g_waitingMarks.find(HostPath(temporary));
        if (it == g_waitingMarks.end())
            return;
        mark = std::move(it->second);
        g_waitingMarks.erase(it);
    }
    RecordFinalMark(HostPath(final), mark);
}

std::optional<std::string> FileMarkOf(std::string_view path)
{
    const std::string host = HostPath(path);
    if (!g_attributesOff.load()) {
        char value[kMaxMarkBytes];
        const ssize_t got = ::getxattr(host.c_str(), kMarkAttribute, value, sizeof value);
        if (got >= 0)
            return std::string(value, static_cast<size_t>(got));
        if (!MarkUnsupported(errno))
            return std::nullopt;
    }
    const FileIdentity file = IdentityOf(host);
    if (!file.Found())
        return std::nullopt;
    return RecordedMark(FolderOfHost(host), LeafOfHost(host), file.size, file.modifiedNs);
}

std::optional<std::string> MarkFaultIn(std::string_view folder)
{
    const std::string host = HostPath(folder);
    {
        std::lock_guard lock(g_markMutex);
        // A fault noted earlier this run is given back without touching the file system again.
        if (auto it = g_faults.find(host); it != g_faults.end())
            return it->second;
    }
    if (AttributesUsable(host))
        return std::nullopt;
    // Only a folder without usable attributes has its record checked. A fault found there is
    // cached for later calls and for UnsaidMarkFaults.
    std::optional<std::string> fault = MarkRecordFault(host);
    if (fault)
        NoteFault(host, *fault);
    return fault;
}

std::vector<MarkFault> UnsaidMarkFaults()
{
    std::lock_guard lock(g_markMutex);
    std::vector<MarkFault> unsaid;
    for (const auto& [folder, cause] : g_faults)
        if (g_saidFaults.insert(folder).second)
            unsaid.push_back({folder, cause});
    return unsaid;
}

// The thread's previous maker is saved, so nested scopes restore it in reverse order.
ScopedFileMark::ScopedFileMark(MarkMaker maker) : m_previous(std::move(t_fileMark)) { t_fileMark = std::move(maker); }

ScopedFileMark::~ScopedFileMark() { t_fileMark = std::move(m_previous); }

void ApplyThreadFileMark(std::string_view path, std::string_view finalPath)
{
    // An empty std::function tests false, so a null maker leaves the file unmarked.
    if (t_fileMark)
        SetFileMark(path, finalPath, t_fileMark(finalPath));
}

void SetFileMarkAttributesOff(bool off) { g_attributesOff.store(off); }
