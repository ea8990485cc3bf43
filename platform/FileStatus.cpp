/*
 * Looks at what stands at a path without opening it, describes a file type for messages, resolves
 * a path link by link, and sets permission bits. Every path first goes through HostPath.
 * LookAtFile uses lstat to see the path itself, then stat to see what a link leads to.
 * ResolvedHostPath walks the path one component at a time with lstat and readlink. Before it
 * follows a link, it applies the protected-symlink rule to that link.
 */
#include "platform/FileStatus.h"

#include "platform/FileIdentity.h"
#include "platform/HostPath.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The type macros test disjoint file-type bits, so the order of the tests does not matter; any
// type not listed falls to "a special file".
const char* FileKindText(unsigned statMode)
{
    const auto mode = static_cast<mode_t>(statMode);
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

FileStatus LookAtFile(std::string_view path)
{
    FileStatus status;
    const std::string host = HostPath(path);
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0) {
        status.error = errno;
        return status;
    }
    status.link = S_ISLNK(st.st_mode);
    // A link that leads nowhere keeps link true and takes stat's errno: a dangling link gives
    // link=true and error=ENOENT.
    if (status.link && ::stat(host.c_str(), &st) != 0) {
        status.error = errno;
        return status;
    }
    status.regular = S_ISREG(st.st_mode);
    status.kind = FileKindText(st.st_mode);
    status.size = static_cast<int64_t>(st.st_size);
    // Keeps the permission, setuid, setgid and sticky bits, and drops the file-type bits.
    status.mode = static_cast<unsigned>(st.st_mode & 07777);
    status.owner = static_cast<unsigned>(st.st_uid);
    status.group = static_cast<unsigned>(st.st_gid);
    status.device = static_cast<uint64_t>(st.st_dev);
    status.inode = static_cast<uint64_t>(st.st_ino);
    status.changedNs = TimeNs(st.st_ctim);
    return status;
}

namespace {

constexpr int kMaxLinksFollowed = 40; // the kernel's own bound

// Why the link at `link` (its lstat in `st`), in `folder`, is not followed;
// empty when it may be. The rule of the kernel's protected symlinks: in a
// sticky folder every user may write to, only a link of the folder's owner
// or of the user following it.
std::string ProtectedLinkRefusal(const std::string& folder, const std::string& link, const struct stat& st)
{
    // A folder that cannot be looked at refuses nothing here; the lstat and readlink that follow
    // decide.
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0)
        return {};
    // Shared means both sticky and writable by others, as a folder of mode 1777 is.
    const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    if (!shared || st.st_uid == dir.st_uid || st.st_uid == ::geteuid())
        return {};
    return "the symbolic link " + link + " is user " + std::to_string(st.st_uid) + "'s, in the sticky folder " +
           folder + " that every user may write to: it is not followed";
}

} // namespace

std::string ResolvedHostPath(std::string_view path, std::string* refusal)
{
    std::string rest = HostPath(path);
    // A relative path is made absolute against the working folder; if getcwd fails, the result is
    // empty with getcwd's errno.
    if (rest.empty() || rest[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr)
            return {};
        rest = std::string(cwd) + "/" + rest;
    }
    // Never ends with '/', so done + "/" + name always has exactly one separator.
    std::string done; // the folders walked so far, free of links ("" is the root)
    int followed = 0;
    size_t at = 0;
    while (at < rest.size()) {
        // With no further '/', find gives npos and the minimum clamps it to the size, so at moves
        // past the end and the loop ends.
        const size_t end = std::min(rest.find('/', at), rest.size());
        const std::string name = rest.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            // Drops the last component of done, which is already free of links, so ".." reaches
            // the real parent: "/a/b" becomes "/a", "/a" becomes "", and the root stays the root.
            done.erase(done.empty() ? 0 : done.rfind('/'));
            continue;
        }
        const std::string next = done + "/" + name;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0)
            return {};
        if (!S_ISLNK(st.st_mode)) {
            done = next;
            continue;
        }
        // Every link counts towards the bound, across the whole walk, so the 41st link fails with
        // ELOOP.
        if (++followed > kMaxLinksFollowed) {
            errno = ELOOP;
            return {};
        }
        if (std::string why = ProtectedLinkRefusal(done.empty() ? "/" : done, next, st); !why.empty()) {
            if (refusal != nullptr)
                *refusal = std::move(why);
            errno = EACCES;
            return {};
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlink(next.c_str(), target, sizeof target);
        // A result that fills the buffer may be cut short, so it is refused as too long.
        if (n < 0 || n == static_cast<ssize_t>(sizeof target)) {
            errno = n < 0 ? errno : ENAMETOOLONG;
            return {};
        }
        // Splices the target in front of the part not yet walked and restarts the parse. With
        // done="/tmp", the link "/tmp/l" pointing to "x" and "y" left to walk, rest becomes "x/y"
        // and resolves to "/tmp/x/y".
        rest = std::string(target, static_cast<size_t>(n)) + "/" + rest.substr(std::min(at, rest.size()));
        at = 0;
        // An absolute target restarts from the root; a relative one stays in the link's own
        // folder.
        if (target[0] == '/')
            done.clear();
    }
    // The root, kept as "", is returned as "/".
    return done.empty() ? "/" : done;
}

// True when chmod succeeded; chmod follows a link to its target.
bool SetFileMode(std::string_view path, unsigned mode)
{
    return ::chmod(HostPath(path).c_str(), static_cast<mode_t>(mode)) == 0;
}
