/*
 * Stands in for the status log's list box. Each override records what the status code asks for
 * (lines, colours, top index, horizontal extent, refresh requests) in members guarded by one
 * mutex, and the test reads them back through getters that take the same lock. RefuseNext makes
 * the next AddString fail once, so the status code's handling of a refused line can be tested.
 */
#pragma once
// A list box that keeps its lines in memory, for the status-log tests. Safe to
// read from the test thread while the status thread writes to it.

#include "foundation/StatusListBox.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class FakeListBox : public StatusListBox {
public:
    struct Line {
        std::string text;
        StatusColour colour = 0xFFFFFFFF; // never set
    };

    int GetCount() override
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_lines.size());
    }
    // Returns the new line's index, which the status code can pass to SetItemData. A refused line
    // returns -1 and is not stored, and the refusal applies to that one call only.
    int AddString(const char* text) override
    {
        std::lock_guard lock(m_mutex);
        if (m_refuseNext) {
            m_refuseNext = false;
            return -1;
        }
        m_lines.push_back({text, 0xFFFFFFFF});
        return static_cast<int>(m_lines.size()) - 1;
    }
    // Out-of-range indices, including the -1 from a refused AddString, are ignored here and in
    // SetItemData rather than failing.
    void DeleteString(int index) override
    {
        std::lock_guard lock(m_mutex);
        if (index >= 0 && index < static_cast<int>(m_lines.size()))
            m_lines.erase(m_lines.begin() + index);
    }
    void SetItemData(int index, StatusColour colour) override
    {
        std::lock_guard lock(m_mutex);
        if (index >= 0 && index < static_cast<int>(m_lines.size()))
            m_lines[index].colour = colour;
    }
    void SetTopIndex(int index) override
    {
        std::lock_guard lock(m_mutex);
        m_top = index;
    }
    void SetHorizontalExtent(int pixels) override
    {
        std::lock_guard lock(m_mutex);
        m_extent = pixels;
    }
    void RequestRefresh() override
    {
        std::lock_guard lock(m_mutex);
        ++m_refreshes;
    }

    void RefuseNext()
    {
        std::lock_guard lock(m_mutex);
        m_refuseNext = true;
    }
    // Returns a copy taken under the lock, so the test can look at it while the status thread
    // keeps writing.
    std::vector<Line> Lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::vector<std::string> Texts() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& l : m_lines)
            out.push_back(l.text);
        return out;
    }
    int Top() const
    {
        std::lock_guard lock(m_mutex);
        return m_top;
    }
    int Extent() const
    {
        std::lock_guard lock(m_mutex);
        return m_extent;
    }
    int Refreshes() const
    {
        std::lock_guard lock(m_mutex);
        return m_refreshes;
    }

private:
    // Mutable so that the const getters can lock it too.
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
    bool m_refuseNext = false;
    // Stays -1 until SetTopIndex is first called.
    int m_top = -1;
    int m_extent = 0;
    int m_refreshes = 0;
};
