// Writes an E57 file byte by byte, as another producer might, for the
// reader's tests; it uses nothing of our E57 library. The file holds one
// scan of 300 records whose prototype is a scaled-integer cartesianX
// (raw i * 300 - 45000, 17 bits, scale 0.001, offset 10), an integer rowIndex
// (i % 10, 4 bits) and a single-precision timeStamp (i * 0.5). The
// bytestreams are cut into packets of uneven sizes, so records straddle
// packets at odd byte positions; an empty packet follows the first data
// packet and an index packet ends the section. The root declares an
// extension whose URI holds a blank.
//
// Layout (ASTM E2807): 1024-byte pages of 1020 payload bytes and a
// big-endian CRC-32C; a 48-byte header; the compressed vector section
// (32-byte header, packets); the XML section last.
//
//   make_e57 OUT.e57 [constant=N | empty]
//
// constant=N instead writes a scan of N records whose prototype fields
// (cartesianX/Y/Z and columnIndex) all have minimum = maximum, so its
// records take no bytes: the section holds one empty packet.
// empty lists, in place of that scan, one without records, as a writer
// stores a compressed vector that never had records written: fileOffset 0
// and recordCount 0, no binary section of its own (its prototype:
// single-precision cartesianX/Y/Z and an integer columnIndex 0 to 10). The
// 300 records' section stays in the file, referred to by nothing.

#include "tools/ToolUsage.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRecords = 300;

uint32_t Crc32c(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ ((crc & 1) ? 0x82F63B78u : 0);
    }
    return ~crc;
}

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Append(std::vector<uint8_t>& b, uint64_t v, int bytes)
{
    b.resize(b.size() + bytes);
    Put(b, b.size() - bytes, v, bytes);
}

uint64_t Physical(uint64_t logical) { return logical / 1020 * 1024 + logical % 1020; }

struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 0; // bits used in the last byte
    void Add(uint64_t v, int bits)
    {
        for (int k = 0; k < bits; ++k) {
            if (used == 0)
                bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>(((v >> k) & 1) << used);
            used = (used + 1) % 8;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    static constexpr const char* kUsage = "usage: make_e57 OUT.e57 [constant=N | empty]\n";
    ToolUsage::AnswerHelp(argc, argv, kUsage);
    if (const char* option = ToolUsage::FirstOption(argc, argv, 1))
        return ToolUsage::Refuse("make_e57", option, kUsage);
    const bool empty = argc == 3 && std::strcmp(argv[2], "empty") == 0;
    if (argc != 2 && !empty && !(argc == 3 && std::strncmp(argv[2], "constant=", 9) == 0)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const bool constant = argc == 3 && !empty;
    // The three bytestreams.
    BitWriter x, row;
    std::vector<uint8_t> ts;
    for (int i = 0; i < kRecords; ++i) {
        x.Add(static_cast<uint64_t>(i * 300 - 45000 + 50000), 17);
        row.Add(static_cast<uint64_t>(i % 10), 4);
        float t = static_cast<float>(i) * 0.5f;
        uint32_t bits;
        std::memcpy(&bits, &t, 4);
        Append(ts, bits, 4);
    }
    std::vector<std::vector<uint8_t>> streams{x.bytes, row.bytes, ts};

    std::vector<uint8_t> L(48, 0); // logical bytes; header filled last
    const uint64_t section = L.size();
    L.resize(L.size() + 32, 0);
    const uint64_t firstPacket = L.size();
    if (constant) { // one empty packet: type 2, length 4
        Append(L, 2, 1);
        Append(L, 0, 1);
        Append(L, 3, 2);
        streams.assign(3, {});
    }
    const size_t cuts[] = {37, 5, 101, 64, 3, 250, 17};
    std::vector<size_t> pos(3, 0);
    bool first = true;
    for (int k = 0;; ++k) {
        size_t take[3];
        size_t data = 0;
        bool any = false;
        for (int s = 0; s < 3; ++s) {
            take[s] = std::min(cuts[(k + s) % 7], streams[s].size() - pos[s]);
            data += take[s];
            any = any || take[s] > 0;
        }
        if (!any)
            break;
        size_t length = (6 + 6 + data + 3) / 4 * 4;
        size_t at = L.size();
        L.resize(at + length, 0);
        L[at] = 1;
        Put(L, at + 2, length - 1, 2);
        Put(L, at + 4, 3, 2);
        size_t p = at + 12;
        for (int s = 0; s < 3; ++s) {
            Put(L, at + 6 + 2 * s, take[s], 2);
            std::memcpy(L.data() + p, streams[s].data() + pos[s], take[s]);
            p += take[s];
            pos[s] += take[s];
        }
        if (first) { // an empty packet: type 2, length 4
            Append(L, 2, 1);
            Append(L, 0, 1);
            Append(L, 3, 2);
            first = false;
        }
    }
    const uint64_t index = constant ? 0 : L.size();
    if (!constant) {
        Append(L, 0, 1); // index packet
        Append(L, 0, 1); // flags
        Append(L, 31, 2); // length - 1
        Append(L, 1, 2); // entry count
        Append(L, 0, 1); // index level
        L.resize(L.size() + 9, 0);
        Append(L, 0, 8); // first record of the chunk
        Append(L, Physical(firstPacket), 8); // its packet
    }
    L[section] = 1;
    Put(L, section + 8, L.size() - section, 8);
    Put(L, section + 16, Physical(firstPacket), 8);
    Put(L, section + 24, constant ? 0 : Physical(index), 8);

    const std::string prototype =
        constant ? "<cartesianX type=\"ScaledInteger\" minimum=\"0\" maximum=\"0\" scale=\"1.0e-03\"/>"
                   "<cartesianY type=\"ScaledInteger\" minimum=\"0\" maximum=\"0\" scale=\"1.0e-03\"/>"
                   "<cartesianZ type=\"ScaledInteger\" minimum=\"0\" maximum=\"0\" scale=\"1.0e-03\"/>"
                   "<columnIndex type=\"Integer\" minimum=\"2\" maximum=\"2\"/>"
                 : "<cartesianX type=\"ScaledInteger\" minimum=\"-50000\" maximum=\"50000\" "
                   "scale=\"1.0000000000000000e-03\" offset=\"1.0000000000000000e+01\"/>"
                   "<rowIndex type=\"Integer\" minimum=\"0\" maximum=\"9\"/>"
                   "<timeStamp type=\"Float\" precision=\"single\"/>";
    const std::string recordCount = constant ? std::string(argv[2] + 9) : std::to_string(kRecords);

    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<e57Root type=\"Structure\" xmlns=\"http://www.astm.org/COMMIT/E57/2010-e57-v1.0\" "
        "xmlns:other=\"http://example.com/other ext\">\n"
        "<formatName type=\"String\"><![CDATA[ASTM E57 3D Imaging Data File]]></formatName>\n"
        "<versionMajor type=\"Integer\">1</versionMajor><versionMinor type=\"Integer\"/>\n"
        "<data3D type=\"Vector\" allowHeterogeneousChildren=\"1\">\n" +
        std::string(empty ? "<vectorChild type=\"Structure\"><name type=\"String\"><![CDATA[empty scan]]></name>"
                            "<guid type=\"String\"><![CDATA[{EMPTY-SCAN}]]></guid>\n"
                            "<points type=\"CompressedVector\" fileOffset=\"0\" recordCount=\"0\">\n"
                            "<prototype type=\"Structure\"><cartesianX type=\"Float\" precision=\"single\"/>"
                            "<cartesianY type=\"Float\" precision=\"single\"/>"
                            "<cartesianZ type=\"Float\" precision=\"single\"/>"
                            "<columnIndex type=\"Integer\" minimum=\"0\" maximum=\"10\"/></prototype>\n"
                            "<codecs type=\"Vector\" allowHeterogeneousChildren=\"1\"></codecs></points>"
                            "</vectorChild>"
                          : "<vectorChild type=\"Structure\"><name type=\"String\"><![CDATA[other scan]]></name>"
                            "<other:tag type=\"Integer\">5</other:tag>\n"
                            "<points type=\"CompressedVector\" fileOffset=\"" +
                                std::to_string(Physical(section)) + "\" recordCount=\"" + recordCount +
                                "\">\n<prototype type=\"Structure\">" + prototype +
                                "</prototype>\n"
                                "<codecs type=\"Vector\" allowHeterogeneousChildren=\"1\"></codecs></points>"
                                "</vectorChild>") +
        "</data3D>\n"
        "<images2D type=\"Vector\" allowHeterogeneousChildren=\"1\"/>\n</e57Root>\n";
    const uint64_t xmlStart = L.size();
    L.insert(L.end(), xml.begin(), xml.end());
    const uint64_t pages = (L.size() + 1019) / 1020;
    L.resize(pages * 1020, 0);
    std::memcpy(L.data(), "ASTM-E57", 8);
    Put(L, 8, 1, 4);
    Put(L, 12, 0, 4);
    Put(L, 16, pages * 1024, 8);
    Put(L, 24, Physical(xmlStart), 8);
    Put(L, 32, xml.size(), 8);
    Put(L, 40, 1024, 8);

    FILE* out = std::fopen(argv[1], "wb");
    if (!out)
        return 1;
    for (uint64_t p = 0; p < pages; ++p) {
        const uint8_t* page = L.data() + p * 1020;
        uint32_t crc = Crc32c(page, 1020);
        uint8_t be[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                         static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
        std::fwrite(page, 1, 1020, out);
        std::fwrite(be, 1, 4, out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
