#include "platform/Folder.h"

#include "tests/support/TestSupport.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Kind = FolderEntry::Kind;

TEST(Folder, EntriesSortedByNameWithLinksNotTakenForFolders)
{
    testsupport::TempDir dir;
    // Created out of order: the listing must not follow creation or hash order.
    testsupport::WriteText(dir.File("b.raw"), "b");
    ASSERT_EQ(::mkdir(dir.File("Zip7").c_str(), 0777), 0);
    testsupport::WriteText(dir.File("a.raw"), "a");
    testsupport::WriteText(dir.File("B.raw"), "B");
    ASSERT_EQ(::symlink("..", dir.File("up").c_str()), 0);
    ASSERT_EQ(::symlink("a.raw", dir.File("c.raw").c_str()), 0);
    ASSERT_EQ(::symlink("missing", dir.File("d.raw").c_str()), 0);

    struct Expected {
        const char* name;
        Kind kind;
    };
    const Expected expected[] = {
        {"B.raw", Kind::File}, {"Zip7", Kind::Folder}, {"a.raw", Kind::File}, {"b.raw", Kind::File},
        {"c.raw", Kind::File}, {"d.raw", Kind::Other}, {"up", Kind::Other},
    };
    std::vector<FolderEntry> entries = ListFolder(dir.Path());
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].kind, expected[i].kind);
    }
}

TEST(Folder, MissingFolderListsNothing)
{
    testsupport::TempDir dir;
    EXPECT_TRUE(ListFolder(dir.File("none")).empty());
    EXPECT_TRUE(ListFolder("").empty()); // not the working folder
    testsupport::WriteText(dir.File("f"), "x");
    EXPECT_TRUE(ListFolder(dir.File("f")).empty());
}

// A folder whose names may be read but not searched (mode 0644, what
// `chmod -R 644` leaves) shows nothing of its entries: it is no listing, and
// says why, as one that cannot be read at all; empty or not.
TEST(Folder, FolderThatCannotBeSearchedIsNotListed)
{
    if (!testsupport::RunsUnprivileged())
        return;
    struct Case {
        mode_t mode;
        bool empty;
        int error;
        size_t listed;
    };
    const Case cases[] = {{0644, false, EACCES, 0},
                          {0644, true, EACCES, 0},
                          {0000, false, EACCES, 0},
                          {0555, false, 0, 1},
                          {0311, false, EACCES, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::oct << c.mode << (c.empty ? " empty" : ""));
        testsupport::TempDir dir;
        const std::string folder = dir.File("s");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        if (!c.empty)
            testsupport::WriteText(folder + "/a.raw", "a");
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        int error = -1;
        const std::vector<FolderEntry> entries = ListFolder(folder, error);
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(entries.size(), c.listed);
    }
}

// Spellings of one place give one text: separators, "." and "..", links,
// a closing separator; the part that does not exist yet is kept as written.
TEST(Folder, ResolvedPathGivesOneTextForOnePlace)
{
    testsupport::TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("s").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(dir.File("s/Zip7").c_str(), 0777), 0);
    ASSERT_EQ(::symlink("s", dir.File("link").c_str()), 0);
    const std::string s = ResolvedPath(dir.File("s"));
    ASSERT_FALSE(s.empty());
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {dir.File("s/"), s},
        {dir.File("s//Zip7/.."), s},
        {dir.File("s/./Zip7"), s + "/Zip7"},
        {dir.File("link"), s},
        {dir.File("link/Zip7/a.criaat"), s + "/Zip7/a.criaat"},
        {dir.File("s/new/../b.criaat"), s + "/b.criaat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ResolvedPath(c.path), c.expected);
    }
    EXPECT_EQ(ResolvedPath(""), "");
}

} // namespace
