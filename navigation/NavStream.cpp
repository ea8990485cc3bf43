/*
 * Buffers reads of one BinaryFile in 64 KiB blocks: m_block holds bytes starting at file offset
 * m_blockStart, and m_pos is the read cursor within it. Seek moves the cursor inside the held
 * bytes when it can; otherwise it drops them so the next Fill loads from the new offset. Read and
 * ReadLine pull more data through Fill, which discards consumed bytes before appending a block.
 */
#include "navigation/NavStream.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kBlockSize = 64 * 1024;
}

bool NavStream::Open(std::string_view path)
{
    Close();
    if (!m_file.Open(path, BinaryFile::Mode::Read))
        return false;
    m_size = m_file.Size();
    return true;
}

void NavStream::Close()
{
    if (m_file.IsOpen())
        m_file.Close();
    m_size = 0;
    m_block.clear();
    m_blockStart = 0;
    m_pos = 0;
}

bool NavStream::Seek(int64_t offset)
{
    if (!IsOpen() || offset < 0)
        return false;
    // The upper bound is inclusive, so seeking just past the held bytes keeps them and Fill
    // continues from there.
    if (offset >= m_blockStart && offset <= m_blockStart + static_cast<int64_t>(m_block.size())) {
        m_pos = static_cast<size_t>(offset - m_blockStart);
        return true;
    }
    // An offset at or beyond the size is accepted; the next Fill then returns false.
    m_block.clear();
    m_blockStart = offset;
    m_pos = 0;
    return true;
}

// Moves the unread rest to the front and reads the next block after it.
bool NavStream::Fill()
{
    m_block.erase(m_block.begin(), m_block.begin() + static_cast<std::ptrdiff_t>(m_pos));
    m_blockStart += static_cast<int64_t>(m_pos);
    m_pos = 0;
    const int64_t fileEnd = m_blockStart + static_cast<int64_t>(m_block.size());
    // fileEnd is the offset just after the held bytes; at or past the size there is nothing left
    // to read.
    if (fileEnd >= m_size || !m_file.Seek(fileEnd))
        return false;
    const size_t old = m_block.size();
    m_block.resize(old + kBlockSize);
    const size_t got = m_file.ReadSome(m_block.data() + old, kBlockSize);
    m_block.resize(old + got);
    return got > 0;
}

bool NavStream::Read(void* out, size_t bytes)
{
    auto* dst = static_cast<uint8_t*>(out);
    // A request larger than one block takes several fills, each appending after the unread rest.
    while (m_block.size() - m_pos < bytes) {
        if (!Fill()) {
            m_pos = m_block.size();
            return false;
        }
    }
    std::memcpy(dst, m_block.data() + m_pos, bytes);
    m_pos += bytes;
    return true;
}

bool NavStream::ReadLine(std::string& line, size_t maxChars)
{
    line.clear();
    bool any = false;
    for (;;) {
        if (m_pos == m_block.size() && !Fill())
            return any;
        const uint8_t* begin = m_block.data() + m_pos;
        const uint8_t* end = m_block.data() + m_block.size();
        const uint8_t* nl = std::find(begin, end, static_cast<uint8_t>('\n'));
        const uint8_t* stop = nl == end ? end : nl + 1;
        // room drops to zero once the line holds maxChars, but bytes are still consumed through
        // the newline: with maxChars 4 and "abcdef\n", "abcd" is kept and m_pos advances 7.
        const size_t room = maxChars - std::min(maxChars, line.size());
        line.append(reinterpret_cast<const char*>(begin), std::min(room, static_cast<size_t>(stop - begin)));
        m_pos += static_cast<size_t>(stop - begin);
        any = true;
        if (nl != end)
            return true;
    }
}
