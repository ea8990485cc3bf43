#include "platform/FileStatus.h"

#include "platform/HostPath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

const char* KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

} // namespace

FileStatus LookAtFile(std::string_view path)
{
    FileStatus status;
    const std::string host = HostPath(path);
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0) {
        status.error = errno;
        return status;
    }
    status.link = S_ISLNK(st.st_mode);
    if (status.link && ::stat(host.c_str(), &st) != 0) {
        status.error = errno;
        return status;
    }
    status.regular = S_ISREG(st.st_mode);
    status.kind = KindOf(st.st_mode);
    status.size = static_cast<int64_t>(st.st_size);
    status.mode = static_cast<unsigned>(st.st_mode & 07777);
    status.owner = static_cast<unsigned>(st.st_uid);
    status.group = static_cast<unsigned>(st.st_gid);
    return status;
}

std::string ResolvedHostPath(std::string_view path)
{
    char resolved[PATH_MAX];
    if (::realpath(HostPath(path).c_str(), resolved) == nullptr)
        return {};
    return resolved;
}

bool SetFileMode(std::string_view path, unsigned mode)
{
    return ::chmod(HostPath(path).c_str(), static_cast<mode_t>(mode)) == 0;
}
