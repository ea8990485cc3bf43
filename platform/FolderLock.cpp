/*
 * Takes an exclusive flock on a folder's own descriptor, and records why when it cannot. Acquire
 * opens without waiting and checks that the folder can be searched before it locks. It stores the
 * outcome in m_result, m_error, m_kind and m_cannotBe, which Refusal later turns into one message.
 * Release unlocks and closes, and the destructor calls it.
 */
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
    // A second Acquire while the lock is held reports Taken without opening again.
    if (m_fd >= 0)
        return m_result = Result::Taken;
    m_kind.clear();
    const std::string host = HostPath(folder);
    int fd;
    // The open is retried while a signal interrupts it.
    do {
        fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // Something stands there (a link that leads nowhere counts): it is
        // named, never made into a folder through.
        struct stat here {};
        // Only a missing entry, or a path that is not a folder, leads to a look at what stands
        // there; an lstat that also fails means nothing is there, and the null cannotBe makes
        // Refusal say "does not exist".
        if (error == ENOENT || error == ENOTDIR) {
            if (::lstat(host.c_str(), &here) != 0)
                return Unusable(error, nullptr);
            struct stat named = here;
            m_error = error;
            if (S_ISLNK(here.st_mode) && ::stat(host.c_str(), &named) != 0) {
                m_kind = "a symbolic link that leads nowhere";
                return m_result = Result::NotFolder;
            }
            // A folder found here falls through and is reported as unreadable with the open's
            // error.
            if (!S_ISDIR(named.st_mode)) {
                m_kind = FileKindText(named.st_mode);
                return m_result = Result::NotFolder;
            }
        }
        // Other failures, such as EACCES, are reported as "cannot be read".
        return Unusable(error, "read");
    }
    // Opened is not entered: a folder whose names may be read but not
    // searched (mode 0644) takes no file.
    struct stat self {};
    // A stat through the descriptor fails when the folder may be listed but not searched.
    if (::fstatat(fd, ".", &self, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return Unusable(error, "entered");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_error = errno;
        ::close(fd);
        // EWOULDBLOCK means another lock holds the folder; any other flock error means the file
        // system takes no folder locks.
        return m_result = m_error == EWOULDBLOCK ? Result::Held : Result::Unlockable;
    }
    m_fd = fd;
    m_error = 0;
    return m_result = Result::Taken;
}

// A null cannotBe marks the folder as missing.
FolderLock::Result FolderLock::Unusable(int error, const char* cannotBe)
{
    m_error = error;
    m_cannotBe = cannotBe;
    return m_result = Result::Unusable;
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

std::string FolderLock::Refusal(std::string_view folder, int madeError) const
{
    // Taken and Unlockable give an empty text, because the run goes on in both cases.
    switch (m_result) {
    case Result::Held: return HeldReason(folder);
    case Result::NotFolder: return NotFolderReason(folder, m_kind);
    case Result::Unusable: break;
    case Result::Taken:
    case Result::Unlockable: return {};
    }
    const std::string name = "the target folder " + std::string(folder);
    // For a missing folder, the error from the attempt to make it is preferred over the open's own
    // error when it is not 0.
    if (m_cannotBe == nullptr)
        return name + " does not exist and cannot be made (" + std::strerror(madeError != 0 ? madeError : m_error) +
               ")";
    return name + " cannot be " + m_cannotBe + " (" + std::strerror(m_error) + ")";
}
