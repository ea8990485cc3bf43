#pragma once
// The outputs of one input, in one place: for the settings and the input,
// the exact final names its writers leave (every variant, split part, pack
// and archive), which input a file under such a name belongs to, and which
// of two inputs keeps a name both would write. The writers, the done test
// and the clash test of the input discovery all ask here.
//
// Names, under one name part (OutputNames.h):
//   LAS     ".las" (DATA_TYPE 0), "_s.las" and "_u.las" (1, 3), else "_u.las"
//   E57     ".e57" and "_f.e57" (0, 3; the parts of the merge are written
//           under temporary names no input owns), "_u.e57", "_f.e57",
//           "_s.e57" (1), else "_u.e57"; a scan without valid points gets
//           only ".e57", a placeholder, written only in that case
//   CSV, NaviEdit CSV, PCP  ".csv", "_NaviEdit.csv", ".PCP" whole, or split
//           into lettered parts ("a.csv", "b.csv", ...), written only when
//           the cloud is large
//   CRIAAT  ".criaat", and its 7-Zip pack ".7z" in "Zip7" with ZIP_FILES
//   SRIAT   ".sriat"
//   RIAAT archive of RAW input: named from its header (RiaatArchiveName)
//
// Belonging: every output carries a mark naming the input it was made from
// (OutputOwnership.h).
//
// Keeping (FolderOutputs.h): where two inputs would write one name, the
// input that owns the file under it keeps it while that input is present.
// Where neither owns it, an input that writes the name whatever its scan
// holds keeps it from one that writes it only in some cases; between two of
// one kind, the longer input name keeps it (it is its own plain name or the
// nearer to it; of two names of one length, which meet only where the target
// ignores case, the first in byte order). An input that gives way, or cannot
// be read (InputHead::TakesPart), keeps no name, so that the next one down a
// chain (s, s_f, s_f_f) keeps it.

#include "foundation/ConfigRecord.h"
#include "output/OutputOwnership.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class ScanFileHeader;

// How an input's writers use a name.
enum class NameUse { None, Sometimes, Always };

// One output that the switches require, as its forms: the sets of names of
// which any one, all present, shows the output present (a split text output
// shows by its first two parts).
using RequiredForms = std::vector<std::vector<std::string>>;

class InputOutputs {
public:
    // The names of the input's outputs under the name part; nothing when
    // they cannot be built (a name not ending with the mode's extension, a
    // suffix leaving its folder, a path too long).
    static std::optional<InputOutputs> Of(const ConfigRecord& config, int mode, std::string_view inputPath,
                                          std::string_view namePart);

    // The outputs that must all be present, each in one of its forms, for
    // the input to be done (an output no writer makes, BRM, has no form).
    const std::vector<RequiredForms>& Required() const { return m_required; }
    // The names written whatever the scan holds, in the writers' order.
    const std::vector<std::string>& Always() const { return m_always; }
    // How the writers use the name (any spelling of its path; with
    // ignoreCase, names that differ only in case are one).
    NameUse Use(std::string_view name, bool ignoreCase = false) const;
    // The host paths of the names used always or in some cases, and the
    // host stem and ending of each split output's lettered parts.
    const std::set<std::string>& AlwaysHost() const { return m_alwaysHost; }
    const std::set<std::string>& SometimesHost() const { return m_sometimesHost; }
    const std::vector<std::pair<std::string, std::string>>& Lettered() const { return m_lettered; }

private:
    std::vector<RequiredForms> m_required;
    std::vector<std::string> m_always;
    std::set<std::string> m_alwaysHost;
    std::set<std::string> m_sometimesHost;
    std::vector<std::pair<std::string, std::string>> m_lettered; // host stem, ending
};

// The RIAAT archive of a RAW input with this header, when ENABLE_RIAAT is on.
std::optional<std::string> RiaatArchiveName(const ConfigRecord& config, int mode, const ScanFileHeader& header);

// The name parts under which the clash test compares names before a file is
// processed: in a moving survey named in UTM, one zone stands for every zone
// (the names of two zones meet as those of any other do) and the part
// without navigation, which only a survey without XPF navigation writes, is
// checked as it is written; otherwise the one part.
std::vector<std::string> ClashNameParts(const ConfigRecord& config, int mode);

// Of two inputs that would write one name that neither owns, true when the
// other keeps it.
bool OtherKeepsName(NameUse own, std::string_view ownInput, NameUse other, std::string_view otherInput);

// The settings an input's output names (under a given name part) and the
// reading of its head depend on, as one text: two settings records with one
// key name every input's outputs alike.
std::string NamingKey(const ConfigRecord& config, int mode);
