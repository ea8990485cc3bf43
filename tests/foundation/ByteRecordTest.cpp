// The byte record's field accessors: little-endian at the offset, and a field
// reaching past the record reads as zero and leaves the bytes alone.

#include "foundation/ByteRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Record = ByteRecord<12>;

// For each field type, the field is written at the highest offset where it still fits, and the
// stored bytes are checked. It is then written one offset further, where nothing may change. For
// u32, last = 12 - 4 = 8, so bytes 8..11 must read 04 03 02 01.
TEST(ByteRecord, FieldsAtTheLastOffsetThatFitsAndOnePast)
{
    // Plain function pointers hold the setter and the read-back check; captureless lambdas convert
    // to them.
    struct Case {
        const char* name;
        size_t width;
        void (*set)(Record&, size_t);
        bool (*readsBack)(const Record&, size_t);
        std::vector<uint8_t> bytes; // as stored, low byte first
    };
    const Case cases[] = {
        {"u8",
         1,
         [](Record& r, size_t o) { r.SetU8At(o, 0xA5); },
         [](const Record& r, size_t o) { return r.U8At(o) == 0xA5; },
         {0xA5}},
        {"u16",
         2,
         [](Record& r, size_t o) { r.SetU16At(o, 0x1234); },
         [](const Record& r, size_t o) { return r.U16At(o) == 0x1234; },
         {0x34, 0x12}},
        {"i16",
         2,
         [](Record& r, size_t o) { r.SetI16At(o, -2); },
         [](const Record& r, size_t o) { return r.I16At(o) == -2; },
         {0xFE, 0xFF}},
        {"u32",
         4,
         [](Record& r, size_t o) { r.SetU32At(o, 0x01020304); },
         [](const Record& r, size_t o) { return r.U32At(o) == 0x01020304u; },
         {0x04, 0x03, 0x02, 0x01}},
        {"i32",
         4,
         [](Record& r, size_t o) { r.SetI32At(o, -16); },
         [](const Record& r, size_t o) { return r.I32At(o) == -16; },
         {0xF0, 0xFF, 0xFF, 0xFF}},
        {"f32",
         4,
         [](Record& r, size_t o) { r.SetF32At(o, 1.0f); },
         [](const Record& r, size_t o) { return r.F32At(o) == 1.0f; },
         {0x00, 0x00, 0x80, 0x3F}},
        {"f64",
         8,
         [](Record& r, size_t o) { r.SetF64At(o, -2.0); },
         [](const Record& r, size_t o) { return r.F64At(o) == -2.0; },
         {0, 0, 0, 0, 0, 0, 0x00, 0xC0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.bytes.size(), c.width);
        const size_t last = Record::kSize - c.width;

        // The byte check below expects zero before last, so a default-constructed Record must
        // start zeroed.
        Record fits;
        c.set(fits, last);
        EXPECT_TRUE(c.readsBack(fits, last));
        for (size_t i = 0; i < Record::kSize; ++i)
            EXPECT_EQ(fits.bytes[i], i < last ? 0 : c.bytes[i - last]) << "byte " << i;

        Record past;
        // The 0x77 filler sets untouched bytes apart from any byte a setter could write.
        past.bytes.fill(0x77);
        // One past: for f64, 8 + 1 = 9, and the field would end at byte 16 of 12.
        c.set(past, last + 1);
        for (uint8_t b : past.bytes)
            EXPECT_EQ(b, 0x77);
    }
}

TEST(ByteRecord, FieldPastTheRecordReadsAsZero)
{
    Record r;
    r.bytes.fill(0xFF);
    // Each offset is the first one where the field overruns 12 bytes: u8 at 12, 16-bit at 11,
    // 32-bit at 9, f64 at 5.
    EXPECT_EQ(r.U8At(12), 0);
    EXPECT_EQ(r.U16At(11), 0);
    EXPECT_EQ(r.I16At(11), 0);
    EXPECT_EQ(r.U32At(9), 0u);
    EXPECT_EQ(r.I32At(9), 0);
    EXPECT_EQ(r.F32At(9), 0.0f);
    EXPECT_EQ(r.F64At(5), 0.0);
    // SIZE_MAX plus the width wraps around, yet the read must still give zero.
    EXPECT_EQ(r.F64At(SIZE_MAX), 0.0);
    // Bytes 10 and 11 are both 0xFF, so the bound is not off by one.
    EXPECT_EQ(r.U16At(10), 0xFFFF); // the last one that fits
}

} // namespace
