// The configuration file "C:\KW\CFG\Brinemap.bin": the 3430-byte image of
// the ConfigRecord, nothing before or after. Files from 2754 bytes on are
// taken (older, shorter records), with their missing tail at its defaults.
//
// Every write leaves a dated copy "Brinemap_YYYYMMDD_hhmmss.bin" in the
// "Archive\" folder beside the file ("Brinemap.bin" in the path replaced by
// "Archive\"; the remote file's path, which lacks that text, is used whole,
// so its copies lie beside it with its full name in front).
//
// A record from a file or a peer is outside input: it may only name one of
// the two configuration files as its own, so a received record can never
// make the tool write elsewhere. The file is written under a temporary name
// and renamed, so a failed write leaves the previous file whole.
//
// The operator's file is never lost: only a regular file is opened (a named
// pipe would hold the program for ever); a save never replaces a file this
// user may not read and write (a protected file the read could not take);
// a file whose contents the reader set aside (another file's record, a size
// not taken whole) is kept as a copy beside the backups before it is
// replaced; a symbolic link is written through, its target replaced beside
// itself.

#include "foundation/ConfigRecord.h"
#include "foundation/OutputPaths.h"
#include "foundation/StatusLog.h"
#include "platform/BinaryFile.h"
#include "platform/Clock.h"
#include "platform/FileStatus.h"
#include "platform/Notifier.h"
#include "platform/OutputFile.h"
#include "platform/FieldText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Files up to this size hold too little of the record to be taken.
constexpr int64_t kTooShort = 2753;

bool IsConfigFileName(const std::string& path) { return path == kConfigFileName || path == kRemoteConfigFileName; }

std::string BackupFolder(const std::string& configPath)
{
    std::string folder = configPath;
    size_t at = folder.find("Brinemap.bin");
    if (at != std::string::npos)
        folder.replace(at, std::strlen("Brinemap.bin"), "Archive\\");
    return folder;
}

std::string BackupName(const std::string& folder, const LocalDateTime& t)
{
    char name[1024];
    std::snprintf(name, sizeof name, "%sBrinemap_%04d%02d%02d_%02d%02d%02d.bin", folder.c_str(), t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return name;
}

void LogCannotOpen(StatusLog* log, const std::string& path, const std::string& cause)
{
    if (log)
        log->LogLevel(2, "Cannot open file '%s': %s", path.c_str(), cause.c_str());
}

std::string NotRegular(const FileStatus& status) { return std::string("not a regular file but ") + status.kind; }

// Why an open failed: the system's text, or what stands at the path in place
// of a regular file.
std::string OpenFailure(const std::string& path, int error)
{
    if (error == EINVAL) {
        const FileStatus status = LookAtFile(path);
        if (status.Exists() && !status.regular)
            return NotRegular(status);
    }
    return std::strerror(error);
}

// Who may read a copy of a file: no more than may read the file.
struct Access {
    unsigned mode = 0644;
    unsigned owner = 0;
    unsigned group = 0;
};

Access AccessOf(const FileStatus& status) { return {status.mode & 0777u, status.owner, status.group}; }

// Copies the rest of an open file to a new file with the given access,
// replacing one of that name. Empty when copied, else why not.
std::string CopyOpenFile(BinaryFile& in, const std::string& to, const Access& access)
{
    OutputFile out;
    if (!out.OpenUnique(to, access.mode & 0600u) || !out.File().SetAccess(access.mode, access.owner, access.group))
        return std::strerror(out.Error() != 0 ? out.Error() : errno);
    std::vector<uint8_t> chunk(size_t{1} << 16);
    for (;;) {
        const size_t n = in.ReadSome(chunk.data(), chunk.size());
        if (in.ReadFailed())
            return std::string("cannot read the file, ") + std::strerror(errno);
        if (n > 0 && !out.Write(chunk.data(), n))
            return std::strerror(out.Error());
        if (n < chunk.size())
            break;
    }
    if (!out.Commit())
        return std::strerror(out.Error());
    return {};
}

// Copies a file whole, replacing the target, as no more readable than the
// file. Empty when copied, else why not.
std::string CopyWholeFile(const std::string& from, const std::string& to)
{
    const FileStatus status = LookAtFile(from);
    BinaryFile in;
    if (!in.OpenRegular(from, BinaryFile::Mode::Read))
        return std::string("cannot read the file, ") + OpenFailure(from, errno);
    return CopyOpenFile(in, to, AccessOf(status));
}

void StoreBackup(const ConfigRecord& record, const std::string& path)
{
    std::string folder = BackupFolder(path);
    CreateFolderPath(folder);
    std::string name = BackupName(folder, LocalNow());
    const std::string cause = CopyWholeFile(path, name);
    if (!cause.empty() && record.m_pLog)
        record.m_pLog->LogLevel(1, "Cannot store the configuration backup (%s): '%s'", cause.c_str(), name.c_str());
}

// A name beside the backups for the contents of a file about to be replaced,
// not yet taken by an earlier copy.
std::string ReplacedCopyName(const std::string& path)
{
    const LocalDateTime t = LocalNow();
    char stem[1024];
    std::snprintf(stem, sizeof stem, "%sBrinemap_%04d%02d%02d_%02d%02d%02d_replaced", BackupFolder(path).c_str(),
                  t.year, t.month, t.day, t.hour, t.minute, t.second);
    for (int n = 1; n < 100; ++n) {
        const std::string name = std::string(stem) + (n > 1 ? "_" + std::to_string(n) : "") + ".bin";
        // Nothing there yet (or no folder to hold it: the copy then says why).
        if (const FileStatus there = LookAtFile(name); !there.Exists() && !there.link)
            return name;
    }
    return {};
}

// The file holds a whole record that names it: nothing of it is lost when it
// is replaced.
bool HoldsOwnRecord(BinaryFile& file, const std::string& path)
{
    ConfigRecord::Image image{};
    if (file.Size() != static_cast<int64_t>(image.size()) || !file.Read(image.data(), image.size()))
        return false;
    ConfigRecord record;
    record.Parse(image.data());
    return FieldText(record.CFG_FILE_NAME) == path;
}

bool KeepReplacedFile(const ConfigRecord& record, const std::string& path, BinaryFile& existing,
                      const FileStatus& status)
{
    CreateFolderPath(BackupFolder(path));
    const std::string name = ReplacedCopyName(path);
    std::string cause;
    if (name.empty())
        cause = "no free name for it beside the backups";
    else if (!existing.Seek(0))
        cause = std::string("cannot read the file, ") + std::strerror(errno);
    else
        cause = CopyOpenFile(existing, name, AccessOf(status));
    if (record.m_pLog && cause.empty())
        record.m_pLog->LogLevel(1, "Configuration file '%s' held settings that were not taken: kept a copy as '%s'",
                                path.c_str(), name.c_str());
    else if (record.m_pLog)
        record.m_pLog->LogLevel(2, "Cannot keep a copy of the configuration file (%s), settings not saved: '%s'",
                                cause.c_str(), path.c_str());
    return cause.empty();
}

// Where a save of a path goes: the file a symbolic link names, and the file
// found there (its permissions and owner go to the new file; not Exists()
// for a new file).
struct SavePlace {
    std::string target;
    FileStatus replaced;
};

// Before a file is replaced: it must be a regular file that this user may
// read and write; it is then left open in existing. Empty when it may be
// replaced (or nothing is there), else why not.
std::string LookBeforeReplacing(const std::string& path, SavePlace& place, BinaryFile& existing)
{
    // A link another user put on the way in a sticky folder every user may
    // write to (/tmp) would lead the save elsewhere: refused, as the
    // kernel's protected symlinks refuse it where they are on.
    std::string refusal;
    const std::string resolved = ResolvedHostPath(path, &refusal);
    const int resolveError = errno;
    if (!refusal.empty())
        return refusal;
    const FileStatus status = LookAtFile(path);
    place.target = path;
    place.replaced = FileStatus{};
    place.replaced.error = ENOENT;
    if (status.error == ENOENT && !status.link)
        return {};
    if (!status.Exists())
        return std::strerror(status.error);
    if (!status.regular)
        return NotRegular(status);
    if (status.link && (place.target = resolved).empty())
        return std::strerror(resolveError);
    place.replaced = status;
    if (!existing.OpenRegular(place.target, BinaryFile::Mode::ReadWrite))
        return OpenFailure(place.target, errno);
    return {};
}

// The new file is made beside the one it replaces, with its permissions (a
// mode of 000 too) and, where this process may give it, its owner, under a
// temporary name of this save's own (two saves of one file at once never
// meet at it; nothing found at a name is opened or followed). A folder that
// takes no new file (read-only) fails the save. tempName: the temporary's
// name, for the messages.
enum class SaveStep { Done, Create, Write };

SaveStep WriteInPlace(const SavePlace& place, const ConfigRecord::Image& image, int& error, std::string& tempName)
{
    OutputFile out;
    const FileStatus& replaced = place.replaced;
    const bool made = replaced.Exists() ? out.OpenUnique(place.target, replaced.mode & 0600u) &&
                                              out.File().SetAccess(replaced.mode, replaced.owner, replaced.group)
                                        : out.OpenUnique(place.target);
    tempName = out.TempPath();
    if (!made) {
        error = out.Error() != 0 ? out.Error() : errno;
        return SaveStep::Create;
    }
    if (out.Write(image.data(), image.size()) && out.Commit())
        return SaveStep::Done;
    error = out.Error();
    return SaveStep::Write;
}

// The file a save looked at before replacing it is no longer there as it
// was (another save replaced it, or one made it where none was).
bool ChangedMeanwhile(const SavePlace& place)
{
    const FileStatus now = LookAtFile(place.target);
    return place.replaced.Exists() ? !now.SameAs(place.replaced) : now.Exists();
}

// Before the configuration file is replaced: as LookBeforeReplacing, and
// what it held is kept unless it was a whole record of this file.
bool CheckBeforeReplacing(const ConfigRecord& record, const std::string& path, SavePlace& place)
{
    BinaryFile existing;
    const std::string cause = LookBeforeReplacing(path, place, existing);
    if (!cause.empty()) {
        LogCannotOpen(record.m_pLog, path, cause);
        return false;
    }
    return !place.replaced.Exists() || place.replaced.size == 0 || HoldsOwnRecord(existing, path) ||
           KeepReplacedFile(record, path, existing, place.replaced);
}

// The repairs of a record read from the file.
void Repair(ConfigRecord& r, size_t bytesRead, StatusLog* log)
{
    if (r.POINTS_PER_PULSE == 0)
        r.POINTS_PER_PULSE = 1;
    if (r.POINTS_PER_PULSE > 5)
        r.POINTS_PER_PULSE = 5;
    if (r.MILLIS_PER_PACKET < 5 || r.MILLIS_PER_PACKET > 10000)
        r.MILLIS_PER_PACKET = 150;

    // An older, shorter record, or a clutter level no dialog can show: the
    // clutter block starts again from its defaults, switched off.
    if (bytesRead < ConfigRecord::kSize || r.CLUTTER_LVL > 3) {
        r.ENABLE_CLUTTER = 0;
        r.CLUTTER_LVL = 0;
        r.AUTO_RANGE = 0;
        r.AUTO_INTENSITY = 0;
        r.CLUSTER_MIN_SIZE = 25;
        r.CLUTTER_BIN = 1;
        r.CLUTTER_HOOD = 2;
        r.CLUTTER_NEXT = 3;
        r.CLUTTER_PTCNT = 3;
        r.CLUTTER_RANGE_M = 0.02f;
        r.ENABLE_PCP = 0;
        if (log)
            log->LogLevel(1, "Verify configuration, some defaults in file %s", kConfigFileName);
    }

    if (r.CLUSTER_MIN_SIZE < 0)
        r.CLUSTER_MIN_SIZE = 1;
    if (r.CLUSTER_MIN_SIZE > 100)
        r.CLUSTER_MIN_SIZE = 100;
    if (r.CLUTTER_BIN < 1)
        r.CLUTTER_BIN = 1;
    if (r.CLUTTER_BIN > 100)
        r.CLUTTER_BIN = 100;
    if (r.CLUTTER_HOOD < 1)
        r.CLUTTER_HOOD = 1;
    if (r.CLUTTER_HOOD > 3)
        r.CLUTTER_HOOD = 3;
    if (r.CLUTTER_NEXT < 1)
        r.CLUTTER_NEXT = 1;
    if (r.CLUTTER_NEXT > 49)
        r.CLUTTER_NEXT = 49;
    if (r.CLUTTER_PTCNT < 3 || r.CLUTTER_PTCNT > 40)
        r.CLUTTER_PTCNT = 3;
    if (r.CLUTTER_RANGE_M < 0.001f)
        r.CLUTTER_RANGE_M = 0.001f;
    if (r.CLUTTER_RANGE_M > 0.5f)
        r.CLUTTER_RANGE_M = 0.5f;
    if (r.DIRECTION_SEL == 0)
        r.DIRECTION_SEL = 6;
}

} // namespace

void ConfigRecord::RepairSettings(ConfigRecord& record, size_t bytesRead) { Repair(record, bytesRead, record.m_pLog); }

bool ConfigRecord::WriteConfigFile(ConfigRecord& record)
{
    record.UpdateRotationZeroFlag();
    if (record.POINTS_PER_PULSE == 0)
        record.POINTS_PER_PULSE = 1;
    if (record.POINTS_PER_PULSE > 5)
        record.POINTS_PER_PULSE = 5;

    const std::string path = FieldText(record.CFG_FILE_NAME);
    if (!IsConfigFileName(path)) {
        if (record.m_pLog)
            record.m_pLog->LogLevel(2, "Cannot write configuration to '%s': not a configuration file", path.c_str());
        return false;
    }

    // The folder normally exists; a fresh installation gets it here.
    if (!FolderExists(path.substr(0, path.rfind('\\'))))
        CreateFolderPath(path);

    SavePlace place;
    if (!CheckBeforeReplacing(record, path, place))
        return false;

    int error = 0;
    std::string tempName;
    const SaveStep step = WriteInPlace(place, record.ToImage(), error, tempName);
    if (step == SaveStep::Create) {
        if (record.m_pLog)
            record.m_pLog->LogLevel(2, "Cannot create the temporary file to save the configuration (%s): '%s'",
                                    std::strerror(error), tempName.c_str());
        return false;
    }
    // Only a whole record reaches the file; a failed write leaves the
    // previous file, which needs no new copy.
    if (step == SaveStep::Done) {
        StoreBackup(record, path);
    } else if (record.m_pLog) {
        if (error != 0)
            record.m_pLog->LogLevel(2, "Cannot save the configuration file (%s): '%s'%s", std::strerror(error),
                                    path.c_str(),
                                    ChangedMeanwhile(place) ? ", which another save replaced meanwhile" : "");
        record.m_pLog->LogLevel(1, "Not all configuration written to file '%s'", path.c_str());
    }
    return step == SaveStep::Done;
}

std::string ConfigRecord::SaveImageFile(const std::string& path, const Image& image)
{
    SavePlace place;
    {
        BinaryFile existing;
        const std::string cause = LookBeforeReplacing(path, place, existing);
        if (!cause.empty())
            return "cannot open file '" + path + "': " + cause;
    }
    int error = 0;
    std::string tempName;
    switch (WriteInPlace(place, image, error, tempName)) {
    case SaveStep::Done: return {};
    case SaveStep::Create:
        return "cannot create the temporary file to save '" + path + "' (" + std::strerror(error) + "): '" + tempName +
               "'";
    case SaveStep::Write: break;
    }
    // Said as it is found: another save may have replaced the file
    // meanwhile.
    return "cannot save '" + path + "' (" + std::strerror(error) + "): " +
           (ChangedMeanwhile(place) ? "another save replaced the file meanwhile; this save's settings are not in it"
                                    : "the file is left as it was");
}

bool ConfigRecord::ReadConfigFile(ConfigRecord& record)
{
    ConfigRecord scratch;
    SetDefaults(scratch, scratch, false);
    SetFieldText(record.CFG_FILE_NAME, kConfigFileName);

    // Only a regular file is opened: a named pipe would hold the start for
    // ever.
    const FileStatus status = LookAtFile(kConfigFileName);
    if (status.Exists() && !status.regular) {
        LogCannotOpen(record.m_pLog, kConfigFileName, NotRegular(status));
        return false;
    }

    // A missing file has no size: the open below fails and says so.
    const int64_t size = status.Exists() ? status.size : -1;
    if (size >= 0 && size != static_cast<int64_t>(kSize) && record.m_pLog)
        record.m_pLog->LogLevel(1, "Configuration file '%s' holds %lld bytes, not %zu%s", kConfigFileName,
                                static_cast<long long>(size), kSize,
                                size <= kTooShort ? ": its settings are not taken" : "");
    if (size >= 0 && size <= kTooShort) {
        ShowMessage("Config file does not match, continue with empty settings.\nPlease reset the parameters.");
        record.AssignSettings(ConfigRecord{});
        return false;
    }
    if (size >= 0 && size != static_cast<int64_t>(kSize))
        ShowMessage("Config file does not match\nPlease verify the parameters and save.");

    // Opened for update, as the tool owns the file: a read-only file fails.
    BinaryFile file;
    if (!file.OpenRegular(kConfigFileName, BinaryFile::Mode::ReadWrite)) {
        LogCannotOpen(record.m_pLog, kConfigFileName, OpenFailure(kConfigFileName, errno));
        return false;
    }
    Image image = scratch.ToImage();
    const size_t bytesRead = file.ReadSome(image.data(), image.size());
    file.Close();
    scratch.Parse(image.data());

    Repair(scratch, bytesRead, record.m_pLog);

    // A record that names another file (the remote settings file copied
    // here) is not this station's: it falls back to the defaults, keeping
    // only what the defaults never set.
    if (FieldText(scratch.CFG_FILE_NAME) != kConfigFileName) {
        if (record.m_pLog)
            record.m_pLog->LogLevel(1, "Configuration file '%s' names another file: its settings are not taken",
                                    kConfigFileName);
        SetDefaults(scratch, scratch, false);
    }

    record.AssignSettings(scratch);
    record.FILE_TX_CLIENT = 1;
    record.UpdateRotationZeroFlag();
    return true;
}
