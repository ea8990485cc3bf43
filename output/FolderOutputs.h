#pragma once
// Which input keeps an output name that two inputs of one source folder
// would write (the rule is InputOutputs.h's): the folder's inputs and the
// names each writes under one name part, as tables (FolderNames, built once
// and shared, never changed), asked through a FolderOutputs of one use (a
// walk of the folders, one file's writers), which keeps what it worked out.
// A question costs the same whatever the number of inputs in the folder.
//
// Where the target folder ignores case (FolderCase.h), names that differ
// only in case are one name here.

#include "foundation/ConfigRecord.h"
#include "output/InputOutputs.h"
#include "output/OutputOwnership.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// One input of a folder as a walk found it; what the walk did not look at
// is looked at when it is needed.
struct FolderInput {
    std::string path; // as the folder's spelling names it
    std::optional<InputStamp> stamp;
    std::optional<bool> takesPart; // InputHead::TakesPart
};

// The inputs of a folder of the mode as a listing shows them now.
std::vector<FolderInput> ListedInputs(int mode, std::string_view folder);

class FolderNames {
public:
    FolderNames(const ConfigRecord& config, int mode, std::string_view folder, std::string namePart,
                std::vector<FolderInput> inputs);

    const std::string& NamePart() const { return m_namePart; }
    const std::string& Place() const { return m_place; }
    bool IgnoresCase() const { return m_ignoreCase; }
    size_t Count() const { return m_inputs.size(); }
    const FolderInput& Input(size_t k) const { return m_inputs[k]; }
    // The input's names (nothing when they cannot be built).
    const std::optional<InputOutputs>& NamesOf(size_t k) const { return m_names[k]; }
    std::optional<size_t> IndexOf(const std::string& path) const;
    // The inputs that may write the name (its host path): by the name
    // itself, or as a lettered part.
    std::vector<size_t> Naming(const std::string& host) const;

private:
    std::string Key(std::string_view host) const;

    std::string m_namePart;
    std::string m_place; // the folder, resolved
    bool m_ignoreCase = false; // the target takes names that differ only in case for one
    std::vector<FolderInput> m_inputs;
    std::vector<std::optional<InputOutputs>> m_names;
    std::unordered_map<std::string, size_t> m_index; // by path
    // The inputs by the host path of a name they write, and by the stem and
    // ending of their lettered parts.
    std::unordered_map<std::string, std::vector<size_t>> m_byName;
    std::unordered_map<std::string, std::vector<size_t>> m_byStem;
    std::set<std::string> m_letteredEndings;
};

class FolderOutputs {
public:
    // How the mark of a file is found (MarkOf unless given: a caller that
    // knows which files exist looks only at those).
    using MarkLookup = std::function<std::optional<OwnerMark>(const std::string& name)>;

    // Over the tables given (the configuration must name the inputs as the
    // one they were built with did: NamingKey).
    FolderOutputs(const ConfigRecord& config, int mode, std::shared_ptr<const FolderNames> names,
                  MarkLookup marks = nullptr);
    // Over the folder as a listing shows it now.
    FolderOutputs(const ConfigRecord& config, int mode, std::string_view folder, std::string namePart,
                  MarkLookup marks = nullptr);

    // The input (as the folder's path names it, or where its mark says it
    // stands) that keeps the name against the input, which would write it
    // with the use given; nothing when the input may write it.
    std::optional<std::string> KeptByAnother(const KnownInput& input, NameUse use, std::string_view name);
    // The first name the input always writes that another keeps, with that
    // other input.
    std::optional<std::pair<std::string, std::string>> FirstKeptByAnother(const KnownInput& input);

private:
    const InputOutputs* OutputsOf(const std::string& input);
    bool GivesWay(size_t k);
    bool TakesPart(size_t k);

    const ConfigRecord& m_config;
    int m_mode;
    std::shared_ptr<const FolderNames> m_names;
    MarkLookup m_marks;
    std::string m_source; // the source folder, resolved
    std::map<std::string, std::optional<InputOutputs>> m_outputs; // inputs from elsewhere
    std::map<size_t, int> m_givesWay; // 0 being decided, 1 gives way, 2 keeps its names
    std::map<size_t, bool> m_takesPart;
};
