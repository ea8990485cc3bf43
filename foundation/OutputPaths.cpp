#include "foundation/OutputPaths.h"

#include "platform/BinaryFile.h"
#include "platform/HostPath.h"
#include "platform/Notifier.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Characters that belong to the root and are never a folder of their own:
// "C:\" (the design's first three characters) or the "/" of a host path.
size_t RootLength(std::string_view path) { return !path.empty() && path[0] == '/' ? 1 : 3; }

// Index of the last separator at or after the root, or npos.
size_t LastSeparator(std::string_view path)
{
    size_t root = RootLength(path);
    for (size_t i = path.size(); i-- > root;)
        if (IsSeparator(path[i]))
            return i;
    return std::string_view::npos;
}

// The separator a folder is written with: a forward slash only when it uses
// no backslash.
char SeparatorOf(std::string_view folder)
{
    return folder.find('\\') == std::string_view::npos && folder.find('/') != std::string_view::npos ? '/' : '\\';
}

std::string JoinOne(std::string_view folder, std::string_view rest)
{
    while (!folder.empty() && IsSeparator(folder.back()))
        folder.remove_suffix(1);
    while (!rest.empty() && IsSeparator(rest.front()))
        rest.remove_prefix(1);
    std::string out(folder);
    if (!rest.empty()) {
        out.push_back(SeparatorOf(folder));
        out.append(rest);
    }
    return out;
}

bool IsHostFolder(const std::string& hostPath)
{
    struct stat st {};
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates one folder of a mapped path. Another thread creating it at the
// same moment counts as success. A failure is shown, unless the caller takes
// its cause to say it itself.
bool MakeHostFolder(const std::string& hostPath, int* cause)
{
    if (IsHostFolder(hostPath))
        return true;
    if (::mkdir(hostPath.c_str(), 0777) == 0)
        return true;
    int error = errno;
    if (error == EEXIST && IsHostFolder(hostPath))
        return true;
    if (cause != nullptr)
        *cause = error == EEXIST ? ENOTDIR : error; // something else stands on the way
    else if (error == EACCES || error == EPERM || error == EROFS)
        ShowMessage("ERROR - Access denied, cannot create directory!", "Brinemap");
    return false;
}

bool MakeDirectoryTree(std::string_view folder, int* cause)
{
    if (FolderExists(folder))
        return true;
    if (folder.find_first_of("\\/") == std::string_view::npos) {
        if (cause != nullptr)
            *cause = ENOENT;
        return false;
    }
    // Walk the mapped path one folder at a time, from its root down.
    std::string host = HostPath(folder);
    for (size_t i = 1; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != '/')
            continue;
        if (!MakeHostFolder(host.substr(0, i), cause))
            return false;
    }
    return true;
}

} // namespace

std::string_view InputExtension(int mode)
{
    switch (mode) {
    case 0: return ".raw";
    case 1: return ".riaat";
    case 2: return ".criaat";
    case 3: return ".sriat";
    default: return {};
    }
}

std::optional<std::string> BuildOutputPath(int mode, std::string_view inputPath, std::string_view sourceBase,
                                           std::string_view targetFolder, std::string_view suffix,
                                           std::string_view newExtension)
{
    std::string_view extension = InputExtension(mode);
    if (extension.empty() || sourceBase.size() > inputPath.size())
        return std::nullopt;
    if (suffix.find_first_of("\\/") != std::string_view::npos || suffix.find("..") != std::string_view::npos)
        return std::nullopt;
    size_t nameStart = LastSeparator(inputPath);
    if (nameStart == std::string_view::npos)
        return std::nullopt;
    std::string_view name = inputPath.substr(nameStart + 1);
    if (!name.ends_with(extension))
        return std::nullopt;

    // Only the base's length counts: the input is taken to lie under it.
    std::string path = JoinOne(targetFolder, inputPath.substr(sourceBase.size()));
    path.resize(path.size() - extension.size());
    path.append(suffix);
    path.append(newExtension);
    if (path.size() > kMaxPathLength)
        return std::nullopt;
    return path;
}

bool MakeOutputPath(int mode, std::string_view inputPath, std::string_view sourceBase, std::string_view targetFolder,
                    std::string_view newExtension, std::string& output)
{
    return MakeOutputPathWithSuffix(mode, inputPath, sourceBase, targetFolder, {}, newExtension, output);
}

bool MakeOutputPathWithSuffix(int mode, std::string_view inputPath, std::string_view sourceBase,
                              std::string_view targetFolder, std::string_view suffix, std::string_view newExtension,
                              std::string& output)
{
    std::optional<std::string> path = BuildOutputPath(mode, inputPath, sourceBase, targetFolder, suffix, newExtension);
    if (!path)
        return false;
    size_t folderEnd = LastSeparator(*path);
    if (folderEnd != std::string::npos && !CreateFolderPath(std::string_view(*path).substr(0, folderEnd + 1)))
        return false;
    output = *path;
    return true;
}

bool CreateFolderPath(std::string_view path)
{
    size_t root = RootLength(path);
    bool any = false;
    bool ok = path.size() > root;
    for (size_t i = root; ok && i < path.size(); ++i) {
        if (!IsSeparator(path[i]) || IsSeparator(path[i - 1]))
            continue; // a doubled separator names no new folder
        std::string_view prefix = path.substr(0, i);
        ok = FolderExists(prefix) || CreateDirectoryTree(prefix);
        any = true;
    }
    if (ok && any)
        return true;
    ShowMessage("Error Creating Folder: " + std::string(path), "Brinemap");
    return false;
}

bool CreateDirectoryTree(std::string_view folder) { return MakeDirectoryTree(folder, nullptr); }

bool CreateDirectoryTree(std::string_view folder, int& cause)
{
    cause = 0;
    return MakeDirectoryTree(folder, &cause);
}
