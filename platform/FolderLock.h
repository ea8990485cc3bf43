#pragma once
// An exclusive lock on a folder itself (flock on the folder's descriptor),
// held until Release or until the process ends, however it ends. Nothing is
// written into the folder, and every path that leads to the folder (links,
// another spelling, another BRINEMAP_ROOT mapping to it) meets the same lock.
// The open never waits (a named pipe at the path would hold it for ever) and
// takes only a folder: anything else at the path is named, not locked. A
// folder the run could not use (missing, or without the right to read or
// enter it) is not locked either: a run's target must be all three.

#include <string>
#include <string_view>

class FolderLock {
public:
    enum class Result {
        Taken, // this process now holds the lock
        Held, // another process (or another lock of this one) holds it
        NotFolder, // something else stands at the path; Kind() says what
        Unusable, // the folder is missing, or cannot be read or entered; Error() says why
        Unlockable, // a file system without folder locks; Error() says why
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

    // After a result other than Taken and Unlockable: why a run may not
    // write into the folder (another run holds it; something else than a
    // folder stands at its path; it is missing, or cannot be read or
    // entered). `madeError` is the cause of a failed attempt to make the
    // folder, said when it is missing (0: none was made). And what a run
    // says of a folder it cannot lock (a file system without folder locks;
    // the run goes on). The same words from every program: the drivers put
    // "EXITING - " before a refusal, the window, which stops processing and
    // stays, "Processing stopped - ".
    std::string Refusal(std::string_view folder, int madeError = 0) const;
    static std::string FailedText(std::string_view folder, int error);

private:
    Result Unusable(int error, const char* cannotBe);
    static std::string HeldReason(std::string_view folder);
    static std::string NotFolderReason(std::string_view folder, std::string_view kind);

    int m_fd = -1;
    int m_error = 0;
    std::string m_kind;
    const char* m_cannotBe = nullptr; // "read" or "entered"; null: the folder is missing
    Result m_result = Result::Unusable;
};
