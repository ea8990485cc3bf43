// make_scanfile FORMAT OUT [options]: writes a synthetic scan file.
//
//   FORMAT   raw3..raw7, riaat1.0, riaat1.1, riaat1.2, riaat2.N, riaat3.0,
//            riaat3.1, riaat3.2
//   --lines N  --pulses N  --samples N  --scan-mode M  --line-format 3|4
//   --gain 0xHL  --returns R  --block-a MAJ.MIN  --block-b MAJ.MIN
//   --full-year  --month M  --unterminated  --seed S  --model D  --letter C
//   --serial N  --config-folder TEXT  --pattern-lines N  --line-count N
//   --line-pulses N  --old-layout  --header-only  --no-trailer
//   --trailer A,B  --truncate K  --junk-at K --junk N
//   --pulse-range-offsets A,B,...  --faint-return J  --faint-cycle K
// Exit status 0 on success, 2 on a bad command line, 1 when writing fails.

#include "tools/ToolUsage.h"
#include "tools/scanfilegen/ScanFileGen.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace scanfilegen;

namespace {

// Version reads text of the form MAJ.MIN into two bytes. It succeeds only when both numbers are
// read and each is at most 255, and it leaves major and minor untouched on failure. For example
// "3.1" gives 3 and 1, while "3" or "256.0" returns false.
bool Version(const std::string& text, uint8_t& major, uint8_t& minor)
{
    unsigned a = 0, b = 0;
    if (std::sscanf(text.c_str(), "%u.%u", &a, &b) != 2 || a > 255 || b > 255)
        return false;
    major = static_cast<uint8_t>(a);
    minor = static_cast<uint8_t>(b);
    return true;
}

// Base 0 lets a value be written in decimal, as 0x hex or with a leading 0 as octal, so --gain
// 0x21 stores 33. Text with no digits gives 0 rather than an error, so the plain numeric flags
// never reject a value.
long Number(const std::string& text) { return std::strtol(text.c_str(), nullptr, 0); }

// Offsets reads comma-separated floats, each of which must end at a comma or at the end of the
// text. "1.5,2" gives {1.5, 2}, "1.5;2" fails, and "1," gives {1}. Empty text yields no values and
// returns false.
bool Offsets(const std::string& text, std::vector<float>& out)
{
    out.clear();
    const char* s = text.c_str();
    while (*s) {
        char* end = nullptr;
        float v = std::strtof(s, &end);
        if (end == s || (*end != ',' && *end != '\0'))
            return false;
        out.push_back(v);
        // Steps past the comma, but stays on the terminator at the end so that the loop stops.
        s = *end ? end + 1 : end;
    }
    return !out.empty();
}

// Apply stores one option that takes a value. It returns false for an unknown flag or for a value
// that Version, Offsets or the trailer pair rejects. Other values are cast without range checks,
// so --pulses 70000 stores 70000 mod 65536 = 4464.
bool Apply(const std::string& flag, const std::string& value, FileOptions& o)
{
    HeaderValues& v = o.values;
    if (flag == "--lines")
        o.lines = static_cast<uint32_t>(Number(value));
    else if (flag == "--pulses")
        v.pulsesPerLine = static_cast<uint16_t>(Number(value));
    else if (flag == "--samples")
        v.samplesPerSegment = static_cast<uint16_t>(Number(value));
    else if (flag == "--scan-mode")
        v.scanMode = static_cast<uint8_t>(Number(value));
    else if (flag == "--line-format")
        o.lineFormat = static_cast<uint8_t>(Number(value));
    else if (flag == "--gain")
        v.gainByte = static_cast<uint8_t>(Number(value));
    else if (flag == "--returns")
        v.returnsPerPulse = static_cast<uint32_t>(Number(value));
    else if (flag == "--block-a")
        return Version(value, v.blockAMajor, v.blockAMinor);
    else if (flag == "--block-b")
        return Version(value, v.blockBMajor, v.blockBMinor);
    else if (flag == "--month")
        v.month = static_cast<int>(Number(value));
    else if (flag == "--seed")
        o.seed = static_cast<uint32_t>(Number(value));
    else if (flag == "--model")
        v.model = static_cast<int>(Number(value));
    else if (flag == "--letter")
        v.letter = value.empty() ? 'N' : value[0];
    else if (flag == "--serial")
        v.serial = static_cast<int>(Number(value));
    else if (flag == "--config-folder")
        v.configFolder = value;
    else if (flag == "--pattern-lines")
        o.patternLines = static_cast<int>(Number(value));
    else if (flag == "--line-count")
        v.lineCountField = static_cast<uint32_t>(Number(value));
    else if (flag == "--line-pulses")
        o.linePulses = static_cast<int>(Number(value));
    else if (flag == "--truncate")
        o.truncateAt = Number(value);
    else if (flag == "--junk-at")
        o.junkAt = Number(value);
    else if (flag == "--junk")
        o.junkBytes = static_cast<uint32_t>(Number(value));
    else if (flag == "--pulse-range-offsets")
        return Offsets(value, o.pulseRangeOffsets);
    else if (flag == "--faint-return")
        o.faintReturn = static_cast<int>(Number(value));
    else if (flag == "--faint-cycle")
        o.faintCycle = static_cast<uint32_t>(Number(value));
    else if (flag == "--trailer")
        return std::sscanf(value.c_str(), "%f,%f", &o.trailerValues[0], &o.trailerValues[1]) == 2;
    else
        return false;
    // Every plain assignment branch reaches this line, while the parsing branches return their own
    // result above.
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    static constexpr const char* kUsage = "usage: make_scanfile FORMAT OUT [options]\n";
    ToolUsage::AnswerHelp(argc, argv, kUsage);
    for (int i = 1; i < argc && i < 3; ++i) // FORMAT and OUT are names
        if (ToolUsage::LooksLikeOption(argv[i]))
            return ToolUsage::Refuse("make_scanfile", argv[i], kUsage);
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    FileOptions o;
    // Flags that take no value are matched first. Any other flag consumes the next argument, so a
    // valued flag that ends the command line is reported as bad.
    for (int i = 3; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--full-year")
            o.values.fullYear = true;
        else if (flag == "--unterminated")
            o.values.unterminatedTexts = true;
        else if (flag == "--old-layout")
            o.riaatOldLayout = true;
        else if (flag == "--header-only")
            o.headerOnly = true;
        else if (flag == "--no-trailer")
            o.trailer = false;
        else if (i + 1 >= argc || !Apply(flag, argv[i + 1], o)) {
            std::fprintf(stderr, "make_scanfile: bad option %s\n", flag.c_str());
            return 2;
        } else {
            // Skips the value that Apply has just used.
            ++i;
        }
    }
    // An empty buffer from MakeScanFile is reported as an unknown format, with the same exit
    // status 2 as a bad command line.
    std::vector<uint8_t> bytes = MakeScanFile(argv[1], o);
    if (bytes.empty()) {
        std::fprintf(stderr, "make_scanfile: unknown format %s\n", argv[1]);
        return 2;
    }
    // Failing to write gives exit status 1, which keeps I/O errors apart from usage errors.
    if (!WriteFile(argv[2], bytes)) {
        std::fprintf(stderr, "make_scanfile: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
