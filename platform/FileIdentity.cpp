/*
 * Builds FileIdentity values from stat or lstat results, and compares file times that file systems
 * keep at different steps. Both lookups pass through one filter, which leaves the identity unfound
 * (size -1) unless the call succeeded on a regular file.
 */
#include "platform/FileIdentity.h"

#include "platform/HostPath.h"

#include <sys/stat.h>

namespace {

// The steps at which file systems and copies keep times.
constexpr int64_t kTimeSteps[] = {100, 1000, 10'000'000, 1'000'000'000, 2'000'000'000};

FileIdentity RegularFileIdentity(int statResult, const struct stat& st)
{
    FileIdentity identity;
    if (statResult != 0 || !S_ISREG(st.st_mode))
        return identity;
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    identity.size = static_cast<int64_t>(st.st_size);
    identity.modifiedNs = TimeNs(st.st_mtim);
    return identity;
}

} // namespace

FileIdentity IdentityOf(std::string_view path)
{
    struct stat st {};
    const int result = ::stat(HostPath(path).c_str(), &st);
    return RegularFileIdentity(result, st);
}

FileIdentity EntryIdentityOf(std::string_view path)
{
    struct stat st {};
    const int result = ::lstat(HostPath(path).c_str(), &st);
    return RegularFileIdentity(result, st);
}

bool SameFileTime(int64_t a, int64_t b)
{
    if (a == b)
        return true;
    const int64_t apart = a > b ? a - b : b - a;
    // For example, a = 1'500'000'000 and b = 2'000'000'000 lie 500 ms apart. That gap is below the
    // 1 s step, and b is a multiple of 1 s, so they match.
    for (const int64_t step : kTimeSteps)
        if (apart < step && (a % step == 0 || b % step == 0))
            return true;
    return false;
}
