#include "platform/Folder.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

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
