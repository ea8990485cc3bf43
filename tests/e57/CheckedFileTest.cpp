#include "e57/CheckedFile.h"
#include "e57/Crc32c.h"
#include "e57/E57Exception.h"
#include "platform/BinaryFile.h"
#include "platform/HostPath.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using e57::CheckedFile;

TEST(Crc32cTest, KnownVectors)
{
    struct Case {
        std::vector<uint8_t> data;
        uint32_t crc;
    };
    std::string digits = "123456789";
    const Case cases[] = {
        {std::vector<uint8_t>(digits.begin(), digits.end()), 0xE3069283u},
        {{}, 0x00000000u},
        {std::vector<uint8_t>(32, 0x00), 0x8A9136AAu},
        {std::vector<uint8_t>(32, 0xFF), 0x62A8AB43u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.size());
        EXPECT_EQ(e57::Crc32c(c.data.data(), c.data.size()), c.crc);
        EXPECT_EQ(e57::Crc32cPortable(c.data.data(), c.data.size()), c.crc);
    }
    // The iSCSI test vector of bytes 0..31 ascending.
    std::vector<uint8_t> ascending(32);
    for (int i = 0; i < 32; ++i)
        ascending[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(e57::Crc32c(ascending.data(), ascending.size()), 0x46DD794Eu);
    EXPECT_EQ(e57::Crc32cPortable(ascending.data(), ascending.size()), 0x46DD794Eu);
}

// The instruction path (three lanes joined for a whole page) and the table
// path agree on every length around the word and page sizes, and on pages of
// varied bytes.
TEST(Crc32cTest, InstructionAndTablesAgree)
{
    std::vector<uint8_t> data(2100);
    uint32_t x = 2463534242u;
    for (auto& b : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    for (size_t n : {1, 7, 8, 9, 63, 64, 335, 336, 337, 1019, 1020, 1021, 1024, 2048}) {
        SCOPED_TRACE(n);
        for (size_t at : {0, 1, 5, 52}) // unaligned starts too
            EXPECT_EQ(e57::Crc32c(data.data() + at, n), e57::Crc32cPortable(data.data() + at, n));
    }
    for (size_t page = 0; page < 40; ++page) {
        SCOPED_TRACE(page);
        std::vector<uint8_t> p(data.begin() + static_cast<long>(page * 27), data.begin() + static_cast<long>(page * 27 + 1020));
        if (page % 4 == 0)
            std::fill(p.begin(), p.end(), static_cast<uint8_t>(page == 0 ? 0 : 0xFF)); // uniform pages
        if (page % 4 == 1)
            p[page * 25] ^= 0x80; // one bit apart
        EXPECT_EQ(e57::Crc32c(p.data(), p.size()), e57::Crc32cPortable(p.data(), p.size()));
    }
}

TEST(CheckedFileTest, OffsetMaps)
{
    struct Case {
        uint64_t logical, physical;
    };
    const Case cases[] = {{0, 0}, {1019, 1019}, {1020, 1024}, {1021, 1025}, {2040, 2048}, {10200, 10240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logical);
        EXPECT_EQ(CheckedFile::logicalToPhysical(c.logical), c.physical);
        EXPECT_EQ(CheckedFile::physicalToLogical(c.physical), c.logical);
        EXPECT_TRUE(CheckedFile::isPayload(c.physical));
    }
    EXPECT_FALSE(CheckedFile::isPayload(1020));
    EXPECT_FALSE(CheckedFile::isPayload(1023));
    EXPECT_EQ(CheckedFile::physicalLengthFor(1), 1024u);
    EXPECT_EQ(CheckedFile::physicalLengthFor(1020), 1024u);
    EXPECT_EQ(CheckedFile::physicalLengthFor(1021), 2048u);
}

TEST(CheckedFileTest, PagesCarryBigEndianCrcAndReadBack)
{
    testsupport::TempDir dir;
    std::string path = dir.File("paged.bin");
    std::vector<uint8_t> data(2500);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    {
        CheckedFile f(path, CheckedFile::Mode::Write);
        f.write(data.data(), 10);
        f.hold(10, 8);
        f.write(data.data() + 10, data.size() - 10);
        uint8_t mark[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        f.patch(10, mark, sizeof mark); // page 0 was written already
        std::copy(mark, mark + 8, data.begin() + 10);
        f.finish();
    }
    std::vector<uint8_t> raw = testsupport::ReadAll(path);
    ASSERT_EQ(raw.size(), 3u * 1024);
    for (size_t page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        uint32_t crc = e57::Crc32c(raw.data() + page * 1024, 1020);
        const uint8_t* c = raw.data() + page * 1024 + 1020;
        EXPECT_EQ(c[0], crc >> 24);
        EXPECT_EQ(c[1], (crc >> 16) & 0xFF);
        EXPECT_EQ(c[2], (crc >> 8) & 0xFF);
        EXPECT_EQ(c[3], crc & 0xFF);
    }
    EXPECT_EQ(raw[1024], data[1020]); // second page starts with logical byte 1020

    CheckedFile in(path, CheckedFile::Mode::Read);
    EXPECT_EQ(in.logicalLength(), 3u * 1020);
    std::vector<uint8_t> back(data.size());
    in.read(0, back.data(), back.size());
    EXPECT_EQ(back, data);
}

TEST(CheckedFileTest, FileIsUnderTemporaryNameUntilFinished)
{
    testsupport::TempDir dir;
    std::string path = dir.File("late.bin");
    {
        CheckedFile f(path, CheckedFile::Mode::Write);
        f.write("abc", 3);
        EXPECT_FALSE(FileExists(path));
        f.abandon();
    }
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(FileExists(path + ".part"));
}

// A full disk under the pages: the write whose pages reach the disk fails
// with the cause, and from then on every write, patch and finish fails at
// once, without touching the page buffer (which is full of pages that never
// reached the disk). Nothing stays under the final name.
TEST(CheckedFileTest, FirstFailedWriteEndsTheWriting)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("full.e57");
    // Every write of the file fails as on a full disk.
    static std::string part;
    part = HostPath(path + ".part");
    SetBinaryFileWriteFault([](const std::string& hostPath) { return hostPath == part ? ENOSPC : 0; });
    struct Restore {
        ~Restore() { SetBinaryFileWriteFault(nullptr); }
    } restore;
    auto failsWith = [](const std::function<void()>& step, const char* text) {
        try {
            step();
        } catch (const e57::E57Exception& e) {
            EXPECT_EQ(e.errorCode(), e57::ErrorWriteFailed);
            EXPECT_NE(e.context().find(text), std::string::npos) << e.context();
            return;
        }
        ADD_FAILURE() << "no failure";
    };
    {
        CheckedFile f(path, CheckedFile::Mode::Write);
        const std::vector<uint8_t> block(1000, 0x5A);
        size_t written = 0;
        failsWith(
            [&] {
                for (; written < 200; ++written) // 64 pages go to disk at a time: 65280 bytes
                    f.write(block.data(), block.size());
            },
            "cause=No space left on device");
        EXPECT_EQ(written, 65u);
        for (int i = 0; i < 100; ++i) // far past the page buffer
            failsWith([&] { f.write(block.data(), block.size()); }, "an earlier write failed");
        failsWith([&] { f.patch(0, block.data(), 8); }, "an earlier write failed");
        failsWith([&] { f.finish(); }, "an earlier write failed");
    }
    EXPECT_FALSE(FileExists(path));
}
