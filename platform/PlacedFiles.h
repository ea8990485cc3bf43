#pragma once
// Files put in place by a rename, each with the identity it had at that
// rename: the one record of which file a writing put under a name. Whoever
// later removes or checks "its" file compares with this record, so a file
// that took the name afterwards (another run's, a copy the user put there)
// is never taken for it.
//
// The identity is taken from the temporary file just before the rename
// (a rename keeps a file's device, inode, size and modification time), so it
// names the file this writing made even when another file replaces it the
// moment after. It is taken without following a symbolic link: a link
// standing at a name is never the file a writing put there.
//
// A thread may name a record for what it places (PlacementRecord::Scope):
// every PlaceFile on that thread (OutputFile::Commit, a split output's
// parts, a 7-Zip archive) then notes its file there, however deep in a
// writer the rename happens.

#include "platform/FileIdentity.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PlacedFile {
    std::string path; // as the writer named it (HostPath maps it)
    FileIdentity identity;
};

// Renames a complete temporary file to its final name (RenameFile: the
// cause of a failure is the calling thread's last file error). On success
// the file's identity at the rename goes to `placed` and to the calling
// thread's record, when it has one.
bool PlaceFile(std::string_view temporary, std::string_view final, FileIdentity* placed = nullptr);

// Removes the file at the path only while it is still the file that was
// placed there: another file under the name, a rewritten one or a link is
// left. True when it was removed.
bool RemoveIfStillPlaced(const PlacedFile& file);

// The files placed by the threads that name this record. Any thread.
class PlacementRecord {
public:
    void Clear();
    void Add(PlacedFile file);
    std::vector<PlacedFile> Files() const;
    // The identity the path was last placed with, the path compared as the
    // file system sees it; nothing when this record never placed it.
    std::optional<FileIdentity> IdentityAt(std::string_view path) const;
    // Removes the path only while it is still the file last placed there
    // (RemoveIfStillPlaced); false when it was not placed here.
    bool RemoveIfStillPlaced(std::string_view path) const;

    // Names a record for the calling thread's placements while it lives
    // (null: none); the thread's earlier record comes back after it.
    class Scope {
    public:
        explicit Scope(PlacementRecord* record);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        PlacementRecord* m_previous;
    };

private:
    mutable std::mutex m_mutex;
    std::vector<PlacedFile> m_files;
};
