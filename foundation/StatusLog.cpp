#include "foundation/StatusLog.h"

#include "foundation/LogLine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

using namespace std::chrono_literals;

namespace {

constexpr int32_t kStatusPriority = 1; // above normal
constexpr uint32_t kStatusStack = 65536;
constexpr auto kStatusInterval = 100ms; // upper bound; a stop wakes it at once
constexpr auto kStopWait = 1000ms;
constexpr int kVisibleLines = 7;
constexpr int kHorizontalExtent = 500; // pixels
constexpr size_t kMaxText = StatusLog::kLineSize - 1;

// Copies at most kMaxText characters and terminates.
void CopyLine(char* dst, const char* src)
{
    size_t n = strnlen(src, kMaxText);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

} // namespace

StatusLog::StatusLog(StatusListBox* listBox, Threading threading) : m_listBox(listBox)
{
    for (auto& f : m_free)
        f.store(1, std::memory_order_relaxed);
    if (threading == Threading::Started) {
        SetupThreadRecord(m_thread, "Status Thread", kStatusPriority, kStatusStack, &StatusLog::ThreadEntry, this);
        m_runFlag = 1;
        if (!StartThread(m_thread))
            m_runFlag = 0;
    }
}

StatusLog::~StatusLog() { Stop(); }

void StatusLog::ClearRunFlag()
{
    m_runFlag = 0;
    m_wake.Wake();
}

void StatusLog::Stop()
{
    if (m_stopped.exchange(true))
        return;
    m_formatLock.Close();
    ClearRunFlag();
    JoinThread(m_thread, kStopWait);
    m_processingLog.End();
}

void StatusLog::SetEchoSink(EchoSink sink)
{
    SemaphoreLock lock(m_formatLock);
    m_echo = std::move(sink);
}

StatusColour StatusLog::ColourOf(int level)
{
    switch (level) {
    case 1: return kWarningColour;
    case 2: return kErrorColour;
    default: return kNormalColour;
    }
}

void StatusLog::Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Queue(0, false, format, args);
    va_end(args);
}

void StatusLog::LogAppend(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Queue(0, true, format, args);
    va_end(args);
}

void StatusLog::LogLevel(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Queue(level, false, format, args);
    va_end(args);
}

void StatusLog::LogLevelV(int level, const char* format, va_list args) { Queue(level, false, format, args); }

void StatusLog::Queue(int level, bool join, const char* format, va_list args)
{
    SemaphoreLock lock(m_formatLock);
    if (!lock.Held())
        return; // stopped
    if (format == nullptr)
        format = "";
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(m_format, sizeof m_format, format, args);
    // A text longer than the format buffer is formatted whole: its end is
    // kept when the line is fitted.
    std::string whole;
    if (n >= static_cast<int>(sizeof m_format)) {
        whole.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(whole.data(), whole.size(), format, again);
        whole.resize(static_cast<size_t>(n));
    } else {
        whole = m_format;
    }
    va_end(again);
    PushLine(level, join, whole);
}

// With the format lock held: the formatted text becomes one ring line (line
// feeds turned into blanks), followed by an empty line when it held any. A
// text longer than a line is fitted to it (FitLogLine): its paths lose their
// middle folders before anything else, and it keeps its start and its end.
void StatusLog::PushLine(int level, bool join, std::string& formatted)
{
    const auto lineFeeds = std::count(formatted.begin(), formatted.end(), '\n');
    std::replace(formatted.begin(), formatted.end(), '\n', ' ');
    // The prefix of levels 3 and above takes 6 of the 255 characters.
    const std::string text =
        level >= 3 ? "CGUI: " + FitLogLine(formatted, kMaxText - 6) : FitLogLine(formatted, kMaxText);
    if (!PutSlot(level, join, text.c_str()))
        return;
    if (lineFeeds > 0)
        PutSlot(level, false, "");
}

// Fills the slot at the write index if it is free, copies the line to the
// processing log and the echo, and advances. False when the line is dropped.
bool StatusLog::PutSlot(int level, bool join, const char* text)
{
    int slot = m_writeIndex;
    if (m_free[slot].load(std::memory_order_acquire) == 0)
        return false;
    CopyLine(m_ring[slot], text);
    m_join[slot] = join ? 1 : 0;
    m_levels[slot] = static_cast<uint8_t>(std::clamp(level, 0, 255));
    m_free[slot].store(0, std::memory_order_release);
    // From the caller's copy: the status thread may already be joining the slot.
    m_processingLog.WriteLine(text);
    if (m_echo)
        m_echo(level, text);
    m_writeIndex = (m_writeIndex + 1) % m_writeModulus;
    return true;
}

int StatusLog::DrainOnce()
{
    std::lock_guard lock(m_drainMutex);
    int moved = 0;
    // Busy slots, not the indices, say what is waiting: a full ring has its
    // write index back on the read index and must still drain.
    while (m_free[m_readIndex].load(std::memory_order_acquire) == 0) {
        if (m_listBox)
            ShowSlot(m_readIndex);
        m_free[m_readIndex].store(1, std::memory_order_release);
        m_readIndex = (m_readIndex + 1) % m_readModulus;
        ++moved;
        if (m_listBox)
            m_listBox->RequestRefresh();
    }
    return moved;
}

void StatusLog::ShowSlot(int slot)
{
    char* text = m_ring[slot];
    const int n = m_listBox->GetCount();
    // A joined line replaces the line shown last. It stands alone, without
    // its leading blanks, when nothing is shown or the line shown last is of
    // another level: a warning or an error keeps its own row and colour
    // (an error logged between "Building File List ..." and the end of
    // that line).
    if (m_join[slot] && n > 0 && m_lastShownLevel == m_levels[slot]) {
        m_listBox->DeleteString(n - 1);
        const std::string joined = FitLogLine(std::string(m_lastShown) + " " + text, kMaxText);
        CopyLine(text, joined.c_str());
    } else if (m_join[slot]) {
        const std::string alone = std::string(text).erase(0, std::strspn(text, " "));
        CopyLine(text, alone.c_str());
    }
    m_join[slot] = 0;
    if (n >= kListLimit)
        m_listBox->DeleteString(0);
    int index = m_listBox->AddString(text);
    if (index < 0)
        m_listBox->DeleteString(0);
    else
        m_listBox->SetItemData(index, ColourOf(m_levels[slot]));
    m_listBox->SetTopIndex(std::max(n - kVisibleLines, 0));
    m_listBox->SetHorizontalExtent(kHorizontalExtent);
    CopyLine(m_lastShown, text);
    m_lastShownLevel = m_levels[slot];
}

void StatusLog::ThreadEntry(void* self) { static_cast<StatusLog*>(self)->ThreadLoop(); }

void StatusLog::ThreadLoop()
{
    while (m_runFlag) {
        DrainOnce();
        m_wake.SleepFor(kStatusInterval);
    }
}
