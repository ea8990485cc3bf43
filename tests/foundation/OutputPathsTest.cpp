/*
 * Tests how an output path is derived from an input path, its base folder and a target folder, and
 * how the folder-making helpers behave. ScopedRoot maps Windows-form paths below a temporary root,
 * while host paths are used as given. PathsNotifier installs itself as the process notifier for
 * its lifetime and records every message as caption|text. Tests can then check which failures are
 * shown to the user and that successes show nothing.
 */
#include "foundation/OutputPaths.h"
#include "platform/BinaryFile.h"
#include "platform/HostPath.h"
#include "platform/Notifier.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

class PathsNotifier : public Notifier {
public:
    PathsNotifier() { SetNotifier(this); }
    // Clearing the notifier on destruction keeps a later message from reaching an object that no
    // longer exists.
    ~PathsNotifier() override { SetNotifier(nullptr); }
    void ShowMessage(const std::string& text, const std::string& caption) override
    {
        messages.push_back(caption + "|" + text);
    }
    std::vector<std::string> messages;
};

TEST(OutputPaths, InputExtensionsByMode)
{
    // Each of modes 0 to 3 has its own input extension. Any other mode, negative ones included,
    // gets an empty string, which makes MakeOutputPathWithSuffix refuse it.
    EXPECT_EQ(InputExtension(0), ".raw");
    EXPECT_EQ(InputExtension(1), ".riaat");
    EXPECT_EQ(InputExtension(2), ".criaat");
    EXPECT_EQ(InputExtension(3), ".sriat");
    EXPECT_EQ(InputExtension(4), "");
    EXPECT_EQ(InputExtension(-1), "");
}

// Windows-form paths, mapped below a temporary root.
TEST(OutputPaths, WindowsFormTable)
{
    testsupport::ScopedRoot root;
    PathsNotifier notes;
    // The cases cover several rules. The input must end in the extension of its mode, compared
    // case-sensitively, and only the file name counts, so a folder called x.raw neither matches
    // nor hurts. A suffix may hold no separator or dots, and the input needs a folder part. The
    // output keeps the target as written, so a forward-slash target is followed by backslashes.
    // The folder check in madeFolder shows that both separators reach the same folder.
    struct Case {
        const char* name;
        int mode;
        const char* input;
        const char* base;
        const char* target;
        const char* suffix;
        const char* extension;
        const char* expected; // nullptr: refused
        const char* madeFolder;
    } cases[] = {
        {"sub folder", 0, "D:\\in\\sub\\a.raw", "D:\\in", "E:\\out", "", ".las", "E:\\out\\sub\\a.las", "E:\\out\\sub"},
        {"wrong mode", 1, "D:\\in\\sub\\a.raw", "D:\\in", "E:\\out", "", ".las", nullptr, nullptr},
        {"extension case", 0, "D:\\in\\sub\\a.RAW", "D:\\in", "E:\\out", "", ".las", nullptr, nullptr},
        {"unknown mode", 4, "D:\\in\\sub\\a.raw", "D:\\in", "E:\\out", "", ".las", nullptr, nullptr},
        {"folder named x.raw", 0, "D:\\in\\x.raw\\a.raw", "D:\\in", "E:\\out", "", ".e57", "E:\\out\\x.raw\\a.e57",
         "E:\\out\\x.raw"},
        {"extension only inside a folder name", 0, "D:\\in\\x.raw\\a.txt", "D:\\in", "E:\\out", "", ".las", nullptr,
         nullptr},
        {"extension not at the end", 0, "D:\\in\\a.raw.old", "D:\\in", "E:\\out", "", ".las", nullptr, nullptr},
        {"base with trailing separator", 0, "D:\\in\\sub\\a.raw", "D:\\in\\", "E:\\out", "", ".las",
         "E:\\out\\sub\\a.las", "E:\\out\\sub"},
        {"target with trailing separator", 1, "D:\\in\\b.riaat", "D:\\in", "E:\\out2\\", "", ".csv", "E:\\out2\\b.csv",
         "E:\\out2"},
        {"forward-slash target", 2, "D:\\in\\s\\c.criaat", "D:\\in", "E:/fw", "", ".PCP", "E:/fw/s\\c.PCP",
         "E:\\fw\\s"},
        {"suffix", 0, "D:\\in\\a.raw", "D:\\in", "E:\\out", "_x", ".las", "E:\\out\\a_x.las", "E:\\out"},
        {"suffix and output suffix", 3, "D:\\in\\d\\e.sriat", "D:\\in", "E:\\out", "_UTM31N", "_s.e57",
         "E:\\out\\d\\e_UTM31N_s.e57", "E:\\out\\d"},
        {"suffix with separator", 0, "D:\\in\\a.raw", "D:\\in", "E:\\out", "_x\\..\\y", ".las", nullptr, nullptr},
        {"suffix with dots", 0, "D:\\in\\a.raw", "D:\\in", "E:\\out", "..", ".las", nullptr, nullptr},
        {"no folder in input", 0, "a.raw", "", "E:\\out", "", ".las", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sentinel proves that a refused call leaves the output argument untouched.
        std::string out = "unchanged";
        bool ok = MakeOutputPathWithSuffix(c.mode, c.input, c.base, c.target, c.suffix, c.extension, out);
        if (!c.expected) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(out, "unchanged");
            // BuildOutputPath must agree with MakeOutputPathWithSuffix: false on every refusal and
            // the same path on success.
            EXPECT_FALSE(BuildOutputPath(c.mode, c.input, c.base, c.target, c.suffix, c.extension));
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(BuildOutputPath(c.mode, c.input, c.base, c.target, c.suffix, c.extension), c.expected);
        // The folder part of the output must have been created as a side effect of building the
        // path.
        EXPECT_TRUE(FolderExists(c.madeFolder));
        EXPECT_FALSE(FileExists(out)); // only folders are made
    }
    // No case, refused or accepted, may show a message.
    EXPECT_TRUE(notes.messages.empty());
    // A refused input leaves no folder behind.
    EXPECT_FALSE(FolderExists("E:\\out\\x.raw\\a.txt"));
}

TEST(OutputPaths, MakeOutputPathIsTheUnsuffixedForm)
{
    testsupport::ScopedRoot root;
    std::string out;
    ASSERT_TRUE(MakeOutputPath(0, "D:\\in\\sub\\a.raw", "D:\\in", "E:\\out", ".las", out));
    EXPECT_EQ(out, "E:\\out\\sub\\a.las");
    // The drive letter becomes a top-level folder under the temporary root, so E:\out\sub is found
    // at E/out/sub.
    EXPECT_TRUE(FolderExists(root.Path() + "/E/out/sub"));
}

// Host (POSIX) paths stay as they are.
TEST(OutputPaths, PosixFormTable)
{
    // Only a TempDir is used here, with no ScopedRoot, so these host paths are used and created
    // exactly as given.
    testsupport::TempDir dir;
    const std::string in = dir.Path() + "/in";
    const std::string out = dir.Path() + "/out";
    struct Case {
        const char* name;
        std::string input, base, target, expected, folder;
    } cases[] = {
        {"nested", in + "/p/q/a.raw", in, out, out + "/p/q/a.las", out + "/p/q"},
        {"trailing separators", in + "/p/a.raw", in + "/", out + "/", out + "/p/a.las", out + "/p"},
        {"folder named x.raw", in + "/x.raw/b.raw", in, out, out + "/x.raw/b.las", out + "/x.raw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string result;
        ASSERT_TRUE(MakeOutputPath(0, c.input, c.base, c.target, ".las", result));
        EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(FolderExists(c.folder));
    }
}

TEST(OutputPaths, OverlongPathIsRefused)
{
    testsupport::ScopedRoot root;
    std::string longName(505, 'n');
    std::string out;
    EXPECT_FALSE(MakeOutputPath(0, "D:\\in\\" + longName + ".raw", "D:\\in", "E:\\out", ".las", out));
    std::string fits(496, 'f'); // E:\out\ (7) + 496 + .las (4) = 507
    EXPECT_TRUE(MakeOutputPath(0, "D:\\in\\" + fits + ".raw", "D:\\in", "E:\\out", ".las", out));
    EXPECT_EQ(out.size(), 507u);
}

TEST(OutputPaths, CreateFolderPathMakesFoldersUpToLastSeparator)
{
    testsupport::ScopedRoot root;
    PathsNotifier notes;
    // Only folders up to the last separator are made: LOG counts as a file name here, and it
    // becomes a folder only once a trailing separator follows it.
    EXPECT_TRUE(CreateFolderPath("C:\\KW\\LOG"));
    EXPECT_TRUE(FolderExists("C:\\KW"));
    EXPECT_FALSE(FolderExists("C:\\KW\\LOG"));
    EXPECT_TRUE(CreateFolderPath("C:\\KW\\LOG\\"));
    EXPECT_TRUE(FolderExists("C:\\KW\\LOG"));
    EXPECT_TRUE(CreateFolderPath("C:/KW/CFG/Archive/"));
    EXPECT_TRUE(FolderExists("C:\\KW\\CFG\\Archive"));
    // A doubled separator is taken as one, so no empty folder name is attempted.
    EXPECT_TRUE(CreateFolderPath("C:\\KW\\\\double\\"));
    EXPECT_TRUE(FolderExists("C:\\KW\\double"));
    EXPECT_TRUE(notes.messages.empty());
}

TEST(OutputPaths, CreateFolderPathFailuresAreShown)
{
    testsupport::ScopedRoot root;
    PathsNotifier notes;
    // A file where a folder should be.
    ASSERT_EQ(::mkdir(HostPath("C:").c_str(), 0700), 0);
    testsupport::WriteText(HostPath("C:\\blocker"), "a file, not a folder");
    struct Case {
        const char* path;
    } cases[] = {{"C:\\"}, {"C:"}, {""}, {"C:\\KW"}, {"C:\\blocker\\sub\\"}};
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(CreateFolderPath(c.path));
        expected.push_back(std::string("Brinemap|Error Creating Folder: ") + c.path);
    }
    // Every failure shows exactly one message naming the path as it was passed, in call order.
    EXPECT_EQ(notes.messages, expected);
    // The refused C:\KW must not have been created.
    EXPECT_FALSE(FolderExists("C:\\KW"));
}

TEST(OutputPaths, CreateDirectoryTree)
{
    testsupport::ScopedRoot root;
    PathsNotifier notes;
    // Unlike CreateFolderPath, CreateDirectoryTree makes every component including the last one,
    // and an existing tree counts as success.
    EXPECT_TRUE(CreateDirectoryTree("C:\\a\\b\\c"));
    EXPECT_TRUE(FolderExists("C:\\a"));
    EXPECT_TRUE(FolderExists("C:\\a\\b"));
    EXPECT_TRUE(FolderExists("C:\\a\\b\\c"));
    EXPECT_TRUE(CreateDirectoryTree("C:\\a\\b\\c")); // existing: nothing to do
    EXPECT_TRUE(CreateDirectoryTree("C:/a/b/d/"));
    EXPECT_TRUE(FolderExists("C:\\a\\b\\d"));
    // A path without a separator fails, and so does one through a file. By the final check,
    // neither failure shows a message.
    EXPECT_FALSE(CreateDirectoryTree("nosep"));
    testsupport::WriteText(HostPath("C:\\a\\file"), "x");
    EXPECT_FALSE(CreateDirectoryTree("C:\\a\\file\\sub"));
    EXPECT_TRUE(notes.messages.empty());
}

TEST(OutputPaths, AccessDeniedIsShown)
{
    // The superuser is not held back by permission bits, so the refusal this test needs would not
    // happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere";
    testsupport::ScopedRoot root;
    PathsNotifier notes;
    ASSERT_TRUE(CreateDirectoryTree("C:\\locked"));
    // Mode 0500 removes write permission, so no folder can be made inside.
    ASSERT_EQ(::chmod(HostPath("C:\\locked").c_str(), 0500), 0);
    EXPECT_FALSE(CreateDirectoryTree("C:\\locked\\inner"));
    EXPECT_FALSE(CreateFolderPath("C:\\locked\\inner\\"));
    ::chmod(HostPath("C:\\locked").c_str(), 0700);
    // Each permission failure shows the access-denied message. CreateFolderPath then adds its own
    // message naming the path.
    EXPECT_EQ(notes.messages, (std::vector<std::string>{
                                  "Brinemap|ERROR - Access denied, cannot create directory!",
                                  "Brinemap|ERROR - Access denied, cannot create directory!",
                                  "Brinemap|Error Creating Folder: C:\\locked\\inner\\",
                              }));
}

TEST(OutputPaths, WorkingDirectoryIsUntouched)
{
    testsupport::ScopedRoot root;
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    EXPECT_TRUE(CreateDirectoryTree("C:\\w\\x\\y"));
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    // Creating a tree must leave the process working directory where it was.
    EXPECT_STREQ(before, after);
}

} // namespace
