/*
 * Turns the paged layout described in the header into disk I/O. Writes are copied into the page
 * being built at the end of m_outBuffer; flushPage pads that page, copies it into any held slot,
 * stamps its CRC and advances, and flushOut sends the batch of finished pages to their file
 * position. patch edits either the page being built or a held copy, and rewrites a held page
 * directly only after flushing the batch. Reads go through pagePayload, which loads blocks of up
 * to 64 pages and checks each page's CRC the first time it is used.
 */
#include "e57/CheckedFile.h"

#include "e57/Common.h"
#include "e57/Crc32c.h"

#include <algorithm>
#include <cstring>

namespace e57 {
namespace {

// flushPage calls flushOut as soon as this many pages are finished, so page(), at slot m_outPages,
// never points past the buffer.
constexpr size_t kOutPages = 64; // pages gathered per write call
constexpr uint64_t kReadPages = 64; // pages read and verified per read call

// Big-endian: for example, 0x11223344 is stored as the bytes 11 22 33 44.
void putCrc(uint8_t* p, uint32_t crc)
{
    p[0] = static_cast<uint8_t>(crc >> 24);
    p[1] = static_cast<uint8_t>(crc >> 16);
    p[2] = static_cast<uint8_t>(crc >> 8);
    p[3] = static_cast<uint8_t>(crc);
}

uint32_t getCrc(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

} // namespace

CheckedFile::CheckedFile(const std::string& path, Mode mode) : m_path(path), m_mode(mode)
{
    if (mode == Mode::Write) {
        if (!m_out.Open(path))
            E57_THROW(ErrorOpenFailed, kv("fileName", path));
        m_outBuffer.assign(kOutPages * kPageSize, 0);
        // Page 0 is held before anything is written, so the file header can always be patched
        // later.
        m_held[0] = {};
        return;
    }
    if (!m_in.Open(path, BinaryFile::Mode::Read))
        E57_THROW(ErrorOpenFailed, kv("fileName", path));
    int64_t size = m_in.Size();
    // 2048 bytes passes; 0 bytes or 2050 bytes throws.
    if (size < static_cast<int64_t>(kPageSize) || size % kPageSize != 0)
        E57_THROW(ErrorBadFileLength, kv("fileName", path) + kv("fileSize", static_cast<long long>(size)) +
                                          "reason=not whole 1024-byte pages");
    m_physicalLength = static_cast<uint64_t>(size);
}

CheckedFile::~CheckedFile()
{
    if (m_mode == Mode::Write)
        m_out.Abandon();
}

uint64_t CheckedFile::logicalLength() const
{
    // Two finished pages plus 100 bytes give 2 * 1020 + 100 = 2140. In read mode, 3072 bytes is 3
    // pages, which is 3060 logical bytes.
    if (m_mode == Mode::Write)
        return m_pageIndex * kPayloadSize + m_pageFill;
    return m_physicalLength / kPageSize * kPayloadSize;
}

// A failed write leaves the buffer full of pages that never reached the
// disk: nothing more may be built on it.
void CheckedFile::checkWriting() const
{
    if (m_mode != Mode::Write)
        E57_THROW(ErrorFileReadOnly, kv("fileName", m_path));
    if (!m_writeFailure.empty())
        E57_THROW(ErrorWriteFailed, m_writeFailure + "reason=an earlier write failed");
}

void CheckedFile::writeFailed(const std::string& context)
{
    const std::string& cause = LastFileError();
    m_writeFailure = context + kv("cause", cause.empty() ? std::string("unknown") : cause);
    E57_THROW(ErrorWriteFailed, m_writeFailure);
}

void CheckedFile::write(const void* data, size_t bytes)
{
    checkWriting();
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        // n is clipped to the room left in the page. With 1000 bytes filled, a 50-byte write puts
        // 20 bytes here, flushes the page, and puts the remaining 30 bytes into the next one.
        size_t n = std::min(bytes, static_cast<size_t>(kPayloadSize) - m_pageFill);
        std::memcpy(page() + m_pageFill, p, n);
        m_pageFill += n;
        p += n;
        bytes -= n;
        if (m_pageFill == kPayloadSize)
            flushPage();
    }
}

void CheckedFile::padTo4()
{
    static const uint8_t zeros[4] = {};
    // A length of 2141 gives 3 zero bytes; 2140 gives (4 - 0) % 4 = 0, and nothing is written.
    write(zeros, (4 - logicalLength() % 4) % 4);
}

void CheckedFile::hold(uint64_t logicalOffset, size_t bytes)
{
    // A zero length still holds the page that holds the offset. Pages before m_pageIndex are
    // already finished, so they cannot be held any more.
    uint64_t last = (logicalOffset + std::max<size_t>(bytes, 1) - 1) / kPayloadSize;
    for (uint64_t page = logicalOffset / kPayloadSize; page <= last; ++page) {
        if (page < m_pageIndex)
            E57_THROW(ErrorInternal, kv("fileName", m_path) + kv("page", page) + "reason=page already written");
        // try_emplace keeps an existing held copy. A page not yet built gets a zeroed copy, which
        // flushPage fills when the page is finished.
        m_held.try_emplace(page);
    }
}

void CheckedFile::patch(uint64_t logicalOffset, const void* data, size_t bytes)
{
    checkWriting();
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        uint64_t page = logicalOffset / kPayloadSize;
        size_t at = static_cast<size_t>(logicalOffset % kPayloadSize);
        size_t n = std::min(bytes, static_cast<size_t>(kPayloadSize) - at);
        // The page being built is patched in place. Any other page must be held and already
        // finished.
        if (page == m_pageIndex) {
            std::memcpy(this->page() + at, p, n);
        } else {
            auto held = m_held.find(page);
            if (held == m_held.end() || page > m_pageIndex)
                E57_THROW(ErrorInternal, kv("fileName", m_path) + kv("page", page) + "reason=page not held");
            std::memcpy(held->second.data() + at, p, n);
            // The batch may still hold an old copy of this page. It is written first so that it
            // cannot overwrite the patched page later.
            flushOut();
            writePhysicalPage(page, held->second.data());
        }
        logicalOffset += n;
        p += n;
        bytes -= n;
    }
}

void CheckedFile::flushPage()
{
    uint8_t* p = page();
    // The zeros make the CRC and the held copy cover defined bytes only.
    std::memset(p + m_pageFill, 0, kPayloadSize - m_pageFill); // a last page is padded with zeros
    auto held = m_held.find(m_pageIndex);
    // The held copy takes the payload only; the CRC is computed again when the page is rewritten.
    if (held != m_held.end())
        std::memcpy(held->second.data(), p, kPayloadSize);
    putCrc(p + kPayloadSize, Crc32c(p, kPayloadSize));
    ++m_pageIndex;
    ++m_outPages;
    m_pageFill = 0;
    if (m_outPages == kOutPages)
        flushOut();
}

void CheckedFile::flushOut()
{
    if (m_outPages == 0)
        return;
    BinaryFile& f = m_out.File();
    size_t bytes = m_outPages * kPageSize;
    // The batch starts at page m_pageIndex - m_outPages. For example, 64 pages with m_pageIndex 64
    // go to offset 0 as 65536 bytes.
    if (!f.Seek(static_cast<int64_t>(m_pageIndex * kPageSize - bytes)) || !m_out.Write(m_outBuffer.data(), bytes))
        writeFailed(kv("fileName", m_path) + kv("page", m_pageIndex - m_outPages));
    // The page being filled moves to the front of the buffer.
    if (m_pageFill > 0)
        std::memmove(m_outBuffer.data(), page(), m_pageFill);
    m_outPages = 0;
}

void CheckedFile::writePhysicalPage(uint64_t page, const uint8_t* payload)
{
    uint8_t buf[kPageSize];
    std::memcpy(buf, payload, kPayloadSize);
    putCrc(buf + kPayloadSize, Crc32c(payload, kPayloadSize));
    BinaryFile& f = m_out.File();
    if (!f.Seek(static_cast<int64_t>(page * kPageSize)) || !m_out.Write(buf, sizeof buf))
        writeFailed(kv("fileName", m_path) + kv("page", page));
}

void CheckedFile::finish()
{
    if (m_mode != Mode::Write)
        return;
    checkWriting();
    // A part-filled last page is padded and stamped; with no bytes pending, no empty page is
    // added.
    if (m_pageFill > 0)
        flushPage();
    flushOut();
    if (!m_out.Commit()) {
        const std::string& cause = LastFileError();
        E57_THROW(ErrorCloseFailed, kv("fileName", m_path) + kv("cause", cause.empty() ? std::string("unknown") : cause));
    }
}

void CheckedFile::abandon()
{
    if (m_mode == Mode::Write)
        m_out.Abandon();
}

const uint8_t* CheckedFile::pagePayload(uint64_t page)
{
    // On a miss, up to 64 pages are loaded starting at the requested page. For example, with 100
    // pages and a request for page 80, 20 pages are loaded.
    if (page < m_blockFirstPage || page >= m_blockFirstPage + m_blockPages) {
        uint64_t pages = m_physicalLength / kPageSize;
        if (page >= pages)
            E57_THROW(ErrorReadFailed, kv("fileName", m_path) + kv("page", page) + kv("pageCount", pages) +
                                           "reason=read past the end of the file");
        uint64_t count = std::min(kReadPages, pages - page);
        m_block.resize(count * kPageSize);
        // The block is marked empty before the read, so a failed read leaves no stale block
        // looking valid.
        m_blockPages = 0;
        if (!m_in.Seek(static_cast<int64_t>(page * kPageSize)) || !m_in.Read(m_block.data(), m_block.size()))
            E57_THROW(ErrorReadFailed, kv("fileName", m_path) + kv("page", page));
        m_blockFirstPage = page;
        m_blockPages = count;
        m_verified.assign(count, false);
    }
    uint64_t i = page - m_blockFirstPage;
    const uint8_t* p = m_block.data() + i * kPageSize;
    if (!m_verified[i]) {
        // Pages read ahead are checked only when used, so damage in a page
        // nobody needs does not fail a read.
        uint32_t stored = getCrc(p + kPayloadSize);
        uint32_t computed = Crc32c(p, kPayloadSize);
        if (stored != computed)
            E57_THROW(ErrorBadChecksum, kv("fileName", m_path) + kv("page", page) +
                                            kv("stored", static_cast<unsigned long>(stored)) +
                                            kv("computed", static_cast<unsigned long>(computed)));
        m_verified[i] = true;
    }
    return p;
}

void CheckedFile::read(uint64_t logicalOffset, void* data, size_t bytes)
{
    // The check is written so that offset + bytes is never summed, which avoids overflow on large
    // values.
    if (logicalOffset > logicalLength() || bytes > logicalLength() - logicalOffset)
        E57_THROW(ErrorReadFailed, kv("fileName", m_path) + kv("offset", logicalOffset) + kv("bytes", bytes) +
                                       "reason=read past the end of the file");
    auto* p = static_cast<uint8_t*>(data);
    while (bytes > 0) {
        uint64_t page = logicalOffset / kPayloadSize;
        size_t at = static_cast<size_t>(logicalOffset % kPayloadSize);
        size_t n = std::min(bytes, static_cast<size_t>(kPayloadSize) - at);
        // Each chunk of up to one page goes through pagePayload, so every page touched is
        // verified.
        std::memcpy(p, pagePayload(page) + at, n);
        logicalOffset += n;
        p += n;
        bytes -= n;
    }
}

} // namespace e57
