/*
 * Checks the text writers' file handling rather than their formatting: output goes to a temporary
 * name and reaches the final path only when closing and placement succeed. TextOutput covers a
 * single file. SplitTextOutput writes one part of a split output, hands its path back through a
 * fixed-size buffer and reports failures through the notifier's message box. OutputParts collects
 * the temporary and final names of all parts and places either all of them or none. The lettered
 * endings and the path buffer helpers are checked on their own.
 */
#include "export/TextOutput.h"

#include "platform/BinaryFile.h"
#include "platform/Notifier.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

TEST(TextOutput, LongLinesAndManyBuffersArriveWhole)
{
    TempDir dir;
    std::string path = dir.File("t.txt");
    TextOutput out;
    ASSERT_TRUE(out.Open(path));
    std::string expected;
    std::string wide(3000, 'w'); // longer than the line buffer
    out.Print("%s|\n", wide.c_str());
    expected += wide + "|\n";
    // The expected text is built with integer arithmetic, i / 2 followed by .500 or .000. This
    // matches %.3f of i * 0.5 without relying on the formatter under test.
    for (int i = 0; i < 20000; ++i) { // several write buffers
        out.Print("%d,%.3f\r\n", i, i * 0.5);
        char line[64];
        std::snprintf(line, sizeof line, "%d,%d.%s\r\n", i, i / 2, i % 2 ? "500" : "000");
        expected += line;
    }
    EXPECT_FALSE(FileExists(path)); // only the temporary name while open
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(testsupport::ReadText(path), expected);
}

TEST(TextOutput, FailureAtCloseIsReportedAndLeavesNoFile)
{
    TempDir dir;
    std::string folder = dir.File("gone");
    std::filesystem::create_directory(folder);
    std::string path = folder + "/t.txt";
    TextOutput out;
    ASSERT_TRUE(out.Open(path));
    out.Print("x\n");
    // Removing the folder after Open and Print makes placing the temporary file fail at Close,
    // which must then report false.
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(out.Close());
    EXPECT_FALSE(FileExists(path));
}

// Installs itself as the notifier for its lifetime and keeps the text of each message box. The
// destructor clears the notifier, so no later test calls a destroyed object.
struct BoxCatcher : Notifier {
    BoxCatcher() { SetNotifier(this); }
    ~BoxCatcher() override { SetNotifier(nullptr); }
    void ShowMessage(const std::string& text, const std::string&) override { boxes.push_back(text); }
    std::vector<std::string> boxes;
};

// The caller's path buffer gets the part that was written or failed; a
// failure names the format and that part, shown and kept as the message.
TEST(TextOutput, SplitOutputGivesBackThePartAndNamesAFailure)
{
    struct Case {
        const char* kind;
        bool opens;
        bool folderRemoved;
        const char* message; // before the path; empty when all goes well
    };
    const Case cases[] = {
        {"CSV", true, false, ""},
        {"PCP", false, false, "ERROR opening PCP file: "},
        {"CSV", true, true, "ERROR writing CSV file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.message);
        TempDir dir;
        BoxCatcher catcher;
        std::string folder = dir.File("out");
        if (c.opens)
            std::filesystem::create_directory(folder);
        const std::string path = folder + "/a.txt";
        // The buffer starts out holding another path, so the checks below show it is overwritten
        // with the part's path in every case, failures included.
        char buffer[kPathBufferSize] = "input.raw";
        SplitTextOutput out(c.kind);
        bool ok = out.OpenPart(path);
        EXPECT_EQ(ok, c.opens);
        if (ok) {
            out.Print("x\n");
            if (c.folderRemoved)
                std::filesystem::remove_all(folder);
            ok = out.Finish(buffer);
        } else {
            EXPECT_FALSE(out.Fail(buffer));
        }
        const bool fails = std::string(c.message).size() > 0;
        EXPECT_EQ(ok, !fails);
        EXPECT_EQ(PathFromBuffer(buffer), path);
        EXPECT_EQ(FileExists(path), !fails);
        // A failure message is the case's prefix followed by the part's path. It is shown once as
        // a box and also kept by Message.
        const std::string expected = fails ? c.message + path : "";
        EXPECT_EQ(out.Message(), expected);
        EXPECT_EQ(catcher.boxes, fails ? std::vector<std::string>{expected} : std::vector<std::string>{});
    }
}

TEST(TextOutput, PartEndingsStayLettersAndInOrder)
{
    // Each part gets one letter up to z, and a z is prefixed for each further 26. Part 26 is za,
    // 51 is zz and 52 is zza, so the names sort in part order.
    const std::pair<uint32_t, const char*> cases[] = {{0, "a.csv"},   {1, "b.csv"},   {25, "z.csv"},
                                                      {26, "za.csv"}, {51, "zz.csv"}, {52, "zza.csv"}};
    for (auto [part, ending] : cases) {
        SCOPED_TRACE(part);
        EXPECT_EQ(LetteredEnding(part, ".csv"), ending);
    }
}

TEST(TextOutput, PathBufferHoldsAtMost511Characters)
{
    char buffer[kPathBufferSize];
    std::memset(buffer, 'q', sizeof buffer);
    // The 600 characters are cut to 511, so the terminator still fits.
    CopyToPathBuffer(buffer, std::string(600, 'p'));
    EXPECT_EQ(PathFromBuffer(buffer), std::string(511, 'p'));
    std::memset(buffer, 'r', sizeof buffer); // no terminator at all
    // With no terminator, the read stops at the end of the buffer and returns all kPathBufferSize
    // characters.
    EXPECT_EQ(PathFromBuffer(buffer).size(), kPathBufferSize);
}

// The parts of one output are put in place together, from the last to the
// first; when one cannot be put in place, none stays. An earlier write's
// files are replaced where the names agree and otherwise left alone.
TEST(TextOutput, PartsArePlacedTogetherOrNotAtAll)
{
    struct Case {
        const char* what;
        std::vector<std::string> parts; // endings written, in order
        std::vector<std::string> earlier; // files of an earlier write
        const char* blocked; // a folder holding a file where this part goes
        bool placed;
        std::vector<std::string> after; // files below the folder afterwards
    } cases[] = {
        {"split", {"a.txt", "b.txt", "c.txt"}, {}, nullptr, true, {"ta.txt", "tb.txt", "tc.txt"}},
        {"over an earlier write", {"a.txt", "b.txt"}, {"a.txt", "za.txt"}, nullptr, true,
         {"ta.txt", "tb.txt", "tza.txt"}},
        {"first part cannot be placed", {"a.txt", "b.txt"}, {}, "a.txt", false, {"ta.txt/x"}},
        {"second part cannot be placed", {"a.txt", "b.txt", "c.txt"}, {}, "b.txt", false, {"tb.txt/x"}},
        {"a part missing", {"", "b.txt"}, {}, nullptr, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string folder = dir.File("out");
        std::filesystem::create_directory(folder);
        for (const std::string& e : c.earlier)
            testsupport::WriteText(folder + "/t" + e, "earlier");
        // A folder with a file inside sits at this part's final name, so the part cannot replace
        // it. The blocker file is all that remains afterwards, which shows the other parts' files
        // were removed as well.
        if (c.blocked != nullptr) {
            std::filesystem::create_directory(folder + "/t" + c.blocked);
            testsupport::WriteText(folder + "/t" + c.blocked + "/x", "");
        }
        OutputParts parts;
        parts.Resize(c.parts.size());
        for (size_t k = 0; k < c.parts.size(); ++k) {
            // An empty ending leaves its slot unset, and Place must then refuse to place any part.
            if (c.parts[k].empty())
                continue;
            SplitTextOutput file("CSV");
            ASSERT_TRUE(file.OpenPart(folder + "/t" + c.parts[k]));
            file.Print("part %zu\n", k);
            ASSERT_TRUE(file.ClosePart());
            // ClosePart leaves the file under its temporary name. Only an earlier write's file can
            // already be at the final name.
            EXPECT_FALSE(FileExists(folder + "/t" + c.parts[k]) && c.earlier.empty());
            // Take(0) passes the part's temporary and final names on, and they are stored in slot
            // k of the shared OutputParts.
            auto [temporary, final] = file.Parts().Take(0);
            parts.Set(k, temporary, final);
        }
        EXPECT_EQ(parts.Place(), c.placed);
        std::vector<std::string> after;
        // Only regular files are collected, relative to the folder and then sorted. The comparison
        // therefore does not depend on directory order, and empty folders are ignored.
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            if (e.is_regular_file())
                after.push_back(std::filesystem::relative(e.path(), folder).string());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, c.after);
        if (c.placed) {
            for (size_t k = 0; k < c.parts.size(); ++k)
                EXPECT_EQ(testsupport::ReadText(folder + "/t" + c.parts[k]), "part " + std::to_string(k) + "\n");
        } else if (c.blocked != nullptr) {
            // FailedName gives the final path that could not be placed.
            EXPECT_EQ(parts.FailedName(), folder + "/t" + c.blocked);
        }
    }
}

} // namespace
