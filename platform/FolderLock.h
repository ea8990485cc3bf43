#pragma once
// An exclusive lock on a folder itself (flock on the folder's descriptor),
// held until Release or until the process ends, however it ends. Nothing is
// written into the folder, and every path that leads to the folder (links,
// another spelling, another BRINEMAP_ROOT mapping to it) meets the same lock.
// The open never waits (a named pipe at the path would hold it for ever) and
// takes only a folder: anything else at the path is named, not locked.

#include <string>
#include <string_view>

class FolderLock {
public:
    enum class Result {
        Taken, // this process now holds the lock
        Held, // another process (or another lock of this one) holds it
        NotFolder, // something else stands at the path; Kind() says what
        Failed, // the folder could not be opened or locked; Error() says why
    };

    FolderLock() = default;
    ~FolderLock() { Release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // The folder's path may be in the design's Windows form (HostPath).
    Result Acquire(std::string_view folder);
    void Release();
    bool Held() const { return m_fd >= 0; }
    // The system's error number of the last Acquire that did not take the lock.
    int Error() const { return m_error; }
    // After NotFolder: what stands at the path ("a named pipe", "a symbolic
    // link" that leads nowhere, ...).
    const std::string& Kind() const { return m_kind; }

    // Why a run may not write into a folder (another run holds it; something
    // else than a folder stands at its path), and what a run says of a
    // folder it cannot lock (a file system without folder locks; the run
    // goes on). The same words from every program: the drivers put
    // "EXITING - " before a refusal (HeldText), the window, which stops
    // processing and stays, "Processing stopped - ".
    static std::string HeldReason(std::string_view folder);
    static std::string NotFolderReason(std::string_view folder, std::string_view kind);
    static std::string HeldText(std::string_view folder) { return "EXITING - " + HeldReason(folder); }
    static std::string FailedText(std::string_view folder, int error);

private:
    int m_fd = -1;
    int m_error = 0;
    std::string m_kind;
};
