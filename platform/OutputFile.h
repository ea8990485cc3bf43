#pragma once
// An output written under a temporary name beside its final name and renamed
// into place by Commit(), so a stopped or failed run never leaves a partial
// file under a final name. An output destroyed without Commit() is removed.
//
// The temporary name is "<final name>.part" when that fits a file name
// (255 bytes); a longer final name keeps its first bytes and ends in
// ".<16 hex digits of a hash of the whole path>.part" instead, so that every
// name that fits as a final name can be written, and two outputs whose long
// names differ only at their ends still get temporary names of their own.

#include "platform/BinaryFile.h"
#include "platform/FileMark.h"
#include "platform/PlacedFiles.h"

#include <optional>
#include <string>
#include <string_view>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { Abandon(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary file new and opens it for writing. Whatever a
    // killed run or anyone else left at the temporary name (a file, a
    // symbolic link, a named pipe, a socket, an empty folder) is removed
    // first, never opened or followed. createMode: its permission bits,
    // less the umask.
    bool Open(std::string_view finalPath, unsigned createMode = 0644);
    // As Open, under a temporary name of this output's own
    // ("<final name>.<8 random hex digits>.part", cut as above), for a file
    // that several programs may save at once: nothing at another name is
    // touched, so one save never removes or renames another's temporary.
    // A save killed on the way leaves its temporary beside the file.
    bool OpenUnique(std::string_view finalPath, unsigned createMode = 0644);
    bool IsOpen() const { return m_file.IsOpen(); }
    bool Write(const void* buffer, size_t bytes);
    bool WriteText(std::string_view text) { return Write(text.data(), text.size()); }
    BinaryFile& File() { return m_file; }

    // Closes and renames to the final name (PlaceFile: the calling thread's
    // placement record notes it). False (and the temporary removed) when any
    // write failed, the close failed or the rename failed.
    bool Commit();
    // The identity of the file the last Commit put in place, taken at its
    // rename; nothing found before a Commit succeeded.
    const FileIdentity& Placed() const { return m_placed; }
    // Closes the temporary file without renaming it and hands it over: its
    // path, for a caller that places several files together. Nothing (and
    // the temporary removed) when any write or the close failed.
    std::optional<std::string> Release();
    // Closes and removes the temporary file.
    void Abandon();
    // The mark (FileMark.h) the file carries once in place; without one, it
    // takes the mark of the thread that puts it in place, if any.
    void SetMark(MarkMaker mark) { m_mark = std::move(mark); }

    const std::string& FinalPath() const { return m_finalPath; }
    // The temporary name of the last Open or OpenUnique, made or not.
    const std::string& TempPath() const { return m_tempName; }
    // The system's error number of the first step that failed (the open,
    // a write, the close or the rename); 0 while none has.
    int Error() const { return m_error; }
    static std::string TempPathFor(std::string_view finalPath) { return TempPathFor(finalPath, ".part"); }
    // The same rule for another ending (a file received or unpacked under a
    // name of its own until it is complete).
    static std::string TempPathFor(std::string_view finalPath, std::string_view ending);

private:
    void NoteError();
    void ApplyMark(const std::string& temp) const;

    BinaryFile m_file;
    std::string m_finalPath;
    std::string m_tempPath; // this output's own temporary file, while it has one
    std::string m_tempName; // for messages
    FileIdentity m_placed;
    MarkMaker m_mark;
    bool m_failed = false;
    int m_error = 0;
};
