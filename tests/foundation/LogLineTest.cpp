// FitLogLine: a line too long for the status log loses the middle folders
// of its paths first, then the middle of the line; it keeps its start, its
// end, the words between its paths and every file name.

#include "foundation/LogLine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kDots = "\u2026";

// True when the text is whole UTF-8 (no character cut in two).
bool WholeUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

TEST(LogLine, FitsByShorteningPathsFirst)
{
    const std::string p40(40, 'p'), q40(40, 'q');
    struct Case {
        const char* what;
        std::string line;
        size_t limit;
        std::string expected;
    } cases[] = {
        {"a line that fits stays", "ERROR: x: /a/b/c/d.las", 22, "ERROR: x: /a/b/c/d.las"},
        {"the middle folders of a path go, as few as needed",
         "ERROR: LAS output not written (No space left on device): /data/" + p40 + "/" + q40 + "/out/s.las", 100,
         "ERROR: LAS output not written (No space left on device): /data/" + std::string(12, 'p') + kDots +
             std::string(12, 'q') + "/out/s.las"},
        {"the longer path goes first, the shorter stays", "E: /a/" + p40 + "/" + q40 + "/b/s.raw, /c/d/e/t.raw", 60,
         "E: /a/" + std::string(14, 'p') + kDots + std::string(15, 'q') + "/b/s.raw, /c/d/e/t.raw"},
        {"both paths lose their middles when one is not enough",
         "E: /a/" + p40 + "/b/s.raw: kept by /c/" + q40 + "/d/t.raw", 45,
         "E: /a/" + kDots + "/b/s.raw: kept by /c/" + std::string(2, 'q') + kDots + std::string(2, 'q') + "/d/t.raw"},
        {"backslashes too", "E: C:\\out\\" + p40 + "\\sub\\s.las: failed", 31,
         "E: C:\\out\\" + kDots + "\\sub\\s.las: failed"},
        {"a folder with a blank is no middle folder: the line's middle goes", "E: /a b/" + p40 + " c/s.raw: the end",
         30, "E: /a b/" + std::string(5, 'p') + kDots + "s.raw: the end"},
        {"no path: the line keeps its start and its end", std::string(50, 's') + std::string(50, 'e'), 23,
         std::string(10, 's') + kDots + std::string(10, 'e')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fitted = FitLogLine(c.line, c.limit);
        EXPECT_EQ(fitted, c.expected);
        EXPECT_LE(fitted.size(), c.limit);
    }
}

TEST(LogLine, NeverCutsACharacterInTwo)
{
    // Folders of two-byte letters, cut at every limit from the whole line
    // down to a few bytes.
    std::string folder;
    for (int i = 0; i < 30; ++i)
        folder += "\u00e9";
    const std::string line = "E: /d/" + folder + "/" + folder + "/x/s\u00e9.raw: r\u00e9ason " + folder;
    for (size_t limit = line.size(); limit > 2; --limit) {
        SCOPED_TRACE(limit);
        const std::string fitted = FitLogLine(line, limit);
        ASSERT_LE(fitted.size(), limit);
        ASSERT_TRUE(WholeUtf8(fitted)) << fitted;
    }
}

} // namespace
