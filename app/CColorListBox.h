#pragma once
// The status list: lines of one fixed height, each drawn in its own colour,
// no selection, and a mouse wheel that does not scroll it.
//
// It is also the status log's list box (foundation/StatusListBox.h). The
// status thread calls those members; they work on a copy of the lines kept
// here under a lock and queue the changes for the user-interface thread,
// which applies them in one posted call. The status thread never waits for
// the UI thread. The owner stops the status log before it destroys the list.

#include "foundation/StatusListBox.h"

#include <QColor>
#include <QListWidget>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CColorListBox : public QListWidget, public StatusListBox {
    Q_OBJECT

public:
    static constexpr int kLineHeight = 14;

    explicit CColorListBox(QWidget* parent = nullptr);

    // StatusListBox: any thread.
    int GetCount() override;
    int AddString(const char* text) override;
    void DeleteString(int index) override;
    void SetItemData(int index, StatusColour colour) override;
    void SetTopIndex(int index) override;
    void SetHorizontalExtent(int pixels) override;
    void RequestRefresh() override;

    // Runs on the UI thread after the list has taken the waiting changes.
    void SetRefreshHandler(std::function<void()> handler) { m_refresh = std::move(handler); }

    // UI thread: applies the changes waiting from the status thread now.
    void ApplyPending();

    // UI thread: what the list shows.
    std::string LineText(int row) const;
    QColor LineColour(int row) const;

    static QColor ToColor(StatusColour colour);

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Line {
        std::string text;
        StatusColour colour = 0;
    };
    struct Change {
        enum class Kind { Add, Delete, Colour, Top } kind;
        int index = 0;
        Line line;
    };

    // Past this many waiting changes the UI rebuilds from the copy instead.
    static constexpr std::size_t kMaxPending = 16384;

    void Queue(Change change);
    void PostApply();
    void AddRow(const Line& line);

    std::mutex m_mutex;
    std::vector<Line> m_lines;      // the status thread's copy
    std::vector<Change> m_pending;  // changes not yet on screen
    bool m_rebuild = false;         // the pending list overflowed
    bool m_applyPosted = false;
    bool m_refreshPosted = false;
    std::function<void()> m_refresh;
};
