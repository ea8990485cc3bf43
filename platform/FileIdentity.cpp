#include "platform/FileIdentity.h"

#include "platform/HostPath.h"

#include <sys/stat.h>

FileIdentity IdentityOf(std::string_view path)
{
    FileIdentity identity;
    struct stat st {};
    if (::stat(HostPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return identity;
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    identity.size = static_cast<int64_t>(st.st_size);
    identity.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return identity;
}
