/*
 * Keeps two views of the status lines: m_lines, changed under m_mutex from any thread, and the
 * widget rows, changed only by ApplyPending on the UI thread. Each StatusListBox call updates
 * m_lines, records a Change in m_pending and posts one queued ApplyPending unless one is already
 * waiting. Once more than kMaxPending changes are waiting, the queue is dropped and the next apply
 * rebuilds every row from a copy of m_lines. Indices in the changes are those of m_lines at the
 * time of the call, so the changes are replayed in order.
 */
#include "app/CColorListBox.h"

#include <QMetaObject>
#include <QScrollBar>
#include <QWheelEvent>

CColorListBox::CColorListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setFocusPolicy(Qt::NoFocus);
    // The filter lets eventFilter swallow wheel events on the scroll bar as well as on the list.
    verticalScrollBar()->installEventFilter(this);
}

QColor CColorListBox::ToColor(StatusColour colour)
{
    // StatusColour holds red in its low byte: 0x0000FF gives pure red and 0xFF0000 pure blue.
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

int CColorListBox::GetCount()
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_lines.size());
}

int CColorListBox::AddString(const char* text)
{
    // A null text becomes an empty line, and a new line starts with colour 0, which ToColor shows
    // as black.
    Line line{text ? text : "", 0};
    int index = 0;
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
        index = static_cast<int>(m_lines.size()) - 1;
    }
    Queue({Change::Kind::Add, index, std::move(line)});
    return index;
}

void CColorListBox::DeleteString(int index)
{
    {
        std::lock_guard lock(m_mutex);
        if (index < 0 || index >= static_cast<int>(m_lines.size()))
            return;
        m_lines.erase(m_lines.begin() + index);
    }
    Queue({Change::Kind::Delete, index, {}});
}

void CColorListBox::SetItemData(int index, StatusColour colour)
{
    {
        std::lock_guard lock(m_mutex);
        if (index < 0 || index >= static_cast<int>(m_lines.size()))
            return;
        m_lines[index].colour = colour;
    }
    // Only the colour field of the change's line is used when it is applied.
    Queue({Change::Kind::Colour, index, {std::string(), colour}});
}

// There is no range check here; ApplyPending skips a row that does not exist.
void CColorListBox::SetTopIndex(int index) { Queue({Change::Kind::Top, index, {}}); }

// The list sizes its own scroll range from its widest line.
void CColorListBox::SetHorizontalExtent(int) {}

void CColorListBox::Queue(Change change)
{
    {
        std::lock_guard lock(m_mutex);
        // Once a rebuild is due no more changes are recorded, because the rebuild reads m_lines as
        // they stand then; the change that overflowed is dropped with the rest.
        if (!m_rebuild) {
            if (m_pending.size() < kMaxPending) {
                m_pending.push_back(std::move(change));
            } else {
                m_pending.clear();
                m_rebuild = true;
            }
        }
    }
    PostApply();
}

void CColorListBox::PostApply()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_applyPosted)
            return;
        m_applyPosted = true;
    }
    // Queued, so the lambda runs later on the thread that owns the widget and never inside the
    // caller's call.
    QMetaObject::invokeMethod(this, [this] { ApplyPending(); }, Qt::QueuedConnection);
}

void CColorListBox::RequestRefresh()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_refreshPosted)
            return;
        m_refreshPosted = true;
    }
    // The handler runs after the waiting changes are applied, so it sees the rows already updated.
    QMetaObject::invokeMethod(
        this,
        [this] {
            {
                std::lock_guard lock(m_mutex);
                m_refreshPosted = false;
            }
            ApplyPending();
            if (m_refresh)
                m_refresh();
        },
        Qt::QueuedConnection);
}

void CColorListBox::AddRow(const Line& line)
{
    auto* item = new QListWidgetItem(QString::fromStdString(line.text));
    item->setForeground(ToColor(line.colour));
    // As wide as its text, so a long line gives the list a sideways scroll
    // range instead of being cut at the edge.
    item->setSizeHint(QSize(fontMetrics().horizontalAdvance(item->text()) + 8, kLineHeight));
    item->setFlags(Qt::ItemIsEnabled);
    addItem(item);
}

void CColorListBox::ApplyPending()
{
    std::vector<Change> changes;
    std::vector<Line> lines;
    bool rebuild = false;
    {
        std::lock_guard lock(m_mutex);
        m_applyPosted = false;
        // Swapping takes the whole queue out under the lock, so the widget work below runs without
        // holding it and the status thread can go on adding.
        changes.swap(m_pending);
        rebuild = m_rebuild;
        m_rebuild = false;
        if (rebuild)
            lines = m_lines;
    }
    // The rows are rebuilt from the copied lines, and the view ends scrolled to the bottom.
    if (rebuild) {
        clear();
        for (const Line& line : lines)
            AddRow(line);
        scrollToBottom();
        return;
    }
    for (const Change& change : changes) {
        switch (change.kind) {
        case Change::Kind::Add:
            AddRow(change.line);
            break;
        case Change::Kind::Delete:
            // takeItem gives null for a missing row, and deleting null does nothing.
            delete takeItem(change.index);
            break;
        case Change::Kind::Colour:
            if (QListWidgetItem* row = item(change.index))
                row->setForeground(ToColor(change.line.colour));
            break;
        case Change::Kind::Top:
            if (QListWidgetItem* row = item(change.index))
                scrollToItem(row, QAbstractItemView::PositionAtTop);
            break;
        }
    }
}

std::string CColorListBox::LineText(int row) const
{
    const QListWidgetItem* line = item(row);
    return line ? line->text().toStdString() : std::string();
}

QColor CColorListBox::LineColour(int row) const
{
    const QListWidgetItem* line = item(row);
    return line ? line->foreground().color() : QColor();
}

// Accepting the wheel event stops it from scrolling the list and from reaching the parent.
void CColorListBox::wheelEvent(QWheelEvent* event) { event->accept(); }

bool CColorListBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == verticalScrollBar() && event->type() == QEvent::Wheel)
        return true;
    return QListWidget::eventFilter(watched, event);
}
