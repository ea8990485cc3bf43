#include "platform/BinaryFile.h"
#include "platform/OutputFile.h"

#include "tests/support/SettingsFileStates.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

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

// The end of a file is not an error; a read that fails is. The start of
// this process's memory file is never mapped: reading it fails with EIO.
TEST(BinaryFile, ReadErrorIsToldApartFromTheEndOfTheFile)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("short.bin");
    testsupport::WriteAll(path, {1, 2, 3});
    BinaryFile f;
    ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Read));
    uint8_t buf[8] = {};
    EXPECT_FALSE(f.Read(buf, sizeof buf));
    EXPECT_FALSE(f.ReadFailed());

    BinaryFile memory;
    if (!memory.Open("/proc/self/mem", BinaryFile::Mode::Read))
        GTEST_SKIP() << "/proc/self/mem cannot be opened here";
    EXPECT_FALSE(memory.Read(buf, sizeof buf));
    EXPECT_TRUE(memory.ReadFailed());
    ASSERT_TRUE(memory.Open(path, BinaryFile::Mode::Read)); // opening again starts afresh
    EXPECT_FALSE(memory.ReadFailed());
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

// A temporary name must fit wherever its final name fits: a file name holds
// at most 255 bytes, and ".part" behind a name of 251 to 255 bytes would not.
// Whatever a killed run or anyone else left at the temporary name is
// replaced without being opened or followed: the open never waits on a
// named pipe and never writes through a link.
TEST(OutputFile, LeftoverAtTheTemporaryNameIsReplacedUnopened)
{
    for (const testsupport::LeftoverCase& c : testsupport::Leftovers()) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string path = dir.File("out.las");
        const std::string outside = dir.File("elsewhere/precious.txt");
        testsupport::PlaceLeftover(c.leftover, OutputFile::TempPathFor(path), outside);
        OutputFile out;
        ASSERT_TRUE(out.Open(path)) << std::strerror(out.Error());
        ASSERT_TRUE(out.WriteText("points"));
        ASSERT_TRUE(out.Commit());
        EXPECT_EQ(testsupport::ReadText(path), "points");
        testsupport::ExpectLeftoverGone(OutputFile::TempPathFor(path), outside);
    }
}

// A folder with something in it is not the writer's to remove: the open
// fails with the system's cause and the folder keeps its contents.
TEST(OutputFile, FolderThatIsNotEmptyAtTheTemporaryNameFailsTheOpen)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("out.las");
    const std::string inside = OutputFile::TempPathFor(path) + "/kept.txt";
    std::filesystem::create_directories(OutputFile::TempPathFor(path));
    testsupport::WriteText(inside, "kept");
    OutputFile out;
    EXPECT_FALSE(out.Open(path));
    EXPECT_EQ(out.Error(), ENOTEMPTY);
    EXPECT_EQ(testsupport::ReadText(inside), "kept");
    EXPECT_FALSE(FileExists(path));
}

// A file opened to be written is a regular file: a named pipe at its name
// fails the open at once instead of holding it until a reader comes.
TEST(BinaryFile, WriteOpenRefusesANamedPipeAtOnce)
{
    testsupport::TempDir dir;
    const std::string pipe = dir.File("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    for (BinaryFile::Mode mode : {BinaryFile::Mode::Write, BinaryFile::Mode::Append}) {
        BinaryFile file;
        EXPECT_FALSE(file.Open(pipe, mode));
    }
}

// A file made or written (a daily log in a shared root, say) is never
// reached through a symbolic link at its name: the file a link names is
// neither filled nor made.
TEST(BinaryFile, WriteOpenNeverGoesThroughALink)
{
    testsupport::TempDir dir;
    const std::string outside = dir.File("outside.txt"), missing = dir.File("missing.txt");
    testsupport::WriteAll(outside, {'k', 'e', 'p', 't'});
    for (BinaryFile::Mode mode : {BinaryFile::Mode::Write, BinaryFile::Mode::Append}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const std::string toFile = dir.File("to-file"), dangling = dir.File("dangling");
        std::filesystem::create_symlink(outside, toFile);
        std::filesystem::create_symlink(missing, dangling);
        for (const std::string& link : {toFile, dangling}) {
            BinaryFile file;
            errno = 0;
            EXPECT_FALSE(file.Open(link, mode) && file.Write("x", 1) && file.Close()) << link;
            EXPECT_EQ(errno, ELOOP) << link;
        }
        EXPECT_EQ(testsupport::ReadText(outside), "kept");
        EXPECT_FALSE(std::filesystem::exists(missing));
        std::filesystem::remove(toFile);
        std::filesystem::remove(dangling);
    }
}

// A regular-only open refuses a named pipe by its look: the pipe is never
// opened, not even for a moment, so no writer waiting at its other end is
// woken and none sees a reader.
TEST(BinaryFile, RegularOpenRefusesANamedPipeWithoutOpeningIt)
{
    testsupport::TempDir dir;
    const std::string pipe = dir.File("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const BinaryFile::Mode modes[] = {BinaryFile::Mode::Read, BinaryFile::Mode::ReadWrite, BinaryFile::Mode::Write,
                                      BinaryFile::Mode::Append};
    for (BinaryFile::Mode mode : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        bool sawReader = false;
        {
            testsupport::PipeWatch watch(pipe);
            BinaryFile file;
            errno = 0;
            EXPECT_FALSE(file.OpenRegular(pipe, mode));
            EXPECT_EQ(errno, EINVAL);
            sawReader = watch.SawReader();
        }
        EXPECT_FALSE(sawReader) << "the named pipe was opened";
    }
}

TEST(OutputFile, TemporaryNameFitsWhereverTheFinalNameFits)
{
    auto nameOf = [](const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); };
    const std::string x250(250, 'x'), x251(251, 'x'), x255(255, 'x');
    struct Case {
        const char* what;
        std::string final;
        bool plainPart; // "<final>.part"
    } cases[] = {
        {"short", "C:\\out\\a.las", true},
        {"250 bytes", "/out/" + x250, true},
        {"251 bytes", "/out/" + x251, false},
        {"255 bytes", "C:\\out\\" + x255, false},
        {"no folder", x255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string temp = OutputFile::TempPathFor(c.final);
        if (c.plainPart) {
            EXPECT_EQ(temp, c.final + ".part");
            continue;
        }
        EXPECT_EQ(nameOf(temp).size(), 255u);
        EXPECT_TRUE(temp.ends_with(".part"));
        // Same folder, the name's first bytes kept.
        EXPECT_EQ(temp.substr(0, c.final.size() - nameOf(c.final).size()),
                  c.final.substr(0, c.final.size() - nameOf(c.final).size()));
        EXPECT_EQ(nameOf(temp).substr(0, 200), nameOf(c.final).substr(0, 200));
        EXPECT_EQ(OutputFile::TempPathFor(c.final), temp); // the same every time
    }
    // Long names that differ only at their ends get temporary names of their own.
    EXPECT_NE(OutputFile::TempPathFor("/out/" + x250 + "_u.las"), OutputFile::TempPathFor("/out/" + x250 + "_s.las"));
    // A UTF-8 character is never cut in two: 127 two-byte characters and one
    // byte make 255 bytes; the kept part ends on a character boundary.
    std::string wide;
    for (int i = 0; i < 127; ++i)
        wide += "\xc3\xa9";
    wide += "x";
    const std::string name = nameOf(OutputFile::TempPathFor("/out/" + wide));
    const size_t kept = name.size() - std::string(".0123456789abcdef.part").size();
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(kept % 2, 0u);
    EXPECT_EQ(name.substr(0, kept), wide.substr(0, kept));
}

TEST(OutputFile, LongestFileNameIsWrittenAndCommitted)
{
    testsupport::TempDir dir;
    for (size_t length : {250u, 251u, 255u}) {
        SCOPED_TRACE(length);
        const std::string path = dir.File(std::string(length - 4, 'x') + ".las");
        OutputFile out;
        ASSERT_TRUE(out.Open(path));
        EXPECT_TRUE(out.WriteText("whole"));
        ASSERT_TRUE(out.Commit());
        EXPECT_EQ(testsupport::ReadText(path), "whole");
        EXPECT_FALSE(FileExists(OutputFile::TempPathFor(path)));
    }
}

TEST(OutputFile, ReleasedTemporaryIsTheCallersToPlace)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("a.csv");
    OutputFile out;
    ASSERT_TRUE(out.Open(path));
    EXPECT_TRUE(out.WriteText("rows"));
    const std::optional<std::string> temp = out.Release();
    ASSERT_TRUE(temp.has_value());
    EXPECT_EQ(*temp, OutputFile::TempPathFor(path));
    out.Abandon(); // no longer its own: left alone
    EXPECT_EQ(testsupport::ReadText(*temp), "rows");
    EXPECT_FALSE(FileExists(path));

    // A file that could not be closed whole is not handed over.
    OutputFile closed;
    EXPECT_FALSE(closed.Release().has_value());
}

} // namespace

// Reads move bounded chunks and, given an abort flag, give up between them:
// a stop need not wait out a slow disk for the whole of a large read.
namespace abortable {

std::atomic<int> g_chunks{0};
std::atomic<int> g_abortAtChunk{-1};
std::atomic<bool>* g_flag = nullptr;

void CountChunk(const std::string&)
{
    if (++g_chunks == g_abortAtChunk.load() && g_flag != nullptr)
        g_flag->store(true);
}

} // namespace abortable

TEST(BinaryFile, ReadGivesUpBetweenChunksOnceItsAbortFlagIsSet)
{
    constexpr size_t kChunk = BinaryFile::kReadChunk;
    constexpr size_t kSize = 5 * kChunk + 3;
    testsupport::TempDir dir;
    const std::string path = dir.File("large.bin");
    std::vector<uint8_t> bytes(kSize);
    for (size_t i = 0; i < kSize; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    testsupport::WriteAll(path, bytes);

    struct Case {
        const char* name;
        bool setBefore; // the flag is set before the read starts
        int abortAtChunk; // the flag is set as this chunk starts (-1: never)
        bool whole;
        int64_t position; // after the read
        int chunks;
    } const cases[] = {
        {"no stop: whole, in bounded chunks", false, -1, true, static_cast<int64_t>(kSize), 6},
        {"stopped before the read", true, -1, false, 0, 0},
        {"stopped during the second chunk", false, 2, false, static_cast<int64_t>(2 * kChunk), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> abort{c.setBefore};
        abortable::g_chunks = 0;
        abortable::g_abortAtChunk = c.abortAtChunk;
        abortable::g_flag = &abort;
        SetBinaryFileReadHook(&abortable::CountChunk);
        BinaryFile f;
        f.SetAbortFlag(&abort);
        ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Read));
        std::vector<uint8_t> got(kSize);
        const bool read = f.Read(got.data(), got.size());
        SetBinaryFileReadHook(nullptr);
        EXPECT_EQ(read, c.whole);
        EXPECT_EQ(f.ReadAborted(), !c.whole);
        EXPECT_FALSE(f.ReadFailed()); // a stop is not a disk fault
        EXPECT_EQ(f.Tell(), c.position);
        EXPECT_EQ(abortable::g_chunks.load(), c.chunks);
        if (c.whole) {
            EXPECT_EQ(got, bytes);
        }
    }
}
