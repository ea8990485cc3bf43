#include "platform/SingleInstance.h"

#include "platform/HostPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

std::string SingleInstanceLock::LockPath() { return JoinPath(BrinemapRoot(), "{BRINEMAP}.lock"); }

SingleInstanceLock::~SingleInstanceLock() { Release(); }

bool SingleInstanceLock::Acquire()
{
    if (m_fd >= 0)
        return true;
    ::mkdir(BrinemapRoot().c_str(), 0755);
    // flock needs only a descriptor, not write access: a lock file that
    // another user's run left behind locks nobody out. It is made only when
    // missing (a create on an existing file of another user may be refused
    // in a shared folder with the sticky bit).
    const std::string path = LockPath();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_error = errno;
        ::close(fd);
        return false;
    }
    m_error = 0;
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
