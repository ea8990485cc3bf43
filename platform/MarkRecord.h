#pragma once
// A folder's record of the marks (FileMark.h) of its files, for a file
// system that keeps no user extended attributes (exFAT and FAT drives):
// ".brinemap-marks" in the folder itself, so that it travels with the drive,
// holds across a remount at any mount point and serves every root that
// writes there. One line a mark:
//
//   <file name> TAB <size> TAB <modification time, ns> TAB <mark>
//
// (the name and the mark with backslashes, tabs and line breaks escaped).
// A file's mark is the last line of its name with its size and its time as
// the drive keeps it (SameFileTime): a file rewritten or replaced since has
// none. No line names a device or an inode, which such drives hand out anew
// at each mount. Names compare folded where the folder ignores case
// (FolderCase.h).
//
// The record is this program's own file in a shared folder: it is opened
// as the root lock is, never through a symbolic link, and a named pipe, a
// socket, a folder or a link standing at its name is refused at once (never
// opened or waited on); nothing is made where a link there points. It stays
// bounded: at its first use by a run, and whenever it holds more than twice
// as many lines as files, it is written again (a temporary renamed over it)
// without the lines of files gone or replaced.
//
// Names beginning ".brinemap-" are this program's own bookkeeping (the
// record, its temporaries, the probe of FolderCase.h): never an output, an
// input or a file for the link. Every function takes host paths; any
// thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kMarkRecordName = ".brinemap-marks";

inline bool IsBookkeepingName(std::string_view name) { return name.starts_with(".brinemap-"); }

// Adds the mark of the file `name` of the folder at the size and time it has
// now. False, with the cause, when the record cannot be written.
bool RecordMark(const std::string& folder, std::string_view name, int64_t size, int64_t modified, std::string_view mark,
                std::string& cause);

// The mark of the file `name` of the folder at that size and time; nothing
// when the record holds none or cannot be read.
std::optional<std::string> RecordedMark(const std::string& folder, std::string_view name, int64_t size,
                                        int64_t modified);

// Why the folder's record cannot be kept: something else than a regular
// file at its name, or a folder or record this user may not write; nothing
// when it can be.
std::optional<std::string> MarkRecordFault(const std::string& folder);
