/*
 * Checks that a Windows drive path maps to a per-drive folder under the root, and that POSIX and
 * relative paths keep their form with backslashes turned into slashes. Also checks the default
 * root under HOME and that JoinPath places exactly one separator.
 */
#include "platform/HostPath.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(HostPath, MapsWindowsAndPosixForms)
{
    testsupport::ScopedRoot root;
    const std::string r = root.Path();
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"C:\\KW\\CFG\\Brinemap.bin", r + "/C/KW/CFG/Brinemap.bin"},
        {"c:\\kw\\cfg", r + "/C/kw/cfg"},
        {"E:/out/sub", r + "/E/out/sub"},
        {"D:\\in/mixed\\a.raw", r + "/D/in/mixed/a.raw"},
        {"C:\\KW\\CFG\\Archive\\", r + "/C/KW/CFG/Archive/"},
        {"C:\\\\double\\\\sep", r + "/C/double/sep"},
        {"C:", r + "/C"},
        {"/var/data/a.raw", "/var/data/a.raw"},
        {"relative\\b.raw", "relative/b.raw"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(HostPath(c.in), c.out);
    }
}

TEST(HostPath, DefaultRootIsUnderHome)
{
    testsupport::ScopedRoot root; // saves and restores the variable
    unsetenv("BRINEMAP_ROOT");
    // The expected value falls back to /tmp when HOME is unset.
    std::string home = getenv("HOME") ? getenv("HOME") : "/tmp";
    EXPECT_EQ(BrinemapRoot(), home + "/.brinemap");
    EXPECT_EQ(HostPath("C:\\x"), home + "/.brinemap/C/x");
}

TEST(JoinPath, UsesExactlyOneSeparator)
{
    EXPECT_EQ(JoinPath("/a/b", "c.raw"), "/a/b/c.raw");
    EXPECT_EQ(JoinPath("/a/b/", "c.raw"), "/a/b/c.raw");
    // Only the join point is normalised, and the backslash inside the first part stays as written.
    EXPECT_EQ(JoinPath("D:\\in\\", "\\c.raw"), "D:\\in/c.raw");
    EXPECT_EQ(JoinPath("", "c.raw"), "c.raw");
}

} // namespace
