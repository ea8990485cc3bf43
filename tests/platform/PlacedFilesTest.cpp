// PlaceFile and RemoveIfStillPlaced: a file put in place is known by its
// identity at its rename, and is removed only while it is still that file.

#include "platform/PlacedFiles.h"
#include "platform/OutputFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Writes a file through OutputFile, as every writer does.
bool Commit(const std::string& path, const std::string& text)
{
    OutputFile out;
    return out.Open(path) && out.WriteText(text) && out.Commit();
}

TEST(PlacedFiles, ThePlacingThreadsRecordKnowsEachFileAsItsRenameLeftIt)
{
    testsupport::TempDir dir;
    const std::string a = dir.File("a.las"), b = dir.File("b.las");
    PlacementRecord record;
    {
        PlacementRecord::Scope placing(&record);
        ASSERT_TRUE(Commit(a, "ours"));
        // Another thread's placement is not this record's.
        std::thread other([&] { EXPECT_TRUE(Commit(b, "not ours")); });
        other.join();
    }
    ASSERT_TRUE(Commit(b, "after the scope"));
    const std::vector<PlacedFile> files = record.Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, a);
    EXPECT_EQ(files[0].identity, IdentityOf(a));
    EXPECT_FALSE(record.IdentityAt(b));
}

TEST(PlacedFiles, RemovesOnlyTheFileThatWasPlaced)
{
    enum class Then { Nothing, Replaced, Rewritten, Linked, Removed };
    struct Case {
        const char* what;
        Then then;
        bool removed;
    } cases[] = {
        {"still the placed file", Then::Nothing, true},
        {"replaced by another file", Then::Replaced, false},
        {"rewritten in place, longer", Then::Rewritten, false},
        {"a link to it put at its name", Then::Linked, false},
        {"gone", Then::Removed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const std::string path = dir.File("s.las");
        PlacementRecord record;
        {
            PlacementRecord::Scope placing(&record);
            ASSERT_TRUE(Commit(path, "placed"));
        }
        switch (c.then) {
        case Then::Nothing: break;
        case Then::Replaced:
            fs::remove(path);
            testsupport::WriteText(path, "another run's");
            break;
        case Then::Rewritten: testsupport::WriteText(path, "placed, then rewritten"); break;
        case Then::Linked:
            fs::rename(path, dir.File("moved.las"));
            fs::create_symlink(dir.File("moved.las"), path);
            break;
        case Then::Removed: fs::remove(path); break;
        }
        const bool present = fs::exists(fs::symlink_status(path));
        EXPECT_EQ(record.RemoveIfStillPlaced(path), c.removed);
        EXPECT_EQ(fs::exists(fs::symlink_status(path)), present && !c.removed);
    }
}

} // namespace
