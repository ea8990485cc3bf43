#pragma once
// What stands at a path, looked at without opening it: a named pipe or a
// device is never opened here (its open or first read may wait for ever).
// Paths may be in the design's Windows form: they are mapped through
// HostPath.

#include <cstdint>
#include <string>
#include <string_view>

struct FileStatus {
    int error = 0; // errno of the look, ENOENT when nothing is there; 0 when found
    bool link = false; // the path itself is a symbolic link (error: it leads nowhere)
    bool regular = false; // the file it names, through links, is a regular file
    const char* kind = ""; // for messages: "a folder", "a named pipe", "a device", ...
    int64_t size = -1;
    unsigned mode = 0; // permission bits
    unsigned owner = 0; // user id
    unsigned group = 0; // group id
    uint64_t device = 0; // with inode: which file it is
    uint64_t inode = 0;
    int64_t changedNs = 0; // status-change time: any write, rename or chmod moves it
    bool Exists() const { return error == 0; }
    // The same file, not changed since (both found).
    bool SameAs(const FileStatus& other) const
    {
        return Exists() && other.Exists() && device == other.device && inode == other.inode &&
               changedNs == other.changedNs && size == other.size;
    }
};

FileStatus LookAtFile(std::string_view path);

// For messages: what a file of this st_mode is ("a regular file", "a
// folder", "a named pipe", "a device", "a socket", "a symbolic link", ...).
const char* FileKindText(unsigned statMode);

// The absolute host path of the file that a path names once every symbolic
// link on the way is followed; empty, with errno set, when a link loops or
// leads nowhere. Links are followed as the kernel follows them with its
// protected symlinks on (fs.protected_symlinks), whether that is on or not:
// a link in a sticky folder that every user may write to (/tmp) only when
// it is the folder owner's or this user's. Another user's link there could
// lead a save by root anywhere: it is refused (empty, errno EACCES), and
// *refusal, when given, says which link and why.
std::string ResolvedHostPath(std::string_view path, std::string* refusal = nullptr);

// Sets a file's permission bits; false with errno set when that failed.
bool SetFileMode(std::string_view path, unsigned mode);
