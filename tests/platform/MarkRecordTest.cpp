// Marks where the file system keeps no user attributes: the record in the
// file's own folder, found by name, size and time (never device or inode),
// opened as the root lock is, and bounded.

#include "platform/MarkRecord.h"
#include "platform/FileIdentity.h"
#include "platform/FileMark.h"
#include "platform/PlacedFiles.h"
#include "tests/support/SettingsFileStates.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

constexpr int64_t kSecond = 1'000'000'000;

// One time kept at two precisions, or two times.
TEST(FileTimes, TimesKeptCoarserAreOneTime)
{
    struct Case {
        const char* what;
        int64_t a, b;
        bool same;
    };
    const int64_t fine = 1'700'000'000 * kSecond + 123'456'789;
    const Case cases[] = {
        {"equal", fine, fine, true},
        {"cut to whole seconds (tar)", fine, 1'700'000'000 * kSecond, true},
        {"rounded up to 2 s (FAT)", fine, 1'700'000'002 * kSecond, true},
        {"cut to 10 ms (exFAT)", fine, fine - 3'456'789, true},
        {"10 ms apart, neither on a step", fine, fine + 10'000'001, false},
        {"3 ms apart, neither on a step", fine, fine + 3'000'000, false},
        {"a whole second and 2 s apart", 1'700'000'000 * kSecond, 1'700'000'002 * kSecond, false},
        {"an even second and more than 2 s apart", fine - 3 * kSecond, 1'700'000'000 * kSecond, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SameFileTime(c.a, c.b), c.same);
        EXPECT_EQ(SameFileTime(c.b, c.a), c.same);
    }
}

size_t LinesOf(const std::string& path)
{
    std::ifstream in(path);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

class MarkRecordTest : public ::testing::Test {
protected:
    void SetUp() override { SetFileMarkAttributesOff(true); }
    void TearDown() override { SetFileMarkAttributesOff(false); }
    testsupport::TempDir dir;
};

// The record is keyed by the file's name, size and time: the folder copied
// elsewhere with its times (a drive mounted at another place, where inode
// numbers are new) keeps every mark; a file rewritten since has none.
TEST_F(MarkRecordTest, MarkFollowsTheFolderWhereverItIsMounted)
{
    fs::create_directories(dir.File("drive"));
    const std::string file = dir.File("drive/s.las");
    testsupport::WriteText(file, "LAS");
    ASSERT_TRUE(SetFileMark(file, file, "mark of s"));
    EXPECT_TRUE(fs::exists(dir.File("drive/.brinemap-marks")));
    ASSERT_EQ(testsupport::RunProgram({"/bin/cp", "-a", dir.File("drive"), dir.File("mounted")}), 0);
    ASSERT_NE(IdentityOf(dir.File("mounted/s.las")).inode, IdentityOf(file).inode);
    EXPECT_EQ(FileMarkOf(dir.File("mounted/s.las")).value_or("none"), "mark of s");
    EXPECT_EQ(FileMarkOf(file).value_or("none"), "mark of s");
    testsupport::WriteText(file, "LAS, written again");
    EXPECT_FALSE(FileMarkOf(file).has_value());
    EXPECT_FALSE(MarkFaultIn(dir.File("drive")).has_value());
}

// A temporary marked before its rename gets its line once it stands under
// its final name; a file whose name and size match but whose time does not
// is another file.
TEST_F(MarkRecordTest, TemporaryIsRecordedUnderItsFinalName)
{
    const std::string temporary = dir.File("s.las.part"), final = dir.File("s.las");
    testsupport::WriteText(temporary, "LAS");
    ASSERT_TRUE(SetFileMark(temporary, final, "mark of s"));
    EXPECT_FALSE(FileMarkOf(temporary).has_value());
    ASSERT_TRUE(PlaceFile(temporary, final));
    EXPECT_EQ(FileMarkOf(final).value_or("none"), "mark of s");
    fs::last_write_time(final, fs::last_write_time(final) - std::chrono::seconds(5));
    EXPECT_FALSE(FileMarkOf(final).has_value());
}

// Something else than a regular file at the record's name is never opened,
// followed or waited on: the mark fails, the folder's fault names it, and
// nothing is written where a link points.
TEST_F(MarkRecordTest, WhatStandsAtTheRecordIsNamedAndNeverWrittenThrough)
{
    using testsupport::Leftover;
    struct Case {
        const char* what;
        std::optional<Leftover> leftover; // nothing: a link that leads nowhere
        const char* kind;
    };
    const Case cases[] = {
        {"named pipe", Leftover::NamedPipe, "a named pipe"},
        {"socket", Leftover::Socket, "a socket"},
        {"folder", Leftover::EmptyFolder, "a folder"},
        {"link to a file", Leftover::LinkOutside, "a symbolic link"},
        {"dangling link", std::nullopt, "a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir.File(c.what);
        fs::create_directories(folder);
        const std::string record = folder + "/.brinemap-marks";
        const std::string elsewhere = dir.File(std::string(c.what) + " target");
        if (c.leftover)
            testsupport::PlaceLeftover(*c.leftover, record, elsewhere);
        else
            fs::create_symlink(elsewhere, record);
        const std::string file = folder + "/s.las";
        testsupport::WriteText(file, "LAS");
        EXPECT_FALSE(SetFileMark(file, file, "mark of s"));
        EXPECT_FALSE(FileMarkOf(file).has_value());
        const std::optional<std::string> fault = MarkFaultIn(folder);
        ASSERT_TRUE(fault.has_value());
        EXPECT_NE(fault->find(std::string(c.kind) + " stands at " + record), std::string::npos) << *fault;
        if (c.leftover == Leftover::LinkOutside)
            EXPECT_EQ(testsupport::ReadAll(elsewhere), testsupport::OutsideBytes());
        else
            EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere)));
    }
    // Each folder is given back once, with its cause.
    const std::vector<MarkFault> faults = UnsaidMarkFaults();
    EXPECT_EQ(faults.size(), std::size(cases));
    EXPECT_TRUE(UnsaidMarkFaults().empty());
}

// Lines of files gone or replaced go at the record's first use by a run;
// a file marked again and again keeps the record short.
TEST_F(MarkRecordTest, RecordKeepsOnlyTheLinesOfFilesAsTheyStand)
{
    const std::string kept = dir.File("kept.las"), gone = dir.File("gone.las"), replaced = dir.File("replaced.las");
    for (const std::string& f : {kept, replaced})
        testsupport::WriteText(f, "LAS");
    const int64_t keptTime = IdentityOf(kept).modifiedNs, replacedTime = IdentityOf(replaced).modifiedNs;
    // A record an earlier run left: name, size, time (ns), mark.
    testsupport::WriteText(dir.File(".brinemap-marks"),
                           "kept.las\t3\t" + std::to_string(keptTime) + "\tmark of kept\n" + "gone.las\t3\t" +
                               std::to_string(keptTime) + "\tmark of gone\n" + "replaced.las\t9\t" +
                               std::to_string(replacedTime) + "\tmark of an older file\n");
    EXPECT_EQ(FileMarkOf(kept).value_or("none"), "mark of kept");
    EXPECT_EQ(testsupport::ReadText(dir.File(".brinemap-marks")),
              "kept.las\t3\t" + std::to_string(keptTime) + "\tmark of kept\n");

    const std::string again = dir.File("again.las");
    for (int k = 0; k < 300; ++k) {
        testsupport::WriteText(again, std::string(static_cast<size_t>(k + 1), 'x'));
        ASSERT_TRUE(SetFileMark(again, again, "mark " + std::to_string(k)));
    }
    EXPECT_EQ(FileMarkOf(again).value_or("none"), "mark 299");
    EXPECT_EQ(FileMarkOf(kept).value_or("none"), "mark of kept");
    EXPECT_LE(LinesOf(dir.File(".brinemap-marks")), 2u * 2 + 64 + 1);
}

} // namespace
