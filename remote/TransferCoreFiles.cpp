// The whole-file readings of the core's steps: done at once for an owner
// with a single thread; for an owner with a lock around the core, handed
// over to be read without the lock, and the step that waited goes on once
// the result is back (a datagram is taken again, a slot's completion is
// done). A result is used only while the file looks as it did before it was
// read and no slot has written to it since.

#include "platform/BinaryFile.h"
#include "platform/HostPath.h"
#include "platform/OutputFile.h"
#include "remote/RemotePaths.h"
#include "remote/TransferCore.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

// Results kept for the steps taken again; steps waiting at most (beyond
// that a datagram is dropped like a lost one: the peer sends it again).
constexpr size_t kResultsKept = 8;
constexpr size_t kWaitsKept = 64;

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

FileRead CopyChunks(BinaryFile& in, BinaryFile& out, const std::atomic<bool>* stop, const FileBlockHook& eachBlock)
{
    std::vector<uint8_t> chunk(BinaryFile::kReadChunk);
    for (;;) {
        if (eachBlock)
            eachBlock(stop);
        if (stop != nullptr && stop->load())
            return FileRead::Stopped;
        const size_t got = in.ReadSome(chunk.data(), chunk.size());
        if (got > 0 && !out.Write(chunk.data(), got))
            return FileRead::Missing;
        if (got < chunk.size())
            return in.ReadFailed() ? FileRead::Missing : FileRead::Done;
    }
}

// Copies a held file whole into the temporary name of a received file
// (to): that copy is resumed block by block. It is made under a name of
// its own (the held file's with kCopyingSuffix, shortened as the writers'
// temporary names are, so that it always ends so) and takes the temporary
// name only once whole, so a copy cut short by a stop or a failure is never
// taken for the file's blocks: it is removed and made again, whole. One a
// killed run left is removed when the link starts.
FileRead CopyForResume(const std::string& from, const std::string& to, const std::atomic<bool>* stop,
                       const FileBlockHook& eachBlock)
{
    const std::string part = OutputFile::TempPathFor(from, TransferCore::kCopyingSuffix);
    BinaryFile in;
    BinaryFile out;
    if (!in.OpenRegular(from, BinaryFile::Mode::Read) || !out.CreateFresh(part))
        return FileRead::Missing;
    FileRead read = CopyChunks(in, out, stop, eachBlock);
    if (!out.Close() && read == FileRead::Done)
        read = FileRead::Missing;
    if (read == FileRead::Done && !RenameFile(part, to))
        read = FileRead::Missing;
    if (read != FileRead::Done)
        RemoveLeftover(part);
    return read;
}

} // namespace

FileReading TransferCore::StampOf(const std::string& path) const
{
    FileReading stamp;
    struct stat st {};
    if (::stat(HostPath(path).c_str(), &st) == 0) {
        stamp.exists = true;
        stamp.size = st.st_size;
        stamp.modified = Nanoseconds(st.st_mtim);
        stamp.changed = Nanoseconds(st.st_ctim);
        stamp.inode = st.st_ino;
    }
    for (size_t s = 0; s < 2; ++s) {
        const TransferSlot& slot = *m_slots[s];
        if (!slot.LocalPath().empty() && SamePath(slot.LocalPath(), path))
            stamp.slotWrites[s] = slot.Writes();
    }
    return stamp;
}

bool TransferCore::ReadFile(FileJob& wanted, Then then, int slot)
{
    // A single-threaded owner reads in the step; the stop flag ends only
    // its unpacking, as a step that reads its file runs to its end.
    if (!m_ownerReads) {
        RunFileJob(wanted, nullptr, m_blockHook);
        return true;
    }
    const FileReading now = StampOf(wanted.path);
    for (const FileJob& done : m_fileResults) {
        if (done.SameReading(wanted) && done.stamp == now) {
            wanted = done;
            return true;
        }
    }
    FileJob reading;
    reading.kind = wanted.kind;
    reading.path = wanted.path;
    reading.r = wanted.r;
    reading.p = wanted.p;
    reading.n = wanted.n;
    reading.target = wanted.target;
    if (then != Then::NextCycle && m_fileWaits.size() < kWaitsKept) {
        FileWait wait;
        wait.reading = reading;
        if (then == Then::Datagram && m_datagram != nullptr) {
            wait.datagram.assign(m_datagram, m_datagram + m_datagramSize);
            m_fileWaits.push_back(std::move(wait));
        } else if (then == Then::CompleteSlot) {
            const FileEntry* e = SlotEntry(slot);
            wait.slot = slot;
            wait.index = m_tableIndex[static_cast<size_t>(slot)];
            wait.state = e != nullptr ? e->state : 0;
            wait.serial = m_slots[static_cast<size_t>(slot)]->Serial();
            m_fileWaits.push_back(std::move(wait));
        }
    }
    const auto same = [&](const FileJob& j) { return j.SameReading(reading); };
    if (std::none_of(m_fileJobs.begin(), m_fileJobs.end(), same) &&
        std::none_of(m_fileReading.begin(), m_fileReading.end(), same)) {
        reading.stamp = now;
        m_fileJobs.push_back(std::move(reading));
    }
    return false;
}

bool TransferCore::ReadSum(const std::string& path, Then then, uint16_t& sum, bool* present, int slot)
{
    FileJob wanted;
    wanted.kind = FileJob::Kind::Sum;
    wanted.path = path;
    if (!ReadFile(wanted, then, slot))
        return false;
    sum = wanted.sum;
    if (present != nullptr)
        *present = wanted.present;
    return true;
}

bool TransferCore::CopiesWait() const { return m_role == LinkRole::Master && (m_findLeftovers || m_searching); }

bool TransferCore::HasFileJobs() const
{
    return std::any_of(m_fileJobs.begin(), m_fileJobs.end(),
                       [&](const FileJob& j) { return j.kind != FileJob::Kind::Copy || !CopiesWait(); });
}

std::vector<FileJob> TransferCore::TakeFileJobs()
{
    std::vector<FileJob> jobs;
    const bool copiesWait = CopiesWait();
    const auto held = std::stable_partition(m_fileJobs.begin(), m_fileJobs.end(), [&](const FileJob& j) {
        return j.kind != FileJob::Kind::Copy || !copiesWait;
    });
    jobs.assign(std::make_move_iterator(m_fileJobs.begin()), std::make_move_iterator(held));
    m_fileJobs.erase(m_fileJobs.begin(), held);
    m_fileReading.insert(m_fileReading.end(), jobs.begin(), jobs.end());
    return jobs;
}

void TransferCore::RunFileJob(FileJob& job, const std::atomic<bool>* stop, const FileBlockHook& eachBlock)
{
    if (job.kind == FileJob::Kind::Copy) {
        const FileRead read = CopyForResume(job.path, job.target, stop, eachBlock);
        job.finished = read != FileRead::Stopped;
        job.present = read == FileRead::Done;
        return;
    }
    const FileRead read = job.kind == FileJob::Kind::Sum
                              ? SumWholeFile(job.path, stop, eachBlock, job.sum)
                              : SumFileBlocks(job.path, job.r, job.p, job.n, stop, eachBlock, job.blocks, job.whole);
    job.finished = read != FileRead::Stopped;
    job.present = read == FileRead::Done;
}

void TransferCore::FileJobsDone(std::vector<FileJob>& jobs)
{
    std::vector<FileWait> ready;
    for (FileJob& job : jobs) {
        const auto same = [&](const FileJob& j) { return j.SameReading(job); };
        const auto reading = std::find_if(m_fileReading.begin(), m_fileReading.end(), same);
        if (reading != m_fileReading.end())
            m_fileReading.erase(reading);
        const auto waiting = std::stable_partition(m_fileWaits.begin(), m_fileWaits.end(),
                                                   [&](const FileWait& w) { return !w.reading.SameReading(job); });
        if (job.finished && DiscardedCopy(job, waiting != m_fileWaits.end()))
            continue;
        // A reading given up at a stop leaves its steps undone; the peer
        // repeats its packets when the link runs again.
        if (job.finished) {
            std::move(waiting, m_fileWaits.end(), std::back_inserter(ready));
            m_fileResults.erase(std::remove_if(m_fileResults.begin(), m_fileResults.end(), same), m_fileResults.end());
            if (m_fileResults.size() >= kResultsKept)
                m_fileResults.erase(m_fileResults.begin());
            m_fileResults.push_back(std::move(job));
        }
        m_fileWaits.erase(waiting, m_fileWaits.end());
    }
    jobs.clear();
    for (const FileWait& wait : ready)
        ContinueAfter(wait);
}

void TransferCore::ContinueAfter(const FileWait& wait)
{
    if (!wait.datagram.empty()) {
        m_replaying = true;
        OnDatagram(wait.datagram.data(), wait.datagram.size());
        m_replaying = false;
        return;
    }
    // The slot's completion, only for the file and state it waited in.
    const size_t s = static_cast<size_t>(wait.slot);
    const FileEntry* e = SlotEntry(wait.slot);
    if (m_active[s] && m_tableIndex[s] == wait.index && e != nullptr && e->state == wait.state &&
        m_slots[s]->Serial() == wait.serial)
        CompleteOrRequest(wait.slot, false);
}

void TransferCore::ForgetFileWork()
{
    m_fileJobs.clear();
    m_fileReading.clear();
    m_fileWaits.clear();
    m_fileResults.clear();
}
