#include "platform/FileStatus.h"

#include "platform/HostPath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

const char* FileKindText(unsigned statMode)
{
    const auto mode = static_cast<mode_t>(statMode);
    if (S_ISLNK(mode))
        return "a symbolic link";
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
    status.kind = FileKindText(st.st_mode);
    status.size = static_cast<int64_t>(st.st_size);
    status.mode = static_cast<unsigned>(st.st_mode & 07777);
    status.owner = static_cast<unsigned>(st.st_uid);
    status.group = static_cast<unsigned>(st.st_gid);
    status.device = static_cast<uint64_t>(st.st_dev);
    status.inode = static_cast<uint64_t>(st.st_ino);
    status.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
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
