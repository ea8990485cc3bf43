/*
 * Decides, for the input files of a folder, which output names each would write and whether
 * another input of the same folder keeps one of those names. FolderNames works out each listed
 * input's outputs once through InputOutputs::Of and indexes them by whole name and, for lettered
 * outputs, by stem and ending, with keys folded where the target ignores case. FolderOutputs
 * answers per input: an owner mark from m_marks decides first, else the other inputs naming the
 * same host name are tried, and one keeps the name only if it takes part and does not itself give
 * way. TakesPart and GivesWay cache their answers by input index.
 */
#include "output/FolderOutputs.h"

#include "foundation/OutputPaths.h"
#include "platform/FieldText.h"
#include "platform/Folder.h"
#include "platform/FolderCase.h"
#include "platform/HostPath.h"
#include "platform/MarkRecord.h"
#include "sensorfiles/InputHead.h"

std::vector<FolderInput> ListedInputs(int mode, std::string_view folder)
{
    // Trailing separators are trimmed, and names are joined with '/' only when the folder uses '/'
    // and no '\': "data/run/" gives "data/run/x", "C:\data" gives "C:\data\x". With no extension
    // for the mode nothing is listed; stamp and takes-part are left empty.
    std::string base(folder);
    while (!base.empty() && (base.back() == '\\' || base.back() == '/'))
        base.pop_back();
    const bool slash = base.find('\\') == std::string::npos && base.find('/') != std::string::npos;
    const std::string_view extension = InputExtension(mode);
    std::vector<FolderInput> inputs;
    for (const FolderEntry& e : ListFolder(folder))
        if (e.kind == FolderEntry::Kind::File && !extension.empty() && e.name.ends_with(extension) &&
            !IsBookkeepingName(e.name))
            inputs.push_back({base + (slash ? "/" : "\\") + e.name, std::nullopt, std::nullopt});
    return inputs;
}

FolderNames::FolderNames(const ConfigRecord& config, int mode, std::string_view folder, std::string namePart,
                         std::vector<FolderInput> inputs)
    : m_namePart(std::move(namePart)), m_place(ResolvedPath(folder)),
      m_ignoreCase(FolderIgnoresCase(FieldText(config.TARGET))), m_inputs(std::move(inputs))
{
    for (size_t k = 0; k < m_inputs.size(); ++k) {
        // emplace keeps the first position when a path is listed twice.
        m_index.emplace(m_inputs[k].path, k);
        m_names.push_back(InputOutputs::Of(config, mode, m_inputs[k].path, m_namePart));
        // An input without outputs stays indexed but names nothing.
        if (!m_names.back())
            continue;
        for (const std::string& name : m_names.back()->AlwaysHost())
            m_byName[Key(name)].push_back(k);
        for (const std::string& name : m_names.back()->SometimesHost())
            m_byName[Key(name)].push_back(k);
        for (const auto& [stem, ending] : m_names.back()->Lettered()) {
            // Stem and ending form one key joined by '\n', and each ending is kept so Naming knows
            // which endings to strip.
            m_byStem[Key(stem) + '\n' + Key(ending)].push_back(k);
            m_letteredEndings.insert(Key(ending));
        }
    }
}

std::optional<size_t> FolderNames::IndexOf(const std::string& path) const
{
    auto it = m_index.find(path);
    return it == m_index.end() ? std::nullopt : std::optional<size_t>(it->second);
}

// Names as they meet in the target: folded where it ignores case.
std::string FolderNames::Key(std::string_view host) const
{
    return m_ignoreCase ? FoldedName(host) : std::string(host);
}

// A lettered part is the name less its ending and its letters, "a" ... "z",
// "za" ... (TextOutput.h).
std::vector<size_t> FolderNames::Naming(const std::string& name) const
{
    // Whole-name matches come first; then, per lettered ending, the ending and one letter are
    // stripped and the stem looked up, and while the stem ends in 'z' one more letter is stripped
    // and tried. With ending ".txt", "runzb.txt" tries stems "runz" and "run". An input may appear
    // more than once.
    const std::string host = Key(name);
    std::vector<size_t> found;
    if (auto it = m_byName.find(host); it != m_byName.end())
        found = it->second;
    for (const std::string& ending : m_letteredEndings) {
        // The name must be longer than the ending, so rest is not empty when its last character is
        // read.
        if (!host.ends_with(ending) || host.size() <= ending.size())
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

FolderOutputs::FolderOutputs(const ConfigRecord& config, int mode, std::shared_ptr<const FolderNames> names,
                             MarkLookup marks)
    : m_config(config), m_mode(mode), m_names(std::move(names)), m_marks(std::move(marks)),
      m_source(ResolvedPath(FieldText(config.SOURCE)))
{
    // Without a lookup, marks come from MarkOf.
    if (!m_marks)
        m_marks = [](const std::string& name) { return MarkOf(name); };
}

FolderOutputs::FolderOutputs(const ConfigRecord& config, int mode, std::string_view folder, std::string namePart,
                             MarkLookup marks)
    : FolderOutputs(
          config, mode,
          std::make_shared<FolderNames>(config, mode, folder, std::move(namePart), ListedInputs(mode, folder)),
          std::move(marks))
{
}

const InputOutputs* FolderOutputs::OutputsOf(const std::string& input)
{
    // Listed inputs are answered from FolderNames; others are worked out once and kept in
    // m_outputs, an empty result included.
    if (const std::optional<size_t> k = m_names->IndexOf(input))
        return m_names->NamesOf(*k) ? &*m_names->NamesOf(*k) : nullptr;
    auto it = m_outputs.find(input);
    if (it == m_outputs.end())
        it = m_outputs.emplace(input, InputOutputs::Of(m_config, m_mode, input, m_names->NamePart())).first;
    return it->second ? &*it->second : nullptr;
}

std::optional<std::string> FolderOutputs::KeptByAnother(const KnownInput& input, NameUse use, std::string_view name)
{
    const std::string host = HostPath(name);
    // A mark decides when it gives the name to no other input or names the keeper; otherwise the
    // inputs naming the host name are tried, passing over this input itself, inputs without
    // outputs, those not keeping the name for this use, and those that do not take part or that
    // give way.
    if (const std::optional<OwnerMark> mark = m_marks(host)) {
        const OutputOwner owner = OwnerFor(input, *mark, host);
        if (owner.belongs != Belonging::Another)
            return std::nullopt;
        if (!owner.keeper.empty())
            return owner.keeper;
    }
    const std::string own = HostPath(input.path);
    for (const size_t k : m_names->Naming(host)) {
        const std::string& other = m_names->Input(k).path;
        const std::optional<InputOutputs>& names = m_names->NamesOf(k);
        if (HostPath(other) == own || !names ||
            !OtherKeepsName(use, input.path, names->Use(host, m_names->IgnoresCase()), other))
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
    // Only names always written are checked, in order; the first one kept by another comes back
    // with its keeper.
    for (const std::string& name : outputs->Always())
        if (std::optional<std::string> keeper = KeptByAnother(input, NameUse::Always, name))
            return std::make_pair(name, *keeper);
    return std::nullopt;
}

bool FolderOutputs::TakesPart(size_t k)
{
    if (const std::optional<bool>& known = m_names->Input(k).takesPart)
        return *known;
    // The input head is read only on the first call for k; later calls use the cached answer.
    auto [it, added] = m_takesPart.try_emplace(k, false);
    if (added)
        it->second = ReadInputHead(m_mode, m_names->Input(k).path, m_config.TQ_TYPE).TakesPart();
    return it->second;
}

// An input gives way where another keeps one of its names. Another keeps a
// name only with the longer name or as its owner, so the question runs up
// the chain of longer names and ends; an input met again while it is being
// decided keeps its names.
bool FolderOutputs::GivesWay(size_t k)
{
    // 0 marks a decision under way, 1 gives way, 2 keeps; the entry is added before the recursion,
    // so meeting k again inside it returns false.
    auto [it, added] = m_givesWay.try_emplace(k, 0);
    if (!added)
        return it->second == 1;
    const FolderInput& input = m_names->Input(k);
    const KnownInput other = KnownInput::In(m_source, m_names->Place(), FieldText(m_config.SOURCE), input.path,
                                            input.stamp.value_or(InputStamp::Of(input.path)));
    const bool givesWay = FirstKeptByAnother(other).has_value();
    m_givesWay[k] = givesWay ? 1 : 2;
    return givesWay;
}
