/*
 * Checks PackFile7z and ExtractFile7z, which run the 7z program to pack one file into an archive
 * and to unpack an archive into a folder. Packing goes through a ".part" name beside the archive.
 * The tests check that no archive and no part file remain after a failure or a stop, and that a
 * leftover at the part name is replaced. The fixture skips when the default 7z is absent and
 * resets the program setting before and after each test, since some tests point it at a shell
 * script. ArchiveEntries and Extracted read results back with the real 7z, putting paths after
 * "--" so none is taken as a switch.
 */
#include "platform/SevenZip.h"

#include "platform/ProgramRunner.h"
#include "tests/support/SettingsFileStates.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using testsupport::TempDir;

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The names an archive holds, from "7z l -slt" ("Path = ..." lines after the
// archive's own).
std::vector<std::string> ArchiveEntries(const std::string& archive)
{
    // -slt lists each entry as "Key = value" lines; -spd keeps wildcard characters in names
    // literal, so "*.criaat" names only itself.
    ProgramRun run = RunProgramAndWait(kDefaultSevenZipProgram, {"l", "-slt", "-spd", "--", archive});
    std::vector<std::string> names;
    std::istringstream lines(run.output);
    bool pastHead = false;
    for (std::string line; std::getline(lines, line);) {
        // The archive's own Path line comes before the dashed separator line; only the Path lines
        // after it name entries, e.g. {"a b.criaat"} for an archive of that one file.
        if (line.rfind("----------", 0) == 0)
            pastHead = true;
        else if (pastHead && line.rfind("Path = ", 0) == 0)
            names.push_back(line.substr(7));
    }
    return names;
}

std::string Extracted(const std::string& archive, const std::string& folder, const std::string& name)
{
    // The exit result is not checked; a failed extraction shows up as text read back that does not
    // match.
    RunProgramAndWait(kDefaultSevenZipProgram, {"x", "-y", "-spd", "-o" + folder, "--", archive});
    return testsupport::ReadText(folder + "/" + name);
}

class SevenZipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Exists(kDefaultSevenZipProgram))
            GTEST_SKIP() << "7z is not installed (scripts/setup installs p7zip-full)";
        // An empty setting falls back to the environment and then the default; resetting here and
        // in TearDown keeps one test's script from reaching the next.
        SetSevenZipProgram("");
    }
    void TearDown() override { SetSevenZipProgram(""); }
    TempDir m_dir;
};

TEST_F(SevenZipTest, PacksNamesThatAShellWouldRunOrSplit)
{
    const std::string marker = m_dir.File("ran");
    // Names with blanks, shell separators, substitutions, a leading dash, a leading @, a wildcard
    // and a quote; the marker "ran" appears only if a shell ran one.
    const std::string names[] = {
        "a b.criaat",   "x;touch ran.criaat", "$(touch ran).criaat", "`touch ran`.criaat", "-rf.criaat",
        "@list.criaat", "*.criaat",           "it's.criaat",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string file = m_dir.File(name);
        testsupport::WriteText(file, "points of " + name);
        // The test does not make the Zip7 folder, so a successful pack has to create it.
        const std::string archive = m_dir.File("Zip7/" + name + ".7z");
        std::string error;
        ASSERT_TRUE(PackFile7z(archive, file, nullptr, error)) << error;
        EXPECT_FALSE(Exists(archive + ".part"));
        // The archive holds the bare file name, not the folder path it was packed from.
        EXPECT_EQ(ArchiveEntries(archive), std::vector<std::string>{name});
        TempDir out;
        EXPECT_EQ(Extracted(archive, out.Path(), name), "points of " + name);
        EXPECT_FALSE(Exists(marker));
    }
}

TEST_F(SevenZipTest, ReplacesAnExistingArchiveAndAStalePartialOne)
{
    const std::string file = m_dir.File("a.criaat");
    const std::string other = m_dir.File("b.criaat");
    const std::string archive = m_dir.File("a.7z");
    testsupport::WriteText(file, "first");
    testsupport::WriteText(other, "other");
    std::string error;
    ASSERT_TRUE(PackFile7z(archive, other, nullptr, error)) << error;
    // A stale part file must be discarded, not added to, by the second pack.
    testsupport::WriteText(archive + ".part", "stale");
    ASSERT_TRUE(PackFile7z(archive, file, nullptr, error)) << error;
    // 7z adds to an archive it finds; the packer must start a new one.
    EXPECT_EQ(ArchiveEntries(archive), std::vector<std::string>{"a.criaat"});
}

TEST_F(SevenZipTest, FailedPackLeavesNoArchive)
{
    struct Case {
        const char* name;
        std::string script; // a stand-in for 7z; empty: the real one
        bool fileMissing;
    };
    const Case cases[] = {
        {"input missing", "", true},
        {"archiver fails after writing part of the archive", "printf partial > \"$8\"; exit 2", false},
        {"archiver killed", "printf partial > \"$8\"; kill -9 $$", false},
        {"archiver claims success but writes nothing", "exit 0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = m_dir.File("in.criaat");
        const std::string archive = m_dir.File("out.7z");
        if (c.fileMissing)
            std::filesystem::remove(file);
        else
            testsupport::WriteText(file, "points");
        std::string program;
        if (!c.script.empty()) {
            program = m_dir.File("fake7z");
            testsupport::WriteText(program, "#!/bin/sh\n" + c.script + "\n");
            ::chmod(program.c_str(), 0755);
        }
        // An empty program restores the default for the case that uses the real 7z.
        SetSevenZipProgram(program);
        std::string error;
        EXPECT_FALSE(PackFile7z(archive, file, nullptr, error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(Exists(archive));
        EXPECT_FALSE(Exists(archive + ".part"));
    }
}

// Whatever stands at the archive's temporary name goes before 7z runs: 7z
// would add to it, write through a link or fail on a folder.
TEST_F(SevenZipTest, LeftoverAtTheTemporaryNameIsReplacedUnopened)
{
    for (const testsupport::LeftoverCase& c : testsupport::Leftovers()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.File("a.criaat");
        const std::string archive = dir.File("Zip7/a.7z");
        const std::string outside = dir.File("elsewhere/precious.txt");
        testsupport::WriteText(file, "points");
        // outside lies in another folder so that a leftover link can point at it; the pack must
        // succeed and replace the leftover without touching outside.
        testsupport::PlaceLeftover(c.leftover, archive + ".part", outside);
        std::string error;
        ASSERT_TRUE(PackFile7z(archive, file, nullptr, error)) << error;
        EXPECT_EQ(ArchiveEntries(archive), std::vector<std::string>{"a.criaat"});
        testsupport::ExpectLeftoverGone(archive + ".part", outside);
    }
}

// The failure says 7-Zip's own cause whole, without the paths 7-Zip names
// (the log line names the file after the cause).
TEST_F(SevenZipTest, FailureGivesSevenZipsCauseWithoutThePaths)
{
    const std::string file = m_dir.File("in.criaat");
    const std::string archive = m_dir.File("out.7z");
    testsupport::WriteText(file, "points");
    const std::string program = m_dir.File("fake7z");
    // What 7-Zip 16.02 prints when the disk is full.
    testsupport::WriteText(program, "#!/bin/sh\n"
                                    "printf '\\n7-Zip [64] 16.02\\n\\nCreating archive: %s\\n\\nItems to compress: "
                                    "1\\n\\n\\nSystem ERROR:\\nerrno=28 : No space left on device\\n' \"$8\"\n"
                                    "exit 2\n");
    ::chmod(program.c_str(), 0755);
    SetSevenZipProgram(program);
    std::string error;
    EXPECT_FALSE(PackFile7z(archive, file, nullptr, error));
    // The expected text is the exit status and the two cause lines joined by a space; the banner
    // and the line naming the archive path are not in it.
    EXPECT_EQ(error, "7-Zip exit status 2: System ERROR: errno=28 : No space left on device");
}

TEST_F(SevenZipTest, StopEndsThePackWithoutAnArchive)
{
    const std::string file = m_dir.File("in.criaat");
    testsupport::WriteText(file, "points");
    const std::string archive = m_dir.File("out.7z");
    // With stop already set, no 7z runs, so neither the archive nor its part file may appear.
    std::atomic<bool> stop{true};
    std::string error;
    EXPECT_FALSE(PackFile7z(archive, file, &stop, error));
    EXPECT_FALSE(Exists(archive));
    EXPECT_FALSE(Exists(archive + ".part"));
}

TEST_F(SevenZipTest, ProgramComesFromTheSettingThenTheEnvironment)
{
    // With no setting, BRINEMAP_7Z from the environment wins if set, otherwise the default path; a
    // set value then overrides both.
    EXPECT_EQ(SevenZipProgram(), std::getenv("BRINEMAP_7Z") ? std::getenv("BRINEMAP_7Z") : kDefaultSevenZipProgram);
    SetSevenZipProgram("/opt/7z");
    EXPECT_EQ(SevenZipProgram(), "/opt/7z");
}

TEST_F(SevenZipTest, ExtractsIntoTheFolderAndRefusesAMissingArchive)
{
    // Both names hold shell syntax that would create a file named pwned if a shell read them; the
    // test checks for it in the temporary folder and in the working directory.
    const std::string file = m_dir.File("$(touch pwned) a.sriat");
    testsupport::WriteText(file, "returns");
    const std::string archive = m_dir.File("a;touch pwned.7z");
    std::string error;
    ASSERT_TRUE(PackFile7z(archive, file, nullptr, error)) << error;
    const std::string out = m_dir.File("out");
    ASSERT_TRUE(ExtractFile7z(archive, out, nullptr, error)) << error;
    EXPECT_EQ(testsupport::ReadText(out + "/$(touch pwned) a.sriat"), "returns");
    EXPECT_FALSE(Exists(m_dir.File("pwned")));
    EXPECT_FALSE(Exists("pwned"));

    error.clear();
    // A missing archive fails, and the error names it as missing.
    EXPECT_FALSE(ExtractFile7z(m_dir.File("none.7z"), out, nullptr, error));
    EXPECT_NE(error.find("missing"), std::string::npos);
}

} // namespace
