#pragma once
// Binary files with whole-record reads and writes: a read or write that moves
// fewer bytes than asked returns false. Offsets are 64-bit; descriptors are
// close-on-exec. Paths may be in the design's Windows form: they are mapped
// through HostPath before they reach the file system.
//
// Reads move at most kReadChunk bytes per system call. A file given an abort
// flag checks it before each chunk and gives up once it is set, so a stop
// need not wait out a slow disk for the whole of a large read.
//
// Every successful open adds 1 to FileOpenCount and every close adds 1 to
// FileCloseCount (shown by the main window; indicative only).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline std::atomic<int32_t> FileOpenCount{0};
inline std::atomic<int32_t> FileCloseCount{0};

// Test seam: called with the host path before every chunk any file reads (a
// test slows a disk here). Null by default.
using BinaryFileReadHook = void (*)(const std::string& hostPath);
void SetBinaryFileReadHook(BinaryFileReadHook hook);
// Test seam: called with the host path before every write call (a test
// stalls a disk here). Null by default.
using BinaryFileWriteHook = void (*)(const std::string& hostPath);
void SetBinaryFileWriteHook(BinaryFileWriteHook hook);
// Test seam: called with the host path before every write call; a result
// other than 0 fails the write with that error number (a test fills a disk
// here). Null by default.
using BinaryFileWriteFault = int (*)(const std::string& hostPath);
void SetBinaryFileWriteFault(BinaryFileWriteFault fault);

// The cause of the last failed open, write, close or rename on this thread
// ("No space left on device", "short write"), for the failure line of the
// writer that met it; empty when none failed since ClearFileError.
const std::string& LastFileError();
void ClearFileError();

class BinaryFile {
public:
    enum class Mode {
        Read, // existing file, read only
        Write, // create or truncate, write only
        Append, // create if missing, writes go to the end
        ReadWrite, // existing file, read and write
    };

    static constexpr size_t kReadChunk = size_t{1} << 20;

    BinaryFile() = default;
    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;
    BinaryFile(BinaryFile&& other) noexcept;
    BinaryFile& operator=(BinaryFile&& other) noexcept;

    // A file made or written (Write, Append) is always a regular file (as
    // OpenRegular) and never reached through a symbolic link at its name
    // (ELOOP): a link planted in a shared folder would have this program
    // make or fill the file it names. A file read may be reached through one.
    bool Open(std::string_view path, Mode mode);
    // Opens an existing regular file only. A named pipe, device or socket is
    // refused at once (errno EINVAL): opening one may wait for a writer and
    // reading one for data that never comes.
    bool OpenRegular(std::string_view path, Mode mode);
    // As OpenRegular, for a file this program keeps at its own name in a
    // shared folder: a symbolic link at the name is refused (ELOOP), never
    // followed, whatever the mode.
    bool OpenRegularHere(std::string_view path, Mode mode);
    // Makes a new, empty regular file at path and opens it for writing,
    // whatever stood at that name before: a leftover file, symbolic link,
    // named pipe, socket or empty folder is removed without being opened or
    // followed, so the open never waits and nothing outside the new file is
    // touched. createMode: its permission bits, less the umask.
    bool CreateFresh(std::string_view path, unsigned createMode = 0644);
    // Makes a new, empty regular file at path and opens it for writing; fails
    // (EEXIST) when anything stands there, a symbolic link included, which
    // is left as it is.
    bool CreateNew(std::string_view path, unsigned createMode = 0644);
    // Gives the open file an owner and group where the process may (only a
    // privileged one may give a file away; elsewhere they stay), then
    // exactly the permission bits mode. False, errno set, when the bits
    // could not be set.
    bool SetAccess(unsigned mode, unsigned owner, unsigned group);
    bool Close(); // false when the final flush or close failed
    bool IsOpen() const { return m_fd >= 0; }

    bool Read(void* buffer, size_t bytes); // whole or false
    size_t ReadSome(void* buffer, size_t bytes); // as many as there are
    bool Write(const void* buffer, size_t bytes); // whole or false
    bool Resize(int64_t size); // cut or padded with zeros; false with errno set
    bool Seek(int64_t offset); // from the start
    bool Skip(int64_t bytes); // from the current position
    int64_t Tell() const;
    int64_t Size() const;
    bool Sync();
    // A read since the file was opened failed with an error (a disk fault, a
    // file gone from a network share), not merely at the end of the file.
    bool ReadFailed() const { return m_readFailed; }
    // Reads give up between chunks once *flag is true; null (the default):
    // never. The flag must outlive the reads; it is kept across opens.
    void SetAbortFlag(const std::atomic<bool>* flag) { m_abort = flag; }
    // A read since the file was opened gave up on the abort flag.
    bool ReadAborted() const { return m_readAborted; }

    const std::string& Path() const { return m_path; } // the host path

private:
    bool OpenWith(std::string_view path, Mode mode, bool regularOnly, bool noLink = false);
    bool Adopt(int fd, bool regularOnly);

    int m_fd = -1;
    std::string m_path;
    bool m_readFailed = false;
    bool m_readAborted = false;
    const std::atomic<bool>* m_abort = nullptr;
};

// Whole-file helpers.
bool FileExists(std::string_view path);
bool FolderExists(std::string_view path);
int64_t FileSize(std::string_view path); // -1 when missing
bool RemoveFile(std::string_view path);
// Removes whatever stands at a path without opening it or following a
// symbolic link (the link goes, not what it names): a file, link, named
// pipe, socket or empty folder. True when nothing is left there; false with
// errno set otherwise (a folder that is not empty, a folder this user may
// not change).
bool RemoveLeftover(std::string_view path);
bool RenameFile(std::string_view from, std::string_view to);
