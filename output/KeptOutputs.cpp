/*
 * Holds path and identity pairs under one mutex. Note looks the identities up before it takes the
 * lock and appends only the ones found. FirstChanged compares each stored identity with IdentityOf
 * now, and Clear empties the list.
 */
#include "output/KeptOutputs.h"

void KeptOutputs::Clear()
{
    std::lock_guard lock(m_mutex);
    m_files.clear();
}

void KeptOutputs::Note(const std::vector<std::string>& paths, const PlacementRecord& placed)
{
    std::vector<std::pair<std::string, FileIdentity>> found;
    for (const std::string& path : paths)
        if (const std::optional<FileIdentity> identity = placed.IdentityAt(path))
            found.emplace_back(path, *identity);
    std::lock_guard lock(m_mutex);
    m_files.insert(m_files.end(), found.begin(), found.end());
}

std::string KeptOutputs::FirstChanged() const
{
    std::lock_guard lock(m_mutex);
    for (const auto& [path, identity] : m_files)
        if (!(IdentityOf(path) == identity))
            return path;
    return {};
}
