#pragma once
// The program's one log sink. Any thread formats a printf-style line with a
// level (0 normal, 1 warning, 2 error, 3 and above stored with the prefix
// "CGUI: "); the line is queued in a ring of 1000 lines of at most 255
// characters (a longer one is fitted to them, its paths shortened first, its
// start and end kept: LogLine.h) and, while a file is being processed,
// copied at once into the daily processing log. The "Status Thread" moves
// queued lines into the list box every 100 ms, colouring warnings and
// errors.
//
// The ring hands slots over by their free flags: a writer fills a free slot
// and then marks it busy; the status thread shows every busy slot from its
// read index on and marks it free again. A writer that finds its slot busy
// (the ring is full) drops its own line only, and the status thread still
// drains the full ring.

#include "foundation/ProcessingLog.h"
#include "foundation/StatusListBox.h"
#include "platform/Semaphore.h"
#include "platform/ThreadRecord.h"
#include "platform/WakeEvent.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#if defined(__GNUC__)
#define BRINEMAP_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define BRINEMAP_PRINTF(fmt, args)
#endif

class StatusLog {
public:
    static constexpr int kRingSize = 1000;
    static constexpr int kLineSize = 256; // 255 characters and the terminator
    static constexpr int kFormatSize = 2048;
    static constexpr int kListLimit = 4096;

    static constexpr StatusColour kWarningColour = MakeStatusColour(135, 135, 255);
    static constexpr StatusColour kErrorColour = MakeStatusColour(255, 0, 0);
    static constexpr StatusColour kNormalColour = MakeStatusColour(0, 0, 0);

    // Manual leaves the status thread unstarted; the owner then moves lines
    // with DrainOnce (tests).
    enum class Threading { Started, Manual };

    // The list box may be null (headless): queued lines are then moved and
    // discarded, so the ring never fills.
    explicit StatusLog(StatusListBox* listBox = nullptr, Threading threading = Threading::Started);
    ~StatusLog();
    StatusLog(const StatusLog&) = delete;
    StatusLog& operator=(const StatusLog&) = delete;

    void Log(const char* format, ...) BRINEMAP_PRINTF(2, 3);
    // A level-0 line joined to the line shown before it when that is a
    // normal line too; after a warning or an error it has a row of its own.
    void LogAppend(const char* format, ...) BRINEMAP_PRINTF(2, 3);
    void LogLevel(int level, const char* format, ...) BRINEMAP_PRINTF(3, 4);
    // The same with the arguments of a caller's own printf-style function,
    // so that no caller formats into a buffer of its own and cuts a long
    // line's end before it is fitted to the line length.
    void LogLevelV(int level, const char* format, va_list args) BRINEMAP_PRINTF(3, 0);

    // Closes the format lock (later lines are dropped), stops the status
    // thread and ends an open processing-log entry. Safe to call twice.
    void Stop();
    // Clears the run flag; the thread ends at its next turn.
    void ClearRunFlag();

    // Moves every queued line into the list box: one turn of the status
    // thread. Returns the number of lines moved.
    int DrainOnce();

    // Receives every queued line with its level, under the format lock
    // (the headless driver echoes lines to standard output).
    using EchoSink = std::function<void(int level, const char* text)>;
    void SetEchoSink(EchoSink sink);

    ProcessingLog& Processing() { return m_processingLog; }

    static StatusColour ColourOf(int level);

private:
    void Queue(int level, bool join, const char* format, va_list args);
    void PushLine(int level, bool join, std::string& formatted);
    bool PutSlot(int level, bool join, const char* text);
    void ShowSlot(int slot);
    static void ThreadEntry(void* self);
    void ThreadLoop();

    StatusListBox* m_listBox;
    ProcessingLog m_processingLog;
    ThreadRecord m_thread;
    std::atomic<uint8_t> m_runFlag{0};
    WakeEvent m_wake;

    char m_ring[kRingSize][kLineSize] = {};
    char m_format[kFormatSize] = {};
    std::atomic<uint8_t> m_free[kRingSize];
    uint8_t m_levels[kRingSize] = {};
    uint8_t m_join[kRingSize] = {};
    int32_t m_readIndex = 0;
    int32_t m_readModulus = kRingSize;
    int32_t m_writeIndex = 0;
    int32_t m_writeModulus = kRingSize;
    Semaphore m_formatLock{1, 1};

    std::mutex m_drainMutex; // one drainer at a time (thread or DrainOnce)
    char m_lastShown[kLineSize] = {}; // the text of the list's last line
    uint8_t m_lastShownLevel = 0; // and its level
    EchoSink m_echo;
    std::atomic<bool> m_stopped{false};
};
