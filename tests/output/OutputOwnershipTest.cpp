/*
 * Tests how an output file is tied to the input recording that produced it.
 * InputStamp::SameRecording compares size, modification time and header time. OwnerMark turns a
 * mark into text and parses it back, and it also reads the older two-line form. OwnerFor weighs a
 * mark against the current input and the files on disk to decide whether an output is the input's
 * own, stale, or another input's, and which input file, if any, keeps it. The last test marks a
 * temporary file by its final name through SetFileMark and OwnerMarkMaker, then reads the mark
 * back with MarkOf.
 */
#include "output/OutputOwnership.h"

#include "platform/FileMark.h"
#include "platform/Folder.h"
#include "platform/HostPath.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Modification times in the stamps count in these units; one second is 1e9.
constexpr int64_t kSecond = 1'000'000'000;

// The same recording: size, the header's time where both are known, the
// modification time as kept.
TEST(OutputOwnership, RecordingsAreToldApartBySizeAndHeaderTime)
{
    // Expected: size must match, and header times are compared only when both sides have one. A
    // time 0.4 s later still matches, while one 3 s later does not.
    InputStamp marked;
    marked.size = 100;
    marked.modified = 50 * kSecond;
    marked.recorded = "0a0b";
    struct Case {
        const char* what;
        int64_t size;
        int64_t modified;
        const char* recorded;
        bool same;
    };
    const Case cases[] = {
        {"as marked", 100, 50 * kSecond, "0a0b", true},
        {"time kept finer", 100, 50 * kSecond + 400'000'000, "0a0b", true},
        {"another size", 101, 50 * kSecond, "0a0b", false},
        {"another header time, time put back", 100, 50 * kSecond, "0a0c", false},
        {"header time not read", 100, 50 * kSecond, "", true},
        {"another time", 100, 53 * kSecond, "0a0b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputStamp now;
        now.size = c.size;
        now.modified = c.modified;
        now.recorded = c.recorded;
        EXPECT_EQ(now.SameRecording(marked), c.same);
    }
}

TEST(OutputOwnership, MarkTextRoundTripsAndOlderMarksAreRead)
{
    // The text form is a header line, the name with newline escaped as "\n" and backslash doubled,
    // then "size time headertime", the input place and the output place.
    OwnerMark mark;
    mark.name = "Zip7/s\nt\\u.riaat";
    mark.stamp.size = 1234;
    mark.stamp.modified = 1'700'000'000'123'456'789;
    mark.stamp.recorded = "e7070501";
    mark.inputPlace = "/data/survey/source/Zip7";
    mark.outputPlace = "/data/survey/target/s.las";
    EXPECT_EQ(mark.Text(), "BRINEMAP-MARK 2\nZip7/s\\nt\\\\u.riaat\n1234 1700000000123456789 e7070501\n"
                           "/data/survey/source/Zip7\n/data/survey/target/s.las");
    const std::optional<OwnerMark> back = OwnerMark::Parse(mark.Text());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->name, mark.name);
    EXPECT_EQ(back->stamp.size, 1234);
    EXPECT_EQ(back->stamp.modified, 1'700'000'000'123'456'789);
    EXPECT_EQ(back->stamp.recorded, "e7070501");
    EXPECT_EQ(back->inputPlace, mark.inputPlace);
    EXPECT_EQ(back->outputPlace, mark.outputPlace);

    // The form earlier runs wrote: the input's path, its size and time.
    const std::optional<OwnerMark> older = OwnerMark::Parse("/data/source/Zip7/Zip7/s.riaat\n77 123456");
    ASSERT_TRUE(older.has_value());
    EXPECT_EQ(older->name, "Zip7/Zip7/s.riaat");
    EXPECT_EQ(older->inputPlace, "/data/source/Zip7/Zip7");
    EXPECT_EQ(older->outputPlace, "");
    EXPECT_EQ(older->stamp.size, 77);
    EXPECT_EQ(older->stamp.modified, 123456);
    EXPECT_TRUE(older->stamp.recorded.empty());
    // Rejected: empty text, an empty path line, a non-numeric size, and a new-form mark with "-"
    // as header time and only one place line.
    for (const char* bad : {"", "\n1 2", "/a/s.riaat\nsize", "BRINEMAP-MARK 2\ns.riaat\n1 2 -\n/a"})
        EXPECT_FALSE(OwnerMark::Parse(bad).has_value()) << bad;
}

// For the input "s.riaat" in "src", a file under one of its names marked
// as the case says (the marked input's folder: "src", "other" or "gone"):
// whose it is.
TEST(OutputOwnership, WhoseFileByItsMark)
{
    testsupport::TempDir dir;
    // The folders "src" and "other" both hold an "s.riaat", so a name alone cannot identify the
    // recording.
    for (const char* folder : {"src", "other", "out", "moved"})
        fs::create_directories(dir.File(folder));
    for (const char* file : {"src/s.riaat", "src/t.riaat", "other/s.riaat", "other/u.riaat"})
        testsupport::WriteText(dir.File(file), file);
    const std::string output = dir.File("out/s.las");
    testsupport::WriteText(output, "LAS");
    // The input's name is its path relative to the source folder.
    const KnownInput input =
        KnownInput::Of(dir.File("src"), dir.File("src/s.riaat"), InputStamp::Of(dir.File("src/s.riaat")));
    ASSERT_EQ(input.name, "s.riaat");

    struct Case {
        const char* what;
        const char* name;
        bool sameStamp;
        const char* inputFolder;
        const char* outputFolder; // where the file was put when marked
        Belonging belongs;
        const char* keeper; // below dir, or empty
    };
    // Expected: the same name and stamp make the file Own wherever it lies. A changed stamp makes
    // it Another only while the marked input folder still holds that name and the file is still
    // where it was marked; otherwise it is Changed. For another name, the keeper is found in the
    // input's source folder, or in the marked folder while the file has not moved.
    const Case cases[] = {
        {"its own, where it was put", "s.riaat", true, "src", "out", Belonging::Own, ""},
        {"its own, copied or moved since", "s.riaat", true, "gone", "moved", Belonging::Own, ""},
        {"the input changed", "s.riaat", false, "src", "out", Belonging::Changed, ""},
        {"another recording of the name still in its folder", "s.riaat", false, "other", "out", Belonging::Another,
         "other/s.riaat"},
        {"another recording of the name, gone", "s.riaat", false, "gone", "out", Belonging::Changed, ""},
        {"another recording of the name, the file copied since", "s.riaat", false, "other", "moved", Belonging::Changed,
         ""},
        {"another input of the source folder", "t.riaat", true, "gone", "moved", Belonging::Another, "src/t.riaat"},
        {"another input where it stood", "u.riaat", true, "other", "out", Belonging::Another, "other/u.riaat"},
        {"another input where it stood, the file moved since", "u.riaat", true, "other", "moved", Belonging::Another,
         ""},
        {"another input gone", "v.riaat", true, "other", "out", Belonging::Another, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnerMark mark;
        mark.name = c.name;
        mark.stamp = input.stamp;
        // A one-byte size change is enough for SameRecording to fail.
        if (!c.sameStamp)
            mark.stamp.size += 1;
        // Places are built on the resolved temp path so they compare equal to the paths OwnerFor
        // resolves.
        mark.inputPlace = ResolvedPath(dir.Path()) + "/" + c.inputFolder;
        mark.outputPlace = ResolvedPath(dir.Path()) + "/" + c.outputFolder + "/s.las";
        const OutputOwner owner = OwnerFor(input, mark, output);
        EXPECT_EQ(owner.belongs, c.belongs);
        // An empty keeper in the table means no file is expected to keep the output.
        EXPECT_EQ(owner.keeper, *c.keeper ? ResolvedPath(dir.Path()) + "/" + c.keeper : "");
    }
}

// The mark a file gets names where it was put under its final name, not the
// temporary it was marked as.
TEST(OutputOwnership, MarkNamesTheFinalPlaceOfTheFile)
{
    testsupport::TempDir dir;
    fs::create_directories(dir.File("src/Zip7"));
    testsupport::WriteText(dir.File("src/Zip7/s.riaat"), "RIAAT");
    const KnownInput input =
        KnownInput::Of(dir.File("src"), dir.File("src/Zip7/s.riaat"), InputStamp::Of(dir.File("src/Zip7/s.riaat")));
    EXPECT_EQ(input.name, "Zip7/s.riaat");
    const std::string temporary = dir.File("s.las.part");
    testsupport::WriteText(temporary, "LAS");
    // The mark is written onto the temporary file but made for the final path, which is what
    // outputPlace must name.
    ASSERT_TRUE(SetFileMark(temporary, dir.File("s.las"), OwnerMarkMaker(input)(dir.File("s.las"))));
    const std::optional<OwnerMark> mark = MarkOf(temporary);
    ASSERT_TRUE(mark.has_value());
    EXPECT_EQ(mark->name, "Zip7/s.riaat");
    // 5 is the length of "RIAAT", the input file's content.
    EXPECT_EQ(mark->stamp.size, 5);
    EXPECT_EQ(mark->inputPlace, ResolvedPath(dir.Path()) + "/src/Zip7");
    EXPECT_EQ(mark->outputPlace, ResolvedPath(dir.Path()) + "/s.las");
}

} // namespace
