#pragma once
// Which paths the link may touch. Paths travel in the design's form
// ("D:\out\a.sriat" or "/srv/out/a.sriat"); only file system calls see them
// mapped (HostPath). A path from the peer decides where this station writes,
// so it is taken only when it lies strictly below this station's root:
// split on either separator, the root's components first (a drive letter in
// any case), then at least one more component, none of them "." or "..".

#include <string>
#include <string_view>
#include <vector>

// The components of a path, split on '\' and '/', empty ones dropped.
std::vector<std::string> PathComponents(std::string_view path);

// True when path names something strictly below root (see above).
bool IsBelowRoot(std::string_view root, std::string_view path);

// The local path of a path below root: localRoot followed by the path's
// components below root. Empty when the path is not below root.
std::string MapBelowRoot(std::string_view root, std::string_view localRoot, std::string_view path);

// True when the link may create, cut or write the file: every folder from
// the root down that exists is a real folder (not a link), and the file is
// missing or a regular file (not a link, device or pipe).
bool IsSafeLocalFile(std::string_view localRoot, std::string_view localPath);
// Why the link may not write the file (empty when it may): what stands in
// the way, named by its local path.
std::string WhyNotSafeLocalFile(std::string_view localRoot, std::string_view localPath);

// True when two paths name the same file the way the host maps them: the
// same components, split on either separator (runs of separators count as
// one), a drive letter in either case.
bool SamePath(std::string_view a, std::string_view b);

// One spelling for a path below root: the root as it is written, then the
// path's components below it, each after the root's own separator (a
// backslash when the root holds one, else '/'). Empty when the path is not
// below root.
std::string SpellBelowRoot(std::string_view root, std::string_view path);

// The path below root that names localPath below localRoot, spelled as
// SpellBelowRoot does. Empty when localPath is not below localRoot.
std::string PathFromLocal(std::string_view root, std::string_view localRoot, std::string_view localPath);

// The local folder a received archive unpacks into: the folder holding the
// first "Zip7" folder below root (matched as a whole component); without
// one, the file's own folder. Empty when the path is not below root.
std::string UnpackFolderFor(std::string_view root, std::string_view localRoot, std::string_view path);
