#include "platform/FolderCase.h"

#include "platform/Folder.h"
#include "platform/HostPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace {

std::mutex g_caseMutex;
std::unordered_map<std::string, bool> g_ignoresCase; // by host path of the folder
std::atomic<unsigned> g_probeNumber{0};

bool HasLetter(std::string_view name)
{
    for (char c : name)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    return false;
}

std::string SwappedCase(std::string_view name)
{
    std::string swapped(name);
    for (char& c : swapped) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return swapped;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A probe file of the folder's own, looked up in the other case.
bool ProbeIgnoresCase(const std::string& folder)
{
    const std::string name = ".brinemap-case-" + std::to_string(::getpid()) + "-" + std::to_string(++g_probeNumber);
    const std::string probe = folder + "/" + name;
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    const bool ignores = Exists(folder + "/" + SwappedCase(name));
    ::unlink(probe.c_str());
    return ignores;
}

// Nothing when the folder cannot be listed (not there yet, say).
std::optional<bool> LookAtCase(const std::string& folder)
{
    int error = 0;
    const std::vector<FolderEntry> entries = ListFolder(folder, error);
    if (error != 0)
        return std::nullopt;
    std::unordered_map<std::string, bool> listed;
    for (const FolderEntry& e : entries)
        listed.emplace(e.name, true);
    // A name whose other case is not listed: found all the same, the folder
    // ignores case.
    for (const FolderEntry& e : entries)
        if (HasLetter(e.name) && listed.count(SwappedCase(e.name)) == 0)
            return Exists(folder + "/" + SwappedCase(e.name));
    return ProbeIgnoresCase(folder);
}

} // namespace

bool FolderIgnoresCase(std::string_view folder)
{
    const std::string host = HostPath(folder);
    {
        std::lock_guard lock(g_caseMutex);
        if (auto it = g_ignoresCase.find(host); it != g_ignoresCase.end())
            return it->second;
    }
    // Looked at outside the lock: two threads may both look, and agree. A
    // folder not there yet is looked at again once it is.
    const std::optional<bool> ignores = LookAtCase(host);
    if (!ignores)
        return false;
    std::lock_guard lock(g_caseMutex);
    g_ignoresCase.emplace(host, *ignores);
    return *ignores;
}

void ForgetFolderCases()
{
    std::lock_guard lock(g_caseMutex);
    g_ignoresCase.clear();
}

std::string FoldedName(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

std::string NameKey(std::string_view hostPath)
{
    const size_t cut = hostPath.find_last_of('/');
    if (cut == std::string_view::npos || !FolderIgnoresCase(hostPath.substr(0, cut == 0 ? 1 : cut)))
        return std::string(hostPath);
    return std::string(hostPath.substr(0, cut + 1)) + FoldedName(hostPath.substr(cut + 1));
}
