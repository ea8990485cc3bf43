/*
 * Checks the dialog's pure rules without any window: the mount-row lookup, the clutter and
 * position preset tables, the number and IP text filters, IP normalisation, UTM zone parsing and
 * the access-code match. Each test starts from plain values or from a record at the defaults and
 * compares the result with a table of expected cases. The preset tests read back the record fields
 * after applying a preset. That pins both what each preset writes and, where checked, what it
 * leaves alone.
 */
#include "app/ConfigDlgRules.h"
#include "foundation/ConfigRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Gives each case a fresh default record, so no case sees another's edits; the scratch record is
// needed only as SetDefaults' first argument.
ConfigRecord Defaults()
{
    ConfigRecord scratch, record;
    ConfigRecord::SetDefaults(scratch, record, false);
    return record;
}

// Where no special row applies, the expected row is 15 * tq + 3 * direction + ins - 18, as the row
// comments show. Direction 7 gives row 91, and panTilt 3 gives row 92, even over direction 7. A
// negative result, one past row 93 or one from huge inputs falls back to 93.
TEST(MountSelection, Table)
{
    struct Case {
        int tq, direction, ins, panTilt, expected;
    } const cases[] = {
        {4, 3, 2, 0, 53},  // 60 + 9 + 2 - 18
        {4, 3, 2, 3, 92},  // the maker's pan-tilt unit
        {4, 7, 2, 0, 91},  // inversion rings
        {5, 7, 4, 3, 92},  // the pan-tilt row wins over inversion rings
        {5, 6, 4, 0, 79},  // 75 + 18 + 4 - 18
        {0, 1, 1, 0, 93},  // negative
        {6, 6, 4, 0, 93},  // 94 is past the last row
        {1, 1, 1, 1, 1},   // 15 + 3 + 1 - 18
        {2147483647, 2147483647, 2147483647, 0, 93}, // a damaged record does not overflow
        {-2147483647, 0, 0, 0, 93},
    };
    // The trace puts the four inputs into any failure message, since the loop alone would not say
    // which row failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tq << " " << c.direction << " " << c.ins << " " << c.panTilt);
        EXPECT_EQ(MountSelectionFor(c.tq, c.direction, c.ins, c.panTilt), c.expected);
    }
}

// Each level writes a full row of cluster and clutter fields; the range is kept in metres and
// ClutterRangeSteps turns it into whole millimetres, e.g. 0.015 m gives 15 steps.
TEST(ClutterPresets, LevelsWriteTheirRows)
{
    struct Case {
        int level;
        int32_t size, bin, hood, next, count;
        float range;
        int rangeSteps;
    } const cases[] = {
        {0, 25, 1, 2, 3, 3, 0.02f, 20},
        {1, 50, 1, 2, 4, 6, 0.015f, 15},
        {2, 75, 1, 2, 5, 9, 0.01f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ConfigRecord record = Defaults();
        // ASSERT rather than EXPECT: if the level were refused, the field checks below would only
        // compare defaults.
        ASSERT_TRUE(ApplyClutterPreset(record, c.level));
        EXPECT_EQ(record.CLUSTER_MIN_SIZE, c.size);
        EXPECT_EQ(record.CLUTTER_BIN, c.bin);
        EXPECT_EQ(record.CLUTTER_HOOD, c.hood);
        EXPECT_EQ(record.CLUTTER_NEXT, c.next);
        EXPECT_EQ(record.CLUTTER_PTCNT, c.count);
        // Exact float equality: the preset's range must be the very float the literal gives, not
        // merely close to it.
        EXPECT_EQ(record.CLUTTER_RANGE_M, c.range);
        EXPECT_EQ(ClutterRangeSteps(record.CLUTTER_RANGE_M), c.rangeSteps);
    }
}

// Levels 3 and 4 and a negative level return false; the odd values 42 and 0.123 are set first so
// that any write, even of a default, would show.
TEST(ClutterPresets, ManualAndUnknownLevelsChangeNothing)
{
    for (int level : {3, 4, -1}) {
        SCOPED_TRACE(level);
        ConfigRecord record = Defaults();
        record.CLUSTER_MIN_SIZE = 42;
        record.CLUTTER_RANGE_M = 0.123f;
        EXPECT_FALSE(ApplyClutterPreset(record, level));
        EXPECT_EQ(record.CLUSTER_MIN_SIZE, 42);
        EXPECT_EQ(record.CLUTTER_RANGE_M, 0.123f);
    }
}

// Every count of millimetres the field takes gives the float nearest to its
// metres (read from the decimal text by the C library), and back again.
TEST(ClutterPresets, MillimetresGiveTheNearestFloat)
{
    // The text is whole metres and three-digit millimetres, e.g. mm = 25 gives "0.025" and mm =
    // 500 gives "0.500", so strtof yields the correctly rounded float to compare with.
    for (int mm = 1; mm <= 500; ++mm) {
        SCOPED_TRACE(mm);
        char text[16];
        std::snprintf(text, sizeof text, "%d.%03d", mm / 1000, mm % 1000);
        EXPECT_EQ(ClutterRangeFromSteps(mm), std::strtof(text, nullptr));
        // The trip back to steps must give the same count, so a float lying just under its
        // millimetre must still come back as that millimetre.
        EXPECT_EQ(ClutterRangeSteps(ClutterRangeFromSteps(mm)), mm);
    }
    // Each preset's range must survive the trip through steps unchanged, so every preset holds a
    // value the millimetre field can represent.
    for (int level : {0, 1, 2})
        EXPECT_EQ(ClutterRangeFromSteps(ClutterRangeSteps(ClutterLevelPreset(level)->rangeM)),
                  ClutterLevelPreset(level)->rangeM);
}

// Entry 0 is labelled "1: ", entry 1 "2: " and so on, and each label needs text after that prefix.
TEST(PositionPresets, LabelsAreNumberedInOrder)
{
    const auto& presets = PositionPresets();
    for (int i = 0; i < kPositionPresetCount; ++i) {
        SCOPED_TRACE(i);
        const std::string label = presets[static_cast<size_t>(i)].label;
        EXPECT_EQ(label.substr(0, 3), std::to_string(i + 1) + ": ");
        EXPECT_GT(label.size(), 3u);
    }
}

// The rotation is nine values read row by row; entries 0 and 5 are left out, as 0 changes only the
// type and 5 zeroes the geometry (tests below).
TEST(PositionPresets, RotationsAreProperRotations)
{
    for (int i : {1, 2, 3, 4, 6}) {
        SCOPED_TRACE(i);
        const auto& r = PositionPresets()[static_cast<size_t>(i)].rotation;
        // Rows of unit length, pairwise orthogonal, determinant +1.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                // Dot product of rows a and b: 1 on the diagonal, 0 off it; EXPECT_DOUBLE_EQ
                // allows only a few units in the last place, so the entries must be very nearly
                // exact.
                const double dot = r[3 * a] * r[3 * b] + r[3 * a + 1] * r[3 * b + 1] + r[3 * a + 2] * r[3 * b + 2];
                EXPECT_DOUBLE_EQ(dot, a == b ? 1.0 : 0.0);
            }
        // Cofactor expansion along the first row; requiring +1 rules out a reflection, which also
        // has orthonormal rows.
        const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6])
            + r[2] * (r[3] * r[7] - r[4] * r[6]);
        EXPECT_DOUBLE_EQ(det, 1.0);
    }
}

// The type is set to 3 first so that writing 0 is visible; the defaults already hold type 0, so
// afterwards the whole record must equal the untouched copy.
TEST(PositionPresets, EntryZeroChangesNothingButTheType)
{
    ConfigRecord record = Defaults();
    const ConfigRecord before = record;
    record.PHINS_POSITION_TYPE = 3;
    ASSERT_TRUE(ApplyPositionPreset(record, 0));
    EXPECT_EQ(record.PHINS_POSITION_TYPE, 0);
    EXPECT_TRUE(ConfigRecord::ConfigEquals(record, before));
}

// Entry 5 zeroes the nine rotation values and the three offsets, while the origin set beforehand
// must stay as it was.
TEST(PositionPresets, NavigationOnlyZeroesGeometryAndKeepsOrigin)
{
    ConfigRecord record = Defaults();
    record.ORIGIN_LATITUDE_DEG = 12.5;
    record.ORIGIN_LONGITUDE_DEG = -3.25;
    record.ORIGIN_DEPTH_M = 40;
    ASSERT_TRUE(ApplyPositionPreset(record, 5));
    EXPECT_EQ(record.PHINS_POSITION_TYPE, 5);
    for (float v : {record.INS_FACTORY_R_X1X, record.INS_FACTORY_R_X1Y, record.INS_FACTORY_R_X1Z,
                    record.INS_FACTORY_R_X2X, record.INS_FACTORY_R_X2Y, record.INS_FACTORY_R_X2Z,
                    record.INS_FACTORY_R_X3X, record.INS_FACTORY_R_X3Y, record.INS_FACTORY_R_X3Z,
                    record.INS_FACTORY_OFFSET_X1, record.INS_FACTORY_OFFSET_X2, record.INS_FACTORY_OFFSET_X3})
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(record.ORIGIN_LATITUDE_DEG, 12.5);
    EXPECT_EQ(record.ORIGIN_LONGITUDE_DEG, -3.25);
    EXPECT_EQ(record.ORIGIN_DEPTH_M, 40);
}

// R_X1X is set to 0.5 first so the identity's 1.0 must really be written, and the depth of 40 must
// be reset to 0 by a geometry entry.
TEST(PositionPresets, GeometryEntryWritesRotationOffsetAndOrigin)
{
    ConfigRecord record = Defaults();
    record.INS_FACTORY_R_X1X = 0.5f;
    record.ORIGIN_DEPTH_M = 40;
    ASSERT_TRUE(ApplyPositionPreset(record, 2)); // forward looking: the identity
    EXPECT_EQ(record.INS_FACTORY_R_X1X, 1.0f);
    EXPECT_EQ(record.INS_FACTORY_R_X1Z, 0.0f);
    EXPECT_EQ(record.INS_FACTORY_R_X2Y, 1.0f);
    EXPECT_EQ(record.INS_FACTORY_R_X3Z, 1.0f);
    EXPECT_EQ(record.INS_FACTORY_OFFSET_X1, 0.322599f);
    EXPECT_EQ(record.INS_FACTORY_OFFSET_X3, -0.204632f);
    EXPECT_EQ(record.ORIGIN_DEPTH_M, 0.0);
}

// Negative and too large indices both return false and leave the default type 0.
TEST(PositionPresets, IndexOutsideTheTableIsRefused)
{
    for (int index : {-1, 7, 1000}) {
        ConfigRecord record = Defaults();
        EXPECT_FALSE(ApplyPositionPreset(record, index));
        EXPECT_EQ(record.PHINS_POSITION_TYPE, 0);
    }
}

// Decimal keeps one leading minus and one point and cuts at the first character that breaks that
// form, e.g. "-1.5.2" keeps "-1.5"; Digits cuts at any non-digit, a minus included, and at 48
// characters. The result is true only when the text changed.
TEST(NumberFilter, Table)
{
    struct Case {
        std::string text;
        NumberChars kind;
        std::string kept;
        bool changed;
    } const cases[] = {
        {"12a", NumberChars::Decimal, "12", true},
        {"-1.5.2", NumberChars::Decimal, "-1.5", true},
        {"1-2", NumberChars::Decimal, "1", true},
        {"-0.5", NumberChars::Decimal, "-0.5", false},
        {"", NumberChars::Decimal, "", false},
        {"-3", NumberChars::Digits, "", true},
        {"123x4", NumberChars::Digits, "123", true},
        {"4711", NumberChars::Digits, "4711", false},
        {std::string(60, '1'), NumberChars::Digits, std::string(48, '1'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(FilterNumberText(text, c.kind), c.changed);
        EXPECT_EQ(text, c.kept);
    }
}

// When the text ends right after a group's third digit, and that group is not the fourth, a '.' is
// appended, as in "192". From the first character that breaks the form, such as a digit that
// pushes a group past 255 or to four digits, the text is cut and nothing is appended: "256"
// becomes "25".
TEST(IpFilter, Table)
{
    struct Case {
        std::string text;
        std::string kept;
        bool changed;
    } const cases[] = {
        {"1", "1", false},
        {"19", "19", false},
        {"192", "192.", true},       // a '.' follows the third digit at once
        {"192.1", "192.1", false},
        {"192.1681", "192.168", true}, // a fourth digit in a group
        {"10..", "10.", true},       // a second '.' in a row
        {"1.2.3.4.", "1.2.3.4", true}, // a fourth dot
        {"1.2.3.456", "1.2.3.45", true}, // 456 is above 255
        {"256", "25", true},
        {"255", "255.", true},
        {"1.2.3.255", "1.2.3.255", false}, // no '.' after the last group
        {"10a", "10", true},
        {"255.255.255.2555", "255.255.255.255", true},
        {"1.2.3.4xxxxxxxxxxxx", "1.2.3.4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(FilterIpText(text), c.changed);
        EXPECT_EQ(text, c.kept);
    }
}

// Missing groups and an empty text become 0, leading zeros drop, groups past the fourth are
// ignored, and any group above 255 gives no address at all.
TEST(IpNormalize, Table)
{
    struct Case {
        std::string text;
        std::optional<std::string> address;
    } const cases[] = {
        {"10.1", "10.1.0.0"},
        {"192.168.1.20", "192.168.1.20"},
        {"", "0.0.0.0"},
        {"010.001.1.1", "10.1.1.1"},
        {"192.168.1.", "192.168.1.0"},
        {"1.2.3.256", std::nullopt},
        {"300.1.1.1", std::nullopt},
        {"1.2.3.4.5", "1.2.3.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NormalizeIpText(c.text), c.address);
    }
}

// Band letters are upper-cased; 'I', a missing band and zones 0, 61 and 133 with N are refused.
// 32X, 34X and 36X come back as 31X, 35X and 37X. 61a and 62Z are taken while 62C is refused.
TEST(UtmZoneText, Table)
{
    struct Case {
        std::string text;
        bool valid;
        int zone;
        char band;
    } const cases[] = {
        {"33x", true, 33, 'X'}, {"33X", true, 33, 'X'}, {"5N", true, 5, 'N'}, {"0N", false, 0, '-'},
        {"61N", false, 0, '-'}, {"Find", false, 0, '-'}, {"", false, 0, '-'}, {"33", false, 0, '-'},
        {"33I", false, 0, '-'}, {"133N", false, 0, '-'},
        // Valid pairs that the processor normalises are taken, normalised.
        {"32X", true, 31, 'X'}, {"34x", true, 35, 'X'}, {"36X", true, 37, 'X'}, {"32V", true, 32, 'V'},
        {"61a", true, 61, 'A'}, {"62Z", true, 62, 'Z'}, {"62C", false, 0, '-'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UtmZone zone;
        EXPECT_EQ(ParseUtmZoneText(c.text, zone), c.valid);
        if (c.valid) {
            EXPECT_EQ(zone.zone, c.zone);
            EXPECT_EQ(zone.band, c.band);
            // Formatting gives the zone number unpadded followed by the band, so "5N" prints back
            // as "5N".
            EXPECT_EQ(FormatUtmZone(zone), std::to_string(c.zone) + c.band);
        }
    }
}

// Case, surrounding spaces and a prefix all fail, and an empty entry never matches, not even an
// empty code.
TEST(AccessCode, ExactMatchOnly)
{
    struct Case {
        std::string entered, code;
        bool match;
    } const cases[] = {
        {"z9", "z9", true}, {"Z9", "z9", false}, {" z9", "z9", false}, {"z9 ", "z9", false},
        {"", "z9", false},  {"z", "z9", false},  {"k7", "k7", true},   {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.entered + "' against '" + c.code + "'");
        EXPECT_EQ(AccessCodeMatches(c.entered, c.code), c.match);
    }
}

} // namespace
