/*
 * Keeps the link's file entries in a deque indexed by int, with m_count tracking its size and two
 * cursors, the next file and the announce cursor, indexing into it.
 */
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

int FileTable::Add(std::string_view path, const std::function<bool(int)>& finished)
{
    int i = -1;
    if (m_count < m_capacity) {
        i = m_count++;
        m_entries.resize(static_cast<size_t>(m_count));
    } else {
        // Only at capacity is finished consulted, and the lowest index it accepts is reused.
        for (int j = 0; j < m_count && i < 0; ++j)
            if (finished(j))
                i = j;
        if (i < 0)
            return -1;
    }
    FileEntry& e = m_entries[static_cast<size_t>(i)];
    e = FileEntry{};
    e.name = std::string(path.substr(0, wire::kMaxPathText));
    return i;
}

void FileTable::Remove(int i)
{
    if (!Valid(i))
        return;
    m_entries.erase(m_entries.begin() + i);
    --m_count;
    // Removing entry 2 of 5 moves a cursor at 4 to 3. A cursor at 2 stays and now names the entry
    // that followed. One left at or past the new count wraps to 0.
    for (int32_t* index : {&m_nextFile, &m_announceCursor}) {
        if (*index > i)
            --*index;
        if (*index >= m_count)
            *index = 0;
    }
}

void FileTable::Reset()
{
    m_entries.clear();
    m_count = 0;
    m_nextFile = 0;
    m_announceCursor = 0;
}
