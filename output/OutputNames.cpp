#include "output/OutputNames.h"

#include "foundation/OutputPaths.h"
#include "platform/Folder.h"
#include "platform/HostPath.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr size_t kSuffixCharacters = 64;
constexpr int kUtmZones = 60;
constexpr std::string_view kUtmBands = "CDEFGHJKLMNPQRSTUVWX";
constexpr std::pair<int, char> kPolarZones[] = {{61, 'A'}, {61, 'B'}, {62, 'Y'}, {62, 'Z'}};

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string UtmPart(int zone, char band)
{
    char text[16];
    std::snprintf(text, sizeof text, "_UTM%2d%c", zone, band);
    return text;
}

// A zone and band that name a zone: 1 to 60 with a band letter, or this
// system's polar zones 61 (bands A, B) and 62 (Y, Z). Navigation that names
// none (a flat-earth frame with the zone left automatic: zone 0, band '-')
// gives no UTM part.
bool NamedUtmZone(int zone, char band)
{
    for (const auto& [polarZone, polarBand] : kPolarZones)
        if (zone == polarZone && band == polarBand)
            return true;
    return zone >= 1 && zone <= kUtmZones && kUtmBands.find(band) != std::string_view::npos;
}

// Only RAW and RIAAT input (modes 0 and 1) is gravity aligned by this run.
std::string NoNavigationPart(const ConfigRecord& config, int mode)
{
    return config.GRAVITY_ALIGN && (mode == 0 || mode == 1) ? "_aL" : "";
}

bool UtmNamed(const ConfigRecord& config) { return config.UTM_ZONE_ENABLE && !config.STATIC_PROCESSING; }

std::string_view Text(const char* field, size_t size) { return std::string_view(field, strnlen(field, size)); }

std::string SubFolder(std::string_view target, std::string_view name)
{
    std::string folder(target);
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    bool slash = folder.find('\\') == std::string::npos && folder.find('/') != std::string::npos;
    folder.push_back(slash ? '/' : '\\');
    folder.append(name);
    return folder;
}

} // namespace

std::string OutputNamePart(const ConfigRecord& config, int mode, bool xpfNavigation, int utmZone, char utmBand)
{
    if (UtmNamed(config) && xpfNavigation && NamedUtmZone(utmZone, utmBand))
        return UtmPart(utmZone, utmBand);
    return NoNavigationPart(config, mode);
}

std::vector<std::string> PossibleNameParts(const ConfigRecord& config, int mode)
{
    std::vector<std::string> parts;
    if (UtmNamed(config)) {
        char band = static_cast<char>(config.UTM_BAND);
        bool fixed =
            config.UTM_ZONE >= 1 && config.UTM_ZONE <= kUtmZones && kUtmBands.find(band) != std::string_view::npos;
        if (fixed) {
            parts.push_back(UtmPart(config.UTM_ZONE, band));
        } else {
            for (int zone = 1; zone <= kUtmZones; ++zone)
                for (char b : kUtmBands)
                    parts.push_back(UtmPart(zone, b));
            for (const auto& [zone, b] : kPolarZones)
                parts.push_back(UtmPart(zone, b));
        }
    }
    parts.push_back(NoNavigationPart(config, mode));
    return parts;
}

std::string OutputNameSuffix(const ConfigRecord& config, std::string_view namePart)
{
    std::string_view suffix = Text(config.SUFFIX, sizeof config.SUFFIX);
    std::string text;
    if (!suffix.empty()) {
        text.push_back('_');
        text.append(suffix.substr(0, kSuffixCharacters));
    }
    text.append(namePart);
    return text;
}

std::string OutputFolder(const ConfigRecord& config, std::string_view ending)
{
    std::string_view target = Text(config.TARGET, sizeof config.TARGET);
    if (ending == ".7z")
        return SubFolder(target, "Zip7");
    if (!config.OUT_FOLDERS)
        return std::string(target);
    if (EndsWith(ending, "_s.e57"))
        return SubFolder(target, "Sat");
    if (EndsWith(ending, "_u.e57"))
        return SubFolder(target, "UnSat");
    if (EndsWith(ending, "_f.e57"))
        return SubFolder(target, "Filt");
    if (EndsWith(ending, ".e57"))
        return SubFolder(target, "Comb");
    if (EndsWith(ending, ".PCP"))
        return SubFolder(target, (config.DATA_TYPE & 0xff) == 0 ? "Comb" : "UnSat");
    return std::string(target);
}

std::optional<std::string> OutputFileName(const ConfigRecord& config, int mode, std::string_view inputPath,
                                          std::string_view namePart, std::string_view ending)
{
    return BuildOutputPath(mode, inputPath, Text(config.SOURCE, sizeof config.SOURCE), OutputFolder(config, ending),
                           OutputNameSuffix(config, namePart), ending);
}

namespace {

RequiredOutput Whole(const std::string& ending) { return {{ending}}; }

// A text output, whole or split.
RequiredOutput WholeOrSplit(const std::string& ending)
{
    return {{ending}, {"a" + ending, "b" + ending}};
}

} // namespace

std::vector<RequiredOutput> RequiredOutputEndings(const ConfigRecord& config)
{
    std::vector<RequiredOutput> required;
    const int dataType = config.DATA_TYPE;
    if (config.ENABLE_LAS) {
        if (dataType == 0) {
            required.push_back(Whole(".las"));
        } else if (dataType == 1 || dataType == 3) {
            required.push_back(Whole("_u.las"));
            required.push_back(Whole("_s.las"));
        } else {
            required.push_back(Whole("_u.las"));
        }
    }
    if (config.ENABLE_E57) {
        if (dataType == 0 || dataType == 3) {
            required.push_back(Whole(".e57"));
        } else if (dataType == 1) {
            required.push_back(Whole("_u.e57"));
            required.push_back(Whole("_s.e57"));
            required.push_back(Whole("_f.e57"));
        } else {
            required.push_back(Whole("_u.e57"));
        }
    }
    if (config.ENABLE_BRM)
        required.push_back({});
    if (config.ENABLE_CSV)
        required.push_back(WholeOrSplit(".csv"));
    if (config.ENABLE_NAVIEDIT)
        required.push_back(WholeOrSplit("_NaviEdit.csv"));
    if (config.ENABLE_PCP)
        required.push_back(WholeOrSplit(".PCP"));
    if (config.ENABLE_CRIAAT)
        required.push_back(Whole(".criaat"));
    if (config.ENABLE_SRIAT)
        required.push_back(Whole(".sriat"));
    return required;
}

std::vector<std::string> PlacedOutputEndings(const ConfigRecord& config)
{
    std::vector<std::string> endings;
    const int dataType = config.DATA_TYPE;
    const bool saturatedToo = dataType == 0 || dataType == 1 || dataType == 3;
    if (config.ENABLE_LAS) {
        if (dataType == 0)
            endings.push_back(".las");
        else if (dataType == 1 || dataType == 3)
            endings.insert(endings.end(), {"_s.las", "_u.las"});
        else
            endings.push_back("_u.las");
    }
    if (config.ENABLE_E57) {
        endings.insert(endings.end(), {".e57", "_u.e57"});
        if (saturatedToo)
            endings.insert(endings.end(), {"_f.e57", "_s.e57"});
    }
    const std::vector<std::string> text = SplitOutputEndings(config);
    endings.insert(endings.end(), text.begin(), text.end());
    if (config.ENABLE_CRIAAT) {
        endings.push_back(".criaat");
        if (config.ZIP_FILES)
            endings.push_back(".7z");
    }
    if (config.ENABLE_SRIAT)
        endings.push_back(".sriat");
    return endings;
}

std::vector<std::string> SplitOutputEndings(const ConfigRecord& config)
{
    std::vector<std::string> endings;
    if (config.ENABLE_CSV)
        endings.push_back(".csv");
    if (config.ENABLE_NAVIEDIT)
        endings.push_back("_NaviEdit.csv");
    if (config.ENABLE_PCP)
        endings.push_back(".PCP");
    return endings;
}

namespace {

// "a" ... "z", "za" ...: the letters of a lettered part (TextOutput.h).
bool PartLetters(std::string_view text)
{
    if (text.empty() || text.back() < 'a' || text.back() > 'z')
        return false;
    return text.substr(0, text.size() - 1).find_first_not_of('z') == std::string_view::npos;
}

} // namespace

std::optional<std::string> LetteredPartOwner(const ConfigRecord& config, int mode, std::string_view inputPath,
                                             std::string_view namePart, std::string_view partPath)
{
    const std::string_view extension = InputExtension(mode);
    const size_t cut = inputPath.find_last_of("\\/");
    if (extension.empty() || cut == std::string_view::npos)
        return std::nullopt;
    const std::string_view folder = inputPath.substr(0, cut + 1);
    const std::string_view ownName = inputPath.substr(cut + 1);
    const std::string part = HostPath(partPath);
    const std::vector<std::string> placed = PlacedOutputEndings(config);
    const std::vector<std::string> split = SplitOutputEndings(config);
    for (const FolderEntry& e : ListFolder(folder.substr(0, cut))) {
        if (e.kind != FolderEntry::Kind::File || e.name == ownName || !EndsWith(e.name, extension))
            continue;
        const std::string other = std::string(folder) + e.name;
        for (const std::string& ending : placed) {
            const std::optional<std::string> name = OutputFileName(config, mode, other, namePart, ending);
            if (name && HostPath(*name) == part)
                return other;
        }
        if (e.name.size() <= ownName.size())
            continue;
        for (const std::string& ending : split) {
            const std::optional<std::string> whole = OutputFileName(config, mode, other, namePart, ending);
            if (!whole)
                continue;
            const std::string host = HostPath(*whole);
            const std::string stem = host.substr(0, host.size() - ending.size());
            if (part.size() > host.size() && part.starts_with(stem) && EndsWith(part, ending) &&
                PartLetters(std::string_view(part).substr(stem.size(), part.size() - stem.size() - ending.size())))
                return other;
        }
    }
    return std::nullopt;
}
