#include "platform/BinaryFile.h"

#include "platform/HostPath.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
std::atomic<BinaryFileReadHook> g_readHook{nullptr};
std::atomic<BinaryFileWriteHook> g_writeHook{nullptr};
std::atomic<BinaryFileWriteFault> g_writeFault{nullptr};
thread_local std::string t_lastError;

// Keeps errno's text as the thread's last file error; false, for returning.
bool Failed(int error)
{
    t_lastError = std::strerror(error);
    return false;
}

// EISDIR for a folder, EINVAL for anything else but a regular file, 0 for a
// regular file or nothing there (the open then says why it fails).
int NotRegularError(const std::string& hostPath)
{
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}
} // namespace

void SetBinaryFileReadHook(BinaryFileReadHook hook) { g_readHook.store(hook); }
void SetBinaryFileWriteHook(BinaryFileWriteHook hook) { g_writeHook.store(hook); }
void SetBinaryFileWriteFault(BinaryFileWriteFault fault) { g_writeFault.store(fault); }
const std::string& LastFileError() { return t_lastError; }
void ClearFileError() { t_lastError.clear(); }

BinaryFile::~BinaryFile() { Close(); }

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)), m_readFailed(other.m_readFailed),
      m_readAborted(other.m_readAborted), m_abort(other.m_abort)
{
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_readFailed = other.m_readFailed;
        m_readAborted = other.m_readAborted;
        m_abort = other.m_abort;
    }
    return *this;
}

bool BinaryFile::Open(std::string_view path, Mode mode) { return OpenWith(path, mode, false); }

bool BinaryFile::OpenRegular(std::string_view path, Mode mode) { return OpenWith(path, mode, true); }

bool BinaryFile::OpenRegularHere(std::string_view path, Mode mode) { return OpenWith(path, mode, true, true); }

bool BinaryFile::OpenWith(std::string_view path, Mode mode, bool regularOnly, bool noLink)
{
    Close();
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::Write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case Mode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    }
    // A file opened to be written is always a regular one: a named pipe
    // found there would hold the writer until a reader comes. It is made or
    // written at its own name only, never through a symbolic link there (a
    // link planted in a shared folder would have this program make or fill
    // the file it names).
    if (mode == Mode::Write || mode == Mode::Append) {
        regularOnly = true;
        noLink = true;
    }
    if (noLink)
        flags |= O_NOFOLLOW;
    m_path = HostPath(path);
    // Whatever is not a regular file is refused by its look alone: opening a
    // named pipe, even without waiting, makes this process its reader for a
    // moment and wakes a writer waiting at its other end.
    if (regularOnly) {
        const int kindError = NotRegularError(m_path);
        if (kindError != 0) {
            errno = kindError;
            return Failed(kindError);
        }
        // Not waiting in open() for a named pipe put here since the look;
        // cleared below.
        flags |= O_NONBLOCK;
    }
    int fd;
    do {
        fd = ::open(m_path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Failed(errno);
    return Adopt(fd, regularOnly);
}

bool BinaryFile::CreateFresh(std::string_view path, unsigned createMode)
{
    Close();
    m_path = HostPath(path);
    // O_EXCL with O_NOFOLLOW makes the file here or fails: whatever comes
    // back between the removal and the open is removed again.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!RemoveLeftover(path))
            return Failed(errno);
        int fd;
        do {
            fd = ::open(m_path.c_str(), kFlags, static_cast<mode_t>(createMode));
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            return Adopt(fd, true);
        if (errno != EEXIST)
            return Failed(errno);
    }
    return Failed(EEXIST);
}

bool BinaryFile::CreateNew(std::string_view path, unsigned createMode)
{
    Close();
    m_path = HostPath(path);
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd;
    do {
        fd = ::open(m_path.c_str(), kFlags, static_cast<mode_t>(createMode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Failed(errno);
    return Adopt(fd, true);
}

// Takes an open descriptor when it is what was asked for: never a folder,
// and with regularOnly a regular file, made blocking again.
bool BinaryFile::Adopt(int fd, bool regularOnly)
{
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (regularOnly && !S_ISREG(st.st_mode))
        error = EINVAL;
    else if (regularOnly && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return Failed(error);
    }
    m_fd = fd;
    m_readFailed = false;
    m_readAborted = false;
    ++FileOpenCount;
    return true;
}

bool BinaryFile::SetAccess(unsigned mode, unsigned owner, unsigned group)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    // An owner the process may not set is kept: the file is then its own.
    (void)::fchown(m_fd, static_cast<uid_t>(owner), static_cast<gid_t>(group));
    return ::fchmod(m_fd, static_cast<mode_t>(mode & 07777)) == 0 || Failed(errno);
}

bool BinaryFile::Close()
{
    if (m_fd < 0)
        return true;
    int rc = ::close(m_fd);
    const int error = errno;
    m_fd = -1;
    ++FileCloseCount;
    return rc == 0 || Failed(error);
}

bool BinaryFile::Read(void* buffer, size_t bytes) { return ReadSome(buffer, bytes) == bytes; }

size_t BinaryFile::ReadSome(void* buffer, size_t bytes)
{
    if (m_fd < 0)
        return 0;
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        if (m_abort != nullptr && m_abort->load()) {
            m_readAborted = true;
            break;
        }
        if (BinaryFileReadHook hook = g_readHook.load(std::memory_order_relaxed))
            hook(m_path);
        ssize_t n = ::read(m_fd, p + done, std::min(bytes - done, kReadChunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            m_readFailed = true;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool BinaryFile::Write(const void* buffer, size_t bytes)
{
    if (m_fd < 0)
        return false;
    auto* p = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        if (BinaryFileWriteHook hook = g_writeHook.load(std::memory_order_relaxed))
            hook(m_path);
        if (BinaryFileWriteFault fault = g_writeFault.load(std::memory_order_relaxed)) {
            if (const int error = fault(m_path); error != 0) {
                errno = error;
                return Failed(error);
            }
        }
        ssize_t n = ::write(m_fd, p + done, bytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Failed(errno);
        if (n == 0) {
            // No error and no progress: the disk took nothing more.
            t_lastError = "short write";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool BinaryFile::Resize(int64_t size)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    int rc;
    do {
        rc = ::ftruncate(m_fd, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 || Failed(errno);
}

bool BinaryFile::Seek(int64_t offset)
{
    return m_fd >= 0 && offset >= 0 && ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) == offset;
}

bool BinaryFile::Skip(int64_t bytes) { return m_fd >= 0 && ::lseek(m_fd, static_cast<off_t>(bytes), SEEK_CUR) >= 0; }

int64_t BinaryFile::Tell() const { return m_fd >= 0 ? static_cast<int64_t>(::lseek(m_fd, 0, SEEK_CUR)) : -1; }

int64_t BinaryFile::Size() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool BinaryFile::Sync() { return m_fd >= 0 && ::fsync(m_fd) == 0; }

bool FileExists(std::string_view path)
{
    struct stat st {};
    return ::stat(HostPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(std::string_view path)
{
    struct stat st {};
    return ::stat(HostPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSize(std::string_view path)
{
    struct stat st {};
    if (::stat(HostPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool RemoveFile(std::string_view path) { return ::unlink(HostPath(path).c_str()) == 0; }

bool RemoveLeftover(std::string_view path)
{
    const std::string host = HostPath(path);
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0)
        return errno == ENOENT;
    const int rc = S_ISDIR(st.st_mode) ? ::rmdir(host.c_str()) : ::unlink(host.c_str());
    return rc == 0 || errno == ENOENT;
}

bool RenameFile(std::string_view from, std::string_view to)
{
    return std::rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0 || Failed(errno);
}
