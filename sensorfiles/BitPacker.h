#pragma once
// Fixed-width unsigned values stored back to back in a byte buffer, least
// significant bit first: the bit at position p is bit (p mod 8) of byte p / 8,
// and a value of width w written at p occupies positions p to p + w - 1. The
// buffer is the exact on-disk image of a packed array of the CRIAAT and SRIAT
// files, which write and read it whole.
//
// A buffer sized by Reserve(n) holds n x width / 8 + 5 bytes, so the n values
// always fit with room to spare. Positions are 64-bit: a large buffer holds
// more than 2^32 bits.

#include <cstdint>
#include <memory>

class BitPacker {
public:
    static constexpr uint32_t kMaxWidth = 32;

    BitPacker() = default;
    BitPacker(const BitPacker&) = delete;
    BitPacker& operator=(const BitPacker&) = delete;
    BitPacker(BitPacker&&) noexcept = default;
    BitPacker& operator=(BitPacker&&) noexcept = default;

    // Bits per value, 0 to 32; false (and unchanged) for more. Set it before
    // Reserve: the buffer size depends on it.
    bool SetWidth(uint32_t bits);
    uint32_t Width() const { return m_width; }

    // The buffer size Reserve(count) gives at a width; 0 when it would not
    // fit a 32-bit size. Readers use it to check counts against a file.
    static uint64_t BufferBytes(uint64_t count, uint32_t width);

    // Frees any previous buffer and allocates a zeroed one for count values;
    // both positions return to 0. False when the size does not fit 32 bits or
    // the allocation fails (the packer then has no buffer).
    bool Reserve(uint64_t count);
    void Free();

    // Appends the low Width() bits of value. A value that does not fit whole
    // in the buffer is refused: false, and neither buffer nor position moves.
    bool WriteBits(uint32_t value);
    // Reads the next Width() bits into the low bits of value (the rest 0).
    // Past the end of the buffer: false, value 0, position unchanged.
    bool ReadBits(uint32_t& value);
    // Starts reading again at the first value.
    void RewindRead() { m_readPos = 0; }

    uint8_t* Data() { return m_buffer.get(); }
    const uint8_t* Data() const { return m_buffer.get(); }
    uint32_t SizeBytes() const { return m_size; }
    uint64_t CapacityBits() const { return m_capacityBits; }
    uint64_t WritePosition() const { return m_writePos; }
    uint64_t ReadPosition() const { return m_readPos; }

private:
    uint64_t m_capacityBits = 0;
    uint64_t m_writePos = 0;
    uint64_t m_readPos = 0;
    uint32_t m_width = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_size = 0;
};
