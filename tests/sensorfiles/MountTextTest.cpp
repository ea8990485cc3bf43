/*
 * Tests for mount text, six two-letter codes and a height separated by commas, such as
 * ST,PT,Q3,DO,PH,ZZ,0.000. They cover the per-group code table, the parser and text built from a
 * CriaatHeader's bit fields. The build test also parses its own output back and compares it with
 * DecodeCriaatMount, so building and decoding must agree on every field.
 */
#include "sensorfiles/MountText.h"
#include "sensorfiles/CriaatHeader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MountText, CodeTableGroupsCloseWithZZ)
{
    // The expected code count of each of the six groups, in group order.
    const size_t sizes[] = {3, 5, 7, 7, 4, 2};
    for (int g = 0; g < kMountGroupCount; ++g) {
        SCOPED_TRACE(g);
        ASSERT_EQ(MountCodeTable[g].size(), sizes[g]);
        for (const char* code : MountCodeTable[g])
            EXPECT_EQ(std::string(code).size(), 2u);
    }
    EXPECT_STREQ(MountCode(MountGroup::PanTilt, 2), "KW");
    EXPECT_STREQ(MountCode(MountGroup::Direction, 6), "IR");
    // ZZ is also a regular entry inside a group, here at Direction index 5, while index 6 is IR.
    EXPECT_STREQ(MountCode(MountGroup::Direction, 5), "ZZ");
    EXPECT_STREQ(MountCode(MountGroup::Sensor, 7), "ZZ");
    // Indices past a group's end, such as 7, or negative ones return ZZ instead of failing.
    EXPECT_STREQ(MountCode(MountGroup::Ins, -1), "ZZ");
}

TEST(MountText, ParseTable)
{
    struct Case {
        const char* text;
        int matched;
        MountCodes codes;
        double height;
    };
    // matched counts the codes read in order before the first unknown one. The codes after that
    // point keep -1 and the height is left at its -1 start. When all six codes match, a missing or
    // non-numeric height reads as 0 and a leading space before the number is accepted.
    const Case cases[] = {
        {"ST,PT,Q3,DO,PH,ZZ,0.000", 6, {0, 0, 2, 2, 0, 1}, 0.0},
        {"MO,ZZ,Q6,IR,ZZ,CO,0.1143", 6, {1, 4, 5, 6, 3, 0}, 0.1143},
        {"ZZ,KY,Q1,ST,SP,CO, 0.25", 6, {2, 3, 0, 4, 2, 0}, 0.25},
        {"ST,PT,Q3,DO,PH,CO", 6, {0, 0, 2, 2, 0, 0}, 0.0},
        {"ST,PT,Q3,DO,PH,CO,abc", 6, {0, 0, 2, 2, 0, 0}, 0.0},
        {"XX,PT,Q3,DO,PH,ZZ,0.000", 0, {}, -1.0},
        {"ST,PT,ZZ,DO,PH,ZZ,0.000", 2, {0, 0, -1, -1, -1, -1}, -1.0},
        {"ST,PT,Q3,DO,XX,ZZ,0.000", 4, {0, 0, 2, 2, -1, -1}, -1.0},
        {"st,PT", 0, {}, -1.0},
        {"ST ,PT", 0, {}, -1.0},
        {"ST", 1, {0, -1, -1, -1, -1, -1}, -1.0},
        {"", 0, {}, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MountCodes codes;
        double height = -1.0;
        EXPECT_EQ(ParseMountText(c.text, codes, height), c.matched);
        EXPECT_EQ(codes.motion, c.codes.motion);
        EXPECT_EQ(codes.panTilt, c.codes.panTilt);
        EXPECT_EQ(codes.sensor, c.codes.sensor);
        EXPECT_EQ(codes.direction, c.codes.direction);
        EXPECT_EQ(codes.ins, c.codes.ins);
        EXPECT_EQ(codes.collar, c.codes.collar);
        EXPECT_DOUBLE_EQ(height, c.height);
    }
}

// A header built from literal bytes: version, scan word (44), mount word (48)
// and sensor word (54).
CriaatHeader MakeHeader(uint8_t version, uint32_t scanWord, uint16_t mountWord, uint16_t sensorWord)
{
    // The words are written little-endian at offsets 44, 48 and 54, and every other byte is left
    // as the header's own construction sets it.
    CriaatHeader h;
    uint8_t* p = h.Data();
    p[0] = version;
    for (int i = 0; i < 4; ++i)
        p[44 + i] = static_cast<uint8_t>(scanWord >> (8 * i));
    p[48] = static_cast<uint8_t>(mountWord);
    p[49] = static_cast<uint8_t>(mountWord >> 8);
    p[54] = static_cast<uint8_t>(sensorWord);
    p[55] = static_cast<uint8_t>(sensorWord >> 8);
    return h;
}

uint16_t Mount(int direction, int ins, int collar, int panTilt)
{
    // Field positions are direction at bit 3, INS at bit 6, collar at bit 9 and pan-tilt at bit
    // 11. For example, Mount(2, 0, 0, 0) is 16 and Mount(2, 0, 1, 0) is 528.
    return static_cast<uint16_t>((direction << 3) | (ins << 6) | (collar << 9) | (panTilt << 11));
}

// In the version 2 to 4 rows, this scan-word bit gives ST and its absence gives MO.
constexpr uint32_t kStatic = 1u << 30;

TEST(MountText, BuildFromCriaatHeaderTable)
{
    struct Case {
        const char* name;
        CriaatHeader header;
        const char* text;
    };
    const Case cases[] = {
        {"static DO PH", MakeHeader(4, kStatic, Mount(2, 0, 0, 0), 2), "ST,PT,Q3,DO,PH,ZZ,0.0000"},
        {"moving", MakeHeader(4, 0, Mount(0, 1, 0, 1), 3), "MO,PA,Q4,PO,RO,ZZ,0.0000"},
        {"KY in version 4", MakeHeader(4, kStatic, Mount(1, 2, 0, 3), 4), "ST,KY,Q5,PD,SP,ZZ,0.0000"},
        {"none in version 4", MakeHeader(4, kStatic, Mount(3, 3, 0, 4), 5), "ST,ZZ,Q6,SD,ZZ,ZZ,0.0000"},
        {"none in version 2", MakeHeader(2, kStatic | (1u << 29), Mount(4, 0, 0, 3), 0), "ST,ZZ,Q4,ST,PH,ZZ,0.0000"},
        {"KW in version 3", MakeHeader(3, kStatic, Mount(2, 0, 0, 2), 2), "ST,KW,Q3,DO,PH,ZZ,0.0000"},
        {"undefined pan-tilt 6", MakeHeader(4, kStatic, Mount(2, 0, 0, 6), 2), "ST,ZZ,Q3,DO,PH,ZZ,0.0000"},
        {"collar", MakeHeader(4, kStatic, Mount(2, 0, 1, 0), 2), "ST,PT,Q3,DO,PH,CO,0.0030"},
        {"inversion ring", MakeHeader(4, kStatic, Mount(6, 0, 0, 0), 2), "ST,PT,Q3,IR,PH,CO,0.0000"},
        {"direction 7", MakeHeader(4, kStatic, Mount(7, 0, 0, 0), 2), "ST,PT,Q3,ZZ,PH,ZZ,0.0000"},
        {"INS 5", MakeHeader(4, kStatic, Mount(2, 5, 0, 0), 2), "ST,PT,Q3,DO,ZZ,ZZ,0.0000"},
        {"model nibble 9", MakeHeader(4, kStatic, Mount(2, 0, 0, 0), 9), "ST,PT,ZZ,DO,PH,ZZ,0.0000"},
        {"model nibble 1 counts as 3", MakeHeader(4, kStatic, Mount(2, 0, 0, 0), 1), "ST,PT,Q4,DO,PH,ZZ,0.0000"},
        // Version 1 records no mount, whatever the bits hold.
        {"version 1", MakeHeader(1, 0, Mount(2, 1, 1, 2), 5), "ST,PT,Q4,ZZ,ZZ,ZZ,0.0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = BuildMountText(c.header);
        EXPECT_EQ(text, c.text);

        // The text parses back to the decoded mount.
        CriaatMount mount = DecodeCriaatMount(c.header);
        MountCodes codes;
        double height = -1.0;
        int matched = ParseMountText(text, codes, height);
        // The parsed motion index is 0 for ST and 1 for MO, so it must match the decoded static
        // flag.
        EXPECT_EQ(codes.motion, mount.staticProcessing ? 0 : 1);
        EXPECT_EQ(codes.panTilt, mount.panTilt);
        if (mount.sensor < 6) {
            EXPECT_EQ(matched, 6);
            EXPECT_EQ(codes.sensor, mount.sensor);
            EXPECT_EQ(codes.direction, mount.direction);
            EXPECT_EQ(codes.ins, mount.ins);
            // CO is collar index 0 and ZZ is index 1, so the decoded collar code is inverted here.
            EXPECT_EQ(codes.collar, mount.collarCode ? 0 : 1);
            EXPECT_DOUBLE_EQ(height, mount.collar ? 0.003 : 0.0);
        } else {
            // A sensor index of 6 or more is written as ZZ, which the parser does not accept in
            // the sensor position.
            EXPECT_EQ(matched, 2); // no sensor code: the parse stops there
        }
    }
}

TEST(MountText, ModelDigitByVersion)
{
    struct Case {
        uint8_t version;
        uint32_t scanWord;
        uint16_t sensorWord;
        int digit;
    };
    // The rows are {version, scan word, sensor word, digit}. Version 4 uses the nibble except that
    // 0 and 1 become 3. Version 3 with bit 29 keeps 5, while version 2, with or without bit 29,
    // and version 1 give 3.
    const Case cases[] = {
        {4, 0, 4, 4},        {4, 0, 0, 3},        {4, 0, 1, 3}, {4, 0, 2, 2},
        {3, 1u << 29, 5, 5}, {2, 1u << 29, 5, 3}, {2, 0, 5, 3}, {1, 0, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.version) << " nibble " << c.sensorWord);
        EXPECT_EQ(CriaatModelDigit(MakeHeader(c.version, c.scanWord, 0, c.sensorWord)), c.digit);
    }
}

} // namespace
