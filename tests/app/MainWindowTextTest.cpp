/*
 * Exercises the text helpers behind the main window's fields and labels. Each test calls the
 * helpers directly, with no shared state between tests. The helpers covered filter typed text,
 * convert intensity between units, and build titles, labels and suffixes within fixed sizes. Case
 * tables run under SCOPED_TRACE, so a failure names the typed text.
 */
#include "app/MainWindowText.h"

#include <gtest/gtest.h>

#include <string>

using namespace MainWindowText;

// The length cut comes first, then the cut at the first refused character. For "12x45" with a
// maximum of 4, the length cut gives "12x4" and the refusal cut gives "12". A second '.' or a '-'
// after the start is refused, so "-1.2.3" keeps "-1.2".
TEST(MainWindowTextTest, NumericFilterCutsLengthThenAtFirstRefusedCharacter)
{
    const struct {
        const char* typed;
        size_t maxLength;
        const char* kept;
        // The expected return value: true exactly when the text came back shorter.
        bool cut;
    } cases[] = {
        {"12a.5", 48, "12", true},     {"-1.2.3", 48, "-1.2", true}, {"1-2", 48, "1", true},
        {"-12.50", 48, "-12.50", false}, {".5", 48, ".5", false},    {"0.1234567", 7, "0.12345", true},
        {"12345", 4, "1234", true},    {"12x45", 4, "12", true},     {"", 6, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string text = c.typed;
        EXPECT_EQ(CutNumericText(text, c.maxLength), c.cut);
        EXPECT_EQ(text, c.kept);
    }
}

// Only the first refused character is hunted, so "x/y z" loses its '/' but keeps the space. Every
// copy of that character is removed: "a.b.c-d" loses both dots. The position reported is where the
// first copy was found in the typed text.
TEST(MainWindowTextTest, SuffixFilterRemovesEveryCopyOfTheFirstRefusedCharacter)
{
    const struct {
        const char* typed;
        const char* kept;
        size_t badPosition;
    } cases[] = {
        {"ab c_d", "abc_d", 2}, {"a.b.c-d", "abc-d", 1}, {"run_7-b", "run_7-b", std::string::npos},
        {"x/y z", "xy z", 1},   {"", "", std::string::npos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string text = c.typed;
        // Starting from 0 shows that the function writes npos itself when nothing is refused.
        size_t bad = 0;
        FilterSuffixText(text, bad);
        EXPECT_EQ(text, c.kept);
        EXPECT_EQ(bad, c.badPosition);
    }
    // Text longer than 48 characters is cut to 48, and the call reports a change.
    std::string sixty(60, 'q');
    size_t bad = 0;
    EXPECT_TRUE(FilterSuffixText(sixty, bad));
    EXPECT_EQ(sixty, std::string(48, 'q'));
}

// The answer is the first list character found anywhere in the path, not the leftmost character of
// the path. '\0' means none was found.
TEST(MainWindowTextTest, FirstInvalidPathCharacterFollowsTheListOrder)
{
    EXPECT_EQ(FirstInvalidPathChar("C:\\scan.old"), '.');
    EXPECT_EQ(FirstInvalidPathChar("/data/a+b#c"), '#'); // '#' comes before '+' in the list
    EXPECT_EQ(FirstInvalidPathChar("/data/survey_01/raw-2"), '\0');
}

TEST(MainWindowTextTest, UnitFactorsAndIntensityTexts)
{
    // A base of 1800 counts gives four factors. For example, 900 counts times 1000/1800 shows as
    // "500", and times 1/1800 as "0.5000". IntensityCounts divides back, so 500 at the second
    // factor returns 900.
    const auto f = UnitFactors(1800);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    EXPECT_FLOAT_EQ(f[1], 1000.0f / 1800.0f);
    EXPECT_FLOAT_EQ(f[2], 1.0f / 1800.0f);
    EXPECT_FLOAT_EQ(f[3], 65535.0f / 1800.0f);
    EXPECT_EQ(IntensityText(900, f[1], 1), "500");
    EXPECT_EQ(IntensityText(900, f[2], 2), "0.5000");
    EXPECT_EQ(IntensityText(100, f[0], 0), "100");
    EXPECT_EQ(IntensityCounts(500, f[1]), 900);
    EXPECT_EQ(IntensityCounts(0.5, f[2]), 900);
    EXPECT_EQ(IntensityCounts(1e30, f[0]), 2147483647); // saturates instead of overflowing
}

TEST(MainWindowTextTest, TitleSensorLabelAndTransferDirectory)
{
    EXPECT_EQ(WindowTitle("Brinemap", false), "Brinemap MASTER version 7.01.02.009");
    EXPECT_EQ(WindowTitle("Brinemap", true), "Brinemap PUPPET version 7.01.02.009");
    const struct {
        int model;
        const char* text;
    } labels[] = {{0, "TQ0"}, {2, "TQ2"}, {3, "TQ2"}, {5, "TQ4"}, {6, "TQ5"}};
    for (const auto& l : labels)
        EXPECT_EQ(SensorLabelText(l.model), l.text) << l.model;
    EXPECT_EQ(TransferDirectoryText("/data/survey/", "criaat,sriat"),
              "Transfer Directory: /data/survey/Zip7/criaat,sriat");
}

// The wall-only suffix is the range at one decimal, the pulse count, then the wall part.
TEST(MainWindowTextTest, AutoSuffixPartsAndBound)
{
    ConfigRecord config;
    config.MIN_RANGE_M = 0.5f;
    config.MAX_RANGE_M = 30.0f;
    config.POINTS_PER_PULSE = 5;
    config.WALL_RANGE_M = 1.2f;
    SuffixFilters wallOnly;
    wallOnly.wall = true;
    EXPECT_EQ(BuildAutoSuffix(config, wallOnly), "_r0.5-30.0_rtn5_wall1.2");

    config.CLUTTER_BIN = 1;
    config.CLUTTER_HOOD = 2;
    config.CLUTTER_NEXT = 3;
    config.CLUTTER_PTCNT = 3;
    config.CLUTTER_RANGE_M = 0.02f;
    config.SNR = 120;
    config.GHOST_INTENSITY = 40;
    config.GHOST_RANGE_M = 0.25f;
    config.NUM_AVERAGED = 4;
    const SuffixFilters all{true, true, true, true, true};
    // Only whole parts that fit below 50 characters: the clutter part takes
    // the room the ghost part would need.
    const std::string suffix = BuildAutoSuffix(config, all);
    // A part that does not fit is skipped, but a later short part is still added. Here the average
    // part follows the skipped ghost part, for a total of 47 characters.
    EXPECT_EQ(suffix, "_r0.5-30.0_rtn5_clutterB1H2N3P30.020_snr120_av4");
    EXPECT_LT(suffix.size(), kAutoSuffixSize);
}

// The field is prefilled with 'z' so untouched bytes can be seen. A copy too long for 8 bytes
// keeps 7 characters and ends with the terminator.
TEST(MainWindowTextTest, FieldTextIsStoredBoundedAndTerminated)
{
    char field[8];
    std::memset(field, 'z', sizeof field);
    StoreFieldText(field, "abc");
    EXPECT_EQ(FieldText(field), "abc");
    EXPECT_EQ(field[4], 'z'); // bytes after the terminator are left alone
    StoreFieldText(field, "0123456789");
    EXPECT_EQ(FieldText(field), "0123456");
    EXPECT_EQ(field[7], '\0');
}
