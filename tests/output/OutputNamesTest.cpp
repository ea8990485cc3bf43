/*
 * Tests how output file names and name parts are built from a ConfigRecord. OutputFileName maps an
 * input under SOURCE to the same relative place under TARGET and inserts the suffix, a name part
 * and an ending; with OUT_FOLDERS set, some endings also get a type folder. OutputNameSuffix cuts
 * the configured suffix to 64 characters. OutputNamePart picks the navigation part of a name.
 * PossibleNameParts lists every part a name could take before the navigation is known. Each
 * table-driven case starts from a fresh record and sets only the fields it tests.
 */
#include "output/OutputNames.h"

#include "platform/HostPath.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstring>

namespace {

// Zero-fills the whole 512-byte field and copies at most 511 characters, so the last byte stays a
// terminator even when the text is longer than the field.
void SetText(char (&field)[512], const char* text)
{
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, sizeof field - 1);
}

// Every expected path in the first test assumes this SOURCE and TARGET.
ConfigRecord Folders()
{
    ConfigRecord c;
    SetText(c.SOURCE, "D:\\in");
    SetText(c.TARGET, "E:\\out");
    return c;
}

TEST(OutputNames, PathsByEndingFolderAndSuffix)
{
    struct Case {
        const char* what;
        const char* suffix;
        bool outFolders;
        int dataType;
        const char* namePart;
        const char* input;
        const char* ending;
        const char* expected; // nullptr: no name
    };
    // The ending is appended verbatim after the stem, suffix and name part, so "a.PCP" yields
    // "aa.PCP". A suffix "x" becomes "_x" ("a_x_u.las"). With OUT_FOLDERS, E57 and PCP endings
    // pick Comb, Sat, UnSat or Filt from the data type and the ending, while LAS stays beside
    // those folders. An upper-case or non-final ".raw", or a suffix climbing out with "..\", gives
    // no name.
    const Case cases[] = {
        {"plain", "", false, 0, "", "D:\\in\\sub\\a.raw", ".las", "E:\\out\\sub\\a.las"},
        {"suffix", "x", false, 0, "", "D:\\in\\sub\\a.raw", "_u.las", "E:\\out\\sub\\a_x_u.las"},
        {"name part", "", false, 0, "_aL", "D:\\in\\a.raw", ".csv", "E:\\out\\a_aL.csv"},
        {"suffix and UTM", "x", false, 0, "_UTM 5U", "D:\\in\\a.raw", ".las", "E:\\out\\a_x_UTM 5U.las"},
        {"combined E57", "", true, 0, "", "D:\\in\\sub\\a.raw", ".e57", "E:\\out\\Comb\\sub\\a.e57"},
        {"saturated E57", "", true, 1, "", "D:\\in\\a.raw", "_s.e57", "E:\\out\\Sat\\a_s.e57"},
        {"unsaturated E57", "", true, 1, "", "D:\\in\\a.raw", "_u.e57", "E:\\out\\UnSat\\a_u.e57"},
        {"filtered E57", "", true, 1, "", "D:\\in\\a.raw", "_f.e57", "E:\\out\\Filt\\a_f.e57"},
        {"PCP type 0", "", true, 0, "", "D:\\in\\a.raw", ".PCP", "E:\\out\\Comb\\a.PCP"},
        {"split PCP type 2", "", true, 2, "", "D:\\in\\a.raw", "a.PCP", "E:\\out\\UnSat\\aa.PCP"},
        {"LAS beside the folders", "", true, 1, "", "D:\\in\\a.raw", "_s.las", "E:\\out\\a_s.las"},
        {"E57 without folders", "", false, 1, "", "D:\\in\\a.raw", "_s.e57", "E:\\out\\a_s.e57"},
        {"archive", "", false, 0, "", "D:\\in\\Zip7\\a.raw", ".7z", "E:\\out\\Zip7\\Zip7\\a.7z"},
        {"extension case", "", false, 0, "", "D:\\in\\a.RAW", ".las", nullptr},
        {"extension not at the end", "", false, 0, "", "D:\\in\\a.raw.bak", ".las", nullptr},
        {"suffix leaves the folder", "..\\x", false, 0, "", "D:\\in\\a.raw", ".las", nullptr},
    };
    // A fresh record per case keeps one case's suffix and flags from leaking into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigRecord config = Folders();
        SetText(config.SUFFIX, c.suffix);
        config.OUT_FOLDERS = c.outFolders;
        config.DATA_TYPE = c.dataType;
        std::optional<std::string> name = OutputFileName(config, 0, c.input, c.namePart, c.ending);
        if (c.expected == nullptr) {
            // The streamed value is only evaluated when the expectation fails, that is, when a
            // name exists to dereference.
            EXPECT_FALSE(name.has_value()) << *name;
        } else {
            // ASSERT stops the case before dereferencing an empty optional.
            ASSERT_TRUE(name.has_value());
            EXPECT_EQ(*name, c.expected);
        }
    }
}

TEST(OutputNames, SuffixIsCutAt64Characters)
{
    ConfigRecord config = Folders();
    const std::string long70(70, 's');
    SetText(config.SUFFIX, long70.c_str());
    // 70 's' characters keep only 64, then get "_" before them and the name part after them.
    EXPECT_EQ(OutputNameSuffix(config, "_aL"), "_" + std::string(64, 's') + "_aL");
}

TEST(OutputNames, NamePartBySurveyAndNavigation)
{
    struct Case {
        const char* what;
        int mode; // 0 RAW, 1 RIAAT, 2 CRIAAT, 3 SRIAT
        bool utm, stat, gravity, xpf;
        int zone;
        char band;
        const char* expected;
    };
    // Expected rule: the UTM part needs the zone enabled, moving processing, XPF navigation, a
    // nonzero zone and a band. A zone below 10 is padded with a space. Otherwise "_aL" appears
    // only for gravity alignment in modes 0 and 1, and any other case gives "".
    const Case cases[] = {
        {"moving UTM from XPF", 0, true, false, false, true, 31, 'U', "_UTM31U"},
        {"zone printed in two", 0, true, false, true, true, 5, 'U', "_UTM 5U"},
        {"polar zone", 0, true, false, true, true, 62, 'Z', "_UTM62Z"},
        // Flat-earth navigation with the zone left automatic names no zone:
        // the name without navigation, never "_UTM 0-".
        {"no zone named, gravity aligned", 0, true, false, true, true, 0, '-', "_aL"},
        {"no zone named", 1, true, false, false, true, 0, '-', ""},
        {"zone without a band", 0, true, false, false, true, 31, '-', ""},
        {"moving UTM from NAV", 0, true, false, true, false, 31, 'U', "_aL"},
        {"static UTM", 0, true, true, true, true, 31, 'U', "_aL"},
        {"local, gravity aligned", 0, false, false, true, true, 31, 'U', "_aL"},
        {"local", 0, false, false, false, true, 31, 'U', ""},
        {"RIAAT, gravity aligned", 1, false, false, true, true, 31, 'U', "_aL"},
        // CRIAAT and SRIAT input: never "_aL", whatever the gravity bit.
        {"CRIAAT, gravity aligned", 2, false, true, true, false, 31, 'U', ""},
        {"SRIAT, gravity aligned", 3, false, true, true, false, 31, 'U', ""},
        {"CRIAAT, moving UTM from XPF", 2, true, false, true, true, 31, 'U', "_UTM31U"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A default record; only the three flags under test are set per case.
        ConfigRecord config;
        config.UTM_ZONE_ENABLE = c.utm;
        config.STATIC_PROCESSING = c.stat;
        config.GRAVITY_ALIGN = c.gravity;
        EXPECT_EQ(OutputNamePart(config, c.mode, c.xpf, c.zone, c.band), c.expected);
    }
}

TEST(OutputNames, PossibleNamePartsBeforeTheNavigationIsKnown)
{
    ConfigRecord config;
    config.GRAVITY_ALIGN = 1;
    // Only gravity is set, so modes 0 and 1 allow "_aL" and modes 2 and 3 only the empty part.
    EXPECT_EQ(PossibleNameParts(config, 0), std::vector<std::string>{"_aL"});
    EXPECT_EQ(PossibleNameParts(config, 1), std::vector<std::string>{"_aL"});
    EXPECT_EQ(PossibleNameParts(config, 2), std::vector<std::string>{""});
    EXPECT_EQ(PossibleNameParts(config, 3), std::vector<std::string>{""});

    // A fixed zone and band add exactly one UTM part ahead of the fallback part.
    config.UTM_ZONE_ENABLE = 1;
    config.UTM_ZONE = 32;
    config.UTM_BAND = 'V';
    EXPECT_EQ(PossibleNameParts(config, 0), (std::vector<std::string>{"_UTM32V", "_aL"}));
    EXPECT_EQ(PossibleNameParts(config, 2), (std::vector<std::string>{"_UTM32V", ""}));

    config.UTM_ZONE = 0; // automatic: any of 60 zones and 20 bands
    config.UTM_BAND = '-';
    std::vector<std::string> parts = PossibleNameParts(config, 0);
    // 60 zones times 20 bands, then four polar names, then the fallback: 1205 entries. They run
    // zone by zone, bands "C" to "X", so entry 1199 is "_UTM60X".
    ASSERT_EQ(parts.size(), 60u * 20u + 4u + 1u); // and the polar zones
    EXPECT_EQ(parts.front(), "_UTM 1C");
    EXPECT_EQ(parts[60 * 20 - 1], "_UTM60X");
    EXPECT_EQ(std::vector<std::string>(parts.end() - 5, parts.end()),
              (std::vector<std::string>{"_UTM61A", "_UTM61B", "_UTM62Y", "_UTM62Z", "_aL"}));
}

} // namespace
