#pragma once
// Folder listings for the input and output walks. Entries come in byte order
// of their names, so that a walk's order never depends on the file system's
// own (hash) order. A link to a folder is reported as a link and never as a
// folder: walks that enter only folders cannot loop through links.

#include <string>
#include <string_view>
#include <vector>

struct FolderEntry {
    enum class Kind {
        File, // a regular file, or a link to one
        Folder, // a real folder, not a link
        Other, // a link to a folder, a broken link, a device, a pipe ...
    };
    std::string name;
    Kind kind = Kind::Other;
};

// The entries of a folder (the design's path form is mapped through
// HostPath), without "." and "..", sorted by name. Empty when the folder
// cannot be read, its entries cannot be looked at (the right to search it is
// missing) or its path is empty.
std::vector<FolderEntry> ListFolder(std::string_view folder);
// The same, with why the folder could not be read: `error` is the errno of
// the failed open, search or read (ENOENT for an empty path), 0 when it was
// read.
std::vector<FolderEntry> ListFolder(std::string_view folder, int& error);

// The host path of a file or folder with its links, "." and ".." resolved as
// far as it exists (the rest kept as written) and no closing separator, so
// that two spellings of one place give one text. Empty for an empty path.
std::string ResolvedPath(std::string_view path);
