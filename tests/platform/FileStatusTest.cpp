#include "platform/BinaryFile.h"
#include "platform/FileStatus.h"
#include "platform/OutputFile.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// What stands at a path, and whether a regular-only open takes it. A named
// pipe without a writer would hold a plain open or read for ever: here it is
// refused at once.
TEST(FileStatus, EachKindOfFileIsToldAndOnlyARegularFileOpens)
{
    testsupport::TempDir dir;
    testsupport::WriteAll(dir.File("file"), {1, 2, 3});
    ASSERT_EQ(::chmod(dir.File("file").c_str(), 0640), 0);
    ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
    fs::create_directory(dir.File("folder"));
    fs::create_symlink(dir.File("file"), dir.File("link"));
    fs::create_symlink(dir.File("loop"), dir.File("loop"));
    fs::create_symlink(dir.File("nowhere"), dir.File("dangling"));
    struct Case {
        const char* name;
        int error;
        bool link;
        bool regular;
        const char* kind;
        int64_t size;
        int openError; // of OpenRegular for reading and writing; 0: it opens
    } cases[] = {
        {"file", 0, false, true, "a regular file", 3, 0},
        {"pipe", 0, false, false, "a named pipe", 0, EINVAL},
        {"folder", 0, false, false, "a folder", -2, EISDIR},
        {"link", 0, true, true, "a regular file", 3, 0},
        {"loop", ELOOP, true, false, "", -1, ELOOP},
        {"dangling", ENOENT, true, false, "", -1, ENOENT},
        {"missing", ENOENT, false, false, "", -1, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileStatus status = LookAtFile(dir.File(c.name));
        EXPECT_EQ(status.error, c.error);
        EXPECT_EQ(status.link, c.link);
        EXPECT_EQ(status.regular, c.regular);
        EXPECT_STREQ(status.kind, c.kind);
        if (c.size != -2) {
            EXPECT_EQ(status.size, c.size);
        }
        if (c.regular) {
            EXPECT_EQ(status.mode, 0640u);
        }
        BinaryFile file;
        errno = 0;
        EXPECT_EQ(file.OpenRegular(dir.File(c.name), BinaryFile::Mode::ReadWrite), c.openError == 0);
        uint8_t bytes[3] = {};
        if (c.openError != 0) {
            EXPECT_EQ(errno, c.openError);
        } else {
            EXPECT_TRUE(file.Read(bytes, sizeof bytes));
        }
    }
    EXPECT_EQ(ResolvedHostPath(dir.File("link")), fs::canonical(dir.File("file")).string());
    errno = 0;
    EXPECT_EQ(ResolvedHostPath(dir.File("loop")), "");
    EXPECT_EQ(errno, ELOOP);
}

// Links are followed by the rule of the kernel's protected symlinks, whether
// the kernel applies it or not: in a sticky folder every user may write to,
// only a link of the folder's owner or of this user, at the path's end or
// on its way.
TEST(FileStatus, LinksInASharedStickyFolderAreFollowedOnlyAsProtectedSymlinksAre)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser may give a link to another user";
    constexpr unsigned kNobody = 65534;
    struct Case {
        const char* name;
        unsigned folderMode;
        unsigned folderOwner;
        unsigned linkOwner;
        bool throughFolderLink; // the link names a folder the path goes on into
        bool followed;
    };
    const Case cases[] = {
        {"another user's link", 01777, 0, kNobody, false, false},
        {"another user's link to a folder on the way", 01777, 0, kNobody, true, false},
        {"this user's link", 01777, 0, 0, false, true},
        {"the folder owner's link", 01777, kNobody, kNobody, false, true},
        {"a folder that is not sticky", 0777, 0, kNobody, false, true},
        {"a sticky folder only its group may write to", 01770, 0, kNobody, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        fs::create_directories(dir.File("held/inner"));
        testsupport::WriteAll(dir.File("held/inner/file"), {1});
        const std::string shared = dir.File("shared");
        fs::create_directory(shared);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        const std::string link = shared + "/link";
        fs::create_symlink(c.throughFolderLink ? dir.File("held/inner") : dir.File("held/inner/file"), link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

        const std::string path = c.throughFolderLink ? link + "/file" : link;
        std::string refusal;
        errno = 0;
        const std::string resolved = ResolvedHostPath(path, &refusal);
        if (c.followed) {
            EXPECT_EQ(resolved, fs::canonical(dir.File("held/inner/file")).string());
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_EQ(resolved, "");
            EXPECT_EQ(errno, EACCES);
            EXPECT_EQ(refusal, "the symbolic link " + link + " is user 65534's, in the sticky folder " + shared +
                                   " that every user may write to: it is not followed");
        }
    }
}

// The first failure's error number is kept for the message: the open of the
// temporary file, and the rename over a folder.
TEST(OutputFile, ErrorTellsWhichStepFailed)
{
    testsupport::TempDir dir;
    OutputFile out;
    EXPECT_FALSE(out.Open(dir.File("no/such/folder/out.bin")));
    EXPECT_EQ(out.Error(), ENOENT);

    fs::create_directory(dir.File("taken"));
    testsupport::WriteAll(dir.File("taken/inside"), {1});
    ASSERT_TRUE(out.Open(dir.File("taken")));
    EXPECT_EQ(out.Error(), 0);
    ASSERT_TRUE(out.Write("x", 1));
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(out.Error(), EISDIR);
    EXPECT_FALSE(fs::exists(OutputFile::TempPathFor(dir.File("taken"))));
}

} // namespace
