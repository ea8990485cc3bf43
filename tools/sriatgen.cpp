// Writes a synthetic SRIAT file byte by byte from the file layout, with its
// own offsets and bit writer, so that the reader's faults show.
//
//   sriatgen OUT [--lines L] [--pulses N] [--thermal M] [--letter C]
//            [--model D] [--step METRES] [--rate HZ] [--lines-field V]
//            [--constant] [--bad-tag LINE] [--small-section LINE]
//            [--small-thermal LINE] [--truncate BYTES] [--no-stats]
//            [--first-number N] [--number-step S] [--start SECONDS] [--line-ms MS]
//
// Codes of pulse k (0-based) of line l:
//   angle          1000 + 10 l + 100 k
//   first return   range 20000 + 100 l + 3 k, intensity 100 + k
//   second return  range (first range) + 50 + k, intensity 40 + 2 k
// With --constant every pulse has ranges 20000 and 21000, intensities 200
// and 100. Line l: time = start + l x --line-ms (3250 by default), line
// number N + S l (5 + l by default; S 0 gives every line one number),
// attitudes 100 + l, -200 - l, 300, refractive index code 43908, pulse
// rate --rate.
// Thermal sample i: R0 500 + i, ratio 1000000 + 7 i, SNR 30 + i.
// File start 1700000000 s (--start) + 250000000 ns; model '4', serial 17; elevation
// code -1000; temperature code 4095, salinity code 54613, pressure 100.
// Statistics record: per attitude value the mean over the lines as
// trunc(mean + 0.5) and the sample deviation in 0.01 codes (low 8 bits).

#include "tools/ToolUsage.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Options holds the parsed command line. A value of -1 in the long fields means unset: the
// line-index flags then match no line, linesField falls back to lines, and truncate leaves the
// file whole.
struct Options {
    std::string out;
    uint32_t lines = 2;
    uint32_t pulses = 6;
    uint32_t thermal = 3;
    char letter = 'n';
    char model = '4';
    float step = 8.0f / 16383.0f;
    uint32_t rate = 20000;
    long linesField = -1;
    bool constant = false;
    long badTag = -1;
    long smallSection = -1;
    long smallThermal = -1;
    long truncate = -1;
    bool stats = true;
    long firstNumber = 5;
    long numberStep = 1;
    uint32_t start = 1700000000;
    uint32_t lineMs = 3250;
};

using Bytes = std::vector<uint8_t>;

// Put16 writes the low 16 bits of v little-endian at off, into a buffer the caller has already
// sized, and drops any higher bits. For example 43908 (0xAB84) becomes the bytes 0x84, 0xAB.
void Put16(Bytes& b, size_t off, uint32_t v)
{
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}

// Put32 writes v as four little-endian bytes starting at off.
void Put32(Bytes& b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// PutF32 copies the float's bit pattern with memcpy, which avoids aliasing problems, and then
// writes it like an integer.
void PutF32(Bytes& b, size_t off, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, off, v);
}

// PutText copies the characters without a terminator. The rest of the field stays zero from the
// record's initial fill, and the caller must make sure the text fits.
void PutText(Bytes& b, size_t off, const char* text)
{
    for (size_t i = 0; text[i] != 0; ++i)
        b[off + i] = static_cast<uint8_t>(text[i]);
}

// BitLength returns the number of bits needed to hold v: 0 gives 0, 5 gives 3 and 8 gives 4.
unsigned BitLength(uint32_t v)
{
    unsigned n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Width of an array: bit length of its spread, 1 for none.
unsigned WidthOf(const std::vector<uint32_t>& v, uint32_t& smallest)
{
    // An empty array gets base 0 and width 1.
    if (v.empty()) {
        smallest = 0;
        return 1;
    }
    uint32_t lo = v[0], hi = v[0];
    for (uint32_t x : v) {
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    smallest = lo;
    // The width covers the spread above the minimum, not the values themselves. For the line-0
    // angles 1000 to 1500 the spread is 500, which gives 9 bits. Equal values still get width 1.
    // The cap of 31 keeps each width within the 5-bit fields that MainSection shifts it into.
    unsigned w = BitLength(hi - lo);
    return w == 0 ? 1 : (w > 31 ? 31 : w);
}

// Least significant bit first, count x width / 8 + 5 bytes.
Bytes Pack(const std::vector<uint32_t>& values, uint32_t smallest, unsigned width)
{
    // The integer division rounds down, and the 5 spare bytes cover the remainder. For example 12
    // ranges at width 7 make 84 bits, so 10 + 5 = 15 bytes are allocated and 11 are used.
    Bytes out(values.size() * width / 8 + 5, 0);
    uint64_t pos = 0;
    for (uint32_t v : values) {
        // Each value is stored as its offset from smallest. Callers pass the minimum from WidthOf,
        // or base 0 with width 4 for the class value 8, so every offset fits in width bits.
        uint32_t d = v - smallest;
        // Bit b of value j lands at absolute bit j x width + b, that is, in byte pos / 8 at bit
        // pos % 8.
        for (unsigned bit = 0; bit < width; ++bit, ++pos)
            if ((d >> bit) & 1u)
                out[pos / 8] |= static_cast<uint8_t>(1u << (pos % 8));
    }
    return out;
}

void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

const uint32_t kStartNanoseconds = 250000000;

Bytes MainSection(const Options& o, uint32_t l)
{
    // Each pulse has two returns. Range, intensity and class therefore hold 2 x pulses entries,
    // while angle holds pulses entries.
    std::vector<uint32_t> angle, range, intensity, cls;
    for (uint32_t k = 0; k < o.pulses; ++k) {
        angle.push_back(1000 + 10 * l + 100 * k);
        uint32_t r1 = o.constant ? 20000 : 20000 + 100 * l + 3 * k;
        uint32_t r2 = o.constant ? 21000 : r1 + 50 + k;
        range.push_back(r1);
        range.push_back(r2);
        intensity.push_back(o.constant ? 200 : 100 + k);
        intensity.push_back(o.constant ? 100 : 40 + 2 * k);
        cls.push_back(8);
        cls.push_back(8);
    }
    uint32_t aMin, rMin, iMin, dummy;
    unsigned wa = WidthOf(angle, aMin), wr = WidthOf(range, rMin), wi = WidthOf(intensity, iMin);
    WidthOf(cls, dummy);
    // WidthOf reports only the minimum, so the range and intensity maxima for the header are found
    // here.
    uint32_t rMax = rMin, iMax = iMin;
    for (uint32_t x : range)
        rMax = x > rMax ? x : rMax;
    for (uint32_t x : intensity)
        iMax = x > iMax ? x : iMax;

    Bytes arrays;
    Append(arrays, Pack(angle, aMin, wa));
    Append(arrays, Pack(range, rMin, wr));
    Append(arrays, Pack(intensity, iMin, wi));
    Append(arrays, Pack(cls, 0, 4));

    // The fixed part is 63 bytes; the packed arrays follow it.
    Bytes rec(63, 0);
    // Only the line chosen by --bad-tag gets the other tag value; every other line gets the normal
    // one.
    Put32(rec, 0, static_cast<long>(l) == o.badTag ? 0x3F0102u : 0x3F0101u);
    uint32_t size = 63 + static_cast<uint32_t>(arrays.size());
    // The arrays are always at least 20 bytes (four packs of at least 5 bytes), so the real size
    // is at least 83. The --small-section value of 64 is therefore always too small for that line.
    Put32(rec, 4, static_cast<long>(l) == o.smallSection ? 64 : size);
    uint64_t ns = kStartNanoseconds + 1000000ull * o.lineMs * l;
    Put32(rec, 8, o.start + static_cast<uint32_t>(ns / 1000000000));
    Put32(rec, 12, static_cast<uint32_t>(ns % 1000000000));
    Put16(rec, 16, o.pulses);
    Put16(rec, 18, o.pulses);
    Put32(rec, 20, 10485); // gain 1.0
    // The rate keeps only its low 19 bits, bit 27 is set, and the model character's low 4 bits go
    // into bits 28 to 31, so '4' (0x34) stores 4.
    Put32(rec, 24, (o.rate & 0x7FFFF) | (1u << 27) | ((static_cast<uint32_t>(o.model) & 0xF) << 28));
    Put16(rec, 28, 100 + l);
    Put16(rec, 30, static_cast<uint32_t>(-200 - static_cast<int32_t>(l)));
    Put16(rec, 32, 300);
    Put16(rec, 34, 43908);
    // The line number firstNumber + numberStep x l is cut to 16 bits, so a numberStep of 0 repeats
    // the same number on every line.
    Put16(rec, 36, static_cast<uint32_t>(o.firstNumber + o.numberStep * static_cast<long>(l)));
    // The maximum range goes in the low 20 bits and the maximum intensity from bit 20 up; the
    // minima use the same layout below.
    Put32(rec, 38, rMax | (iMax << 20));
    Put32(rec, 55, rMin | (iMin << 20));
    // The angle minimum takes the low 18 bits, followed by the range, intensity and angle widths
    // at bits 18, 23 and 27.
    Put32(rec, 59, aMin | (wr << 18) | (wi << 23) | (wa << 27));
    Append(rec, arrays);
    return rec;
}

// ThermalSection uses the same base-and-width packing as MainSection. Its sample values do not
// depend on l; l only selects the --small-thermal override.
Bytes ThermalSection(const Options& o, uint32_t l)
{
    std::vector<uint32_t> r0, ratio, snr, cls;
    for (uint32_t i = 0; i < o.thermal; ++i) {
        r0.push_back(500 + i);
        ratio.push_back(1000000 + 7 * i);
        snr.push_back(30 + i);
        cls.push_back(8);
    }
    uint32_t r0Min, ratioMin, snrMin;
    unsigned w0 = WidthOf(r0, r0Min), wq = WidthOf(ratio, ratioMin), ws = WidthOf(snr, snrMin);
    Bytes arrays;
    Append(arrays, Pack(r0, r0Min, w0));
    Append(arrays, Pack(ratio, ratioMin, wq));
    Append(arrays, Pack(snr, snrMin, ws));
    Append(arrays, Pack(cls, 0, 4));

    Bytes rec(38, 0);
    Put32(rec, 0, 0x260102);
    uint32_t size = 38 + static_cast<uint32_t>(arrays.size());
    // With --small-thermal the size field is 38, which covers only the fixed part and leaves out
    // the packed arrays.
    Put32(rec, 4, static_cast<long>(l) == o.smallThermal ? 38 : size);
    Put32(rec, 8, o.start);
    Put16(rec, 16, o.pulses);
    Put16(rec, 18, o.thermal);
    // The model character's low 4 bits are stored with bit 15 set.
    Put16(rec, 20, (static_cast<uint32_t>(o.model) & 0xF) | (1u << 15));
    Put32(rec, 26, r0Min | (snrMin << 20));
    Put32(rec, 30, ratioMin);
    // The three widths sit in 6-bit fields at bits 0, 6 and 12.
    Put32(rec, 34, w0 | (ws << 6) | (wq << 12));
    Append(rec, arrays);
    return rec;
}

// FileRecord builds the 177-byte file header. Its sections argument is the byte count of all line
// sections, so main builds the sections before the header.
Bytes FileRecord(const Options& o, uint32_t sections)
{
    Bytes rec(177, 0);
    Put32(rec, 0, 0xB10504);
    // This must follow the Put32 above: it replaces bytes 2 and 3 of the tag with the low half of
    // the section byte count.
    Put16(rec, 2, sections & 0xFFFF); // as a closed file holds it
    Put32(rec, 4, sections);
    Put32(rec, 8, o.start);
    Put32(rec, 12, kStartNanoseconds);
    rec[24] = static_cast<uint8_t>(o.model);
    rec[25] = static_cast<uint8_t>(o.letter);
    rec[26] = 17;
    rec[27] = 1;
    PutText(rec, 28, "GenTest");
    PutText(rec, 52, "GenUnit");
    PutText(rec, 76, "GenFile");
    Put16(rec, 100, 0x0102);
    Put32(rec, 102, o.pulses & 0x3FFF);
    uint32_t lines = o.linesField >= 0 ? static_cast<uint32_t>(o.linesField) : o.lines;
    // The low 18 bits are all ones, and the line count sits in 12 bits from bit 18. --lines-field
    // changes only this field and not the number of sections written, and 5000 would store 5000 &
    // 0xFFF = 904.
    Put32(rec, 106, 0x3FFFF | ((lines & 0xFFF) << 18));
    // The thermal sample count is shifted to bit 17, above the 14-bit pulse count.
    Put32(rec, 110, (o.pulses & 0x3FFF) | (o.thermal << 17));
    // The total pulse count is lines x pulses, computed in 32 bits.
    Put32(rec, 114, o.lines * o.pulses);
    Put16(rec, 118, 54613);
    Put16(rec, 120, 100);
    // The temperature code takes the low 13 bits and 40000 starts at bit 13.
    Put32(rec, 122, 4095 | (40000u << 13));
    rec[126] = 128;
    // The step is written at an unaligned offset; this is safe because PutF32 writes single bytes.
    PutF32(rec, 127, o.step);
    Put16(rec, 133, 5000);
    const uint8_t processing[6] = {10, 10, 8, 12, 28, 52};
    std::memcpy(&rec[135], processing, 6);
    // Bytes 167 to 174 hold the values 1 to 8.
    for (int i = 0; i < 8; ++i)
        rec[167 + i] = static_cast<uint8_t>(i + 1);
    Put16(rec, 175, static_cast<uint32_t>(-1000));
    return rec;
}

// StatsRecord works out its values from closed formulas rather than by reading the sections, so it
// matches what MainSection writes for each l.
Bytes StatsRecord(const Options& o, uint32_t sections)
{
    Bytes rec(46, 0);
    Put32(rec, 0, 0x2E0505);
    Put32(rec, 4, sections);
    Put32(rec, 16, 2 * o.pulses * o.lines);
    Put32(rec, 20, o.thermal * o.lines);
    if (o.lines > 0) {
        // Values 100 + l and -200 - l spread like 0 ... L - 1; value 3 is 300.
        const double n = o.lines;
        // The sample deviation of 0 ... L-1 is sqrt(L(L+1)/12). For L = 2 this is sqrt(0.5) =
        // 0.707, and the means round as trunc(100.5 + 0.5) = 101 and trunc(-200.5 + 0.5) = -200.
        const double spread = o.lines > 1 ? std::sqrt(n * (n + 1.0) / 12.0) : 0.0;
        const double means[3] = {100.0 + (n - 1.0) / 2.0, -200.0 - (n - 1.0) / 2.0, 300.0};
        const double deviations[3] = {spread, spread, 0.0};
        for (int i = 0; i < 3; ++i) {
            // Going through int32 lets a negative mean wrap to its 16-bit two's complement.
            Put16(rec, 24 + 2 * i, static_cast<uint32_t>(static_cast<int32_t>(means[i] + 0.5)));
            // The deviation is truncated to hundredths and then to 8 bits: L = 2 gives 70, and L =
            // 10 gives 302, stored as 46.
            rec[30 + i] = static_cast<uint8_t>(static_cast<uint32_t>(deviations[i] / 0.01));
        }
    }
    Put16(rec, 33, 43908);
    Put16(rec, 36, 655);
    Put16(rec, 40, o.lines);
    return rec;
}

// argv[1] is always the output name. Flags without values come first, then flags taking a
// character or float, and every other flag must take a numeric value. A missing value, an unknown
// flag or an out-of-range --start or --line-ms returns false.
bool ParseArgs(int argc, char** argv, Options& o)
{
    if (argc < 2)
        return false;
    o.out = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // v is the next argument, or null when a flag is the last argument.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto number = [&](long& out) {
            if (v == nullptr)
                return false;
            // Base 0 accepts hex and octal. Text that is not a number gives 0, so --lines abc
            // writes a file with no lines.
            out = std::strtol(v, nullptr, 0);
            ++i;
            return true;
        };
        long n = 0;
        if (a == "--constant")
            o.constant = true;
        else if (a == "--no-stats")
            o.stats = false;
        else if (a == "--letter" && v)
            o.letter = v[0], ++i;
        else if (a == "--model" && v)
            o.model = v[0], ++i;
        else if (a == "--step" && v)
            o.step = std::strtof(v, nullptr), ++i;
        else if (!number(n))
            return false;
        else if (a == "--lines")
            o.lines = static_cast<uint32_t>(n);
        else if (a == "--pulses")
            o.pulses = static_cast<uint32_t>(n);
        else if (a == "--thermal")
            o.thermal = static_cast<uint32_t>(n);
        else if (a == "--rate")
            o.rate = static_cast<uint32_t>(n);
        else if (a == "--lines-field")
            o.linesField = n;
        else if (a == "--bad-tag")
            o.badTag = n;
        else if (a == "--small-section")
            o.smallSection = n;
        else if (a == "--small-thermal")
            o.smallThermal = n;
        else if (a == "--truncate")
            o.truncate = n;
        else if (a == "--first-number")
            o.firstNumber = n;
        else if (a == "--number-step")
            o.numberStep = n;
        else if (a == "--start" && n > 0 && n <= 0xFFFFFFFFL)
            o.start = static_cast<uint32_t>(n);
        else if (a == "--line-ms" && n > 0 && n <= 3'600'000)
            o.lineMs = static_cast<uint32_t>(n);
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    static constexpr const char* kUsage = "usage: sriatgen OUT [options] (see the source head)\n";
    ToolUsage::AnswerHelp(argc, argv, kUsage);
    // An option in place of OUT is refused, so that a flag is never created as a file.
    if (argc > 1 && ToolUsage::LooksLikeOption(argv[1]))
        return ToolUsage::Refuse("sriatgen", argv[1], kUsage);
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    Bytes sections;
    // Each line writes its main section followed by its thermal section, so the two kinds
    // alternate.
    for (uint32_t l = 0; l < o.lines; ++l) {
        Append(sections, MainSection(o, l));
        Append(sections, ThermalSection(o, l));
    }
    // The same section byte count goes into both the header and the statistics record.
    const uint32_t total = static_cast<uint32_t>(sections.size());
    Bytes file = FileRecord(o, total);
    Append(file, sections);
    if (o.stats)
        Append(file, StatsRecord(o, total));
    // Truncation applies to the finished file, statistics included, and only when K is shorter
    // than the file.
    if (o.truncate >= 0 && static_cast<size_t>(o.truncate) < file.size())
        file.resize(static_cast<size_t>(o.truncate));

    FILE* f = std::fopen(o.out.c_str(), "wb");
    if (f == nullptr)
        return 1;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // The result of fclose is checked as well, since buffered data may fail to write only when the
    // file is closed.
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}
