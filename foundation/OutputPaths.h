#pragma once
// Output paths and folders. Outputs mirror the input tree: an output lands
// under the target folder at the input's path relative to the source base
// folder, with the input's extension replaced by the output's:
//
//   base D:\in, target E:\out, input D:\in\sub\a.raw, ".las" -> E:\out\sub\a.las
//
// Paths are texts in the design's form (backslash or forward slash); only the
// file system calls see them mapped (HostPath). Paths hold at most 511
// characters.
//
// BuildOutputPath is the one naming function: the writers, the input
// discovery's "outputs exist" test and the transfer queue all use it, so they
// cannot disagree. The input extension is matched at the end of the file name
// only (never inside a folder name) and folder and relative path are joined
// with exactly one separator.

#include <optional>
#include <string>
#include <string_view>

inline constexpr size_t kMaxPathLength = 511;

// ".raw", ".riaat", ".criaat", ".sriat" for input modes 0 to 3; empty for any
// other mode. Matched case-sensitively.
std::string_view InputExtension(int mode);

// The output path for an input, without touching the file system. Nothing
// when the input's file name does not end with the mode's extension, the
// input has no folder, the suffix would leave its folder (a separator or
// ".."), or the result exceeds 511 characters.
std::optional<std::string> BuildOutputPath(int mode, std::string_view inputPath, std::string_view sourceBase,
                                           std::string_view targetFolder, std::string_view suffix,
                                           std::string_view newExtension);

// BuildOutputPath without a suffix, and with the output's folders created.
bool MakeOutputPath(int mode, std::string_view inputPath, std::string_view sourceBase, std::string_view targetFolder,
                    std::string_view newExtension, std::string& output);

// The same with a suffix before the extension: a.raw, "_x", ".las" -> a_x.las.
bool MakeOutputPathWithSuffix(int mode, std::string_view inputPath, std::string_view sourceBase,
                              std::string_view targetFolder, std::string_view suffix, std::string_view newExtension,
                              std::string& output);

// Makes every folder of a path exist up to its last separator: for
// "C:\KW\LOG" only C:\KW, for "C:\KW\LOG\" the LOG folder too. A failure is
// shown as "Error Creating Folder: <path>" (never blocking) and returns false.
bool CreateFolderPath(std::string_view path);

// Makes a folder and all its parents exist. Never changes the process's
// working directory (several threads create folders at once).
bool CreateDirectoryTree(std::string_view folder);
// The same, quiet: the errno of a failure in `cause` (0 on success), for
// callers that say why themselves.
bool CreateDirectoryTree(std::string_view folder, int& cause);
