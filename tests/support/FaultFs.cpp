// A file system that fails on request, preloaded into a program under test
// (LD_PRELOAD) to stand for a full disk or a failing one:
//
//   BRINEMAP_FAULT_WRITE=PATTERN       writes to files opened under a path
//   BRINEMAP_FAULT_WRITE_AFTER=BYTES   matching PATTERN (fnmatch) fail once
//                                      BYTES (default 0) went to that
//                                      descriptor (the write reaching it is
//                                      cut there)
//   BRINEMAP_FAULT_WRITE_ERROR=KIND    how they fail: ENOSPC (default), EIO,
//                                      or SHORT (they return 0: no error,
//                                      no byte taken)
//   BRINEMAP_FAULT_READ=PATTERN        reads of such files fail with EIO once
//   BRINEMAP_FAULT_READ_AFTER=BYTES    BYTES were read from the descriptor
//   BRINEMAP_FAULT_CUT=PATTERN         such a file is truncated to 0 bytes
//   BRINEMAP_FAULT_CUT_AFTER=BYTES     once BYTES were read from one of its
//                                      descriptors (that read is cut there,
//                                      later reads meet the end of the file):
//                                      a file emptied while it is read
//   BRINEMAP_FAULT_HOLD=PATTERN        an open of such a file waits while the
//   BRINEMAP_FAULT_HOLD_FILE=PATH      file PATH exists, after creating
//                                      PATH.held to say it is waiting: the
//                                      program is held at a known point
//                                      until the test removes PATH
//   BRINEMAP_FAULT_HOLD_WRITE=PATTERN  a write to a file opened under such a
//   BRINEMAP_FAULT_HOLD_WRITE_AFTER=BYTES  path waits the same way once BYTES
//                                      went to that descriptor: a file held
//                                      half written
//
//   BRINEMAP_FAULT_NO_XATTR=PATTERN    a path matching PATTERN keeps no
//                                      extended attributes (EOPNOTSUPP), as
//                                      on an exFAT or FAT drive
//
// A PATTERN may be several patterns, one a line: a path matching any of them
// is taken.
//
// Only open, read, write and close of the program's own code are seen (the C
// library's internal calls are not), which is all the writers and readers
// under test use. Built without sanitizers; a sanitized program takes it
// with ASAN_OPTIONS=verify_asan_link_order=0.

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr int kMaxFd = 1 << 16;
enum : int { kNone = 0, kFailWrites = 1, kFailReads = 2, kCutReads = 3 };

std::atomic<int> g_kind[kMaxFd];
std::atomic<bool> g_holdWrites[kMaxFd];
std::atomic<int64_t> g_bytes[kMaxFd];
std::atomic<bool> g_cut{false};

template <class F> F Real(const char* name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

int64_t After(const char* variable)
{
    const char* text = std::getenv(variable);
    return text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
}

// For a descriptor that fails with kind: false (errno set to error) once the
// bytes allowed by variable have moved, else bytes cut to what is left.
bool WithinBudget(int fd, int kind, const char* variable, int error, size_t& bytes)
{
    if (fd < 0 || fd >= kMaxFd || g_kind[fd] != kind)
        return true;
    const int64_t left = After(variable) - g_bytes[fd];
    if (left <= 0) {
        errno = error;
        return false;
    }
    if (static_cast<int64_t>(bytes) > left)
        bytes = static_cast<size_t>(left);
    return true;
}

ssize_t Counted(int fd, ssize_t moved)
{
    if (moved > 0 && fd >= 0 && fd < kMaxFd)
        g_bytes[fd] += moved;
    return moved;
}

// Whether the path matches the variable's pattern, or one of its patterns
// when it holds several, one a line.
bool Matches(const char* variable, const char* path)
{
    const char* patterns = std::getenv(variable);
    if (patterns == nullptr || path == nullptr)
        return false;
    char pattern[4096];
    for (const char* at = patterns; *at != '\0';) {
        const char* end = std::strchr(at, '\n');
        const size_t length = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
        if (length > 0 && length < sizeof pattern) {
            std::memcpy(pattern, at, length);
            pattern[length] = '\0';
            if (fnmatch(pattern, path, 0) == 0)
                return true;
        }
        at += end != nullptr ? length + 1 : length;
    }
    return false;
}

int Opened(int fd, const char* path, int flags)
{
    if (fd < 0 || fd >= kMaxFd)
        return fd;
    int kind = kNone;
    if ((flags & O_ACCMODE) != O_RDONLY && Matches("BRINEMAP_FAULT_WRITE", path))
        kind = kFailWrites;
    else if ((flags & O_ACCMODE) != O_WRONLY && Matches("BRINEMAP_FAULT_READ", path))
        kind = kFailReads;
    else if ((flags & O_ACCMODE) == O_RDONLY && Matches("BRINEMAP_FAULT_CUT", path))
        kind = kCutReads;
    g_bytes[fd] = 0;
    g_kind[fd] = kind;
    g_holdWrites[fd] = (flags & O_ACCMODE) != O_RDONLY && Matches("BRINEMAP_FAULT_HOLD_WRITE", path);
    return fd;
}

// The file of a descriptor truncated to 0 bytes, once in the program's life.
void CutFileOf(int fd)
{
    if (g_cut.exchange(true))
        return;
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return;
    path[n] = '\0';
    (void)!truncate(path, 0);
}

// A read of a file to be cut stops at the byte count; reaching it cuts the file.
void BeforeRead(int fd, size_t& bytes)
{
    if (fd < 0 || fd >= kMaxFd || g_kind[fd] != kCutReads)
        return;
    const int64_t left = After("BRINEMAP_FAULT_CUT_AFTER") - g_bytes[fd];
    if (left <= 0)
        CutFileOf(fd);
    else if (static_cast<int64_t>(bytes) > left)
        bytes = static_cast<size_t>(left);
}

void AfterRead(int fd)
{
    if (fd >= 0 && fd < kMaxFd && g_kind[fd] == kCutReads && g_bytes[fd] >= After("BRINEMAP_FAULT_CUT_AFTER"))
        CutFileOf(fd);
}

// Waits while the hold file exists, once it said so in PATH.held.
void WaitWhileHeld()
{
    const char* hold = std::getenv("BRINEMAP_FAULT_HOLD_FILE");
    if (hold == nullptr || access(hold, F_OK) != 0)
        return;
    static auto real = Real<int (*)(const char*, int, ...)>("open");
    char held[4096];
    std::snprintf(held, sizeof held, "%s.held", hold);
    const int fd = real(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
    while (access(hold, F_OK) == 0)
        usleep(10000);
}

void HoldIfAsked(const char* path)
{
    if (Matches("BRINEMAP_FAULT_HOLD", path))
        WaitWhileHeld();
}

void HoldWriteIfAsked(int fd)
{
    if (fd >= 0 && fd < kMaxFd && g_holdWrites[fd] && g_bytes[fd] >= After("BRINEMAP_FAULT_HOLD_WRITE_AFTER"))
        WaitWhileHeld();
}

mode_t ModeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    HoldIfAsked(path);
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static auto real = Real<int (*)(const char*, int, ...)>("open");
    return Opened(real(path, flags, mode), path, flags);
}

int open64(const char* path, int flags, ...)
{
    HoldIfAsked(path);
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static auto real = Real<int (*)(const char*, int, ...)>("open64");
    return Opened(real(path, flags, mode), path, flags);
}

int openat(int dir, const char* path, int flags, ...)
{
    HoldIfAsked(path);
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static auto real = Real<int (*)(int, const char*, int, ...)>("openat");
    return Opened(real(dir, path, flags, mode), path, flags);
}

int openat64(int dir, const char* path, int flags, ...)
{
    HoldIfAsked(path);
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static auto real = Real<int (*)(int, const char*, int, ...)>("openat64");
    return Opened(real(dir, path, flags, mode), path, flags);
}

ssize_t write(int fd, const void* buffer, size_t bytes)
{
    static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    const char* kind = std::getenv("BRINEMAP_FAULT_WRITE_ERROR");
    const bool shortWrite = kind != nullptr && std::strcmp(kind, "SHORT") == 0;
    const int error = kind != nullptr && std::strcmp(kind, "EIO") == 0 ? EIO : ENOSPC;
    if (!WithinBudget(fd, kFailWrites, "BRINEMAP_FAULT_WRITE_AFTER", error, bytes))
        return shortWrite ? 0 : -1;
    HoldWriteIfAsked(fd);
    return Counted(fd, real(fd, buffer, bytes));
}

ssize_t read(int fd, void* buffer, size_t bytes)
{
    static auto real = Real<ssize_t (*)(int, void*, size_t)>("read");
    if (!WithinBudget(fd, kFailReads, "BRINEMAP_FAULT_READ_AFTER", EIO, bytes))
        return -1;
    BeforeRead(fd, bytes);
    const ssize_t moved = Counted(fd, real(fd, buffer, bytes));
    AfterRead(fd);
    return moved;
}

ssize_t getxattr(const char* path, const char* name, void* value, size_t size)
{
    static auto real = Real<ssize_t (*)(const char*, const char*, void*, size_t)>("getxattr");
    if (Matches("BRINEMAP_FAULT_NO_XATTR", path)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(path, name, value, size);
}

int lsetxattr(const char* path, const char* name, const void* value, size_t size, int flags)
{
    static auto real = Real<int (*)(const char*, const char*, const void*, size_t, int)>("lsetxattr");
    if (Matches("BRINEMAP_FAULT_NO_XATTR", path)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(path, name, value, size, flags);
}

int close(int fd)
{
    static auto real = Real<int (*)(int)>("close");
    if (fd >= 0 && fd < kMaxFd) {
        g_kind[fd] = kNone;
        g_holdWrites[fd] = false;
    }
    return real(fd);
}

} // extern "C"
