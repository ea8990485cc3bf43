#pragma once
// The paged, checksummed body of an E57 file. The file is a sequence of
// 1024-byte physical pages; each holds 1020 bytes of payload followed by the
// CRC-32C of that payload, stored big-endian. Everything above this class
// sees only the payload ("logical" offsets); offsets stored inside the file
// are physical, lengths logical. The offset maps are pure functions.
//
// Writing appends at the logical end; pages are built in place in a buffer
// of whole physical pages, which goes to disk when full. The first write
// that fails ends the writing: every later write, patch or finish throws
// at once (the buffer then holds pages that never reached the disk).
// Pages the caller marks with hold() are kept in memory so that a header
// written before its lengths are known can be patched later (the file header
// on page 0 is always held). Reading checks the CRC of every page it touches.

#include "platform/OutputFile.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e57 {

class CheckedFile {
public:
    static constexpr uint64_t kPageSize = 1024;
    static constexpr uint64_t kPayloadSize = 1020;
    static constexpr uint64_t kCrcSize = kPageSize - kPayloadSize;

    // Pure offset maps.
    static constexpr uint64_t logicalToPhysical(uint64_t logical)
    {
        return (logical / kPayloadSize) * kPageSize + logical % kPayloadSize;
    }
    // False when the physical offset points into a page's checksum bytes.
    static constexpr bool isPayload(uint64_t physical) { return physical % kPageSize < kPayloadSize; }
    static constexpr uint64_t physicalToLogical(uint64_t physical)
    {
        return (physical / kPageSize) * kPayloadSize + physical % kPageSize;
    }
    // Physical size of whole pages holding this many logical bytes.
    static constexpr uint64_t physicalLengthFor(uint64_t logicalLength)
    {
        return (logicalLength + kPayloadSize - 1) / kPayloadSize * kPageSize;
    }

    enum class Mode { Read, Write };
    CheckedFile(const std::string& path, Mode mode);
    ~CheckedFile();
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    Mode mode() const { return m_mode; }
    const std::string& path() const { return m_path; }

    // Writing.
    uint64_t logicalLength() const; // bytes written so far, or readable
    void write(const void* data, size_t bytes);
    void padTo4(); // zero bytes up to a logical multiple of 4
    void hold(uint64_t logicalOffset, size_t bytes);
    void patch(uint64_t logicalOffset, const void* data, size_t bytes);
    // Writes the last page and renames the file into place.
    void finish();
    // Drops the partial file.
    void abandon();

    // Reading.
    uint64_t physicalLength() const { return m_physicalLength; }
    void read(uint64_t logicalOffset, void* data, size_t bytes);

private:
    uint8_t* page() { return m_outBuffer.data() + m_outPages * kPageSize; }
    void flushPage();
    void flushOut();
    void checkWriting() const;
    [[noreturn]] void writeFailed(const std::string& context);
    void writePhysicalPage(uint64_t page, const uint8_t* payload);
    const uint8_t* pagePayload(uint64_t page);

    std::string m_path;
    Mode m_mode;
    // writing
    OutputFile m_out;
    // Physical pages not yet written; the page being filled is the one after
    // them, built in place.
    std::vector<uint8_t> m_outBuffer;
    size_t m_outPages = 0;
    uint64_t m_pageIndex = 0; // index of the page being filled
    size_t m_pageFill = 0;
    std::string m_writeFailure; // context of the write that failed; empty while none did
    std::map<uint64_t, std::array<uint8_t, kPayloadSize>> m_held;
    // reading
    BinaryFile m_in;
    uint64_t m_physicalLength = 0;
    std::vector<uint8_t> m_block; // verified pages read ahead
    uint64_t m_blockFirstPage = 0;
    uint64_t m_blockPages = 0;
    std::vector<bool> m_verified;
};

} // namespace e57
