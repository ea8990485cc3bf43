#pragma once
// An output written under a temporary name beside its final name and renamed
// into place by Commit(), so a stopped or failed run never leaves a partial
// file under a final name. An output destroyed without Commit() is removed.

#include "platform/BinaryFile.h"

#include <string>
#include <string_view>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { Abandon(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens "<finalPath>.part" for writing (truncating it).
    bool Open(std::string_view finalPath);
    bool IsOpen() const { return m_file.IsOpen(); }
    bool Write(const void* buffer, size_t bytes);
    bool WriteText(std::string_view text) { return Write(text.data(), text.size()); }
    BinaryFile& File() { return m_file; }

    // Closes and renames to the final name. False (and the temporary removed)
    // when any write failed, the close failed or the rename failed.
    bool Commit();
    // Closes and removes the temporary file.
    void Abandon();

    const std::string& FinalPath() const { return m_finalPath; }
    static std::string TempPathFor(std::string_view finalPath);

private:
    BinaryFile m_file;
    std::string m_finalPath;
    std::string m_tempPath;
    bool m_failed = false;
};
