#include "platform/SingleInstance.h"

#include "platform/FileStatus.h"
#include "platform/HostPath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kLockOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr mode_t kLockMode = 0644;

int OpenLockFile(const std::string& path, int flags)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags, kLockMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::string StandsThere(const struct stat& st)
{
    return std::string(FileKindText(st.st_mode)) + " stands there, not a regular file";
}

// The system's reason, with whose file it is when that is why (another
// user's file this user may not read).
std::string SystemCause(int error, const struct stat* st)
{
    std::string cause = std::strerror(error);
    if (st != nullptr && (error == EACCES || error == EPERM)) {
        char whose[160];
        std::snprintf(whose, sizeof whose, " (the file of user %u, mode %04o; its owner may remove it)",
                      static_cast<unsigned>(st->st_uid), static_cast<unsigned>(st->st_mode & 07777));
        cause += whose;
    }
    return cause;
}

} // namespace

std::string SingleInstanceLock::LockPath() { return JoinPath(BrinemapRoot(), "{BRINEMAP}.lock"); }

SingleInstanceLock::~SingleInstanceLock() { Release(); }

bool SingleInstanceLock::Refuse(int error, std::string cause)
{
    m_error = error;
    m_cause = std::move(cause);
    return false;
}

bool SingleInstanceLock::Acquire()
{
    if (m_fd >= 0)
        return true;
    ::mkdir(BrinemapRoot().c_str(), 0755);
    // flock needs only a descriptor, not write access: a lock file that
    // another user's run left behind locks nobody out. The file is made only
    // when missing (a create on an existing file of another user may be
    // refused in a shared folder with the sticky bit), and only here: O_EXCL
    // fails on a link, dangling or not, so nothing is made where one points.
    // The look comes first so that a named pipe or socket is never opened;
    // the descriptor's own status settles what was opened.
    const std::string path = LockPath();
    int fd = -1;
    bool made = false;
    struct stat seen {};
    for (int attempt = 0; fd < 0; ++attempt) {
        const bool there = ::lstat(path.c_str(), &seen) == 0;
        if (!there && errno != ENOENT)
            return Refuse(errno, std::strerror(errno));
        if (there && !S_ISREG(seen.st_mode))
            return Refuse(S_ISDIR(seen.st_mode) ? EISDIR : EINVAL, StandsThere(seen));
        fd = there ? OpenLockFile(path, kLockOpenFlags) : OpenLockFile(path, kLockOpenFlags | O_CREAT | O_EXCL);
        made = !there;
        // Replaced or removed since the look: look again, a few times.
        if (fd < 0 && (errno == ENOENT || errno == EEXIST || errno == ELOOP || errno == ENXIO) && attempt < 3)
            continue;
        if (fd < 0)
            return Refuse(errno, SystemCause(errno, there ? &seen : nullptr));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return Refuse(error, std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Refuse(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, StandsThere(st));
    }
    // Readable by every user whatever the umask. An empty file of this user
    // with one name only is its own lock file: giving it back the read bits
    // shows nothing of any other file.
    if (made)
        (void)::fchmod(fd, kLockMode);
    else if (st.st_uid == ::geteuid() && st.st_size == 0 && st.st_nlink == 1 && (st.st_mode & 0444) != 0444)
        (void)::fchmod(fd, (st.st_mode & 07777) | 0444);
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return Refuse(error, std::strerror(error));
    }
    m_error = 0;
    m_cause.clear();
    m_fd = fd;
    return true;
}

void SingleInstanceLock::Release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}
