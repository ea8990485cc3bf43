/*
 * Checks, one table of cases at a time, the path rules for a peer's paths: whether a path lies
 * below a root, how it maps onto a local folder and back, where an archive in a Zip7 folder is
 * unpacked, and whether two spellings name one path. Each table runs every row under SCOPED_TRACE,
 * so a failure names its inputs. The last two tests build real folders, files and links on disk,
 * then ask why a received file cannot be written.
 */
#include "remote/RemotePaths.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The rows show several things. The root itself and a sibling sharing its prefix (outer) are not
// below it, nor is any path with a '.' or '..' component, a relative path, or one in the other
// form. The drive letter ignores case and separators may be mixed or doubled. A POSIX root
// compares case-sensitively, and '..' inside a name such as a..b is no component.
TEST(RemotePaths, BelowRoot)
{
    struct Case {
        const char* root;
        const char* path;
        bool below;
    };
    const Case cases[] = {
        {"D:\\out", "D:\\out\\a.sriat", true},
        {"D:\\out", "d:/out//sub\\a.sriat", true},
        {"D:\\out\\", "D:\\out\\a", true},
        {"D:\\out", "D:\\out", false},
        {"D:\\out", "D:\\out\\", false},
        {"D:\\out", "D:\\outer\\a", false},
        {"D:\\out", "D:\\out\\..\\a", false},
        {"D:\\out", "D:\\out\\sub\\..\\a", false},
        {"D:\\out", "D:\\out\\.\\a", false},
        {"D:\\out", "out\\a", false},
        {"D:\\out", "/out/a", false},
        {"/srv/out", "/srv/out/a", true},
        {"/srv/out", "/srv/Out/a", false},
        {"/srv/out", "/srv/out/../../etc/passwd", false},
        {"/srv/out", "/srv/out/a..b", true},
    };
    for (const auto& c : cases) {
        // The trace carries both root and path, so a failing row is identified in the test output.
        SCOPED_TRACE(std::string(c.root) + " | " + c.path);
        EXPECT_EQ(IsBelowRoot(c.root, c.path), c.below);
    }
}

TEST(RemotePaths, MapBelowRoot)
{
    // The part below D:\out, Zip7\a.7z, is appended to /srv/in with forward slashes. A path
    // outside the root maps to the empty string.
    EXPECT_EQ(MapBelowRoot("D:\\out", "/srv/in", "D:\\out\\Zip7\\a.7z"), "/srv/in/Zip7/a.7z");
    EXPECT_EQ(MapBelowRoot("D:\\out", "/srv/in", "D:\\other\\a.7z"), "");
}

// The rows show that the folder holding the first Zip7 component below the root wins, so sub\Zip7
// is ignored. Names that merely contain Zip7 (Zip7x, myZip7) count as ordinary folders. A path
// with no Zip7 folder unpacks beside itself.
TEST(RemotePaths, UnpackFolderIsTheFolderHoldingZip7)
{
    struct Case {
        const char* path;
        const char* folder;
    };
    const Case cases[] = {
        {"D:\\out\\line\\Zip7\\a.7z", "/srv/in/line"},
        {"D:\\out\\Zip7\\sub\\Zip7\\a.7z", "/srv/in"},
        {"D:\\out\\Zip7x\\a.7z", "/srv/in/Zip7x"},
        {"D:\\out\\myZip7\\a.7z", "/srv/in/myZip7"},
        {"D:\\out\\a.sriat", "/srv/in"},
        {"D:\\out\\Zip7", "/srv/in"}, // a file named Zip7 is no folder
        {"D:\\other\\Zip7\\a.7z", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(UnpackFolderFor("D:\\out", "/srv/in", c.path), c.folder);
    }
    // A "Zip7" in the root's own path is not the archive's.
    EXPECT_EQ(UnpackFolderFor("/srv/Zip7/out", "/data/in", "/srv/Zip7/out/a/Zip7/b.7z"), "/data/in/a");
}

// A leading drive letter and separator runs are normalised, and a trailing separator is ignored.
// Other case differences, or a missing leading separator, make two different paths.
TEST(RemotePaths, SamePath)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"D:\\out\\Zip7\\Zip7/a.7z", "D:\\out\\Zip7\\Zip7\\a.7z", true},
        {"d:/out//a", "D:\\out\\a", true},
        {"/srv/out/a", "/srv/out//a/", true},
        {"/srv/out/a", "/srv/Out/a", false},
        {"/srv/out/a", "srv/out/a", false},
        {"D:\\out\\a", "D:\\out\\a\\b", false},
        {"D:\\c:\\a", "D:\\C:\\a", false}, // only the leading drive letter ignores case
        {"", "", true},
        {"", "/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        // Each pair is also checked reversed, so the comparison must be symmetric.
        EXPECT_EQ(SamePath(c.a, c.b), c.same);
        EXPECT_EQ(SamePath(c.b, c.a), c.same);
    }
}

TEST(RemotePaths, OneSpellingBelowTheRoot)
{
    // The part below the root is rewritten with the root's own drive spelling and separator, and
    // doubled separators collapse. A trailing separator on the root adds none.
    EXPECT_EQ(SpellBelowRoot("D:\\out", "d:/out/Zip7\\Zip7//a.7z"), "D:\\out\\Zip7\\Zip7\\a.7z");
    EXPECT_EQ(SpellBelowRoot("D:\\out\\", "D:\\out\\a"), "D:\\out\\a");
    EXPECT_EQ(SpellBelowRoot("/srv/out", "/srv/out\\Zip7/a.7z"), "/srv/out/Zip7/a.7z");
    EXPECT_EQ(SpellBelowRoot("/srv/out", "/srv/other/a.7z"), "");
    // PathFromLocal is the reverse of MapBelowRoot: a local path below /srv/in becomes the peer's
    // drive-form path, and one outside gives the empty string.
    EXPECT_EQ(PathFromLocal("D:\\out", "/srv/in", "/srv/in/line/Zip7/a.7z"), "D:\\out\\line\\Zip7\\a.7z");
    EXPECT_EQ(PathFromLocal("D:\\out", "/srv/in", "/srv/other/a.7z"), "");
}

// What stands in the way of a received file is named by its local path.
TEST(RemotePaths, WhyAFileCannotBeWritten)
{
    testsupport::TempDir dir;
    const std::string root = dir.Path() + "/in";
    // a.dat is created as a folder, so a file of that name cannot be written there.
    std::filesystem::create_directories(root + "/folder/a.dat");
    testsupport::WriteAll(root + "/file", {1});
    // The link points back at the temporary folder above the root, so anything below it must be
    // refused.
    std::filesystem::create_symlink(dir.Path(), root + "/link");
    struct Case {
        std::string path;
        std::string why;
    };
    const Case cases[] = {
        {root + "/new/b.dat", ""},
        {root + "/file", ""},
        {root + "/folder/a.dat", "a folder stands at " + root + "/folder/a.dat"},
        {root + "/file/b.dat", "a file stands where the folder " + root + "/file belongs"},
        {root + "/link/b.dat", "a link stands at " + root + "/link"},
        {dir.Path() + "/elsewhere", "not below the receive folder"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WhyNotSafeLocalFile(root, c.path), c.why) << c.path;
        // IsSafeLocalFile must agree with WhyNotSafeLocalFile: safe exactly when no reason is
        // given.
        EXPECT_EQ(IsSafeLocalFile(root, c.path), c.why.empty()) << c.path;
    }
}

// A root in the drive form names what stands in the way with its own
// separator, whatever separators the path below it was given with.
TEST(RemotePaths, WhatStandsInTheWayIsNamedInOneForm)
{
    testsupport::ScopedRoot scoped;
    // The folder is made under the scoped path at D/KW/OUT, where this test expects the drive-form
    // root D:\KW\OUT to be found.
    std::filesystem::create_directories(scoped.Path() + "/D/KW/OUT/sub/a_dir.dat");
    // A forward slash in the path and a trailing backslash on the root both give a message with
    // backslashes throughout.
    EXPECT_EQ(WhyNotSafeLocalFile("D:\\KW\\OUT", "D:\\KW\\OUT/sub/a_dir.dat"),
              "a folder stands at D:\\KW\\OUT\\sub\\a_dir.dat");
    EXPECT_EQ(WhyNotSafeLocalFile("D:\\KW\\OUT\\", "D:\\KW\\OUT\\sub\\a_dir.dat"),
              "a folder stands at D:\\KW\\OUT\\sub\\a_dir.dat");
}

} // namespace
