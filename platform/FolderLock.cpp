#include "platform/FolderLock.h"

#include "platform/FileStatus.h"
#include "platform/HostPath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FolderLock::Result FolderLock::Acquire(std::string_view folder)
{
    if (m_fd >= 0)
        return Result::Taken;
    m_kind.clear();
    const std::string host = HostPath(folder);
    int fd;
    do {
        fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_error = errno;
        // Something stands there (a link that leads nowhere counts): it is
        // named, never made into a folder through.
        struct stat here {};
        if ((m_error == ENOTDIR || m_error == ENOENT) && ::lstat(host.c_str(), &here) == 0) {
            struct stat named = here;
            if (S_ISLNK(here.st_mode) && ::stat(host.c_str(), &named) != 0) {
                m_kind = "a symbolic link that leads nowhere";
                return Result::NotFolder;
            }
            if (!S_ISDIR(named.st_mode)) {
                m_kind = FileKindText(named.st_mode);
                return Result::NotFolder;
            }
        }
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_error = errno;
        ::close(fd);
        return m_error == EWOULDBLOCK ? Result::Held : Result::Failed;
    }
    m_fd = fd;
    m_error = 0;
    return Result::Taken;
}

void FolderLock::Release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

std::string FolderLock::HeldReason(std::string_view folder)
{
    return "another run is writing to the target folder " + std::string(folder);
}

std::string FolderLock::NotFolderReason(std::string_view folder, std::string_view kind)
{
    return "the target folder " + std::string(folder) + " cannot be written: " + std::string(kind) +
           " stands there, not a folder";
}

std::string FolderLock::FailedText(std::string_view folder, int error)
{
    return "warning: the target folder " + std::string(folder) + " cannot be locked (" + std::strerror(error) +
           "); another run on it is not seen";
}
