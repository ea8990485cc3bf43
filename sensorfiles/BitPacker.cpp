/*
 * Stores fixed-width values least significant bit first in one zeroed buffer. SetWidth must come
 * before Reserve, which sizes the buffer from the width and resets both positions. WriteBits and
 * ReadBits then move separate cursors forward by the width on each call.
 */
#include "sensorfiles/BitPacker.h"

#include <algorithm>
#include <limits>
#include <new>

bool BitPacker::SetWidth(uint32_t bits)
{
    if (bits > kMaxWidth)
        return false;
    m_width = bits;
    return true;
}

uint64_t BitPacker::BufferBytes(uint64_t count, uint32_t width)
{
    // count is capped at 2^58, so count x width stays below 2^63. Ten 12-bit values give 120 / 8 +
    // 5 = 20 bytes.
    if (width > kMaxWidth || count > (std::numeric_limits<uint64_t>::max() >> 6))
        return 0;
    uint64_t bytes = count * width / 8 + 5;
    return bytes > std::numeric_limits<uint32_t>::max() ? 0 : bytes;
}

bool BitPacker::Reserve(uint64_t count)
{
    Free();
    uint64_t bytes = BufferBytes(count, m_width);
    if (bytes == 0)
        return false;
    // Zero-filled, so unwritten bits read as 0.
    m_buffer.reset(new (std::nothrow) uint8_t[bytes]()); // zeroed
    if (!m_buffer)
        return false;
    m_size = static_cast<uint32_t>(bytes);
    m_capacityBits = bytes * 8;
    return true;
}

void BitPacker::Free()
{
    m_buffer.reset();
    m_size = 0;
    m_capacityBits = 0;
    m_writePos = 0;
    m_readPos = 0;
}

bool BitPacker::WriteBits(uint32_t value)
{
    // The free bits must hold a whole value. m_writePos never passes m_capacityBits, so the
    // subtraction cannot wrap.
    if (!m_buffer || m_capacityBits - m_writePos < m_width)
        return false;
    uint64_t bits = value;
    if (m_width < kMaxWidth)
        bits &= (uint64_t{1} << m_width) - 1;
    uint64_t index = m_writePos >> 3;
    uint32_t offset = static_cast<uint32_t>(m_writePos & 7);
    uint32_t left = m_width;
    while (left > 0) {
        // Fill the current byte from the offset up, keeping its other bits.
        uint32_t take = std::min(8 - offset, left);
        // A 5-bit value at offset 6 puts 2 bits in this byte under mask 0xC0 and 3 bits in the
        // next.
        auto mask = static_cast<uint8_t>(((1u << take) - 1) << offset);
        auto part = static_cast<uint8_t>((bits << offset) & mask);
        m_buffer[index] = static_cast<uint8_t>((m_buffer[index] & ~mask) | part);
        bits >>= take;
        left -= take;
        offset = 0;
        ++index;
    }
    m_writePos += m_width;
    return true;
}

bool BitPacker::ReadBits(uint32_t& value)
{
    value = 0;
    if (!m_buffer || m_capacityBits - m_readPos < m_width)
        return false;
    uint64_t index = m_readPos >> 3;
    uint32_t offset = static_cast<uint32_t>(m_readPos & 7);
    uint32_t taken = 0;
    uint64_t bits = 0;
    while (taken < m_width) {
        uint32_t take = std::min(8 - offset, m_width - taken);
        // Rebuilds the value from its low bits upward, in the same order WriteBits laid them down.
        uint64_t part = (m_buffer[index] >> offset) & ((1u << take) - 1);
        bits |= part << taken;
        taken += take;
        offset = 0;
        ++index;
    }
    m_readPos += m_width;
    value = static_cast<uint32_t>(bits);
    return true;
}
