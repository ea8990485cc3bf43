/*
 * Tests for BitPacker, which packs fixed-width unsigned values into a byte buffer least
 * significant bit first, with value i taking bits i*width to i*width+width-1. The call order
 * throughout is SetWidth, then Reserve (which sizes and zeroes the buffer), then WriteBits and
 * ReadBits, each moving its own bit position. The tests check exact bytes against a bit-by-bit
 * reference of that layout, including positions past 2^32 bits. They also check that failed calls
 * leave the positions and the bytes as they were.
 */
#include "sensorfiles/BitPacker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A fixed pseudo-random sequence whose values carry bits above any width.
uint32_t Pattern(uint64_t i)
{
    // Multiply and xor-shift steps spread each index over all 64 bits, so every width from 0 to 32
    // sees set bits both inside and above its mask.
    uint64_t z = (i + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>(z ^ (z >> 31));
}

// The width of 32 is handled on its own because 1u << 32 is undefined; width 0 gives a zero mask,
// so every read-back at that width is 0.
uint32_t LowBits(uint32_t v, uint32_t width) { return width >= 32 ? v : v & ((1u << width) - 1); }

// Bit p of the buffer, the way the file layout defines it.
int BitAt(const uint8_t* data, uint64_t p) { return (data[p / 8] >> (p % 8)) & 1; }

// 0xABC fills bits 0 to 11, giving byte 0 = 0xBC and the low nibble of byte 1 = 0xA. 0x123 fills
// bits 12 to 23, giving the high nibble of byte 1 = 0x3 and byte 2 = 0x12.
TEST(BitPacker, KnownBytesWidth12)
{
    BitPacker packer;
    ASSERT_TRUE(packer.SetWidth(12));
    ASSERT_TRUE(packer.Reserve(2));
    ASSERT_TRUE(packer.WriteBits(0xABC));
    ASSERT_TRUE(packer.WriteBits(0x123));
    // The sizes in these tests fit count*width/8 rounded down plus five spare bytes: 24/8 + 5 = 8.
    ASSERT_EQ(packer.SizeBytes(), 8u); // 2 x 12 / 8 + 5
    const uint8_t expected[8] = {0xBC, 0x3A, 0x12, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(packer.Data()[i], expected[i]) << "byte " << i;
    EXPECT_EQ(packer.WritePosition(), 24u);
}

// The values 1, 0 and 1 land in bits 0, 1 and 2, which sets bits 0 and 2 of byte 0.
TEST(BitPacker, KnownBytesWidth1)
{
    BitPacker packer;
    ASSERT_TRUE(packer.SetWidth(1));
    ASSERT_TRUE(packer.Reserve(3));
    for (uint32_t v : {1u, 0u, 1u})
        ASSERT_TRUE(packer.WriteBits(v));
    EXPECT_EQ(packer.Data()[0], 0x05);
}

TEST(BitPacker, ReserveSizesBufferAndZeroesIt)
{
    struct Case {
        uint64_t count;
        uint32_t width;
        uint32_t bytes;
    };
    // Each row is {count, width, bytes}. For 100000 values at width 11 there are 1100000 bits,
    // 137500 bytes, plus 5. Three bits at width 1 round down to 0 bytes and give 5, not 6.
    const Case cases[] = {{10, 20, 30}, {0, 31, 5}, {1, 0, 5}, {3, 1, 5}, {100000, 11, 137505}, {7, 32, 33}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " width " << c.width);
        BitPacker packer;
        ASSERT_TRUE(packer.SetWidth(c.width));
        ASSERT_TRUE(packer.Reserve(c.count));
        EXPECT_EQ(packer.SizeBytes(), c.bytes);
        // The capacity is the whole buffer in bits, spare bytes included, so later tests can write
        // more values than were reserved.
        EXPECT_EQ(packer.CapacityBits(), uint64_t{c.bytes} * 8);
        EXPECT_EQ(BitPacker::BufferBytes(c.count, c.width), c.bytes);
        for (uint32_t i = 0; i < c.bytes; ++i)
            ASSERT_EQ(packer.Data()[i], 0) << "byte " << i;
    }
}

TEST(BitPacker, ReserveRefusesSizesBeyond32Bits)
{
    BitPacker packer;
    ASSERT_TRUE(packer.SetWidth(32));
    // 2^30 values times 32 bits is 2^32 bytes before the spare five, which does not fit the 32-bit
    // byte count. Reserve then fails, leaves no buffer and makes every write fail.
    EXPECT_FALSE(packer.Reserve(uint64_t{1} << 30)); // 4 GiB + 5
    EXPECT_EQ(packer.Data(), nullptr);
    EXPECT_FALSE(packer.WriteBits(1));
    EXPECT_EQ(BitPacker::BufferBytes(uint64_t{1} << 30, 32), 0u);
    // A count whose bit total overflows 64 bits is also refused with 0 rather than wrapping to a
    // small size.
    EXPECT_EQ(BitPacker::BufferBytes(~uint64_t{0}, 1), 0u);
    // A refused width leaves the earlier width in place.
    EXPECT_FALSE(packer.SetWidth(33));
    EXPECT_EQ(packer.Width(), 32u);
}

TEST(BitPacker, ReserveAgainDiscardsOldContent)
{
    BitPacker packer;
    ASSERT_TRUE(packer.SetWidth(8));
    ASSERT_TRUE(packer.Reserve(4));
    ASSERT_TRUE(packer.WriteBits(0xFF));
    // A second Reserve resets the write position and clears the byte written before.
    ASSERT_TRUE(packer.Reserve(4));
    EXPECT_EQ(packer.WritePosition(), 0u);
    EXPECT_EQ(packer.Data()[0], 0);
}

// Every width that occurs, by several counts: the buffer matches a bit-by-bit
// reference of the layout and reads back the low bits of each value.
TEST(BitPacker, WidthsByCountsMatchBitReference)
{
    const uint32_t widths[] = {0, 1, 7, 8, 9, 16, 17, 31, 32};
    const uint64_t counts[] = {0, 1, 2, 3, 8, 9, 1000};
    for (uint32_t width : widths) {
        for (uint64_t count : counts) {
            SCOPED_TRACE(testing::Message() << "width " << width << " count " << count);
            BitPacker packer;
            ASSERT_TRUE(packer.SetWidth(width));
            ASSERT_TRUE(packer.Reserve(count));
            for (uint64_t i = 0; i < count; ++i)
                ASSERT_TRUE(packer.WriteBits(Pattern(i)));
            // The write position counts bits, so at width 0 it stays at 0 however many values were
            // written.
            ASSERT_EQ(packer.WritePosition(), count * width);

            const uint8_t* data = packer.Data();
            for (uint64_t i = 0; i < count; ++i)
                for (uint32_t b = 0; b < width; ++b)
                    ASSERT_EQ(BitAt(data, i * width + b), static_cast<int>((Pattern(i) >> b) & 1))
                        << "value " << i << " bit " << b;
            // Bits between the last value and the end of the buffer, including the five spare
            // bytes, must still be zero, so a write never spills past its own width.
            for (uint64_t p = count * width; p < packer.CapacityBits(); ++p)
                ASSERT_EQ(BitAt(data, p), 0) << "spare bit " << p;

            for (uint64_t i = 0; i < count; ++i) {
                // The value is set beforehand to a mixed sentinel, so a read that left the output
                // untouched would not pass as a match.
                uint32_t v = 0xDEADBEEF;
                ASSERT_TRUE(packer.ReadBits(v));
                ASSERT_EQ(v, LowBits(Pattern(i), width)) << "value " << i;
            }
        }
    }
}

// A buffer filled from the outside (as a reader loads a file) reads back by
// the layout: byte 0xA5 0x0F at width 4 gives 5, A, F, 0.
TEST(BitPacker, ReadsBufferLoadedFromOutside)
{
    BitPacker packer;
    ASSERT_TRUE(packer.SetWidth(4));
    ASSERT_TRUE(packer.Reserve(4));
    // Data() is writable, so a caller can load file bytes directly and then read them with the
    // read position still at 0.
    packer.Data()[0] = 0xA5;
    packer.Data()[1] = 0x0F;
    const uint32_t expected[] = {0x5, 0xA, 0xF, 0x0};
    for (uint32_t e : expected) {
        uint32_t v = 99;
        ASSERT_TRUE(packer.ReadBits(v));
        EXPECT_EQ(v, e);
    }
    // RewindRead sets only the read position back to bit 0, so the first value reads again.
    packer.RewindRead();
    uint32_t v = 0;
    ASSERT_TRUE(packer.ReadBits(v));
    EXPECT_EQ(v, 0x5u);
}

// Writing keeps the bits of a byte that other values own.
TEST(BitPacker, WriteKeepsNeighbouringBits)
{
    BitPacker packer;
    ASSERT_TRUE(packer.SetWidth(3));
    ASSERT_TRUE(packer.Reserve(4));
    packer.Data()[1] = 0xFF; // bits 8 to 15 set beforehand
    ASSERT_TRUE(packer.WriteBits(0));
    ASSERT_TRUE(packer.WriteBits(0)); // bits 3 to 5
    // The third 3-bit value covers bits 6 to 8, so only bit 0 of byte 1 is cleared and 0xFF
    // becomes 0xFE.
    ASSERT_TRUE(packer.WriteBits(0)); // bits 6 to 8: clears bit 8 only
    EXPECT_EQ(packer.Data()[0], 0x00);
    EXPECT_EQ(packer.Data()[1], 0xFE);
}

TEST(BitPacker, WritePastEndIsRefusedAndChangesNothing)
{
    struct Case {
        uint32_t width;
        uint64_t count;
    };
    // Each row is {width, count}. At width 12 with count 2 there are 8 bytes, or 64 bits, which
    // hold 5 values. At width 31 with count 3 there are 16 bytes, or 128 bits, which hold 4
    // values.
    const Case cases[] = {{8, 0}, {12, 2}, {31, 3}, {32, 1}, {7, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " count " << c.count);
        BitPacker packer;
        ASSERT_TRUE(packer.SetWidth(c.width));
        ASSERT_TRUE(packer.Reserve(c.count));
        uint64_t written = 0;
        // Writing continues past the reserved count into the spare bytes until a whole value no
        // longer fits.
        while (packer.WriteBits(0xFFFFFFFF))
            ++written;
        // Every value that fits whole is taken, no more.
        EXPECT_EQ(written, packer.CapacityBits() / c.width);
        EXPECT_GE(written, c.count);
        std::vector<uint8_t> before(packer.Data(), packer.Data() + packer.SizeBytes());
        uint64_t position = packer.WritePosition();
        EXPECT_FALSE(packer.WriteBits(0));
        EXPECT_EQ(packer.WritePosition(), position);
        EXPECT_EQ(std::vector<uint8_t>(packer.Data(), packer.Data() + packer.SizeBytes()), before);

        for (uint64_t i = 0; i < written; ++i) {
            uint32_t v = 0;
            ASSERT_TRUE(packer.ReadBits(v));
        }
        // A read past the last whole value fails, sets the output to 0 and does not advance the
        // read position.
        uint32_t v = 7;
        EXPECT_FALSE(packer.ReadBits(v));
        EXPECT_EQ(v, 0u);
        EXPECT_EQ(packer.ReadPosition(), written * c.width);
    }
}

TEST(BitPacker, WithoutBufferEverythingFails)
{
    BitPacker packer;
    ASSERT_TRUE(packer.SetWidth(5));
    // Without a buffer, reads still set the output to 0.
    uint32_t v = 3;
    EXPECT_FALSE(packer.WriteBits(1));
    EXPECT_FALSE(packer.ReadBits(v));
    EXPECT_EQ(v, 0u);
    ASSERT_TRUE(packer.Reserve(2));
    // Free drops the buffer, so writes fail again until the next Reserve.
    packer.Free();
    EXPECT_EQ(packer.SizeBytes(), 0u);
    EXPECT_FALSE(packer.WriteBits(1));
}

// Positions beyond 2^32 bits: a buffer of a little over 512 MiB, filled at
// width 31 so that the crossing falls inside a byte.
TEST(BitPacker, PositionsBeyond32Bits)
{
    const uint32_t width = 31;
    // 2^32 / 31 is 138547332 with remainder 4, and 64 more values carry the writes past the 2^32
    // mark. That is about 4.29e9 bits, or roughly 537 million bytes, which is well inside the
    // 32-bit byte limit.
    const uint64_t count = (uint64_t{1} << 32) / width + 64;
    BitPacker packer;
    ASSERT_TRUE(packer.SetWidth(width));
    // Reserve needs a little over 512 MiB here, so this test is heavy on memory.
    ASSERT_TRUE(packer.Reserve(count));
    ASSERT_GT(packer.CapacityBits(), uint64_t{1} << 32);
    for (uint64_t i = 0; i < count; ++i)
        if (!packer.WriteBits(static_cast<uint32_t>(i * 2654435761u)))
            FAIL() << "write " << i;
    EXPECT_EQ(packer.WritePosition(), count * width);
    // The value that straddles bit 2^32 lands bit by bit where the layout says.
    const uint64_t straddle = (uint64_t{1} << 32) / width;
    // The widening product is cut to 32 bits and then to 31 bits, the same way it was when it was
    // written.
    uint32_t expected = LowBits(static_cast<uint32_t>(straddle * 2654435761u), width);
    for (uint32_t b = 0; b < width; ++b)
        ASSERT_EQ(BitAt(packer.Data(), straddle * width + b), static_cast<int>((expected >> b) & 1)) << b;
    EXPECT_EQ(BitAt(packer.Data(), 0), 0); // the first value (0) was not overwritten
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        if (!packer.ReadBits(v) || v != LowBits(static_cast<uint32_t>(i * 2654435761u), width))
            FAIL() << "read " << i;
    }
}

} // namespace
