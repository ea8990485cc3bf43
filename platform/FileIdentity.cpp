#include "platform/FileIdentity.h"

#include "platform/HostPath.h"

#include <sys/stat.h>

namespace {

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
