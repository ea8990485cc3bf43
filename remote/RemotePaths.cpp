#include "remote/RemotePaths.h"

#include "platform/HostPath.h"

#include <cctype>
#include <sys/stat.h>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDrive(std::string_view c) { return c.size() == 2 && std::isalpha(static_cast<unsigned char>(c[0])) && c[1] == ':'; }

bool SameComponent(std::string_view a, std::string_view b)
{
    if (IsDrive(a) && IsDrive(b))
        return std::toupper(static_cast<unsigned char>(a[0])) == std::toupper(static_cast<unsigned char>(b[0]));
    return a == b;
}

// Absolute in either form: a drive path or a POSIX one.
bool IsAbsolute(std::string_view p)
{
    return (!p.empty() && p[0] == '/') || (p.size() >= 3 && IsDrive(p.substr(0, 2)) && IsSeparator(p[2]));
}

} // namespace

std::vector<std::string> PathComponents(std::string_view path)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && IsSeparator(path[i]))
            ++i;
        size_t j = i;
        while (j < path.size() && !IsSeparator(path[j]))
            ++j;
        if (j > i)
            parts.emplace_back(path.substr(i, j - i));
        i = j;
    }
    return parts;
}

bool IsBelowRoot(std::string_view root, std::string_view path)
{
    if (!IsAbsolute(root) || !IsAbsolute(path) || (root[0] == '/') != (path[0] == '/'))
        return false;
    const auto r = PathComponents(root);
    const auto p = PathComponents(path);
    if (p.size() <= r.size())
        return false;
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i] == "." || r[i] == ".." || !SameComponent(r[i], p[i]))
            return false;
    for (size_t i = r.size(); i < p.size(); ++i)
        if (p[i] == "." || p[i] == "..")
            return false;
    return true;
}

std::string MapBelowRoot(std::string_view root, std::string_view localRoot, std::string_view path)
{
    if (!IsBelowRoot(root, path))
        return {};
    const auto r = PathComponents(root);
    const auto p = PathComponents(path);
    std::string local(localRoot);
    for (size_t i = r.size(); i < p.size(); ++i)
        local = JoinPath(local, p[i]);
    return local;
}

bool IsSafeLocalFile(std::string_view localRoot, std::string_view localPath)
{
    if (!IsBelowRoot(localRoot, localPath))
        return false;
    const auto r = PathComponents(localRoot);
    const auto p = PathComponents(localPath);
    std::string host = HostPath(localRoot);
    struct stat st {};
    for (size_t i = r.size(); i < p.size(); ++i) {
        host = JoinPath(host, p[i]);
        if (::lstat(host.c_str(), &st) != 0)
            return true; // missing from here on: made by us, as folders and a file
        const bool last = i + 1 == p.size();
        if (last ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

std::string UnpackFolderFor(std::string_view root, std::string_view localRoot, std::string_view path)
{
    if (!IsBelowRoot(root, path))
        return {};
    const auto r = PathComponents(root);
    const auto p = PathComponents(path);
    size_t end = p.size() - 1; // the file's own folder
    for (size_t i = r.size(); i + 1 < p.size(); ++i)
        if (p[i] == "Zip7") {
            end = i;
            break;
        }
    std::string local(localRoot);
    for (size_t i = r.size(); i < end; ++i)
        local = JoinPath(local, p[i]);
    return local;
}
