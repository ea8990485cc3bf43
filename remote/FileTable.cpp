#include "remote/FileTable.h"

#include "remote/LinkPackets.h"
#include "remote/RemotePaths.h"

int FileTable::Find(std::string_view path) const
{
    for (int i = 0; i < m_count; ++i)
        if (SamePath(m_entries[static_cast<size_t>(i)].name, path))
            return i;
    return -1;
}

int FileTable::Add(std::string_view path, bool& wrapped)
{
    wrapped = m_count >= kMaxFiles;
    if (wrapped)
        m_count = 0;
    FileEntry& e = m_entries[static_cast<size_t>(m_count)];
    e = FileEntry{};
    e.name = std::string(path.substr(0, wire::kMaxPathText));
    return m_count++;
}

void FileTable::Reset()
{
    m_entries.fill(FileEntry{});
    m_count = 0;
    m_nextFile = 0;
    m_announceCursor = 0;
}
