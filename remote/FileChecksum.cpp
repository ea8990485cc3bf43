#include "remote/FileChecksum.h"

#include "platform/BinaryFile.h"
#include "remote/LinkPackets.h"

#include <vector>

uint16_t FileChecksum(std::string_view path, bool* present)
{
    BinaryFile file;
    const bool opened = file.Open(path, BinaryFile::Mode::Read);
    if (present != nullptr)
        *present = opened;
    if (!opened)
        return 0;
    constexpr size_t kBlock = 1 << 16; // even, so words stay aligned across blocks
    std::vector<uint8_t> buffer(kBlock);
    uint16_t sum = 0;
    for (;;) {
        const size_t n = file.ReadSome(buffer.data(), kBlock);
        sum = wire::AddToChecksum(sum, buffer.data(), n);
        if (n < kBlock)
            break;
    }
    return sum;
}
