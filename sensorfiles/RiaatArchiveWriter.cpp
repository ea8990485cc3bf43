#include "sensorfiles/RiaatArchiveWriter.h"

#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/StatusLog.h"
#include "platform/HostPath.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

RiaatArchiveWriter::RiaatArchiveWriter(const ConfigRecord* config, StatusLog* log, RiaatArchiveTimings timings)
    : m_config(config), m_log(log), m_timings(timings)
{
}

RiaatArchiveWriter::~RiaatArchiveWriter() { Stop(); }

// The thread's last file error, for a failure line.
std::string RiaatArchiveWriter::Cause()
{
    const std::string& cause = LastFileError();
    return cause.empty() ? "no file error" : cause;
}

void RiaatArchiveWriter::Log(int level, const std::string& text) const
{
    if (m_log)
        m_log->LogLevel(level, "%s", text.c_str());
}

bool RiaatArchiveWriter::Enabled() const { return m_config && m_config->ENABLE_RIAAT; }

bool RiaatArchiveWriter::AllocRing()
{
    std::scoped_lock lock(m_fileMutex, m_ringMutex);
    if (m_slots)
        return true;
    try {
        m_slots = std::make_unique<Slot[]>(kRingSize);
    } catch (const std::bad_alloc&) {
        Log(2, "Error allocating RIAAT Scan Line Data Memory.");
        return false;
    }
    bool ok = true;
    for (int i = 0; i < kRingSize; ++i)
        ok = m_slots[i].record.AllocData() && ok;
    if (!ok)
        Log(2, "Error allocating RIAAT Scan Line Data Memory.");
    m_allocatedLines = MaxScanLineCount.load();
    m_allocatedPoints = MaxPointsPerLine.load();
    return ok;
}

bool RiaatArchiveWriter::ResizeForMaxLines()
{
    std::scoped_lock lock(m_fileMutex, m_ringMutex);
    if (!m_slots)
        return false;
    if (m_allocatedLines == MaxScanLineCount.load() && m_allocatedPoints == MaxPointsPerLine.load())
        return true;
    bool ok = true;
    for (int i = 0; i < kRingSize; ++i)
        ok = m_slots[i].record.AllocData() && ok;
    m_allocatedLines = MaxScanLineCount.load();
    m_allocatedPoints = MaxPointsPerLine.load();
    return ok;
}

bool RiaatArchiveWriter::StartArchiveThread()
{
    bool ready = false;
    {
        std::lock_guard lock(m_ringMutex);
        ready = m_slots != nullptr;
        for (int i = 0; ready && i < kRingSize; ++i)
            ready = !m_slots[i].record.data.empty();
    }
    if (!ready) {
        Log(1, "WARNING, Unable to write RIAAT files, disabled.");
        return false;
    }
    if (m_thread.started)
        return true;
    m_run = true;
    SetupThreadRecord(m_thread, "ArchiveRiaat", kThreadPriority, kThreadStack, &ThreadEntry, this);
    return StartThread(m_thread);
}

void RiaatArchiveWriter::Stop()
{
    m_run = false;
    m_wake.Wake();
    if (m_thread.started) {
        JoinThread(m_thread, std::chrono::milliseconds(2000));
        m_thread.started = false;
    }
    ForceClose();
}

void RiaatArchiveWriter::SetFolders(std::string_view source, std::string_view target)
{
    std::lock_guard lock(m_fileMutex);
    m_sourceFolder = source;
    m_targetFolder = target;
}

bool RiaatArchiveWriter::WaitForFreeSlot(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout,
                                         bool producer)
{
    // A producer gives up as soon as a close begins: its line would belong
    // to no archive.
    return m_slotFreed.wait_for(lock, timeout, [&] {
        return (producer && m_closing) || !m_slots[m_producerIndex].filled;
    }) && !(producer && m_closing);
}

bool RiaatArchiveWriter::QueueScanLine(const RiaatLineRecord& source)
{
    if (!Enabled() || m_closing)
        return true;
    std::unique_lock lock(m_ringMutex);
    if (!m_slots)
        return false;
    if (!WaitForFreeSlot(lock, m_timings.queueTimeout, true)) {
        if (m_closing)
            return true;
        m_lineDropped = true; // the archive would have a gap: it is not kept
        lock.unlock();
        Log(0, "Error, Timeout waiting for Archive RIAAT record available");
        return false;
    }
    Slot& slot = m_slots[m_producerIndex];
    RiaatLineRecord& r = slot.record;
    RiaatLineRecord::FillHeader(r, source.header);
    r.lineHeader = source.lineHeader;
    // The prefix is the writer's own: a data line sized to the header.
    r.prefix = riaat::LinePrefix{riaat::kFormatCode, r.wholeSize, riaat::kKindData};
    size_t take = std::min<size_t>({r.dataSize, source.dataSize, source.data.size(), r.data.size()});
    std::memcpy(r.data.data(), source.data.data(), take);
    slot.sourceBytes = static_cast<uint32_t>(take);
    slot.kind = riaat::kKindData;
    slot.generation = m_generation;
    slot.filled = true;
    m_producerIndex = (m_producerIndex + 1) % kRingSize;
    ++m_linesQueued;
    lock.unlock();
    m_wake.Wake();
    return true;
}

void RiaatArchiveWriter::SetProducerTimeouts(std::chrono::milliseconds queueTimeout,
                                             std::chrono::milliseconds handshakeTimeout)
{
    std::lock_guard lock(m_ringMutex);
    m_timings.queueTimeout = queueTimeout;
    m_timings.handshakeTimeout = handshakeTimeout;
}

bool RiaatArchiveWriter::EndOfFile(const ScanFileHeader& header)
{
    {
        std::lock_guard lock(m_fileMutex);
        m_completed.clear(); // an earlier file's archive is no concern of this file's
    }
    if (!Enabled() || !m_thread.started)
        return true;
    m_closing = true;
    std::unique_lock lock(m_ringMutex);
    if (m_linesQueued == 0 && !m_lineDropped) {
        lock.unlock();
        m_closing = false;
        return true; // nothing was archived for this file
    }
    if (m_lineDropped) {
        lock.unlock();
        m_closing = false;
        Log(2, "ERROR: RIAAT archive lost a scan line (no slot came free in time)");
        ForceClose("End of file");
        return false;
    }
    bool closed = false;
    bool completed = false;
    if (m_slots && WaitForFreeSlot(lock, m_timings.handshakeTimeout, false)) {
        Slot& slot = m_slots[m_producerIndex];
        RiaatLineRecord::FillHeader(slot.record, header);
        slot.sourceBytes = 0;
        slot.kind = riaat::kKindEndOfFile;
        slot.generation = m_generation;
        slot.filled = true;
        m_producerIndex = (m_producerIndex + 1) % kRingSize;
        m_linesQueued = 0;
        uint64_t ticket = ++m_endsQueued;
        m_wake.Wake();
        closed = m_slotFreed.wait_for(lock, m_timings.handshakeTimeout, [&] { return m_endsDone >= ticket; });
        completed = closed && m_lastCloseOk;
    }
    lock.unlock();
    m_closing = false;
    if (closed)
        return completed;
    ForceClose("End of file");
    // The thread may have completed it just as the wait ended; after the
    // forced close nothing more of this archive is written.
    bool completedMeanwhile = false;
    {
        std::lock_guard fileLock(m_fileMutex);
        completedMeanwhile = !m_completed.empty();
    }
    if (completedMeanwhile)
        return true;
    Log(1, "RIAAT archive did not close in time");
    return false;
}

// Takes the lock if it comes free within the wait. Polled with try_lock, not
// a timed lock: the thread sanitizer of this toolchain does not see a lock
// taken by a timed wait, and would report every unlock after it.
static bool TryLockWithin(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void RiaatArchiveWriter::ForceClose(const char* context)
{
    // The thread gives up this archive at its next line (and between the
    // writes of the line under way): a slow disk then holds the stop for one
    // write, not for every line still queued.
    {
        std::lock_guard ring(m_ringMutex);
        ++m_generation;
    }
    std::unique_lock lock(m_fileMutex, std::defer_lock);
    if (!TryLockWithin(lock, m_timings.stopWait)) {
        Log(1, std::string(context) + ": ArchiveRiaat still busy after " + std::to_string(m_timings.stopWait.count()) +
                   " ms, waiting for it to end");
        lock.lock();
    }
    {
        std::lock_guard ring(m_ringMutex);
        ++m_generation; // whatever was queued meanwhile is dropped too
        m_linesQueued = 0;
        m_lineDropped = false;
    }
    if (m_out.IsOpen())
        DropArchive();
    m_newFile = true;
    m_linesWritten = 0;
}

// An archive cut short is never put under its final name: a reader would
// take it for the whole file.
void RiaatArchiveWriter::DropArchive()
{
    const std::string path = m_out.FinalPath();
    m_out.Abandon();
    Log(1, "RIAAT archive not completed, removed: " + path);
}

std::string RiaatArchiveWriter::CompletedArchive() const
{
    std::lock_guard lock(m_fileMutex);
    return m_completed;
}

bool RiaatArchiveWriter::RemoveCompletedArchive()
{
    std::lock_guard lock(m_fileMutex);
    if (m_completed.empty())
        return false;
    const bool removed = RemoveIfStillPlaced({m_completed, m_completedIdentity});
    m_completed.clear();
    return removed;
}

bool RiaatArchiveWriter::IsFileOpen() const
{
    std::lock_guard lock(m_fileMutex);
    return m_out.IsOpen();
}

uint32_t RiaatArchiveWriter::LinesWritten() const
{
    std::lock_guard lock(m_fileMutex);
    return m_linesWritten;
}

void RiaatArchiveWriter::ThreadEntry(void* self) { static_cast<RiaatArchiveWriter*>(self)->ThreadLoop(); }

void RiaatArchiveWriter::ThreadLoop()
{
    while (m_run) {
        Slot* slot = nullptr;
        {
            std::lock_guard lock(m_ringMutex);
            if (m_slots && m_slots[m_writerIndex].filled)
                slot = &m_slots[m_writerIndex];
        }
        if (!slot) {
            m_wake.SleepFor(m_timings.poll);
            continue;
        }
        if (m_beforeSlot)
            m_beforeSlot();
        const bool written = WriteArchiveSlot(*slot);
        {
            std::lock_guard lock(m_ringMutex);
            if (slot->kind == riaat::kKindEndOfFile) {
                m_lastCloseOk = written;
                ++m_endsDone;
            }
            slot->filled = false;
            m_writerIndex = (m_writerIndex + 1) % kRingSize;
        }
        m_slotFreed.notify_all();
    }
}

// True when the slot's line was written, or its end record completed the
// archive.
bool RiaatArchiveWriter::WriteArchiveSlot(const Slot& slot)
{
    std::lock_guard lock(m_fileMutex);
    if (slot.generation != m_generation)
        return false; // queued for an archive that was dropped
    if (m_newFile) {
        m_newFile = false;
        OpenArchive(slot.record.header);
    }
    if (!m_out.IsOpen()) {
        if (slot.kind == riaat::kKindEndOfFile)
            m_newFile = true; // the archive could not be opened; the next file tries again
        return false;
    }
    if (slot.kind == riaat::kKindEndOfFile)
        return CloseArchive(slot.record.lineHeader.LineValue());
    WriteLine(slot);
    return true;
}

std::string RiaatArchiveWriter::SanitisedNameText(std::string_view text)
{
    std::string out;
    for (char c : text.substr(0, std::min(text.size(), kNameTextLimit))) {
        bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
        char k = keep ? c : '_';
        if (k == '.' && !out.empty() && out.back() == '.')
            k = '_';
        out.push_back(k);
    }
    return out;
}

std::string RiaatArchiveWriter::ArchiveName(std::string_view targetFolder, const ScanFileHeader& header)
{
    CalendarTime t = header.Time();
    // Years up to 1900 count from 1900 with a 0-based month; later ones are
    // full years with a 1-based month.
    int year = t.year <= 1900 ? t.year + 1900 : t.year;
    int month = t.year <= 1900 ? t.month + 1 : t.month;
    std::string text = SanitisedNameText(header.FileNameText());
    char name[96];
    std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d%s%s_BRINEMAP.riaat", year, month, t.day, t.hour,
                  t.minute, t.second, text.empty() ? "" : "_", text.c_str());
    return JoinPath(targetFolder, name);
}

void RiaatArchiveWriter::SetMark(MarkMaker mark)
{
    std::lock_guard lock(m_fileMutex);
    m_mark = std::move(mark);
}

bool RiaatArchiveWriter::OpenArchive(const ScanFileHeader& header)
{
    std::string path = ArchiveName(m_targetFolder, header);
    m_writeErrorLogged = false;
    m_linesWritten = 0;
    if (!m_out.Open(path)) {
        Log(2, "ERROR opening RIAAT archive (" + Cause() + "): " + path);
        return false;
    }
    m_out.SetMark(m_mark);
    Log(0, "Archiving file " + path);
    m_fileHeader = header;
    m_fileHeader.SetMajorVersion(3);
    m_fileHeader.SetMinorVersion(2);
    return Write(m_fileHeader.Data(), ScanFileHeader::kSize);
}

bool RiaatArchiveWriter::Write(const void* bytes, size_t n)
{
    if (m_out.Write(bytes, n))
        return true;
    if (!m_writeErrorLogged)
        Log(2, "ERROR writing RIAAT archive (" + Cause() + "): " + m_out.FinalPath());
    m_writeErrorLogged = true;
    return false;
}

void RiaatArchiveWriter::WriteLine(const Slot& slot)
{
    const RiaatLineRecord& r = slot.record;
    // A forced close under way drops the archive: the rest of the line need
    // not reach the disk.
    auto dropped = [&] { return slot.generation != m_generation.load(); };
    uint8_t part[riaat::kLineHeaderPartSize];
    r.prefix.Serialize(part);
    std::memcpy(part + riaat::kPrefixSize, r.lineHeader.Data(), ScanLineHeader::kSize);
    if (dropped())
        return;
    Write(part, sizeof part);
    if (!dropped())
        Write(r.data.data(), slot.sourceBytes);
    static const uint8_t zeros[4096] = {};
    for (size_t left = r.dataSize - slot.sourceBytes; left > 0 && !dropped();) {
        size_t n = std::min(left, sizeof zeros);
        Write(zeros, n);
        left -= n;
    }
    ++m_linesWritten;
}

bool RiaatArchiveWriter::CloseArchive(float trailerValue)
{
    uint8_t trailer[riaat::kTrailerSize];
    le::PutF32(trailer, 0, trailerValue);
    le::PutF32(trailer, 4, trailerValue);
    le::PutU16(trailer, 8, riaat::kTrailerMagic);
    Write(trailer, sizeof trailer);
    bool counted = true;
    if (m_fileHeader.LineCount() != m_linesWritten) {
        uint8_t count[4];
        le::PutU32(count, 0, m_linesWritten);
        counted = m_out.File().Seek(ScanFileHeader::kLineCount) && Write(count, sizeof count);
        if (!counted)
            Log(2, "ERROR writing RIAAT archive (" + Cause() + "): " + m_out.FinalPath());
    }
    std::string path = m_out.FinalPath();
    // An archive whose header would not say its lines is never put in place.
    if (!counted)
        m_out.Abandon();
    const bool committed = counted && m_out.Commit();
    if (committed) {
        Log(0, "RIAAT File Archive Complete.");
        m_completed = path;
        m_completedIdentity = m_out.Placed();
    } else {
        Log(2, "ERROR: RIAAT archive could not be completed (" + Cause() + "): " + path);
    }
    m_newFile = true;
    m_linesWritten = 0;
    return committed;
}
