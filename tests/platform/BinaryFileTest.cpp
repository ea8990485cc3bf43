#include "platform/BinaryFile.h"
#include "platform/OutputFile.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(BinaryFile, ShortReadFailsAndCountersMove)
{
    testsupport::TempDir dir;
    std::string path = dir.File("a.bin");
    testsupport::WriteAll(path, {1, 2, 3});
    int opens = FileOpenCount, closes = FileCloseCount;
    BinaryFile f;
    ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Read));
    uint8_t buf[4] = {};
    EXPECT_FALSE(f.Read(buf, 4));
    ASSERT_TRUE(f.Seek(1));
    EXPECT_TRUE(f.Read(buf, 2));
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(f.Size(), 3);
    f.Close();
    EXPECT_EQ(FileOpenCount - opens, 1);
    EXPECT_EQ(FileCloseCount - closes, 1);
    EXPECT_FALSE(f.Open(dir.File("missing.bin"), BinaryFile::Mode::Read));
    EXPECT_FALSE(f.Open(dir.Path(), BinaryFile::Mode::Read)); // a folder is not a file
}

TEST(OutputFile, FinalNameAppearsOnlyOnCommit)
{
    testsupport::TempDir dir;
    std::string path = dir.File("out.las");
    {
        OutputFile out;
        ASSERT_TRUE(out.Open(path));
        EXPECT_TRUE(out.WriteText("partial"));
        EXPECT_FALSE(FileExists(path));
    } // abandoned
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(FileExists(OutputFile::TempPathFor(path)));

    OutputFile out;
    ASSERT_TRUE(out.Open(path));
    EXPECT_TRUE(out.WriteText("whole"));
    EXPECT_TRUE(out.Commit());
    EXPECT_EQ(testsupport::ReadText(path), "whole");
    EXPECT_FALSE(FileExists(OutputFile::TempPathFor(path)));
}

} // namespace
