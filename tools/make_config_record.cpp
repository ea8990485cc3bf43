// make_config_record OUT: writes a 3430-byte configuration record in which
// every field holds a value of its own, for the configuration record tests;
// saved as the other forms save a record (below).
//
// Written byte by byte from this file's own table of the record layout
// (offset, width, kind), little-endian, so that a fault in the record's own
// offsets or types shows. Values by field index i (0 to 105): uint8 i+1,
// int8 -(i+1), uint16 40000+i, int32 -(100003*i+7), float (i+0.5) with the
// sign of an odd i positive, double 1e6*i+0.3125, text "F<i>_<NAME>". The
// bytes after a text's terminator are 0xA5, to show they are carried.
//
// The settings record of one's own survey, without the desktop:
//   make_config_record --new OUT [KEY=VALUE ...]   the program's defaults, then the values given
//   make_config_record --edit FILE KEY=VALUE ...    the values given, the rest of the record kept
//   make_config_record --show FILE                  every setting of the record, as text
// KEY is a setting's name as --show prints it (SOURCE, TARGET, XPF, SUFFIX,
// INPUT_FILE_MODE, MIN_RANGE_M, MAX_RANGE_M, the ENABLE_ switches, ...; see
// kSettings below). A record is saved as the program saves its settings file:
// under a fresh temporary name and renamed, so a refused value or a failed
// write leaves the file as it was; a symbolic link is written through; the
// file keeps its permissions and owner; only a regular file is read or
// replaced (a named pipe is never opened). Exit
// status 0, 2 on a bad command line or a refused value, 1 when a file cannot
// be read or written.

#include "foundation/ConfigRecord.h"
#include "platform/BinaryFile.h"
#include "platform/FileStatus.h"
#include "tools/ToolUsage.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

namespace {

enum class Kind { U8, I8, U16, I32, F32, F64, Text };

struct Field {
    unsigned offset;
    unsigned bytes;
    Kind kind;
    double value;
    const char* text;
};

const Field kFields[] = {
    {0, 1, Kind::U8, 1, nullptr},
    {1, 1, Kind::U8, 2, nullptr},
    {2, 1, Kind::U8, 3, nullptr},
    {3, 1, Kind::U8, 4, nullptr},
    {4, 1, Kind::U8, 5, nullptr},
    {5, 1, Kind::U8, 6, nullptr},
    {6, 1, Kind::U8, 7, nullptr},
    {7, 4, Kind::I32, -700028, nullptr},
    {11, 4, Kind::F32, -8.5, nullptr},
    {15, 4, Kind::F32, 9.5, nullptr},
    {19, 1, Kind::U8, 11, nullptr},
    {20, 1, Kind::U8, 12, nullptr},
    {21, 1, Kind::U8, 13, nullptr},
    {22, 1, Kind::U8, 14, nullptr},
    {23, 4, Kind::I32, -1400049, nullptr},
    {27, 4, Kind::I32, -1500052, nullptr},
    {31, 4, Kind::I32, -1600055, nullptr},
    {35, 4, Kind::I32, -1700058, nullptr},
    {39, 4, Kind::I32, -1800061, nullptr},
    {43, 4, Kind::F32, 19.5, nullptr},
    {47, 1, Kind::U8, 21, nullptr},
    {48, 4, Kind::I32, -2100070, nullptr},
    {52, 4, Kind::I32, -2200073, nullptr},
    {56, 1, Kind::U8, 24, nullptr},
    {57, 4, Kind::I32, -2400079, nullptr},
    {61, 1, Kind::U8, 26, nullptr},
    {62, 4, Kind::F32, -26.5, nullptr},
    {66, 4, Kind::I32, -2700088, nullptr},
    {70, 1, Kind::U8, 29, nullptr},
    {71, 4, Kind::I32, -2900094, nullptr},
    {75, 1, Kind::U8, 31, nullptr},
    {76, 4, Kind::F32, 31.5, nullptr},
    {80, 1, Kind::U8, 33, nullptr},
    {81, 1, Kind::U8, 34, nullptr},
    {82, 1, Kind::U8, 35, nullptr},
    {83, 1, Kind::U8, 36, nullptr},
    {84, 512, Kind::Text, 0, "F36_SOURCE"},
    {596, 512, Kind::Text, 0, "F37_TARGET"},
    {1108, 512, Kind::Text, 0, "F38_SUFFIX"},
    {1620, 512, Kind::Text, 0, "F39_XPF"},
    {2132, 512, Kind::Text, 0, "F40_CFG_FILE_NAME"},
    {2644, 4, Kind::F32, 41.5, nullptr},
    {2648, 4, Kind::F32, -42.5, nullptr},
    {2652, 4, Kind::F32, 43.5, nullptr},
    {2656, 4, Kind::F32, -44.5, nullptr},
    {2660, 4, Kind::F32, 45.5, nullptr},
    {2664, 4, Kind::F32, -46.5, nullptr},
    {2668, 4, Kind::F32, 47.5, nullptr},
    {2672, 4, Kind::F32, -48.5, nullptr},
    {2676, 4, Kind::F32, 49.5, nullptr},
    {2680, 4, Kind::F32, -50.5, nullptr},
    {2684, 4, Kind::F32, 51.5, nullptr},
    {2688, 4, Kind::F32, -52.5, nullptr},
    {2692, 4, Kind::I32, -5300166, nullptr},
    {2696, 8, Kind::F64, 54000000.3125, nullptr},
    {2704, 8, Kind::F64, 55000000.3125, nullptr},
    {2712, 8, Kind::F64, 56000000.3125, nullptr},
    {2720, 4, Kind::I32, -5700178, nullptr},
    {2724, 4, Kind::I32, -5800181, nullptr},
    {2728, 8, Kind::F64, 59000000.3125, nullptr},
    {2736, 1, Kind::U8, 61, nullptr},
    {2737, 4, Kind::F32, 61.5, nullptr},
    {2741, 1, Kind::U8, 63, nullptr},
    {2742, 1, Kind::U8, 64, nullptr},
    {2743, 1, Kind::U8, 65, nullptr},
    {2744, 1, Kind::U8, 66, nullptr},
    {2745, 1, Kind::U8, 67, nullptr},
    {2746, 1, Kind::U8, 68, nullptr},
    {2747, 8, Kind::F64, 68000000.3125, nullptr},
    {2755, 4, Kind::I32, -6900214, nullptr},
    {2759, 4, Kind::I32, -7000217, nullptr},
    {2763, 4, Kind::I32, -7100220, nullptr},
    {2767, 4, Kind::I32, -7200223, nullptr},
    {2771, 1, Kind::U8, 74, nullptr},
    {2772, 1, Kind::U8, 75, nullptr},
    {2773, 1, Kind::I8, -76, nullptr},
    {2774, 4, Kind::F32, -76.5, nullptr},
    {2778, 4, Kind::F32, 77.5, nullptr},
    {2782, 1, Kind::I8, -79, nullptr},
    {2783, 1, Kind::U8, 80, nullptr},
    {2784, 32, Kind::Text, 0, "F80_SERVER_IP_ADDRESS"},
    {2816, 32, Kind::Text, 0, "F81_CLIENT_IP_ADDRESS"},
    {2848, 4, Kind::I32, -8200253, nullptr},
    {2852, 4, Kind::I32, -8300256, nullptr},
    {2856, 4, Kind::I32, -8400259, nullptr},
    {2860, 4, Kind::I32, -8500262, nullptr},
    {2864, 2, Kind::U16, 40086, nullptr},
    {2866, 1, Kind::U8, 88, nullptr},
    {2867, 1, Kind::U8, 89, nullptr},
    {2868, 1, Kind::U8, 90, nullptr},
    {2869, 512, Kind::Text, 0, "F90_FILE_TYPES"},
    {3381, 1, Kind::U8, 92, nullptr},
    {3382, 4, Kind::I32, -9200283, nullptr},
    {3386, 2, Kind::U16, 40093, nullptr},
    {3388, 1, Kind::U8, 95, nullptr},
    {3389, 1, Kind::U8, 96, nullptr},
    {3390, 4, Kind::F32, -96.5, nullptr},
    {3394, 4, Kind::F32, 97.5, nullptr},
    {3398, 4, Kind::F32, -98.5, nullptr},
    {3402, 4, Kind::F32, 99.5, nullptr},
    {3406, 4, Kind::I32, -10000307, nullptr},
    {3410, 4, Kind::I32, -10100310, nullptr},
    {3414, 4, Kind::I32, -10200313, nullptr},
    {3418, 4, Kind::I32, -10300316, nullptr},
    {3422, 4, Kind::F32, -104.5, nullptr},
    {3426, 4, Kind::F32, 105.5, nullptr},
};

constexpr unsigned kRecordSize = 3430;

void PutLe(std::vector<uint8_t>& out, unsigned off, uint64_t v, unsigned bytes)
{
    for (unsigned b = 0; b < bytes; ++b)
        out[off + b] = static_cast<uint8_t>(v >> (8 * b));
}

void PutField(std::vector<uint8_t>& out, const Field& f)
{
    switch (f.kind) {
    case Kind::U8:
    case Kind::I8:
    case Kind::U16:
    case Kind::I32:
        PutLe(out, f.offset, static_cast<uint64_t>(static_cast<int64_t>(f.value)), f.bytes);
        break;
    case Kind::F32: {
        float v = static_cast<float>(f.value);
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        PutLe(out, f.offset, bits, 4);
        break;
    }
    case Kind::F64: {
        uint64_t bits;
        std::memcpy(&bits, &f.value, 8);
        PutLe(out, f.offset, bits, 8);
        break;
    }
    case Kind::Text: {
        size_t len = std::strlen(f.text);
        std::memset(out.data() + f.offset, 0xA5, f.bytes);
        std::memcpy(out.data() + f.offset, f.text, len);
        out[f.offset + len] = 0;
        break;
    }
    }
}

// The settings one sets for a survey of one's own, by name.
using Member = std::variant<uint8_t ConfigRecord::*, int32_t ConfigRecord::*, float ConfigRecord::*,
                            double ConfigRecord::*, char (ConfigRecord::*)[512]>;
struct Setting {
    const char* name;
    Member member;
};
const Setting kSettings[] = {
    {"SOURCE", &ConfigRecord::SOURCE},
    {"TARGET", &ConfigRecord::TARGET},
    {"XPF", &ConfigRecord::XPF},
    {"SUFFIX", &ConfigRecord::SUFFIX},
    {"FILE_TYPES", &ConfigRecord::FILE_TYPES},
    {"INPUT_FILE_MODE", &ConfigRecord::INPUT_FILE_MODE},
    {"MIN_RANGE_M", &ConfigRecord::MIN_RANGE_M},
    {"MAX_RANGE_M", &ConfigRecord::MAX_RANGE_M},
    {"START_ANGLE_DEG", &ConfigRecord::START_ANGLE_DEG},
    {"END_ANGLE_DEG", &ConfigRecord::END_ANGLE_DEG},
    {"POINTS_PER_PULSE", &ConfigRecord::POINTS_PER_PULSE},
    {"ENABLE_LAS", &ConfigRecord::ENABLE_LAS},
    {"ENABLE_E57", &ConfigRecord::ENABLE_E57},
    {"ENABLE_CSV", &ConfigRecord::ENABLE_CSV},
    {"ENABLE_NAVIEDIT", &ConfigRecord::ENABLE_NAVIEDIT},
    {"ENABLE_PCP", &ConfigRecord::ENABLE_PCP},
    {"ENABLE_CRIAAT", &ConfigRecord::ENABLE_CRIAAT},
    {"ENABLE_SRIAT", &ConfigRecord::ENABLE_SRIAT},
    {"ENABLE_RIAAT", &ConfigRecord::ENABLE_RIAAT},
    {"ZIP_FILES", &ConfigRecord::ZIP_FILES},
    {"COMBINED", &ConfigRecord::COMBINED},
    {"OUT_FOLDERS", &ConfigRecord::OUT_FOLDERS},
    {"STATIC_PROCESSING", &ConfigRecord::STATIC_PROCESSING},
    {"GRAVITY_ALIGN", &ConfigRecord::GRAVITY_ALIGN},
    {"PAN_TILT_TYPE", &ConfigRecord::PAN_TILT_TYPE},
    {"TQ_TYPE", &ConfigRecord::TQ_TYPE},
    {"UTM_ZONE_ENABLE", &ConfigRecord::UTM_ZONE_ENABLE},
    {"ORIGIN_LATITUDE_DEG", &ConfigRecord::ORIGIN_LATITUDE_DEG},
    {"ORIGIN_LONGITUDE_DEG", &ConfigRecord::ORIGIN_LONGITUDE_DEG},
    {"ORIGIN_DEPTH_M", &ConfigRecord::ORIGIN_DEPTH_M},
    {"XPF_CHANNEL", &ConfigRecord::XPF_CHANNEL},
    {"ENABLE_CLUTTER", &ConfigRecord::ENABLE_CLUTTER},
    {"ENABLE_SNR", &ConfigRecord::ENABLE_SNR},
    {"SNR", &ConfigRecord::SNR},
    {"SNR_MAX", &ConfigRecord::SNR_MAX},
    {"ENABLE_GHOST", &ConfigRecord::ENABLE_GHOST},
    {"ENABLE_WALL", &ConfigRecord::ENABLE_WALL},
    {"WALL_RANGE_M", &ConfigRecord::WALL_RANGE_M},
};

// A number that is the whole text, within the member's kind.
bool ParseNumber(const std::string& text, double minimum, double maximum, bool whole, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(parsed) || parsed < minimum || parsed > maximum ||
        (whole && parsed != std::floor(parsed)))
        return false;
    value = parsed;
    return true;
}

// KEY=VALUE into the record; false (with a line naming it) when the key is
// unknown or the value does not fit the setting.
bool Apply(ConfigRecord& record, const std::string& assignment)
{
    const size_t equals = assignment.find('=');
    const std::string key = assignment.substr(0, equals);
    const std::string text = equals == std::string::npos ? std::string() : assignment.substr(equals + 1);
    for (const Setting& s : kSettings) {
        if (key != s.name)
            continue;
        if (equals == std::string::npos)
            break;
        double v = 0;
        bool ok = false;
        if (auto* t = std::get_if<char (ConfigRecord::*)[512]>(&s.member)) {
            char(&field)[512] = record.**t;
            ok = text.size() < sizeof field;
            if (ok) {
                std::memset(field, 0, sizeof field);
                std::memcpy(field, text.data(), text.size());
            }
        } else if (auto* u8 = std::get_if<uint8_t ConfigRecord::*>(&s.member)) {
            if ((ok = ParseNumber(text, 0, 255, true, v)))
                record.**u8 = static_cast<uint8_t>(v);
        } else if (auto* i32 = std::get_if<int32_t ConfigRecord::*>(&s.member)) {
            if ((ok = ParseNumber(text, -2147483648.0, 2147483647.0, true, v)))
                record.**i32 = static_cast<int32_t>(v);
        } else if (auto* f32 = std::get_if<float ConfigRecord::*>(&s.member)) {
            if ((ok = ParseNumber(text, -3.4e38, 3.4e38, false, v)))
                record.**f32 = static_cast<float>(v);
        } else if (auto* f64 = std::get_if<double ConfigRecord::*>(&s.member)) {
            if ((ok = ParseNumber(text, -1e308, 1e308, false, v)))
                record.**f64 = v;
        }
        if (!ok)
            std::fprintf(stderr, "make_config_record: %s does not take \"%s\"\n", s.name, text.c_str());
        return ok;
    }
    std::fprintf(stderr, "make_config_record: %s is not KEY=VALUE with a KEY of the settings (--help)\n",
                 assignment.c_str());
    return false;
}

// Only a regular file is opened: a named pipe would hold the tool for ever.
bool ReadRecord(const char* path, ConfigRecord& record)
{
    BinaryFile file;
    if (!file.OpenRegular(path, BinaryFile::Mode::Read)) {
        const int error = errno;
        const FileStatus status = LookAtFile(path);
        if (status.Exists() && !status.regular)
            std::fprintf(stderr, "make_config_record: %s is not a regular file but %s\n", path, status.kind);
        else if (status.link && status.error == ENOENT)
            std::fprintf(stderr, "make_config_record: %s is a symbolic link that leads nowhere\n", path);
        else
            std::fprintf(stderr, "make_config_record: %s: %s\n", path, std::strerror(error));
        return false;
    }
    std::vector<uint8_t> image(ConfigRecord::kSize + 1);
    const size_t got = file.ReadSome(image.data(), image.size());
    file.Close();
    if (got != ConfigRecord::kSize) {
        std::fprintf(stderr, "make_config_record: %s is not a settings record (%zu bytes, not %zu)\n", path, got,
                     ConfigRecord::kSize);
        return false;
    }
    record.Parse(image.data());
    return true;
}

// Saved as the program saves its settings file (ConfigRecord::SaveImageFile).
bool SaveRecord(const std::string& path, const ConfigRecord::Image& image)
{
    const std::string failure = ConfigRecord::SaveImageFile(path, image);
    if (failure.empty())
        return true;
    std::fprintf(stderr, "make_config_record: %s\n", failure.c_str());
    return false;
}

int MakeOrEdit(bool make, const char* path, int count, char** assignments)
{
    ConfigRecord record;
    if (make) {
        ConfigRecord scratch;
        ConfigRecord::SetDefaults(scratch, record, false);
    } else if (!ReadRecord(path, record)) {
        return 1;
    }
    for (int i = 0; i < count; ++i)
        if (!Apply(record, assignments[i]))
            return 2;
    ConfigRecord::Image image{};
    record.Serialize(image.data());
    return SaveRecord(path, image) ? 0 : 1;
}

int Show(const char* path)
{
    ConfigRecord record;
    if (!ReadRecord(path, record))
        return 1;
    std::string text;
    ConfigRecord::DumpConfiguration(record, text);
    std::fputs(text.c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    static constexpr const char* kUsage = "usage: make_config_record OUT\n"
                                          "       make_config_record --new OUT [KEY=VALUE ...]\n"
                                          "       make_config_record --edit FILE KEY=VALUE ...\n"
                                          "       make_config_record --show FILE\n";
    ToolUsage::AnswerHelp(argc, argv, kUsage);
    if (argc >= 3 && (std::strcmp(argv[1], "--new") == 0 || std::strcmp(argv[1], "--edit") == 0)) {
        const bool make = argv[1][2] == 'n';
        if (const char* option = ToolUsage::FirstOption(argc, argv, 2))
            return ToolUsage::Refuse("make_config_record", option, kUsage);
        if (!make && argc < 4) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        return MakeOrEdit(make, argv[2], argc - 3, argv + 3);
    }
    if (argc == 3 && std::strcmp(argv[1], "--show") == 0)
        return Show(argv[2]);
    if (const char* option = ToolUsage::FirstOption(argc, argv, 1))
        return ToolUsage::Refuse("make_config_record", option, kUsage);
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The table must tile the record exactly.
    unsigned next = 0;
    for (const Field& f : kFields) {
        if (f.offset != next) {
            std::fprintf(stderr, "make_config_record: layout gap at offset %u\n", f.offset);
            return 2;
        }
        next += f.bytes;
    }
    if (next != kRecordSize) {
        std::fprintf(stderr, "make_config_record: layout ends at %u\n", next);
        return 2;
    }

    std::vector<uint8_t> out(kRecordSize, 0);
    for (const Field& f : kFields)
        PutField(out, f);

    // Saved as every other form saves (a named pipe at OUT is never opened,
    // a link is written through, never into in place).
    ConfigRecord::Image image{};
    static_assert(sizeof image == kRecordSize);
    std::copy(out.begin(), out.end(), image.begin());
    return SaveRecord(argv[1], image) ? 0 : 1;
}
