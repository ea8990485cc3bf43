#pragma once
// An exclusive lock on a folder itself (flock on the folder's descriptor),
// held until Release or until the process ends, however it ends. Nothing is
// written into the folder, and every path that leads to the folder (links,
// another spelling, another BRINEMAP_ROOT mapping to it) meets the same lock.

#include <string>
#include <string_view>

class FolderLock {
public:
    enum class Result {
        Taken, // this process now holds the lock
        Held, // another process (or another lock of this one) holds it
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

    // What a run says of a folder it may not write to (another run holds it),
    // and of one it cannot lock (a file system without folder locks; the
    // run goes on). The same words from every program.
    static std::string HeldText(std::string_view folder);
    static std::string FailedText(std::string_view folder, int error);

private:
    int m_fd = -1;
    int m_error = 0;
};
