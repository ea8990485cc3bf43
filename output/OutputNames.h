#pragma once
// How the outputs of one input file are named. Which outputs an input has,
// and under which names, is told by InputOutputs.h, from these names.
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
