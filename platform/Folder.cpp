#include "platform/Folder.h"

#include "platform/HostPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

// What an entry is; `error` is set when the entry cannot be looked at (a
// folder that may be listed but not searched shows names and nothing else).
// An entry removed since the folder was read is nothing, not an error.
FolderEntry::Kind KindOf(int folderFd, const char* name, int& error)
{
    struct stat st {};
    if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            error = errno;
        return FolderEntry::Kind::Other;
    }
    if (S_ISDIR(st.st_mode))
        return FolderEntry::Kind::Folder;
    if (S_ISREG(st.st_mode))
        return FolderEntry::Kind::File;
    // A link counts as what it points to, except a folder, which is never entered.
    if (S_ISLNK(st.st_mode) && ::fstatat(folderFd, name, &st, 0) == 0 && S_ISREG(st.st_mode))
        return FolderEntry::Kind::File;
    return FolderEntry::Kind::Other;
}

} // namespace

std::vector<FolderEntry> ListFolder(std::string_view folder)
{
    int error = 0;
    return ListFolder(folder, error);
}

std::vector<FolderEntry> ListFolder(std::string_view folder, int& error)
{
    std::vector<FolderEntry> entries;
    error = 0;
    if (folder.empty()) {
        error = ENOENT;
        return entries; // never the working folder by accident
    }
    std::string host = HostPath(folder);
    DIR* dir = ::opendir(host.c_str());
    if (dir == nullptr) {
        error = errno;
        return entries;
    }
    int fd = ::dirfd(dir);
    // Listed is not read: a folder whose names may be read but not searched
    // (mode 0644) hides what each entry is, empty or not.
    struct stat self {};
    if (::fstatat(fd, ".", &self, 0) != 0)
        error = errno;
    while (error == 0) {
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (d == nullptr) {
            error = errno; // 0 at the end of the folder
            break;
        }
        std::string_view name(d->d_name);
        if (name == "." || name == "..")
            continue;
        entries.push_back({std::string(name), KindOf(fd, d->d_name, error)});
    }
    ::closedir(dir);
    if (error != 0)
        entries.clear(); // a listing cut short, or of entries not looked at, is no listing
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

std::string ResolvedPath(std::string_view path)
{
    if (path.empty())
        return {};
    const std::filesystem::path host(HostPath(path));
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(host, error);
    if (error)
        resolved = host.lexically_normal();
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}
