// The master's last step for a received file: once its copy is complete and
// checked it is unpacked (with UNZIP_FILES) and given its final name. The
// core only decides which files are ready and takes the results; the work
// on disk and the 7-Zip run happen in RunFinishJob, which its owner calls
// without holding the core's lock. A stop ends 7-Zip; the file then waits
// under its temporary name and is tried again when the link runs next.
//
// Unpacking goes into a folder of its own beside the members' place
// ("<archive name>.unpacking"); only when 7-Zip succeeded are the members
// moved into place, each by one rename, so no member is ever seen cut short
// under its final name. The archive takes its final name last: an archive
// under its final name has been unpacked, which is how a later run knows
// what is left to do.

#include "foundation/ConfigRecord.h"
#include "foundation/OutputPaths.h"
#include "foundation/StatusLog.h"
#include "platform/BinaryFile.h"
#include "platform/FileStatus.h"
#include "platform/HostPath.h"
#include "platform/OutputFile.h"
#include "platform/SevenZip.h"
#include "remote/FileChecksum.h"
#include "remote/FileTable.h"
#include "remote/RemotePaths.h"
#include "remote/TransferCore.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Leftovers taken in one search; any others are found when the peer
// announces them.
constexpr size_t kLeftoversFound = 256;

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

std::string FileNameOf(std::string_view path)
{
    const size_t cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// A temporary name shortened to fit the file system (OutputFile) ends in
// ".<16 hex digits>" before its suffix, at the longest a name may be: it no
// longer tells the name it stands for.
bool ShortenedName(std::string_view name, std::string_view suffix)
{
    constexpr size_t kHashTail = 17;
    if (name.size() + 3 < NAME_MAX || name.size() < suffix.size() + kHashTail)
        return false;
    const std::string_view tail = name.substr(name.size() - suffix.size() - kHashTail, kHashTail);
    return tail[0] == '.' && std::all_of(tail.begin() + 1, tail.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
           });
}

void RemoveTree(const std::string& folder)
{
    std::error_code ec;
    fs::remove_all(HostPath(folder), ec); // links inside are removed, never followed
}

// Moves everything in from into to, one rename per entry; a folder that
// exists in both is merged. A member replaces a file of its name; a folder
// where a member's file belongs (or the reverse) is an error.
bool MoveInto(const fs::path& from, const fs::path& to, std::string& error)
{
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path target = to / it->path().filename();
        const bool folder = it->symlink_status(ec).type() == fs::file_type::directory;
        const fs::file_status there = fs::symlink_status(target, ec);
        ec.clear();
        const bool exists = fs::exists(there);
        const bool folderThere = there.type() == fs::file_type::directory;
        if (folder && folderThere) {
            if (!MoveInto(it->path(), target, error))
                return false;
            continue;
        }
        if (exists && folder != folderThere) {
            error = "a " + std::string(folderThere ? "folder" : "file") + " stands at " + target.string();
            return false;
        }
        fs::rename(it->path(), target, ec);
        if (ec) {
            error = "cannot move " + it->path().string() + " to " + target.string() + ": " + ec.message();
            return false;
        }
    }
    if (ec) {
        error = "cannot read " + from.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// Unpacks job.received into its own folder beside the members' place and
// moves the members in. False when the job ends here (stopped or failed).
bool Unpack(FinishJob& job, const std::atomic<bool>* stop)
{
    const std::string work =
        OutputFile::TempPathFor(JoinPath(job.folder, FileNameOf(job.finalPath)), TransferCore::kUnpackingSuffix);
    RemoveTree(work); // what an interrupted run left
    if (!CreateDirectoryTree(work)) {
        job.outcome = FinishJob::Outcome::Failed;
        job.error = "cannot make the folder " + work;
        return false;
    }
    std::string error;
    const UnpackResult result = UnpackArchive7z(job.received, work, stop, error);
    if (result == UnpackResult::Unpacked && !MoveInto(HostPath(work), HostPath(job.folder), error))
        job.outcome = FinishJob::Outcome::Failed;
    else if (result == UnpackResult::Stopped)
        job.outcome = FinishJob::Outcome::Stopped;
    else if (result == UnpackResult::Failed)
        job.outcome = FinishJob::Outcome::Failed;
    // A file that is no archive has nothing to unpack: it is put in place as
    // it is.
    job.unpacked = result == UnpackResult::Unpacked && job.outcome == FinishJob::Outcome::Done;
    if (job.outcome != FinishJob::Outcome::Done)
        job.error = error;
    RemoveTree(work);
    return job.outcome == FinishJob::Outcome::Done;
}

void FindLeftovers(FinishJob& job, const std::atomic<bool>* stop)
{
    const std::string suffix = TransferCore::kReceivingSuffix;
    const fs::path root = HostPath(job.localRoot);
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (stop != nullptr && stop->load()) {
            job.outcome = FinishJob::Outcome::Stopped;
            return;
        }
        const std::string name = it->path().filename().string();
        std::error_code statError;
        const fs::file_type type = it->symlink_status(statError).type();
        if (type == fs::file_type::directory && EndsWith(name, TransferCore::kUnpackingSuffix))
            it.disable_recursion_pending(); // members being unpacked, not received files
        // A held file's copy that a killed run left half made: copies are
        // made again whole, and no copy of this run is made while the
        // search runs.
        if (type == fs::file_type::regular && EndsWith(name, TransferCore::kCopyingSuffix)) {
            std::error_code removeError;
            fs::remove(it->path(), removeError);
            continue;
        }
        // A shortened name is left for the peer's header, which finds it;
        // past the bound the walk goes on only for the half made copies.
        if (type != fs::file_type::regular || !EndsWith(name, suffix) || ShortenedName(name, suffix) ||
            job.leftovers.size() >= kLeftoversFound)
            continue;
        const std::string relative = it->path().lexically_relative(root).generic_string();
        const std::string local = JoinPath(job.localRoot, relative);
        const std::string peerName =
            PathFromLocal(job.root, job.localRoot, local.substr(0, local.size() - suffix.size()));
        FinishJob::Leftover leftover{peerName, 0};
        if (peerName.empty() || peerName.size() > wire::kMaxPathText || !FileChecksum(local, stop, leftover.checksum))
            continue;
        job.leftovers.push_back(leftover);
    }
}

} // namespace

void TransferCore::RunFinishJob(FinishJob& job, const std::atomic<bool>* stop)
{
    job.outcome = FinishJob::Outcome::Done;
    if (job.kind == FinishJob::Kind::FindLeftovers) {
        FindLeftovers(job, stop);
        return;
    }
    if (job.kind == FinishJob::Kind::Discard) {
        // Only the received file itself: a link put at its name goes, never
        // what it names.
        const FileStatus there = LookAtFile(job.received);
        if (there.Exists() && there.regular && !there.link && !RemoveFile(job.received))
            job.outcome = FinishJob::Outcome::Failed;
        return;
    }
    if (!job.folder.empty() && !Unpack(job, stop))
        return;
    if (!RenameFile(job.received, job.finalPath)) {
        job.outcome = FinishJob::Outcome::Failed;
        job.error = "cannot rename " + job.received + " to " + job.finalPath;
    }
}

std::vector<FinishJob> TransferCore::TakeFinishJobs()
{
    std::vector<FinishJob> jobs;
    if (m_role != LinkRole::Master || (m_stop != nullptr && m_stop->load()))
        return jobs;
    for (auto& [name, local] : m_discards) {
        FinishJob discard;
        discard.kind = FinishJob::Kind::Discard;
        discard.name = name;
        discard.received = local;
        jobs.push_back(std::move(discard));
        m_busy.push_back(name);
    }
    m_discards.clear();
    // The search removes the copies a killed run left half made: it waits
    // for a copy of this run being made, and copies wait for it.
    const bool copying = std::any_of(m_fileReading.begin(), m_fileReading.end(),
                                     [](const FileJob& j) { return j.kind == FileJob::Kind::Copy; });
    if (m_findLeftovers && !copying) {
        m_findLeftovers = false;
        m_searching = true;
        FinishJob find;
        find.kind = FinishJob::Kind::FindLeftovers;
        find.root = m_root;
        find.localRoot = m_localRoot;
        jobs.push_back(std::move(find));
    }
    for (int i = 0; i < m_table.Count(); ++i) {
        FileEntry& e = m_table[i];
        if (e.state != kDone)
            continue;
        if (OnActiveSlot(i) || e.finishFailed || Busy(e.name))
            continue;
        if (!e.finishPending) {
            e.state = kFinished; // checked against the copy in place: nothing left to do
            continue;
        }
        jobs.push_back(UnzipReceived(e.name));
        m_busy.push_back(e.name);
    }
    return jobs;
}

void TransferCore::FinishJobsDone(std::vector<FinishJob>& jobs)
{
    for (FinishJob& job : jobs)
        TakeFinishResult(job);
    jobs.clear();
}

void TransferCore::RunFinishJobs()
{
    std::vector<FinishJob> jobs = TakeFinishJobs();
    for (FinishJob& job : jobs)
        RunFinishJob(job, m_stop);
    FinishJobsDone(jobs);
}

void TransferCore::TakeFinishResult(FinishJob& job)
{
    if (job.kind == FinishJob::Kind::FindLeftovers) {
        m_searching = false;
        if (job.outcome == FinishJob::Outcome::Stopped)
            m_findLeftovers = true;
        AdoptLeftovers(job);
        return;
    }
    m_busy.erase(
        std::remove_if(m_busy.begin(), m_busy.end(), [&](const std::string& b) { return SamePath(b, job.name); }),
        m_busy.end());
    if (job.kind == FinishJob::Kind::Discard) {
        if (job.outcome == FinishJob::Outcome::Failed)
            Log(1, "ArchiveFileTx cannot remove %s, received of a file the puppet withdrew", job.received.c_str());
        return;
    }
    const int i = m_table.Find(job.name);
    if (i < 0 || m_table[i].state != kDone || !m_table[i].finishPending)
        return; // the table changed meanwhile; the disk is in order either way
    FileEntry& e = m_table[i];
    switch (job.outcome) {
    case FinishJob::Outcome::Done:
        e.finishPending = 0;
        e.state = kFinished;
        break;
    case FinishJob::Outcome::Stopped:
        Log(1, "ArchiveFileTx unpacking %s stopped; it is tried again the next time the link runs", e.name.c_str());
        break;
    case FinishJob::Outcome::Failed:
        e.finishFailed = 1;
        Log(1, "ArchiveFileTx unpacking %s failed: %s; it is tried again the next time the link runs", e.name.c_str(),
            job.error.c_str());
        break;
    }
}

// Files an earlier run left under their temporary name get an entry, as if
// queued here: announced with their checksum, the peer answers done for a
// complete one (which is then put in place) and sends the rest of any other.
void TransferCore::AdoptLeftovers(FinishJob& job)
{
    for (const FinishJob::Leftover& leftover : job.leftovers) {
        // They take no entry of a file in transfer: with the table full
        // they wait for the peer's announcement.
        if (m_table.Full())
            break;
        if (m_table.Find(leftover.name) >= 0)
            continue;
        const int i = AddEntry(leftover.name, "leftovers");
        if (i < 0)
            break;
        m_table[i].receiverChecksum = leftover.checksum;
        m_table[i].copyPresent = 1;
    }
}
