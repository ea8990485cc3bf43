#pragma once
// Names of the outputs of one input file. The writing of a file's outputs and
// the input discovery's "outputs exist" test both take their names from here,
// so that a file whose outputs were all written is found done.
//
//   output = TARGET [\ folder] \ <input path below SOURCE, name without its
//            extension> [_SUFFIX] [name part] <ending>
//
// name part: "_UTM%2d%c" (zone, band) for a moving survey in UTM navigated
// from XPF files whose navigation names a zone, else "_aL" with
// GRAVITY_ALIGN for RAW and RIAAT input, else empty. Navigation that names
// no zone (flat earth with the zone left automatic) takes the name without
// navigation, which the "outputs exist" test finds. CRIAAT and SRIAT input never gives "_aL": reading such a file
// sets GRAVITY_ALIGN from the file itself, so the name would depend on a bit
// that the "outputs exist" test cannot know without reading it. With
// OUT_FOLDERS the E57 variants go to the folders "Comb" (".e57"), "Sat"
// ("_s.e57"), "UnSat" ("_u.e57") and "Filt" ("_f.e57"), PCP files to "Comb"
// (DATA_TYPE 0) or "UnSat"; 7-Zip archives (".7z") always go to "Zip7".

#include "foundation/ConfigRecord.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The name part of the outputs of an input of the given mode (INPUT_FILE_MODE)
// once its navigation is known.
std::string OutputNamePart(const ConfigRecord& config, int mode, bool xpfNavigation, int utmZone, char utmBand);

// Every name part a file's outputs may carry before its navigation is known:
// for a moving survey in UTM the UTM parts (the configured zone and band when
// they are fixed, else every zone 1 to 60 with every band letter and the
// polar zones 61A, 61B, 62Y and 62Z) and the part without navigation from XPF
// files; otherwise the one part.
std::vector<std::string> PossibleNameParts(const ConfigRecord& config, int mode);

// The text between the input's name and an output's ending: "_" and the
// first 64 characters of SUFFIX when SUFFIX is set, then the name part.
std::string OutputNameSuffix(const ConfigRecord& config, std::string_view namePart);

// The folder an output with this ending goes to.
std::string OutputFolder(const ConfigRecord& config, std::string_view ending);

// The full path of one output of an input of the given mode. Nothing when the
// input's name does not end with the mode's extension, the suffix would leave
// its folder, or the path is too long (BuildOutputPath).
std::optional<std::string> OutputFileName(const ConfigRecord& config, int mode, std::string_view inputPath,
                                          std::string_view namePart, std::string_view ending);

// One output that the switches require, as its forms: the sets of endings
// of which any one, all present, shows the output present. A whole file has
// one ending (".csv"); a text output split into lettered parts shows by its
// first two parts ("a.csv", "b.csv"): a split output has at least two, and
// its writer puts the first in place only after every other part is.
using RequiredOutput = std::vector<std::vector<std::string>>;

// The outputs that the switches and DATA_TYPE make for every input. An
// output with no form (BRM, which no writer makes) can never be found.
std::vector<RequiredOutput> RequiredOutputEndings(const ConfigRecord& config);

// Every ending under which the switched-on writers put a file in place, even
// for a moment (the E57 parts that the merge removes again, the placeholder
// scan of an empty file), the lettered parts of split text outputs aside.
std::vector<std::string> PlacedOutputEndings(const ConfigRecord& config);

// The endings of the switched-on text outputs, which split into lettered
// parts ("a.csv", "b.csv", ...).
std::vector<std::string> SplitOutputEndings(const ConfigRecord& config);

// Two inputs of one folder may name the same output: "s" + "_f.e57" is
// "s_f" + ".e57", "big" + "a.csv" is "biga" + ".csv". The input with the
// longer name keeps such a name (it is its own plain name or the nearer to
// it); the other never writes it. Whatever order the inputs come in, the
// same one gives way.
//
// The other input of the input's folder that keeps the name of this lettered
// part of the input's split output: one that names it as one of its placed
// outputs, or, having the longer name, as one of its own lettered parts.
// Nothing when no other input names it.
std::optional<std::string> LetteredPartOwner(const ConfigRecord& config, int mode, std::string_view inputPath,
                                             std::string_view namePart, std::string_view partPath);
