#pragma once
// The files one input's writers kept, as each writer left them. The input is
// counted done only while every one of them is still there as it was written:
// a file that another run removed, replaced or rewrote meanwhile is not this
// run's output, and the input is then marked failed rather than done.

#include "platform/PlacedFiles.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class KeptOutputs {
public:
    void Clear();
    // Notes the files of the list, each as it was when put in place (its
    // identity at its rename, from the record of this writing's
    // placements): a file that replaced it since is never taken for it. A
    // file the record does not hold was not placed by this writing and is
    // not noted. Any thread.
    void Note(const std::vector<std::string>& paths, const PlacementRecord& placed);
    // The first noted file that is gone or changed since, or empty when every
    // one is still as it was.
    std::string FirstChanged() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, FileIdentity>> m_files;
};
