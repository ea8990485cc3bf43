/*
 * Computes the link's 16-bit word checksums of files on disk: whole-file sums, and per-block sums
 * of the region after r leading bytes. Both readers share one loop: call the optional hook, check
 * the stop flag, then read one block, so a stop set by the hook is seen before more bytes are
 * read. The whole-file sum chains AddToChecksum across 64 KiB blocks, while each block sum starts
 * afresh with PacketChecksum. The two FileChecksum overloads wrap SumWholeFile without a hook.
 */
#include "remote/FileChecksum.h"

#include "platform/BinaryFile.h"
#include "remote/LinkPackets.h"

#include <algorithm>

namespace {

// A null stop pointer means the reading can never be stopped.
bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

} // namespace

FileRead SumWholeFile(std::string_view path, const std::atomic<bool>* stop, const FileBlockHook& eachBlock,
                      uint16_t& sum)
{
    BinaryFile file;
    if (!file.Open(path, BinaryFile::Mode::Read)) {
        sum = 0;
        return FileRead::Missing;
    }
    constexpr size_t kBlock = 1 << 16; // even, so words stay aligned across blocks
    std::vector<uint8_t> buffer(kBlock);
    uint16_t total = 0;
    for (;;) {
        if (eachBlock)
            eachBlock(stop);
        if (Stopped(stop))
            return FileRead::Stopped;
        const size_t n = file.ReadSome(buffer.data(), kBlock);
        total = wire::AddToChecksum(total, buffer.data(), n);
        // A short read ends the loop; a 131072-byte file reads 65536, 65536, then 0 bytes, and the
        // empty read adds nothing.
        if (n < kBlock)
            break;
    }
    // sum is written only on Done, so a stopped read leaves the caller's value as it was.
    sum = total;
    return FileRead::Done;
}

FileRead SumFileBlocks(std::string_view path, uint32_t r, uint32_t p, uint32_t n, const std::atomic<bool>* stop,
                       const FileBlockHook& eachBlock, std::vector<uint16_t>& sums, bool& whole)
{
    // Sums are zeroed before the open, so a missing file leaves n zero sums, the sums of all-zero
    // blocks.
    sums.assign(n, 0);
    whole = false;
    BinaryFile file;
    if (!file.Open(path, BinaryFile::Mode::Read))
        return FileRead::Missing;
    // A failed seek to r makes every block read as zeros.
    whole = file.Seek(r);
    std::vector<uint8_t> buffer(p);
    for (uint32_t k = 0; k < n; ++k) {
        if (eachBlock)
            eachBlock(stop);
        if (Stopped(stop))
            return FileRead::Stopped;
        const size_t got = whole ? file.ReadSome(buffer.data(), p) : 0;
        // Padding replaces what the previous block left in the buffer. Example with p = 4 and 6
        // bytes after r: block 1 reads 4, block 2 reads 2 plus two zeros, block 3 reads nothing
        // and is all zeros.
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), 0);
        whole = whole && got == p;
        sums[k] = wire::PacketChecksum(buffer.data(), p);
    }
    return FileRead::Done;
}

uint16_t FileChecksum(std::string_view path, bool* present)
{
    uint16_t sum = 0;
    const FileRead read = SumWholeFile(path, nullptr, {}, sum);
    if (present != nullptr)
        *present = read != FileRead::Missing;
    return sum;
}

bool FileChecksum(std::string_view path, const std::atomic<bool>* stop, uint16_t& sum)
{
    uint16_t total = 0;
    // Stopped and Missing both give false; the sum goes to a local first, so the caller's sum
    // stays untouched then.
    if (SumWholeFile(path, stop, {}, total) != FileRead::Done)
        return false;
    sum = total;
    return true;
}
