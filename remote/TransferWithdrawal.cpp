// The master's side of a file the puppet withdraws (gone there, or it
// cannot be read): nothing of it is kept or counted here unless the master
// already holds it whole. What was received of it under its temporary name,
// or copied there from the held file to resume it, is removed off the core's
// lock (a Discard job); a copy still being made is removed once it is made.

#include "platform/FileStatus.h"
#include "remote/RemotePaths.h"
#include "remote/TransferCore.h"

#include <algorithm>

namespace {

// The path a waiting datagram names (a header, an announcement or a done
// packet); empty for any other.
std::string PathOfWaiting(const std::vector<uint8_t>& datagram)
{
    if (datagram.size() < wire::kHeadSize)
        return {};
    switch (wire::CommandOf(datagram.data())) {
    case wire::kCmdHeader: return wire::GetPath(datagram.data(), wire::kHdrPath);
    case wire::kCmdAnnounce:
    case wire::kCmdDone: return wire::GetPath(datagram.data(), wire::kAnnPath);
    default: return {};
    }
}

} // namespace

bool TransferCore::HeldWhole(const FileEntry& e)
{
    return (e.state == kDone || e.state == kFinished) && e.verified != 0;
}

void TransferCore::Withdraw(int index, const std::string& path)
{
    if (index >= 0 && HeldWhole(m_table[index]))
        return;
    // A repeated word about a file whose received part is being removed.
    const auto named = [&](const std::string& p) { return SamePath(p, path); };
    if (index < 0 && (std::any_of(m_busy.begin(), m_busy.end(), named) ||
                      std::any_of(m_discards.begin(), m_discards.end(), [&](const auto& d) { return named(d.first); })))
        return;
    DropWaitsFor(path);
    const std::string receiving = ReceivingPath(path);
    const FileStatus there = receiving.empty() ? FileStatus{} : LookAtFile(receiving);
    const bool received = there.Exists() && there.regular && !there.link;
    if (index >= 0) {
        for (int s = 0; s < 2; ++s) {
            if (IsSlotFile(s, path)) {
                FreeSlot(s);
                m_slots[static_cast<size_t>(s)]->Clear();
            }
        }
        RemoveEntry(index);
    }
    if (received)
        Discard(path, receiving);
    // A late or repeated word about a file already withdrawn says nothing.
    if (index >= 0 || received)
        Log(1, "ArchiveFileTx the puppet cannot send File %s; it is not received", path.c_str());
}

void TransferCore::DropWaitsFor(const std::string& path)
{
    const auto keep = std::stable_partition(m_fileWaits.begin(), m_fileWaits.end(), [&](const FileWait& w) {
        const std::string named = PathOfWaiting(w.datagram);
        return named.empty() || !SamePath(named, path);
    });
    std::vector<FileJob> copies;
    for (auto w = keep; w != m_fileWaits.end(); ++w)
        if (w->reading.kind == FileJob::Kind::Copy)
            copies.push_back(w->reading);
    m_fileWaits.erase(keep, m_fileWaits.end());
    for (const FileJob& copy : copies) {
        const auto same = [&](const FileJob& j) { return j.SameReading(copy); };
        if (std::any_of(m_fileWaits.begin(), m_fileWaits.end(),
                        [&](const FileWait& w) { return w.reading.SameReading(copy); }))
            continue;
        // Not started yet: never made. Being made: removed once made.
        m_fileJobs.erase(std::remove_if(m_fileJobs.begin(), m_fileJobs.end(), same), m_fileJobs.end());
        if (std::any_of(m_fileReading.begin(), m_fileReading.end(), same))
            m_discardCopies.emplace_back(path, copy.target);
    }
    // A copy made before no longer stands once the received file goes.
    const std::string receiving = ReceivingPath(path);
    m_fileResults.erase(std::remove_if(m_fileResults.begin(), m_fileResults.end(),
                                       [&](const FileJob& j) {
                                           return j.kind == FileJob::Kind::Copy && j.target == receiving;
                                       }),
                        m_fileResults.end());
}

void TransferCore::Discard(const std::string& path, const std::string& local)
{
    const bool listed = std::any_of(m_discards.begin(), m_discards.end(),
                                    [&](const auto& d) { return d.second == local; });
    if (!listed)
        m_discards.emplace_back(path, local);
}

bool TransferCore::DiscardedCopy(const FileJob& job, bool awaited)
{
    const auto it = std::find_if(m_discardCopies.begin(), m_discardCopies.end(),
                                 [&](const auto& d) { return d.second == job.target; });
    if (job.kind != FileJob::Kind::Copy || it == m_discardCopies.end())
        return false;
    const std::string path = it->first;
    m_discardCopies.erase(it);
    // A header of the file that came back since waits for this very copy:
    // it is kept for it.
    if (awaited || !job.present)
        return false;
    Discard(path, job.target);
    return true;
}
