#include "remote/FileChecksum.h"

#include "platform/BinaryFile.h"
#include "remote/LinkPackets.h"

#include <vector>

namespace {

bool SumFile(std::string_view path, const std::atomic<bool>* stop, uint16_t& sum, bool& opened)
{
    BinaryFile file;
    opened = file.Open(path, BinaryFile::Mode::Read);
    if (!opened)
        return false;
    constexpr size_t kBlock = 1 << 16; // even, so words stay aligned across blocks
    std::vector<uint8_t> buffer(kBlock);
    uint16_t total = 0;
    for (;;) {
        if (stop != nullptr && stop->load())
            return false;
        const size_t n = file.ReadSome(buffer.data(), kBlock);
        total = wire::AddToChecksum(total, buffer.data(), n);
        if (n < kBlock)
            break;
    }
    sum = total;
    return true;
}

} // namespace

uint16_t FileChecksum(std::string_view path, bool* present)
{
    uint16_t sum = 0;
    bool opened = false;
    SumFile(path, nullptr, sum, opened);
    if (present != nullptr)
        *present = opened;
    return sum;
}

bool FileChecksum(std::string_view path, const std::atomic<bool>* stop, uint16_t& sum)
{
    bool opened = false;
    return SumFile(path, stop, sum, opened);
}
