#pragma once
// The inputs of the source folders as one turn of the input discovery found
// them (their paths, stamps and whether each takes part), handed to the
// writers of the files the turn lists: a writer asks which input keeps a
// name (FolderOutputs.h) without listing the folder or looking at its
// inputs again, so its checks cost the same whatever the number of inputs.
// The tables of each folder's names under a name part are built at their
// first use and kept with the turn's inputs.
//
// Filled by the discovery while it walks (one thread), then shared and only
// read: Names may be asked from any thread.

#include "foundation/ConfigRecord.h"
#include "output/FolderOutputs.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class SourceInputs {
public:
    // The inputs of one folder, in name order (the walk's).
    void AddFolder(std::string_view folder, std::vector<FolderInput> inputs);
    bool HasFolder(std::string_view folder) const;

    // The tables of the folder's inputs' names under the name part, for
    // settings that name outputs as the configuration does (NamingKey);
    // null when the turn did not list the folder.
    std::shared_ptr<const FolderNames> Names(const ConfigRecord& config, int mode, std::string_view folder,
                                             const std::string& namePart) const;

private:
    std::unordered_map<std::string, std::vector<FolderInput>> m_folders; // by host path
    mutable std::mutex m_namesMutex;
    mutable std::unordered_map<std::string, std::shared_ptr<const FolderNames>> m_names;
};
