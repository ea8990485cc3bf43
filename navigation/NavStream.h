#pragma once
// A buffered, read-only view of one navigation file: whole-record reads,
// text lines and absolute positions. The reader streams through files many
// times larger than memory, so it reads in blocks and never loads a file.

#include "platform/BinaryFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class NavStream {
public:
    bool Open(std::string_view path);
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }

    int64_t Size() const { return m_size; }
    int64_t Tell() const { return m_blockStart + static_cast<int64_t>(m_pos); }
    bool Seek(int64_t offset);
    // Whole or false; a short read leaves the position at the end of the file.
    bool Read(void* out, size_t bytes);
    // Reads up to and including the next '\n' (at most maxChars characters
    // are kept, the rest of the line is passed over). False at the end of the
    // file when nothing was read.
    bool ReadLine(std::string& line, size_t maxChars);

private:
    bool Fill();

    BinaryFile m_file;
    int64_t m_size = 0;
    std::vector<uint8_t> m_block;
    int64_t m_blockStart = 0; // file offset of m_block[0]
    size_t m_pos = 0; // read position within m_block
};
