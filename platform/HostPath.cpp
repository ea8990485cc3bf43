/*
 * Maps design paths onto host paths. A drive path such as "c:\a" goes under BrinemapRoot, into a
 * folder named after the upper-cased drive letter. Any other path keeps its base, with both
 * separators turned into '/' and runs of separators collapsed. JoinPath puts exactly one separator
 * between a folder and a name.
 */
#include "platform/HostPath.h"

#include <cctype>
#include <cstdlib>

std::string BrinemapRoot()
{
    // A set but empty BRINEMAP_ROOT is ignored, like an unset one.
    if (const char* root = std::getenv("BRINEMAP_ROOT"); root && *root)
        return root;
    const char* home = std::getenv("HOME");
    // Without a usable HOME, the root falls back to "/tmp/.brinemap".
    return std::string(home && *home ? home : "/tmp") + "/.brinemap";
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDrivePath(std::string_view p)
{
    return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// Appends the components of p to out with '/' between them.
void AppendComponents(std::string& out, std::string_view p)
{
    for (char c : p) {
        if (IsSeparator(c)) {
            // A leading separator gives a leading '/', so absolute POSIX paths stay absolute.
            if (out.empty() || out.back() != '/')
                out.push_back('/');
        } else {
            out.push_back(c);
        }
    }
}

} // namespace

std::string HostPath(std::string_view path)
{
    std::string out;
    if (IsDrivePath(path)) {
        out = BrinemapRoot();
        // With BRINEMAP_ROOT="/r/", the path "c:\a" becomes "/r/C/a". A root of "/" keeps its
        // single slash, which makes "/C/a".
        while (out.size() > 1 && out.back() == '/')
            out.pop_back();
        out.push_back('/');
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
        std::string_view rest = path.substr(2);
        // "C:a" also becomes ".../C/a", and "C:" alone becomes ".../C".
        if (!rest.empty() && !IsSeparator(rest.front()))
            out.push_back('/');
        AppendComponents(out, rest);
        return out;
    }
    AppendComponents(out, path);
    return out;
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    if (folder.empty())
        return std::string(name);
    std::string out(folder);
    // A folder of "/" trims to "", so the result is "/name".
    while (!out.empty() && IsSeparator(out.back()))
        out.pop_back();
    size_t start = 0;
    while (start < name.size() && IsSeparator(name[start]))
        ++start;
    out.push_back('/');
    out.append(name.substr(start));
    return out;
}
