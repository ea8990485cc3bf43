#pragma once
// A short text kept with a file: which input an output was made from. It is
// kept in the file's extended attribute "user.brinemap.input", which travels
// with the file through a rename and is not part of its bytes, so nothing
// new stands beside the outputs that a transfer would carry. Where the file
// system keeps no such attribute, the text is kept in a record below the
// root folder ("C:\KW\CFG\BrinemapMarks.txt"), one line a file, found by the
// file's device, inode, size and modification time: a file rewritten or
// replaced since has no mark.
//
// A thread may name the mark that the outputs it puts in place carry
// (ScopedFileMark), made for each file's final path: OutputFile and the
// 7-Zip packing set it on the temporary file just before the rename, so a
// file is never under its final name without its mark.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Makes the mark of a file that goes under the final path.
using MarkMaker = std::function<std::string(std::string_view finalPath)>;

// Sets the mark of the file at the path (a temporary about to be renamed to
// the final path, or the final file itself); false when neither the
// attribute nor the record could hold it.
bool SetFileMark(std::string_view path, std::string_view finalPath, std::string_view mark);
// The file's mark; nothing when it has none (or is missing).
std::optional<std::string> FileMarkOf(std::string_view path);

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
// so the record below the root holds every mark.
void SetFileMarkAttributesOff(bool off);
