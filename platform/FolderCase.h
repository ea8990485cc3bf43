#pragma once
// Whether a folder's file system takes names that differ only in case for
// one name (exFAT and FAT drives, case-insensitive mounts): there "Scan.las"
// and "scan.las" are one file, and whoever compares names of that folder
// compares them folded (ASCII letters to lower case; other characters as
// they are).
//
// A folder is looked at once and the answer kept until ForgetFolderCases:
// the name of a file in it is looked up in the other case; only a folder
// without such a file gets a probe file of its own, made and removed at
// once (".brinemap-case-…", a name of this program's own, MarkRecord.h). A
// folder that cannot be listed is taken to respect case, and looked at
// again once it can.

#include <string>
#include <string_view>

// The folder's host path (HostPath applies). Any thread.
bool FolderIgnoresCase(std::string_view folder);
// A new turn looks at the folders again.
void ForgetFolderCases();
// The name as names that differ only in case compare: ASCII lower case.
std::string FoldedName(std::string_view name);
// The path with its file name folded where its folder ignores case.
std::string NameKey(std::string_view hostPath);
