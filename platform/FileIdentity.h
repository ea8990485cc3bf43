#pragma once
// Which file stands at a path and in what state: its device and inode, size
// and modification time (links followed). Two looks that give the same
// identity saw the same file with the same bytes, as far as the file system
// tells; another file put under the name, or one rewritten, gives another.

#include <cstdint>
#include <ctime>
#include <string_view>

// A file time (st_mtim, st_ctim) in ns since the epoch.
inline int64_t TimeNs(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// Two file times (ns) that may be one time, one of them kept coarser by a
// file system or a copy (100 ns NTFS, 1 us, 10 ms exFAT, whole seconds tar,
// 2 s FAT; a fresh file may show a finer time while it is cached): equal,
// or the one on the coarser step lies within one step of the other.
bool SameFileTime(int64_t a, int64_t b);

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1; // -1: nothing (or no regular file) there
    int64_t modifiedNs = 0;

    bool Found() const { return size >= 0; }
    bool operator==(const FileIdentity&) const = default;
};

// Paths may be in the design's Windows form (HostPath).
FileIdentity IdentityOf(std::string_view path);

// The identity of what stands at the path itself, a symbolic link not
// followed: nothing (Found() false) for a link or anything but a regular file.
FileIdentity EntryIdentityOf(std::string_view path);
