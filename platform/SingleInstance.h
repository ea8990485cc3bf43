#pragma once
// One running copy of the tool at a time: an exclusive lock on
// $BRINEMAP_ROOT/{BRINEMAP}.lock. The kernel drops the lock when the holder
// exits, however it exits. Taken in the application's main only. The file
// is opened for reading only, so any user who may read it can take the lock
// while no run holds it.

#include <string>

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this process now holds the lock; false when another does (or
    // the lock file cannot be made).
    bool Acquire();
    void Release();
    bool Held() const { return m_fd >= 0; }
    // The system's error number of the last Acquire that failed: EWOULDBLOCK
    // when another copy holds the lock, else why the lock file could not be
    // made or locked.
    int Error() const { return m_error; }

    static std::string LockPath();

private:
    int m_fd = -1;
    int m_error = 0;
};
