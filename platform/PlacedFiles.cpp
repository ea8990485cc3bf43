/*
 * Renames files into place and notes the identity each had just before. A thread_local pointer,
 * set by Scope, gives each thread's placements to the record it named. Removal first compares the
 * entry now at the path with the noted identity.
 */
#include "platform/PlacedFiles.h"

#include "platform/BinaryFile.h"
#include "platform/FileMark.h"
#include "platform/HostPath.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local PlacementRecord* t_placementRecord = nullptr;

} // namespace

bool PlaceFile(std::string_view temporary, std::string_view final, FileIdentity* placed)
{
    const FileIdentity identity = EntryIdentityOf(temporary);
    if (!RenameFile(temporary, final))
        return false;
    PlacedFileMarked(temporary, final);
    if (placed != nullptr)
        *placed = identity;
    // An identity that was not found does not stop the rename, but it is not recorded.
    if (t_placementRecord != nullptr && identity.Found())
        t_placementRecord->Add({std::string(final), identity});
    return true;
}

bool RemoveIfStillPlaced(const PlacedFile& file)
{
    // The check and the removal are two system calls apart: only a file put
    // under the name between them would go.
    if (!file.identity.Found() || !(EntryIdentityOf(file.path) == file.identity))
        return false;
    return ::unlink(HostPath(file.path).c_str()) == 0;
}

void PlacementRecord::Clear()
{
    std::lock_guard lock(m_mutex);
    m_files.clear();
}

void PlacementRecord::Add(PlacedFile file)
{
    std::lock_guard lock(m_mutex);
    m_files.push_back(std::move(file));
}

std::vector<PlacedFile> PlacementRecord::Files() const
{
    std::lock_guard lock(m_mutex);
    return m_files;
}

std::optional<FileIdentity> PlacementRecord::IdentityAt(std::string_view path) const
{
    const std::string host = HostPath(path);
    std::lock_guard lock(m_mutex);
    // The search runs newest first, so a path placed twice gives its latest identity. A path
    // matches either as written or once HostPath maps it.
    for (auto it = m_files.rbegin(); it != m_files.rend(); ++it)
        if (it->path == path || HostPath(it->path) == host)
            return it->identity;
    return std::nullopt;
}

bool PlacementRecord::RemoveIfStillPlaced(std::string_view path) const
{
    const std::optional<FileIdentity> identity = IdentityAt(path);
    // This is false without touching the disk when the record never placed the path.
    return identity && ::RemoveIfStillPlaced({std::string(path), *identity});
}

// Scopes must end in the reverse order of their creation, because each one restores the pointer it
// replaced.
PlacementRecord::Scope::Scope(PlacementRecord* record) : m_previous(t_placementRecord) { t_placementRecord = record; }

PlacementRecord::Scope::~Scope() { t_placementRecord = m_previous; }
