#include "platform/FolderLock.h"

#include "platform/HostPath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FolderLock::Result FolderLock::Acquire(std::string_view folder)
{
    if (m_fd >= 0)
        return Result::Taken;
    const int fd = ::open(HostPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_error = errno;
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

std::string FolderLock::HeldText(std::string_view folder)
{
    return "EXITING - another run is writing to the target folder " + std::string(folder);
}

std::string FolderLock::FailedText(std::string_view folder, int error)
{
    return "warning: the target folder " + std::string(folder) + " cannot be locked (" + std::strerror(error) +
           "); another run on it is not seen";
}
