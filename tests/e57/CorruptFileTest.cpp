// One broken file per check: each must end in an E57Exception with the
// right code, never a crash (these run under the sanitizers too).

#include "E57TestFiles.h"

#include <functional>

using namespace e57test;
using e57::E57Exception;

namespace {

// The XML of this file then carries recordCount="2500", which one case below searches for and
// replaces.
constexpr size_t kRecords = 2500; // three pages of points or more

// Replaces only the first match; a missing target records a failure, so a case cannot pass on an
// undamaged file.
void Replace(std::string& s, const std::string& from, const std::string& to)
{
    size_t at = s.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
}

// One damage step and the error code the read must then end in.
struct Case {
    const char* name;
    // Changes the physical bytes (CRCs must then be redone by the case
    // itself when it wants the damage to pass the page checks).
    std::function<void(std::vector<uint8_t>& raw)> damage;
    e57::ErrorCode code;
};

// Drops the checksums, edits the logical bytes, and rebuilds every page checksum, so the damage
// gets past the page checks and reaches the check it is aimed at.
std::vector<uint8_t> EditLogical(const std::vector<uint8_t>& raw, const std::function<void(std::vector<uint8_t>&)>& f)
{
    std::vector<uint8_t> logical = ToLogical(raw);
    f(logical);
    return ToPhysical(logical);
}

// WithXml also rewrites the XML length and the file length in the header, so a longer or shorter
// XML still matches its header.
std::vector<uint8_t> EditXml(const std::vector<uint8_t>& raw, const std::function<void(std::string&)>& f)
{
    std::vector<uint8_t> logical = ToLogical(raw);
    std::string xml = XmlOf(logical);
    f(xml);
    return ToPhysical(WithXml(logical, xml));
}

// Logical offset of the points section, from the XML.
uint64_t SectionStart(const std::vector<uint8_t>& logical)
{
    std::string xml = XmlOf(logical);
    // 12 is the length of fileOffset=" and stoull stops at the closing quote; only the first
    // fileOffset in the XML is used.
    size_t at = xml.find("fileOffset=\"") + 12;
    // Turns a physical offset into a logical one: physical 2048 becomes 2 * 1020 + 0 = 2040.
    return LogicalOf(std::stoull(xml.substr(at)));
}

} // namespace

TEST(CorruptFileTest, EveryDamageIsAnE57ExceptionWithItsCode)
{
    testsupport::TempDir dir;
    std::string good = dir.File("good.e57");
    WriteSample(good, kRecords);
    // Confirms the undamaged file reads all its records, so each later failure comes from the
    // damage alone.
    ASSERT_EQ(ReadSample(good), kRecords);
    const std::vector<uint8_t> original = testsupport::ReadAll(good);
    // Counts 1024-byte physical pages; at least 4 keeps the header page, the points page at index
    // 2, and the last (XML) page apart.
    const size_t pages = original.size() / 1024;
    ASSERT_GE(pages, 4u);

    // Raw edits break a page checksum and must end in ErrorBadChecksum, while EditLogical and
    // EditXml edits keep the checksums valid; in the header, 16 holds the file length, 24 the XML
    // offset, 32 the XML length and 40 the page size.
    const Case cases[] = {
        {"flipped byte in the header page", [](auto& r) { r[20] ^= 0x01; }, e57::ErrorBadChecksum},
        {"flipped byte in a points page", [](auto& r) { r[2 * 1024 + 100] ^= 0x40; }, e57::ErrorBadChecksum},
        {"flipped byte in the XML page", [&](auto& r) { r[(pages - 1) * 1024 + 10] ^= 0x08; }, e57::ErrorBadChecksum},
        {"flipped checksum byte", [](auto& r) { r[1024 + 1023] ^= 0x80; }, e57::ErrorBadChecksum},
        {"cut inside a page", [](auto& r) { r.erase(r.end() - 100, r.end()); }, e57::ErrorBadFileLength},
        {"last page missing", [](auto& r) { r.erase(r.end() - 1024, r.end()); }, e57::ErrorBadFileLength},
        {"empty file", [](auto& r) { r.clear(); }, e57::ErrorBadFileLength},
        {"wrong length in header",
         [](auto& r) {
             // Adds one page to the stored physical length, so the header no longer matches the
             // real size.
             r = EditLogical(r, [](auto& l) { le::PutU64(l.data(), 16, le::GetU64(l.data(), 16) + 1024); });
         },
         e57::ErrorBadFileLength},
        {"bad signature", [](auto& r) { r = EditLogical(r, [](auto& l) { l[4] = 'X'; }); }, e57::ErrorBadFileSignature},
        {"major version 2", [](auto& r) { r = EditLogical(r, [](auto& l) { l[8] = 2; }); },
         e57::ErrorUnknownFileVersion},
        {"page size 2048", [](auto& r) { r = EditLogical(r, [](auto& l) { le::PutU64(l.data(), 40, 2048); }); },
         e57::ErrorBadFileLength},
        {"XML length past the end",
         [](auto& r) { r = EditLogical(r, [](auto& l) { le::PutU64(l.data(), 32, 1u << 20); }); },
         e57::ErrorBadFileLength},
        {"XML offset in a checksum",
         [](auto& r) { r = EditLogical(r, [](auto& l) { le::PutU64(l.data(), 24, 1021); }); }, e57::ErrorBadFileLength},
        {"XML not well formed", [](auto& r) { r = EditXml(r, [](auto& x) { Replace(x, "</e57Root>", "</e57Rot>"); }); },
         e57::ErrorXMLParser},
        {"XML with an entity declaration",
         [](auto& r) {
             r = EditXml(r, [](auto& x) {
                 // Replaces the XML declaration with a DOCTYPE that declares an entity; the
                 // expected code is a format error, not a parser error.
                 Replace(x, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                         "<!DOCTYPE e57Root [<!ENTITY a \"aaaaaaaaaa\">]>");
             });
         },
         e57::ErrorBadXMLFormat},
        {"XML without the E57 namespace",
         [](auto& r) { r = EditXml(r, [](auto& x) { Replace(x, "2010-e57-v1.0", "2010-e57-v9.9"); }); },
         e57::ErrorBadXMLFormat},
        {"element without type", [](auto& r) { r = EditXml(r, [](auto& x) { Replace(x, "type=\"String\"", ""); }); },
         e57::ErrorBadXMLFormat},
        {"integer limits reversed",
         [](auto& r) {
             // This limit pair first appears as rowIndex's, and reversing it makes the minimum
             // larger than the maximum.
             r = EditXml(r, [](auto& x) { Replace(x, "minimum=\"0\" maximum=\"9\"", "minimum=\"9\" maximum=\"0\""); });
         },
         e57::ErrorValueOutOfBounds},
        {"section id 2", [](auto& r) { r = EditLogical(r, [](auto& l) { l[SectionStart(l)] = 2; }); },
         e57::ErrorBadCVHeader},
        {"section longer than the file",
         [](auto& r) { r = EditLogical(r, [](auto& l) { le::PutU64(l.data(), SectionStart(l) + 8, 1u << 30); }); },
         e57::ErrorBadCVHeader},
        {"section offset into a checksum",
         [](auto& r) { r = EditXml(r, [](auto& x) { Replace(x, "fileOffset=\"48\"", "fileOffset=\"1022\""); }); },
         e57::ErrorBadCVHeader},
        {"packet type 7", [](auto& r) { r = EditLogical(r, [](auto& l) { l[SectionStart(l) + 32] = 7; }); },
         e57::ErrorBadCVPacket},
        {"packet length not a multiple of 4",
         [](auto& r) { r = EditLogical(r, [](auto& l) { le::PutU16(l.data(), SectionStart(l) + 34, 4000); }); },
         e57::ErrorBadCVPacket},
        {"data packet of 4 bytes, shorter than its header",
         [](auto& r) { r = EditLogical(r, [](auto& l) { le::PutU16(l.data(), SectionStart(l) + 34, 3); }); },
         e57::ErrorBadCVPacket},
        {"bytestream count 2 for 3 fields",
         [](auto& r) { r = EditLogical(r, [](auto& l) { le::PutU16(l.data(), SectionStart(l) + 36, 2); }); },
         e57::ErrorBadCVPacket},
        {"bytestream longer than its packet",
         [](auto& r) { r = EditLogical(r, [](auto& l) { le::PutU16(l.data(), SectionStart(l) + 38, 65000); }); },
         e57::ErrorBadCVPacket},
        {"more records than the section holds",
         [](auto& r) { r = EditXml(r, [](auto& x) { Replace(x, "recordCount=\"2500\"", "recordCount=\"9500\""); }); },
         e57::ErrorBadCVPacket},
        {"row index above its maximum",
         [](auto& r) {
             // Records hold i % 10, so rows with value 9 now lie above the new maximum of 8.
             r = EditXml(r, [](auto& x) { Replace(x, "minimum=\"0\" maximum=\"9\"", "minimum=\"0\" maximum=\"8\""); });
         },
         e57::ErrorValueOutOfBounds},
    };
    // Each case starts from its own copy of the good bytes and overwrites the same path.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> raw = original;
        c.damage(raw);
        std::string path = dir.File("bad.e57");
        testsupport::WriteAll(path, raw);
        try {
            ReadSample(path);
            ADD_FAILURE() << "no exception";
        } catch (const E57Exception& e) {
            EXPECT_EQ(e.errorCode(), c.code) << e.what();
            // The exception's context must name the file that failed.
            EXPECT_NE(e.context().find("fileName=" + path), std::string::npos) << e.what();
        }
    }
}

TEST(CorruptFileTest, MissingFileIsOpenFailed)
{
    testsupport::TempDir dir;
    try {
        // The path lies inside a fresh temporary directory and is never created.
        e57::ImageFile f(dir.File("none.e57"), "r");
        ADD_FAILURE() << "no exception";
    } catch (const E57Exception& e) {
        EXPECT_EQ(e.errorCode(), e57::ErrorOpenFailed);
    }
}
