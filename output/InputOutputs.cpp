/*
 * Derives every output name that one input's writers leave from the settings and the input's path,
 * and answers questions about those names. Of builds the names through OutputFileName and sorts
 * each into one of three groups: always written, written only in some cases, or a lettered part of
 * a split text output. Use then checks any name against those groups. OtherKeepsName decides which
 * of two inputs keeps a shared name, ClashNameParts narrows the name parts tried, and NamingKey
 * joins the naming settings into one comparable text.
 */
#include "output/InputOutputs.h"

#include "foundation/OutputPaths.h"
#include "output/OutputNames.h"
#include "platform/FolderCase.h"
#include "platform/HostPath.h"
#include "sensorfiles/RiaatArchiveWriter.h"
#include "sensorfiles/ScanFileHeader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kRawMode = 0;

bool NameEndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string_view LeafOf(std::string_view path)
{
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// "a" ... "z", "za" ...: the letters of a lettered part (TextOutput.h).
bool LetteredPartText(std::string_view text)
{
    // Accepts one letter a to z after any run of 'z': "a", "za" and "zzb" pass, while "ab" and the
    // empty text do not.
    if (text.empty() || text.back() < 'a' || text.back() > 'z')
        return false;
    return text.substr(0, text.size() - 1).find_first_not_of('z') == std::string_view::npos;
}

// The endings of the switched-on text outputs, whole or split.
std::vector<std::string> TextEndings(const ConfigRecord& config)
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

// The E57 files a scan with valid points leaves.
std::vector<std::string> E57Endings(int dataType)
{
    // For DATA_TYPE 0 and 3 the combined ".e57" is written always, so the placeholder check below
    // finds it already among the always names.
    if (dataType == 0 || dataType == 3)
        return {".e57", "_f.e57"};
    if (dataType == 1)
        return {"_u.e57", "_f.e57", "_s.e57"};
    return {"_u.e57"};
}

std::vector<std::string> LasEndings(int dataType)
{
    if (dataType == 0)
        return {".las"};
    if (dataType == 1 || dataType == 3)
        return {"_s.las", "_u.las"};
    return {"_u.las"};
}

} // namespace

std::optional<InputOutputs> InputOutputs::Of(const ConfigRecord& config, int mode, std::string_view inputPath,
                                             std::string_view namePart)
{
    InputOutputs o;
    // A name that cannot be built clears this flag, which makes the whole result nothing; the
    // lambdas still return an empty string so that building can go on to the end.
    bool named = true;
    auto name = [&](const std::string& ending) {
        std::optional<std::string> path = OutputFileName(config, mode, inputPath, namePart, ending);
        named = named && path.has_value();
        return path.value_or(std::string());
    };
    // Records each name twice: as spelled, in the writers' order, and as its host path, which is
    // what Use compares against.
    auto always = [&](const std::string& ending) {
        std::string path = name(ending);
        o.m_alwaysHost.insert(HostPath(path));
        o.m_always.push_back(path);
        return path;
    };
    auto whole = [&](const std::string& ending) { o.m_required.push_back({{always(ending)}}); };
    const int dataType = config.DATA_TYPE;
    if (config.ENABLE_CRIAAT) {
        whole(".criaat");
        if (config.ZIP_FILES)
            whole(".7z");
    }
    if (config.ENABLE_SRIAT)
        whole(".sriat");
    if (config.ENABLE_LAS)
        for (const std::string& ending : LasEndings(dataType))
            whole(ending);
    if (config.ENABLE_E57) {
        for (const std::string& ending : E57Endings(dataType))
            whole(ending);
        // A scan without valid points leaves only its placeholder.
        const std::string placeholder = HostPath(name(".e57"));
        // Only when DATA_TYPE is 1 or another value besides 0 and 3 does the placeholder become a
        // sometimes name; building it can also clear named.
        if (!o.m_alwaysHost.count(placeholder))
            o.m_sometimesHost.insert(placeholder);
    }
    if (config.ENABLE_BRM)
        o.m_required.push_back({});
    for (const std::string& ending : TextEndings(config)) {
        // A split output shows by its first two parts: its writer puts the
        // first in place only after every other part is.
        const std::string single = always(ending);
        // A split output has two forms: the whole file, or parts a and b together. Each part is
        // named by putting the letter before the ending, so ".csv" gives "a.csv" and "b.csv".
        o.m_required.push_back({{single}, {name("a" + ending), name("b" + ending)}});
        const std::string host = HostPath(single);
        // The stem is the host path without its ending. For example, host "T\x_v2.csv" with ".csv"
        // gives "T\x_v2"; Use then accepts any letter run between that stem and that ending.
        o.m_lettered.emplace_back(host.substr(0, host.size() - ending.size()), ending);
    }
    if (!named)
        return std::nullopt;
    return o;
}

NameUse InputOutputs::Use(std::string_view name, bool ignoreCase) const
{
    // The stored sets hold unfolded host paths, so with ignoreCase the among check below has to
    // fold each entry and scan the set instead of calling count.
    auto key = [ignoreCase](std::string_view text) { return ignoreCase ? FoldedName(text) : std::string(text); };
    const std::string host = key(HostPath(name));
    auto among = [&](const std::set<std::string>& names) {
        return ignoreCase
                   ? std::any_of(names.begin(), names.end(), [&](const std::string& n) { return key(n) == host; })
                   : names.count(host) != 0;
    };
    if (among(m_alwaysHost))
        return NameUse::Always;
    if (among(m_sometimesHost))
        return NameUse::Sometimes;
    for (const auto& [hostStem, hostEnding] : m_lettered) {
        const std::string stem = key(hostStem), ending = key(hostEnding);
        // The name must be strictly longer than stem plus ending, so the letter run is never
        // empty. For example, stem "T\x" and ending ".csv" with "T\xza.csv" leave "za", a part;
        // "T\x.csv" was already matched above as an always name.
        if (host.size() > stem.size() + ending.size() && host.starts_with(stem) && NameEndsWith(host, ending) &&
            LetteredPartText(std::string_view(host).substr(stem.size(), host.size() - stem.size() - ending.size())))
            return NameUse::Sometimes;
    }
    return NameUse::None;
}

std::optional<std::string> RiaatArchiveName(const ConfigRecord& config, int mode, const ScanFileHeader& header)
{
    // Only mode 0 with ENABLE_RIAAT gets an archive. TARGET is read with strnlen so that a field
    // without a terminator stops at its size.
    if (mode != kRawMode || !config.ENABLE_RIAAT)
        return std::nullopt;
    return RiaatArchiveWriter::ArchiveName(
        std::string_view(config.TARGET, strnlen(config.TARGET, sizeof config.TARGET)), header);
}

std::vector<std::string> ClashNameParts(const ConfigRecord& config, int mode)
{
    // When there are several parts, only the first (a UTM part) is kept unless CONST_MOTION_ENABLE
    // is set; in that case only the last, the part without navigation, is kept. For example, an
    // unfixed zone gives 1205 parts.
    std::vector<std::string> parts = PossibleNameParts(config, mode);
    // PossibleNameParts gives the UTM parts first, the part without
    // navigation last.
    if (parts.size() > 1 && !config.CONST_MOTION_ENABLE)
        parts.erase(parts.begin() + 1, parts.end());
    else if (parts.size() > 1)
        parts.erase(parts.begin(), parts.end() - 1);
    return parts;
}

bool OtherKeepsName(NameUse own, std::string_view ownInput, NameUse other, std::string_view otherInput)
{
    // Where the uses differ, only Always wins over Sometimes. Where they are equal, the longer
    // leaf wins: other "s_f.raw" (7) keeps the name against own "s.raw" (5).
    if (other == NameUse::None)
        return false;
    if (own != other)
        return other == NameUse::Always;
    const std::string_view ownLeaf = LeafOf(ownInput), otherLeaf = LeafOf(otherInput);
    // Names of one length meet only where the target ignores case: the first
    // in byte order keeps.
    if (otherLeaf.size() == ownLeaf.size())
        return otherLeaf < ownLeaf;
    return otherLeaf.size() > ownLeaf.size();
}

std::string NamingKey(const ConfigRecord& config, int mode)
{
    // Each switch value is followed by a comma, so 1 then 0 reads "1,0," and not "10". SOURCE,
    // TARGET and SUFFIX follow, each cut at its field size and ended with a newline.
    const int switches[] = {config.ENABLE_CRIAAT,
                            config.ENABLE_SRIAT,
                            config.ENABLE_LAS,
                            config.ENABLE_BRM,
                            config.ENABLE_E57,
                            config.ENABLE_CSV,
                            config.ENABLE_NAVIEDIT,
                            config.ENABLE_PCP,
                            config.ZIP_FILES,
                            config.OUT_FOLDERS,
                            config.DATA_TYPE,
                            config.TQ_TYPE,
                            mode};
    std::string key;
    for (const int value : switches)
        key += std::to_string(value) + ",";
    for (std::string_view text : {std::string_view(config.SOURCE, strnlen(config.SOURCE, sizeof config.SOURCE)),
                                  std::string_view(config.TARGET, strnlen(config.TARGET, sizeof config.TARGET)),
                                  std::string_view(config.SUFFIX, strnlen(config.SUFFIX, sizeof config.SUFFIX))})
        key.append(text).push_back('\n');
    return key;
}
