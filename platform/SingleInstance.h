#pragma once
// One running copy of the tool at a time: an exclusive lock on
// $BRINEMAP_ROOT/{BRINEMAP}.lock. The kernel drops the lock when the holder
// exits, however it exits. Taken in the application's main only.
//
// The root may be shared by several users, so what stands at the lock's
// path is never trusted: the file is opened for reading only (any user who
// may read it can take the lock while no run holds it), never through a
// symbolic link and never waiting (a named pipe there would hold the open
// for ever), and anything but a regular file is refused, named in Cause().
// A missing lock file is made new (never through a link) with mode 0644
// whatever the umask, so every user can take it once its run is over; an
// empty lock file of this user that others may not read (made under an
// umask of 077 before) is given those read bits back.

#include <string>

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this process now holds the lock; false when another does (or
    // the lock file cannot be made or taken).
    bool Acquire();
    void Release();
    bool Held() const { return m_fd >= 0; }
    // The system's error number of the last Acquire that failed: EWOULDBLOCK
    // when another copy holds the lock, else why the lock file could not be
    // made or locked.
    int Error() const { return m_error; }
    // Why the last Acquire failed, for a line after the lock's path: what
    // stands there in place of the lock file, or the system's reason with
    // whose file it is. Empty after a success.
    const std::string& Cause() const { return m_cause; }

    static std::string LockPath();

private:
    bool Refuse(int error, std::string cause);

    int m_fd = -1;
    int m_error = 0;
    std::string m_cause;
};
