// Writes a synthetic CRIAAT file byte by byte from the file layout, with its
// own offsets and bit writer, so that the reader's faults show.
//
//   criaatgen OUT [--version V] [--count N] [--invalid K] [--exponent E]
//             [--widths WX,WY,WZ,WI] [--lines L] [--pulses P]
//             [--scan-flags F] [--mount M] [--sensor S] [--serial N]
//             [--angles PAN,TILT,PITCH,ROLL] [--minima X,Y,Z] [--refraction R]
//             [--truncate BYTES] [--bad-sum] [--size-field S] [--year Y]
//             [--month M] [--tenths T]
//
// Point i < N - K has the codes
//   x = (7 i + 1) mod 2^WX, y = (3 i + 1) mod 2^WY, z = (i mod 5) + 1 (mod 2^WZ),
//   intensity = (13 i) mod 2^WI;
// the last K entries are all zero (unused entries, read as invalid points).
// Minima by default: X -12345, Y 500, Z -7 (units of 1e-4 m). Flags (bits 29-31 of the
// scan word), mount word (48) and sensor word (54) are given as numbers.
// Recorded on 14 March (of 2021, or --year; or month M, 0 to 15, of the
// 4-bit field), 09:26:53.5 (or T tenths, 0 to 31, of the 5-bit field).

#include "tools/ToolUsage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string out;
    unsigned version = 4;
    uint32_t count = 10;
    uint32_t invalid = 0;
    unsigned exponent = 13;
    unsigned widths[4] = {12, 12, 4, 11};
    unsigned lines = 2;
    unsigned pulses = 5;
    unsigned scanFlags = 0x6; // static and gravity
    unsigned mount = 0;
    unsigned sensor = 4;
    unsigned serial = 17;
    int angles[4] = {1000, -2000, 300, -400};
    int minima[3] = {-12345, 500, -7};
    unsigned refraction = 43690;
    long truncate = -1;
    bool badSum = false;
    long sizeField = -1;
    unsigned year = 2021;
    unsigned month = 3;
    unsigned tenths = 5;
};

void Put16(std::vector<uint8_t>& b, size_t off, uint32_t v)
{
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One packed array: value bits least significant first, count x width / 8 + 5 bytes.
std::vector<uint8_t> Pack(const std::vector<uint32_t>& values, unsigned width)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(values.size()) * width / 8 + 5, 0);
    uint64_t bit = 0;
    for (uint32_t v : values)
        for (unsigned k = 0; k < width; ++k, ++bit)
            if ((v >> k) & 1u)
                bytes[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    return bytes;
}

uint32_t Mask(unsigned width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

bool ParseList(const char* text, int* out, int n)
{
    for (int i = 0; i < n; ++i) {
        char* end = nullptr;
        out[i] = static_cast<int>(std::strtol(text, &end, 0));
        if (end == text)
            return false;
        text = *end == ',' ? end + 1 : end;
    }
    return true;
}

bool ParseArgs(int argc, char** argv, Options& o)
{
    if (argc < 2)
        return false;
    o.out = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto num = [&](auto& field) {
            if (!v)
                return false;
            field = static_cast<std::remove_reference_t<decltype(field)>>(std::strtol(v, nullptr, 0));
            ++i;
            return true;
        };
        bool ok = true;
        if (a == "--version")
            ok = num(o.version);
        else if (a == "--count")
            ok = num(o.count);
        else if (a == "--invalid")
            ok = num(o.invalid);
        else if (a == "--exponent")
            ok = num(o.exponent);
        else if (a == "--lines")
            ok = num(o.lines);
        else if (a == "--pulses")
            ok = num(o.pulses);
        else if (a == "--scan-flags")
            ok = num(o.scanFlags);
        else if (a == "--mount")
            ok = num(o.mount);
        else if (a == "--sensor")
            ok = num(o.sensor);
        else if (a == "--serial")
            ok = num(o.serial);
        else if (a == "--refraction")
            ok = num(o.refraction);
        else if (a == "--truncate")
            ok = num(o.truncate);
        else if (a == "--size-field")
            ok = num(o.sizeField);
        else if (a == "--year")
            ok = num(o.year);
        else if (a == "--month")
            ok = num(o.month) && o.month <= 15;
        else if (a == "--tenths")
            ok = num(o.tenths) && o.tenths <= 31;
        else if (a == "--bad-sum")
            o.badSum = true;
        else if (a == "--widths" && v) {
            int w[4];
            ok = ParseList(v, w, 4);
            for (int k = 0; k < 4; ++k)
                o.widths[k] = static_cast<unsigned>(w[k]);
            ++i;
        } else if (a == "--minima" && v) {
            ok = ParseList(v, o.minima, 3);
            ++i;
        } else if (a == "--angles" && v) {
            ok = ParseList(v, o.angles, 4);
            ++i;
        } else
            ok = false;
        if (!ok)
            return false;
    }
    return o.invalid <= o.count;
}

} // namespace

int main(int argc, char** argv)
{
    static constexpr const char* kUsage = "usage: criaatgen OUT [options] (see the source)\n";
    ToolUsage::AnswerHelp(argc, argv, kUsage);
    if (argc > 1 && ToolUsage::LooksLikeOption(argv[1]))
        return ToolUsage::Refuse("criaatgen", argv[1], kUsage);
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    std::vector<uint8_t> header(56, 0);
    header[0] = static_cast<uint8_t>(o.version);
    for (int a = 0; a < 3; ++a)
        header[1 + a] = static_cast<uint8_t>(o.exponent);
    Put32(header, 4, o.count);
    for (int a = 0; a < 3; ++a)
        Put32(header, 12 + 4 * a, static_cast<uint32_t>(o.minima[a]));
    uint32_t widthWord = 5u | ((o.widths[0] & 63) << 3) | ((o.widths[1] & 63) << 9) | ((o.widths[2] & 63) << 15) |
                         ((o.widths[3] & 63) << 21) | ((o.serial & 31) << 27);
    Put32(header, 24, widthWord);
    Put16(header, 30, o.year);
    // 14 March (or the month given), 09:26:53.5 (or the tenths given)
    Put32(header, 32, o.month | (14u << 4) | (9u << 10) | (26u << 15) | (53u << 21) | (o.tenths << 27));
    for (int k = 0; k < 4; ++k)
        Put16(header, 36 + 2 * k, static_cast<uint16_t>(static_cast<int16_t>(o.angles[k])));
    uint32_t scanWord = (o.pulses & 0x3FFF) | ((o.lines & 0x7FF) << 14) | (4u << 25) | ((o.scanFlags & 7) << 29);
    Put32(header, 44, scanWord);
    Put16(header, 48, o.mount);
    header[50] = 12;
    header[51] = 34;
    Put16(header, 52, o.refraction);
    Put16(header, 54, o.sensor);

    std::vector<uint32_t> codes[4];
    uint32_t used = o.count - o.invalid;
    for (uint32_t i = 0; i < o.count; ++i) {
        bool in = i < used;
        codes[0].push_back(in ? (7u * i + 1) & Mask(o.widths[0]) : 0);
        codes[1].push_back(in ? (3u * i + 1) & Mask(o.widths[1]) : 0);
        codes[2].push_back(in ? (i % 5 + 1) & Mask(o.widths[2]) : 0);
        codes[3].push_back(in ? (13u * i) & Mask(o.widths[3]) : 0);
    }
    std::vector<uint8_t> file = header;
    for (int f = 0; f < 4; ++f) {
        unsigned width = o.widths[f] >= 32 && f < 3 ? 31 : o.widths[f];
        std::vector<uint8_t> packed = Pack(codes[f], width);
        file.insert(file.end(), packed.begin(), packed.end());
    }

    uint32_t size = static_cast<uint32_t>(file.size());
    uint32_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2)
        sum += file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
    uint32_t checksum = (sum + (size & 0xFFFF) + (size >> 16)) & 0xFFFF;
    if (o.badSum)
        checksum ^= 0x0100;
    Put32(file, 8, o.sizeField >= 0 ? static_cast<uint32_t>(o.sizeField) : size);
    Put16(file, 28, checksum);
    if (o.truncate >= 0 && static_cast<size_t>(o.truncate) < file.size())
        file.resize(static_cast<size_t>(o.truncate));

    FILE* f = std::fopen(o.out.c_str(), "wb");
    if (!f)
        return 1;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}
