// make_sample_survey FOLDER [--files N] [--lines L] [--pulses P]
//
// Writes a small static survey for the headless driver:
//   FOLDER/source/survey_01.raw ...       RAW scans of a flat wall (WallScan),
//   FOLDER/source/Zip7/survey_03.raw      the third one in a "Zip7" subfolder,
//                                         walls at 5, 4, 6, 5, ... metres
//   FOLDER/brinemap.cfg                   the configuration record image:
//                                         RAW input from FOLDER/source to
//                                         FOLDER/target, every output on
//   $BRINEMAP_ROOT/C/KW/CFG/mf_pulse.bin  the pulse template of the scans
// Prints the configuration file's path. Exit status 0, 2 on a bad command
// line, 1 when a file cannot be written.

#include "foundation/ConfigRecord.h"
#include "platform/BinaryFile.h"
#include "platform/HostPath.h"
#include "tools/scanfilegen/WallScan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

void SetText(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// A static survey with every output on; the mount is the identity, so the
// points stay in the sensor's frame and the wall is the plane y = distance.
ConfigRecord SampleConfiguration(const std::string& source, const std::string& target)
{
    ConfigRecord scratch{}, config{};
    ConfigRecord::SetDefaults(config, scratch, false);
    SetText(config.SOURCE, sizeof config.SOURCE, source);
    SetText(config.TARGET, sizeof config.TARGET, target);
    SetText(config.SUFFIX, sizeof config.SUFFIX, "");
    config.INPUT_FILE_MODE = 0;
    config.STATIC_PROCESSING = 1;
    config.CONST_MOTION_ENABLE = 0;
    config.UTM_ZONE_ENABLE = 0;
    config.GRAVITY_ALIGN = 0;
    config.POINTS_PER_PULSE = 1;
    config.MIN_RANGE_M = 0.5f;
    config.MAX_RANGE_M = 40.0f;
    config.INS_FACTORY_R_X1X = config.INS_FACTORY_R_X2Y = config.INS_FACTORY_R_X3Z = 1.0f;
    config.ENABLE_CRIAAT = config.ENABLE_SRIAT = config.ENABLE_LAS = config.ENABLE_E57 = 1;
    config.ENABLE_CSV = config.ENABLE_NAVIEDIT = config.ENABLE_PCP = 1;
    config.ENABLE_BRM = 0; // no writer makes it
    config.ENABLE_RIAAT = 0;
    config.ZIP_FILES = 1;
    config.DATA_TYPE = 3;
    config.OUT_FOLDERS = 0;
    return config;
}

bool Write(const std::string& path, const void* data, size_t size)
{
    std::filesystem::create_directories(std::filesystem::path(HostPath(path)).parent_path());
    BinaryFile file;
    return file.Open(path, BinaryFile::Mode::Write) && file.Write(data, size) && file.Close();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_sample_survey FOLDER [--files N] [--lines L] [--pulses P]\n");
        return 2;
    }
    const std::string folder = std::filesystem::absolute(argv[1]).lexically_normal().string();
    unsigned files = 3, lines = 12, pulses = 40;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const unsigned value = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        if (flag == "--files" && value >= 1 && value <= 99)
            files = value;
        else if (flag == "--lines" && value >= 1 && value <= 2000)
            lines = value;
        else if (flag == "--pulses" && value >= 2 && value <= 1400)
            pulses = value;
        else {
            std::fprintf(stderr, "make_sample_survey: bad option %s %s\n", argv[i], argv[i + 1]);
            return 2;
        }
    }
    const std::string source = folder + "/source";
    const std::string target = folder + "/target";
    const double walls[3] = {5.0, 4.0, 6.0};
    for (unsigned f = 1; f <= files; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, "%ssurvey_%02u.raw", f == 3 ? "Zip7/" : "", f);
        scanfilegen::WallScan scene(walls[(f - 1) % 3], lines, pulses);
        std::filesystem::create_directories(std::filesystem::path(source + "/" + name).parent_path());
        if (!scanfilegen::WriteFile(source + "/" + name, scanfilegen::MakeScanFile("raw7", scene.Options(400)))) {
            std::fprintf(stderr, "make_sample_survey: cannot write %s/%s\n", source.c_str(), name);
            return 1;
        }
    }
    const auto pulse = scanfilegen::WallScan::TemplateBytes();
    if (!Write("C:\\KW\\CFG\\mf_pulse.bin", pulse.data(), pulse.size())) {
        std::fprintf(stderr, "make_sample_survey: cannot write the pulse template\n");
        return 1;
    }
    std::filesystem::create_directories(target);
    const ConfigRecord config = SampleConfiguration(source, target);
    uint8_t image[ConfigRecord::kSize];
    config.Serialize(image);
    const std::string cfg = folder + "/brinemap.cfg";
    if (!Write(cfg, image, sizeof image)) {
        std::fprintf(stderr, "make_sample_survey: cannot write %s\n", cfg.c_str());
        return 1;
    }
    std::printf("%s\n", cfg.c_str());
    return 0;
}
