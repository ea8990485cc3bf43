#pragma once
// Inputs refused as their outputs were written: a name the input writes
// only in some cases (a lettered part of a split output, the placeholder of
// an empty scan) that another input keeps shows only once the input is
// processed. The refusal is remembered below the root
// ("C:\KW\CFG\BrinemapRefusals.txt"): the input as it was, the settings
// that name its outputs, the name, the input that keeps it and the line that
// said so. While the input is unchanged, the settings name its outputs alike
// and the keeper and the file under the name are still there, a later run
// refuses the input again with that line, unprocessed, rather than process
// it (and write its other outputs again) to be refused once more. A refusal
// that no longer holds is forgotten, and the input is processed.
//
// The record is this program's own file in a root that may be shared: read
// and replaced (a temporary renamed over it) without following a link, and
// never a named pipe, socket or folder standing at its name. Any thread.

#include "foundation/ConfigRecord.h"
#include "output/OutputOwnership.h"

#include <optional>
#include <string>

struct Refusal {
    std::string input; // host path
    InputStamp stamp; // size and modification time
    std::string settings; // NamingKey of the run
    std::string name; // host path of the output name another keeps
    std::string keeper; // host path of the input that keeps it
    std::string line; // the refusal as it was said
};

void RememberRefusal(const Refusal& refusal);

// The refusal remembered for the input as it is now, under these settings,
// while it still holds.
std::optional<Refusal> RememberedRefusal(const std::string& inputPath, const InputStamp& stamp,
                                         const ConfigRecord& config, int mode);
