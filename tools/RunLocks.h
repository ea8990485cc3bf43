#pragma once
// The headless stations are copies of the tool as the desktop is: one copy
// runs on a BRINEMAP_ROOT at a time (the lock the desktop takes, so a station
// and the desktop on one root refuse each other too). The batch driver and a
// puppet also hold their target folder, whatever root another run maps (the
// window holds it while it processes): two runs writing the same outputs
// would write over each other's files and temporaries.
// Taken in the tools' main only, after the command line and the
// configuration file were read; a refusal is a line on standard error naming
// the program, and the tool then ends with status 2.

#include "foundation/OutputPaths.h"
#include "platform/FolderLock.h"
#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace headless {

inline bool TakeInstanceLock(const char* program, SingleInstanceLock& lock)
{
    if (lock.Acquire())
        return true;
    if (lock.Error() == EWOULDBLOCK)
        std::fprintf(stderr, "%s: EXITING - another instance of BRINEMAP is running! (%s is locked)\n", program,
                     SingleInstanceLock::LockPath().c_str());
    else
        std::fprintf(stderr, "%s: EXITING - cannot take the lock %s: %s\n", program,
                     SingleInstanceLock::LockPath().c_str(), lock.Cause().c_str());
    return false;
}

// The target folder is made where it is missing, then held. False (said in
// one line) when it cannot be made, read or entered, another run holds it,
// or something else than a folder stands at its path. A folder that cannot
// be locked at all (a file system without folder locks) is said on standard
// error and the run goes on, as it did before runs held their target.
inline bool TakeTargetLock(const char* program, const std::string& target, FolderLock& lock)
{
    int madeError = 0;
    CreateDirectoryTree(target, madeError);
    switch (lock.Acquire(target)) {
    case FolderLock::Result::Taken: return true;
    case FolderLock::Result::Unlockable:
        std::fprintf(stderr, "%s: %s\n", program, FolderLock::FailedText(target, lock.Error()).c_str());
        return true;
    default: break;
    }
    std::fprintf(stderr, "%s: EXITING - %s\n", program, lock.Refusal(target, madeError).c_str());
    return false;
}

} // namespace headless
