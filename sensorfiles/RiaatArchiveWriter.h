#pragma once
// The RIAAT archive writer: producers (engines, the end-of-file call) put
// finished scan lines into a ring of ten slots; the "ArchiveRiaat" thread
// writes them in order into one RIAAT file per source file (layout in
// RiaatFormat.h, header version 3.2), named
//   <target>/<yyyymmdd>_<hhmmss>[_<file-name text>]_BRINEMAP.riaat
// from the first line's header time and file-name text.
//
// The ring is shared under one mutex; a producer waits (up to the queue
// timeout) for the slot at its index to be free. Each line is written padded
// or cut to the header's pulses per line, so a reader finds every line at
// data start + n x line size. The end of a file comes only from EndOfFile,
// which queues an end record behind the file's lines and waits for the
// thread to close the archive. A closed archive has the true line count in
// its header. Archives are written under "<name>.part" and renamed only when
// complete: an archive that lost a line (no slot came free in time), whose
// close timed out, that could not be written, or that is stopped is dropped
// with its ".part" (lines of it still in the ring are dropped rather than
// starting a second archive), and nothing stays under its final name.

#include "platform/OutputFile.h"
#include "platform/ThreadRecord.h"
#include "platform/WakeEvent.h"
#include "sensorfiles/RiaatLineRecord.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct ConfigRecord;
class StatusLog;

struct RiaatArchiveTimings {
    std::chrono::milliseconds queueTimeout{3000}; // a producer's wait for a free slot
    std::chrono::milliseconds handshakeTimeout{1000}; // the end of file's wait for the close
    std::chrono::milliseconds poll{10}; // the thread's longest sleep
    // A forced close's wait for a write under way (a slow disk) before it
    // says the thread is still busy; it then waits on.
    std::chrono::milliseconds stopWait{10000};
};

class RiaatArchiveWriter {
public:
    static constexpr int kRingSize = 10;
    static constexpr int32_t kThreadPriority = 4;
    static constexpr uint32_t kThreadStack = 0x40000;
    static constexpr size_t kNameTextLimit = 24;

    // ENABLE_RIAAT is read from the configuration at every queueing.
    RiaatArchiveWriter(const ConfigRecord* config, StatusLog* log, RiaatArchiveTimings timings = {});
    ~RiaatArchiveWriter();
    RiaatArchiveWriter(const RiaatArchiveWriter&) = delete;
    RiaatArchiveWriter& operator=(const RiaatArchiveWriter&) = delete;

    // Allocates the ten slots (once). False, logged, when memory is short.
    bool AllocRing();
    // Re-sizes every slot's pulse data after the scan-size limits changed.
    bool ResizeForMaxLines();
    // Starts the thread; false, logged, without the ring.
    bool StartArchiveThread();
    // Ends the thread and drops an open archive (ForceClose). The thread can
    // be started again.
    void Stop();

    void SetFolders(std::string_view source, std::string_view target);
    // A producer's line. True without queueing while archiving is off or a
    // file is being closed; false when no slot came free in time: the line
    // is lost and the current archive cannot be completed.
    bool QueueScanLine(const RiaatLineRecord& source);
    // Closes the current archive behind its queued lines. True when it was
    // completed under its final name, or when nothing was queued for it.
    // False, logged, when it lost a line, was not closed in time, or could
    // not be opened or written: it is then dropped (ForceClose).
    bool EndOfFile(const ScanFileHeader& header);
    // Drops the open archive once the write under way has ended: its ".part"
    // is removed and nothing is put under its final name; lines still queued
    // for it are dropped. A write outlasting the stop wait is logged ("Stop:
    // ArchiveRiaat still busy after ... ms") and waited out.
    void ForceClose() { ForceClose("Stop"); }
    // The final path of the archive the last EndOfFile completed; empty when
    // it completed none (nothing queued, or the archive failed).
    std::string CompletedArchive() const;
    // Removes the archive the last EndOfFile completed (a stopped file keeps
    // none), only while it is still the file this writer put in place: one
    // that replaced it since stays. True when it was removed.
    bool RemoveCompletedArchive();

    // Called on the archive thread before it writes each slot, outside every
    // lock; set it before StartArchiveThread. Tests hold the thread here to
    // stand for a slow disk.
    void SetBeforeSlotHook(std::function<void()> hook) { m_beforeSlot = std::move(hook); }
    // A producer's waits (for a free slot, for the close) from the next
    // QueueScanLine and EndOfFile on. Tests give a file they stall short
    // ones and the files after it ones that only a fault outlasts.
    void SetProducerTimeouts(std::chrono::milliseconds queueTimeout, std::chrono::milliseconds handshakeTimeout);

    // The mark (FileMark.h) of the archives opened from now on: the input
    // they are made from.
    void SetMark(MarkMaker mark);

    bool IsFileOpen() const;
    uint32_t LinesWritten() const;
    bool ThreadStarted() const { return m_thread.started; }

    static std::string ArchiveName(std::string_view targetFolder, const ScanFileHeader& header);
    // Letters, digits, '.', '_' and '-' kept, anything else '_'; no "..";
    // at most 24 characters.
    static std::string SanitisedNameText(std::string_view text);

private:
    struct Slot {
        RiaatLineRecord record;
        uint32_t sourceBytes = 0; // pulse data taken from the producer
        uint8_t kind = riaat::kKindData;
        uint32_t generation = 0;
        bool filled = false;
    };

    void ForceClose(const char* context);
    bool Enabled() const;
    bool WaitForFreeSlot(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout, bool producer);
    static void ThreadEntry(void* self);
    void ThreadLoop();
    bool WriteArchiveSlot(const Slot& slot);
    bool OpenArchive(const ScanFileHeader& header);
    void WriteLine(const Slot& slot);
    bool CloseArchive(float trailerValue);
    void DropArchive();
    bool Write(const void* bytes, size_t n);
    void Log(int level, const std::string& text) const;
    static std::string Cause();

    const ConfigRecord* m_config;
    StatusLog* m_log;
    RiaatArchiveTimings m_timings;

    ThreadRecord m_thread;
    std::atomic<bool> m_run{true};
    WakeEvent m_wake;
    std::function<void()> m_beforeSlot;

    // The ring.
    mutable std::mutex m_ringMutex;
    std::condition_variable m_slotFreed;
    std::unique_ptr<Slot[]> m_slots;
    int m_producerIndex = 0;
    int m_writerIndex = 0;
    uint64_t m_endsQueued = 0;
    uint64_t m_endsDone = 0;
    bool m_lastCloseOk = false; // the thread's result for the end record last done
    uint32_t m_linesQueued = 0; // lines queued for the current archive
    bool m_lineDropped = false; // a line of the current archive was lost
    std::atomic<bool> m_closing{false};
    std::atomic<uint32_t> m_generation{0};
    uint32_t m_allocatedLines = 0;
    uint32_t m_allocatedPoints = 0;

    // The archive, under m_fileMutex.
    mutable std::mutex m_fileMutex;
    OutputFile m_out;
    ScanFileHeader m_fileHeader;
    bool m_newFile = true;
    bool m_writeErrorLogged = false;
    bool m_openFailed = false; // the current archive could not be opened
    std::string m_completed; // the last archive completed by EndOfFile
    FileIdentity m_completedIdentity; // and the file it put there, taken at its rename
    MarkMaker m_mark;
    uint32_t m_linesWritten = 0;
    std::string m_sourceFolder;
    std::string m_targetFolder;
};
