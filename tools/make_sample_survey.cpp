// make_sample_survey FOLDER [--files N] [--riaat-files N] [--lines L] [--pulses P]
//                    [--motion 1] [--level 1] [--start SECONDS --line-ms MS]
// make_sample_survey --help
//
// Writes a small static survey for the headless driver, one part per input
// kind (a run processes one kind), each with its own configuration:
//   FOLDER/raw/source/survey_01.raw ...     RAW scans of a flat wall
//   FOLDER/raw/source/Zip7/survey_03.raw    (WallScan), the third one in a
//                                           "Zip7" subfolder
//   FOLDER/raw.cfg                          RAW input from FOLDER/raw/source
//                                           to FOLDER/raw/target
//   FOLDER/riaat/source/survey_04.riaat ... RIAAT scans of a flat wall
//                                           (WallReturns)
//   FOLDER/riaat.cfg                        RIAAT input from
//                                           FOLDER/riaat/source to
//                                           FOLDER/riaat/target
//   $BRINEMAP_ROOT/C/KW/CFG/mf_pulse.bin    the pulse template of the scans
// Walls at 5, 4, 6, 5, ... metres, counting on over both kinds; every output
// on. Each scan's header names it "harbour-NN" (NN its number). Defaults: 3
// RAW and 2 RIAAT files of 12 lines of 40 pulses.
// --motion 1 makes it a moving survey: the scans' mount text says so and the
// configurations are not static (their navigation folder and UTM settings
// are left to the caller).
// --level 1 scans every line at one elevation (second angle 0).
// --start dates the recordings at SECONDS since 1970-01-01 (the UTC
// calendar), line l of each at SECONDS + l x MS milliseconds (--line-ms,
// default 1000), in place of the fixed time of every line.
// Prints the configuration files' paths, one a line (none for a kind with 0
// files). Exit status 0, 2 on a bad command line, 1 when a file cannot be
// written.

#include "foundation/ConfigRecord.h"
#include "platform/BinaryFile.h"
#include "platform/HostPath.h"
#include "tools/ToolUsage.h"
#include "tools/scanfilegen/WallScan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int kRawMode = 0, kRiaatMode = 1;

void SetText(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// A static survey with every output on; the mount is the identity, so the
// points stay in the sensor's frame and the wall is the plane y = distance.
ConfigRecord SampleConfiguration(int mode, bool motion, const std::string& source, const std::string& target)
{
    ConfigRecord scratch{}, config{};
    ConfigRecord::SetDefaults(config, scratch, false);
    SetText(config.SOURCE, sizeof config.SOURCE, source);
    SetText(config.TARGET, sizeof config.TARGET, target);
    SetText(config.SUFFIX, sizeof config.SUFFIX, "");
    config.INPUT_FILE_MODE = mode;
    config.STATIC_PROCESSING = motion ? 0 : 1;
    config.CONST_MOTION_ENABLE = 0;
    config.UTM_ZONE_ENABLE = 0;
    config.GRAVITY_ALIGN = 0;
    config.POINTS_PER_PULSE = 1;
    config.MIN_RANGE_M = 0.5f;
    config.MAX_RANGE_M = 40.0f;
    config.ENABLE_CRIAAT = config.ENABLE_SRIAT = config.ENABLE_LAS = config.ENABLE_E57 = 1;
    config.ENABLE_CSV = config.ENABLE_NAVIEDIT = config.ENABLE_PCP = 1;
    config.ENABLE_BRM = 0; // no writer makes it
    config.ENABLE_RIAAT = 0;
    config.ZIP_FILES = 1;
    // Combined outputs: every kind holds the points (with the split types
    // the PCP writer selects no scan line). The window's "Sat and Unsat
    // Combined" check shows COMBINED and sets DATA_TYPE from it, so both
    // say the same.
    config.DATA_TYPE = 0;
    config.COMBINED = 1;
    config.OUT_FOLDERS = 0;
    return config;
}

// A double with some of its bytes (little-endian order) replaced.
double WithBytes(double value, std::initializer_list<std::pair<int, uint8_t>> bytes)
{
    uint8_t b[8];
    std::memcpy(b, &value, 8);
    for (const auto& [at, byte] : bytes)
        b[at] = byte;
    std::memcpy(&value, b, 8);
    return value;
}

// The header values a scanner writes for this survey, consistent with the
// configuration above:
// - the mount text of a static (or moving) scan from a TQ3 sensor (TQ_TYPE 4, "Q4")
//   without pan-tilt unit, looking direction, INS or collar: the identity
//   mount the configuration holds;
// - the SRIAT processing configuration the sensor keeps in header bytes: the
//   refractive index's first byte is its version (1), the pressure's bytes 4
//   to 7 and the range start's bytes 0 and 1 its six values (10, 10, then
//   the pressure's own top bytes, 28, 52). The values move by less than
//   1e-13 (index), 1.4 dbar (pressure) and 1e-11 m (range start).
void SampleHeaderValues(scanfilegen::HeaderValues& v, bool motion)
{
    v.mount = motion ? "MO,ZZ,Q4,ZZ,ZZ,ZZ,0.000" : "ST,ZZ,Q4,ZZ,ZZ,ZZ,0.000";
    v.refractiveIndex = WithBytes(scanfilegen::WallScan::kRefractiveIndex, {{0, 1}});
    v.pressure = WithBytes(v.pressure, {{4, 10}, {5, 10}});
    v.rangeStart = WithBytes(v.rangeStart, {{0, 28}, {1, 52}});
}

bool Write(const std::string& path, const void* data, size_t size)
{
    std::filesystem::create_directories(std::filesystem::path(HostPath(path)).parent_path());
    BinaryFile file;
    return file.Open(path, BinaryFile::Mode::Write) && file.Write(data, size) && file.Close();
}

struct Survey {
    std::string folder;
    unsigned lines = 12, pulses = 40;
    bool motion = false;
    bool level = false;
    int64_t start = 0;
    uint32_t lineMs = 1000;
};

bool WriteScan(const std::string& path, const std::string& format, scanfilegen::FileOptions options, bool motion)
{
    SampleHeaderValues(options.values, motion);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (scanfilegen::WriteFile(path, scanfilegen::MakeScanFile(format, options)))
        return true;
    std::fprintf(stderr, "make_sample_survey: cannot write %s\n", path.c_str());
    return false;
}

// One kind's part of the survey: its scans, target folder and configuration.
bool WritePart(const Survey& survey, int mode, unsigned first, unsigned files)
{
    const bool raw = mode == kRawMode;
    const std::string part = survey.folder + (raw ? "/raw" : "/riaat");
    const double walls[3] = {5.0, 4.0, 6.0};
    for (unsigned f = first; f < first + files; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, "%ssurvey_%02u.%s", raw && f == 3 ? "Zip7/" : "", f, raw ? "raw" : "riaat");
        const std::string path = part + "/source/" + name;
        const double wall = walls[(f - 1) % 3];
        const scanfilegen::WallScan rawScene(wall, survey.lines, survey.pulses, survey.level);
        const scanfilegen::WallReturns riaatScene(wall, survey.lines, survey.pulses, survey.level);
        scanfilegen::FileOptions options = raw ? rawScene.Options(400) : riaatScene.Options();
        // Each scan its own file-name text, as a recorder gives it: RIAAT
        // archives of scans started in the same second are told apart by it.
        char text[16];
        std::snprintf(text, sizeof text, "harbour-%02u", f);
        options.values.fileName = text;
        if (survey.start != 0) {
            options.values.clockStart = survey.start;
            options.values.lineMs = survey.lineMs;
        }
        if (!WriteScan(path, raw ? "raw7" : "riaat3.2", options, survey.motion))
            return false;
    }
    std::filesystem::create_directories(part + "/target");
    const ConfigRecord config = SampleConfiguration(mode, survey.motion, part + "/source", part + "/target");
    uint8_t image[ConfigRecord::kSize];
    config.Serialize(image);
    const std::string cfg = part + ".cfg";
    if (!Write(cfg, image, sizeof image)) {
        std::fprintf(stderr, "make_sample_survey: cannot write %s\n", cfg.c_str());
        return false;
    }
    std::printf("%s\n", cfg.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    static constexpr const char* kUsage = "usage: make_sample_survey FOLDER [--files N] [--riaat-files N] "
                                          "[--lines L] [--pulses P] [--motion 1] [--level 1]"
                                          " [--start SECONDS --line-ms MS]\n";
    ToolUsage::AnswerHelp(argc, argv, kUsage);
    if (argc > 1 && ToolUsage::LooksLikeOption(argv[1]))
        return ToolUsage::Refuse("make_sample_survey", argv[1], kUsage);
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    Survey survey;
    survey.folder = std::filesystem::absolute(argv[1]).lexically_normal().string();
    unsigned files = 3, riaatFiles = 2;
    for (int i = 2; i < argc; i += 2) {
        const std::string flag = argv[i];
        const char* text = i + 1 < argc ? argv[i + 1] : "";
        char* end = nullptr;
        const unsigned long value = std::strtoul(text, &end, 10);
        const bool number = *text != '\0' && *end == '\0';
        if (flag == "--files" && number && value <= 99)
            files = static_cast<unsigned>(value);
        else if (flag == "--riaat-files" && number && value <= 99)
            riaatFiles = static_cast<unsigned>(value);
        else if (flag == "--lines" && number && value >= 1 && value <= 2000)
            survey.lines = static_cast<unsigned>(value);
        else if (flag == "--pulses" && number && value >= 2 && value <= 1400)
            survey.pulses = static_cast<unsigned>(value);
        else if (flag == "--motion" && number && value <= 1)
            survey.motion = value == 1;
        else if (flag == "--level" && number && value <= 1)
            survey.level = value == 1;
        else if (flag == "--start" && number && value >= 1262304000 && value < 4133980800) // 2010 to 2100
            survey.start = static_cast<int64_t>(value);
        else if (flag == "--line-ms" && number && value >= 1 && value <= 86'400'000)
            survey.lineMs = static_cast<uint32_t>(value);
        else {
            std::fprintf(stderr, "make_sample_survey: bad option %s %s\n", flag.c_str(), text);
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (files > 0 && !WritePart(survey, kRawMode, 1, files))
        return 1;
    if (riaatFiles > 0 && !WritePart(survey, kRiaatMode, files + 1, riaatFiles))
        return 1;
    const auto pulse = scanfilegen::WallScan::TemplateBytes();
    if (!Write("C:\\KW\\CFG\\mf_pulse.bin", pulse.data(), pulse.size())) {
        std::fprintf(stderr, "make_sample_survey: cannot write the pulse template\n");
        return 1;
    }
    return 0;
}
