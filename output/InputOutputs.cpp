#include "output/InputOutputs.h"

#include "foundation/OutputPaths.h"
#include "output/OutputNames.h"
#include "platform/Folder.h"
#include "platform/FolderCase.h"
#include "platform/HostPath.h"
#include "sensorfiles/InputHead.h"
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

std::string_view SourceText(const ConfigRecord& config)
{
    return std::string_view(config.SOURCE, strnlen(config.SOURCE, sizeof config.SOURCE));
}

std::string_view LeafOf(std::string_view path)
{
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// "a" ... "z", "za" ...: the letters of a lettered part (TextOutput.h).
bool LetteredPartText(std::string_view text)
{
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
    bool named = true;
    auto name = [&](const std::string& ending) {
        std::optional<std::string> path = OutputFileName(config, mode, inputPath, namePart, ending);
        named = named && path.has_value();
        return path.value_or(std::string());
    };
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
        if (!o.m_alwaysHost.count(placeholder))
            o.m_sometimesHost.insert(placeholder);
    }
    if (config.ENABLE_BRM)
        o.m_required.push_back({});
    for (const std::string& ending : TextEndings(config)) {
        // A split output shows by its first two parts: its writer puts the
        // first in place only after every other part is.
        const std::string single = always(ending);
        o.m_required.push_back({{single}, {name("a" + ending), name("b" + ending)}});
        const std::string host = HostPath(single);
        o.m_lettered.emplace_back(host.substr(0, host.size() - ending.size()), ending);
    }
    if (!named)
        return std::nullopt;
    return o;
}

NameUse InputOutputs::Use(std::string_view name, bool ignoreCase) const
{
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
        if (host.size() > stem.size() + ending.size() && host.starts_with(stem) && NameEndsWith(host, ending) &&
            LetteredPartText(std::string_view(host).substr(stem.size(), host.size() - stem.size() - ending.size())))
            return NameUse::Sometimes;
    }
    return NameUse::None;
}

std::optional<std::string> RiaatArchiveName(const ConfigRecord& config, int mode, const ScanFileHeader& header)
{
    if (mode != kRawMode || !config.ENABLE_RIAAT)
        return std::nullopt;
    return RiaatArchiveWriter::ArchiveName(
        std::string_view(config.TARGET, strnlen(config.TARGET, sizeof config.TARGET)), header);
}

std::vector<std::string> ClashNameParts(const ConfigRecord& config, int mode)
{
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

FolderOutputs::FolderOutputs(const ConfigRecord& config, int mode, std::string_view folder, std::string namePart,
                             MarkLookup marks)
    : m_config(config), m_mode(mode), m_namePart(std::move(namePart)), m_marks(std::move(marks))
{
    if (!m_marks)
        m_marks = [](const std::string& name) { return MarkOf(name); };
    m_source = ResolvedPath(SourceText(config));
    m_place = ResolvedPath(folder);
    m_ignoreCase = FolderIgnoresCase(std::string_view(config.TARGET, strnlen(config.TARGET, sizeof config.TARGET)));
    std::string base(folder);
    while (!base.empty() && (base.back() == '\\' || base.back() == '/'))
        base.pop_back();
    const bool slash = base.find('\\') == std::string::npos && base.find('/') != std::string::npos;
    const std::string_view extension = InputExtension(mode);
    for (const FolderEntry& e : ListFolder(folder)) {
        if (e.kind != FolderEntry::Kind::File || extension.empty() || !NameEndsWith(e.name, extension))
            continue;
        const size_t k = m_inputs.size();
        m_inputs.push_back(base + (slash ? "/" : "\\") + e.name);
        m_index.emplace(m_inputs.back(), k);
        m_names.push_back(InputOutputs::Of(m_config, m_mode, m_inputs.back(), m_namePart));
        if (!m_names.back())
            continue;
        for (const std::string& name : m_names.back()->AlwaysHost())
            m_byName[Key(name)].push_back(k);
        for (const std::string& name : m_names.back()->SometimesHost())
            m_byName[Key(name)].push_back(k);
        for (const auto& [stem, ending] : m_names.back()->Lettered()) {
            m_byStem[Key(stem) + '\n' + Key(ending)].push_back(k);
            m_letteredEndings.insert(Key(ending));
        }
    }
}

const InputOutputs* FolderOutputs::OutputsOf(const std::string& input)
{
    if (auto k = m_index.find(input); k != m_index.end())
        return m_names[k->second] ? &*m_names[k->second] : nullptr;
    auto it = m_outputs.find(input);
    if (it == m_outputs.end())
        it = m_outputs.emplace(input, InputOutputs::Of(m_config, m_mode, input, m_namePart)).first;
    return it->second ? &*it->second : nullptr;
}

// Names as they meet in the target: folded where it ignores case.
std::string FolderOutputs::Key(std::string_view host) const
{
    return m_ignoreCase ? FoldedName(host) : std::string(host);
}

// The inputs that may write the name: by the name itself, or as a lettered
// part (the name less its ending and its letters, "a" ... "z", "za" ...).
std::vector<size_t> FolderOutputs::Naming(const std::string& name) const
{
    const std::string host = Key(name);
    std::vector<size_t> found;
    if (auto it = m_byName.find(host); it != m_byName.end())
        found = it->second;
    for (const std::string& ending : m_letteredEndings) {
        if (!NameEndsWith(host, ending) || host.size() <= ending.size())
            continue;
        std::string_view rest = std::string_view(host).substr(0, host.size() - ending.size());
        if (rest.back() < 'a' || rest.back() > 'z')
            continue;
        rest.remove_suffix(1);
        for (;;) {
            if (auto it = m_byStem.find(std::string(rest) + '\n' + ending); it != m_byStem.end())
                found.insert(found.end(), it->second.begin(), it->second.end());
            if (rest.empty() || rest.back() != 'z')
                break;
            rest.remove_suffix(1);
        }
    }
    return found;
}

std::optional<std::string> FolderOutputs::KeptByAnother(const KnownInput& input, NameUse use, std::string_view name)
{
    const std::string host = HostPath(name);
    if (const std::optional<OwnerMark> mark = m_marks(host)) {
        const OutputOwner owner = OwnerFor(input, *mark, host);
        if (owner.belongs != Belonging::Another)
            return std::nullopt;
        if (!owner.keeper.empty())
            return owner.keeper;
    }
    const std::string own = HostPath(input.path);
    for (const size_t k : Naming(host)) {
        const std::string& other = m_inputs[k];
        if (HostPath(other) == own || !m_names[k] ||
            !OtherKeepsName(use, input.path, m_names[k]->Use(host, m_ignoreCase), other))
            continue;
        if (!TakesPart(k) || GivesWay(k))
            continue;
        return other;
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> FolderOutputs::FirstKeptByAnother(const KnownInput& input)
{
    const InputOutputs* outputs = OutputsOf(input.path);
    if (outputs == nullptr)
        return std::nullopt;
    for (const std::string& name : outputs->Always())
        if (std::optional<std::string> keeper = KeptByAnother(input, NameUse::Always, name))
            return std::make_pair(name, *keeper);
    return std::nullopt;
}

bool FolderOutputs::TakesPart(size_t k)
{
    auto [it, added] = m_takesPart.try_emplace(k, false);
    if (added)
        it->second = ReadInputHead(m_mode, m_inputs[k], m_config.TQ_TYPE).TakesPart();
    return it->second;
}

// An input gives way where another keeps one of its names. Another keeps a
// name only with the longer name or as its owner, so the question runs up
// the chain of longer names and ends; an input met again while it is being
// decided keeps its names.
bool FolderOutputs::GivesWay(size_t k)
{
    auto [it, added] = m_givesWay.try_emplace(k, 0);
    if (!added)
        return it->second == 1;
    const KnownInput other =
        KnownInput::In(m_source, m_place, SourceText(m_config), m_inputs[k], InputStamp::Of(m_inputs[k]));
    const bool givesWay = FirstKeptByAnother(other).has_value();
    m_givesWay[k] = givesWay ? 1 : 2;
    return givesWay;
}
