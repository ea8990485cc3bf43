#pragma once
// A short text kept with a file: which input an output was made from. It is
// kept in the file's extended attribute "user.brinemap.input", which travels
// with the file through a rename and a copy that keeps attributes and is not
// part of its bytes, so nothing new stands beside the outputs that a transfer
// would carry. Where the file system keeps no user attributes (exFAT and FAT
// drives), the text is kept in the record of the file's folder
// (MarkRecord.h), by the file's name, size and time: a file rewritten or
// replaced since has no mark.
//
// A thread may name the mark that the outputs it puts in place carry
// (ScopedFileMark), made for each file's final path: OutputFile and the
// 7-Zip packing set it on the temporary file just before the rename, so a
// file is never under its final name without its attribute. A record line
// is written once the file is in place (PlaceFile calls PlacedFileMarked),
// so that it tells the file under its final name as it stands.
//
// A mark that cannot be kept (no attributes, and a record that cannot be
// written) is a fault of its folder: each such folder is said once a run
// (UnsaidMarkFaults), and its files are then judged without marks.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Makes the mark of a file that goes under the final path.
using MarkMaker = std::function<std::string(std::string_view finalPath)>;

// Sets the mark of the file at the path (a temporary about to be renamed to
// the final path by PlaceFile, or the final file itself); false when it
// cannot be kept.
bool SetFileMark(std::string_view path, std::string_view finalPath, std::string_view mark);
// The file's mark; nothing when it has none (or is missing).
std::optional<std::string> FileMarkOf(std::string_view path);
// The temporary has been renamed to the final path: a mark waiting for its
// record line gets it now (PlacedFiles.h calls it).
void PlacedFileMarked(std::string_view temporary, std::string_view final);

// Why marks cannot be kept in the folder (no user attributes, and its record
// cannot be kept: MarkRecordFault), or a mark failed there this run; nothing
// when they can be.
std::optional<std::string> MarkFaultIn(std::string_view folder);

struct MarkFault {
    std::string folder; // host path
    std::string cause;
};
// The folders found this run where marks cannot be kept (MarkFaultIn, a mark
// that failed) that were not given back yet: each is given back once a run.
std::vector<MarkFault> UnsaidMarkFaults();

// The mark of the files this thread puts in place while the object lives; a
// null maker: they carry none.
class ScopedFileMark {
public:
    explicit ScopedFileMark(MarkMaker maker);
    ~ScopedFileMark();
    ScopedFileMark(const ScopedFileMark&) = delete;
    ScopedFileMark& operator=(const ScopedFileMark&) = delete;

private:
    MarkMaker m_previous;
};

// Sets the calling thread's mark for the final path, if it has one, on the
// file at the path (a temporary about to be renamed into place).
void ApplyThreadFileMark(std::string_view path, std::string_view finalPath);

// Test seam: with true, the attribute is taken as unsupported everywhere,
// so the folders' records hold every mark.
void SetFileMarkAttributesOff(bool off);
