#pragma once
// The files one input's writers kept, as each writer left them. The input is
// counted done only while every one of them is still there as it was written:
// a file that another run removed, replaced or rewrote meanwhile is not this
// run's output, and the input is then marked failed rather than done.

#include "platform/FileIdentity.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class KeptOutputs {
public:
    void Clear();
    // Notes the files of the list that exist now (a writer's list may name
    // files it removed again, as the merged E57 parts). Any thread.
    void Note(const std::vector<std::string>& paths);
    // The first noted file that is gone or changed since, or empty when every
    // one is still as it was.
    std::string FirstChanged() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, FileIdentity>> m_files;
};
