/*
 * Compares the peer's paths, in drive-letter or POSIX form, and maps them onto a local receive
 * folder. PathComponents splits on either separator and drops empty parts. IsBelowRoot requires
 * both paths absolute in the same form, the root a strict component prefix, and no . or .. below
 * it. The mapping and spelling functions start from that check and return an empty string when it
 * fails. WhyNotSafeLocalFile walks the mapped path on disk with lstat to report what already
 * stands in the way.
 */
#include "remote/RemotePaths.h"

#include "platform/HostPath.h"

#include <cctype>
#include <sys/stat.h>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Example: "c:" and "D:" are drives; "c:x" and "1:" are not.
bool IsDrive(std::string_view c) { return c.size() == 2 && std::isalpha(static_cast<unsigned char>(c[0])) && c[1] == ':'; }

// Only drive letters compare case-insensitively; every other component must match byte for byte.
bool SameComponent(std::string_view a, std::string_view b)
{
    if (IsDrive(a) && IsDrive(b))
        return std::toupper(static_cast<unsigned char>(a[0])) == std::toupper(static_cast<unsigned char>(b[0]));
    return a == b;
}

// Absolute in either form: a drive path or a POSIX one.
bool IsAbsolute(std::string_view p)
{
    // Example: "/a", "C:\a" and "c:/" are absolute; "C:" and "C:a" are not.
    return (!p.empty() && p[0] == '/') || (p.size() >= 3 && IsDrive(p.substr(0, 2)) && IsSeparator(p[2]));
}

// The next component of path from i on (separators skipped); empty at the end.
std::string_view NextComponent(std::string_view path, size_t& i)
{
    while (i < path.size() && IsSeparator(path[i]))
        ++i;
    const size_t start = i;
    while (i < path.size() && !IsSeparator(path[i]))
        ++i;
    return path.substr(start, i - start);
}

// Any backslash in the root means the spelled path uses backslashes throughout.
char SeparatorOf(std::string_view root) { return root.find('\\') != std::string_view::npos ? '\\' : '/'; }

std::string SpellBelow(std::string_view root, const std::vector<std::string>& parts, size_t from)
{
    std::string spelled(root);
    // Trailing separators are trimmed so each part adds exactly one: "D:\in\" plus "a" gives
    // "D:\in\a".
    while (!spelled.empty() && IsSeparator(spelled.back()))
        spelled.pop_back();
    const char separator = SeparatorOf(root);
    for (size_t i = from; i < parts.size(); ++i) {
        spelled.push_back(separator);
        spelled += parts[i];
    }
    return spelled;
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
    // Both are already absolute here, so comparing their first character to '/' keeps a drive root
    // from matching a POSIX path.
    if (!IsAbsolute(root) || !IsAbsolute(path) || (root[0] == '/') != (path[0] == '/'))
        return false;
    const auto r = PathComponents(root);
    const auto p = PathComponents(path);
    // At least one component must lie past the root, so the root is never below itself.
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
    // Only the components past the root are appended, so the peer's spelling of its root never
    // reaches the local path.
    for (size_t i = r.size(); i < p.size(); ++i)
        local = JoinPath(local, p[i]);
    return local;
}

bool IsSafeLocalFile(std::string_view localRoot, std::string_view localPath)
{
    return WhyNotSafeLocalFile(localRoot, localPath).empty();
}

std::string WhyNotSafeLocalFile(std::string_view localRoot, std::string_view localPath)
{
    if (!IsBelowRoot(localRoot, localPath))
        return "not below the receive folder";
    const auto r = PathComponents(localRoot);
    const auto p = PathComponents(localPath);
    std::string host = HostPath(localRoot);
    // Named as the root is spelled: "D:\in\a\b.dat", never "D:\in/a/b.dat".
    std::string local(localRoot);
    while (!local.empty() && IsSeparator(local.back()))
        local.pop_back();
    const char separator = SeparatorOf(localRoot);
    struct stat st {};
    // Each step extends both the host path given to lstat and the name reported, which is spelled
    // like the root.
    for (size_t i = r.size(); i < p.size(); ++i) {
        host = JoinPath(host, p[i]);
        local.push_back(separator);
        local += p[i];
        // lstat reports a symbolic link at any component instead of following it.
        if (::lstat(host.c_str(), &st) != 0)
            return {}; // missing from here on: made by us, as folders and a file
        const bool last = i + 1 == p.size();
        if (S_ISLNK(st.st_mode))
            return "a link stands at " + local;
        if (last && S_ISDIR(st.st_mode))
            return "a folder stands at " + local;
        if (last && !S_ISREG(st.st_mode))
            return "something other than a file stands at " + local;
        if (!last && !S_ISDIR(st.st_mode))
            return "a file stands where the folder " + local + " belongs";
    }
    return {};
}

std::string UnpackFolderFor(std::string_view root, std::string_view localRoot, std::string_view path)
{
    if (!IsBelowRoot(root, path))
        return {};
    const auto r = PathComponents(root);
    const auto p = PathComponents(path);
    // IsBelowRoot guarantees p is longer than r, so this cannot underflow. Without a Zip7 folder
    // the file's own folder is used. Example: root /a, path /a/x/Zip7/y/f.7z and local root /in
    // give /in/x.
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

bool SamePath(std::string_view a, std::string_view b)
{
    // An empty path equals only another empty path.
    if (a.empty() || b.empty())
        return a.empty() && b.empty();
    // A path that starts with a separator never matches one that does not.
    if (IsSeparator(a[0]) != IsSeparator(b[0]))
        return false;
    size_t i = 0;
    size_t j = 0;
    for (bool first = true;; first = false) {
        const std::string_view x = NextComponent(a, i);
        const std::string_view y = NextComponent(b, j);
        // Both must run out together; repeated or trailing separators are skipped, so "/a//b/"
        // equals "/a/b".
        if (x.empty() || y.empty())
            return x.empty() && y.empty();
        // A drive letter leads a path; further on "c:" is a plain name.
        if (first ? !SameComponent(x, y) : x != y)
            return false;
    }
}

std::string SpellBelowRoot(std::string_view root, std::string_view path)
{
    if (!IsBelowRoot(root, path))
        return {};
    // Example: root "D:\in" and path "d:/in/a/b" give "D:\in\a\b", spelled as the root is.
    return SpellBelow(root, PathComponents(path), PathComponents(root).size());
}

std::string PathFromLocal(std::string_view root, std::string_view localRoot, std::string_view localPath)
{
    if (!IsBelowRoot(localRoot, localPath))
        return {};
    // The reverse mapping: local root /in, root "C:\data" and local path /in/a/f give
    // "C:\data\a\f".
    return SpellBelow(root, PathComponents(localPath), PathComponents(localRoot).size());
}
