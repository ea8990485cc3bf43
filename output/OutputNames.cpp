/*
 * Builds the path of each output from the settings: it picks the name part from the navigation,
 * adds SUFFIX, picks a subfolder by ending, and hands the pieces to BuildOutputPath.
 * PossibleNameParts lists the UTM parts before the part without navigation, and ClashNameParts
 * relies on that order.
 */
#include "output/OutputNames.h"

#include "foundation/OutputPaths.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr size_t kSuffixCharacters = 64;
constexpr int kUtmZones = 60;
constexpr std::string_view kUtmBands = "CDEFGHJKLMNPQRSTUVWX";
constexpr std::pair<int, char> kPolarZones[] = {{61, 'A'}, {61, 'B'}, {62, 'Y'}, {62, 'Z'}};

// The "%2d" pads zones below 10 with a space: zone 5 with band T gives "_UTM 5T", and zone 32 with
// band U gives "_UTM32U".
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
    // Zone 61 is accepted only with band A or B; with any other band it fails both this check and
    // the polar table.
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
    // The new separator is '/' only when the target contains a '/' and no '\'. So "D:/out/" with
    // "Sat" gives "D:/out/Sat", and "D:\out" gives "D:\out\Sat".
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
        // A configured polar zone does not count as fixed here, so it leads to the full list.
        if (fixed) {
            parts.push_back(UtmPart(config.UTM_ZONE, band));
        } else {
            // The full list is 60 zones times 20 bands plus 4 polar zones, 1204 parts in all,
            // followed by the part without navigation.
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
        // For example, SUFFIX "v2" with name part "_UTM32U" gives "_v2_UTM32U".
        text.append(suffix.substr(0, kSuffixCharacters));
    }
    text.append(namePart);
    return text;
}

std::string OutputFolder(const ConfigRecord& config, std::string_view ending)
{
    std::string_view target = Text(config.TARGET, sizeof config.TARGET);
    // ".7z" is checked before OUT_FOLDERS, so archives go to Zip7 either way. The specific E57
    // endings must be tested before ".e57", because every one of them also ends with ".e57".
    if (ending == ".7z")
        return SubFolder(target, "Zip7");
    if (!config.OUT_FOLDERS)
        return std::string(target);
    if (ending.ends_with("_s.e57"))
        return SubFolder(target, "Sat");
    if (ending.ends_with("_u.e57"))
        return SubFolder(target, "UnSat");
    if (ending.ends_with("_f.e57"))
        return SubFolder(target, "Filt");
    if (ending.ends_with(".e57"))
        return SubFolder(target, "Comb");
    if (ending.ends_with(".PCP"))
        return SubFolder(target, (config.DATA_TYPE & 0xff) == 0 ? "Comb" : "UnSat");
    return std::string(target);
}

std::optional<std::string> OutputFileName(const ConfigRecord& config, int mode, std::string_view inputPath,
                                          std::string_view namePart, std::string_view ending)
{
    return BuildOutputPath(mode, inputPath, Text(config.SOURCE, sizeof config.SOURCE), OutputFolder(config, ending),
                           OutputNameSuffix(config, namePart), ending);
}
