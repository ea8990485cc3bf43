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

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Files up to this size hold too little of the record to be taken.
constexpr int64_t kTooShort = 2753;

template <size_t N> std::string Text(const char (&field)[N]) { return std::string(field, strnlen(field, N)); }

template <size_t N> void SetText(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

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
        log->LogLevel(2, "Cannot open file '%s': %s\n", path.c_str(), cause.c_str());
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

// Copies the rest of an open file to a new file, replacing one of that name.
bool CopyOpenFile(BinaryFile& in, const std::string& to)
{
    OutputFile out;
    if (!out.Open(to))
        return false;
    std::vector<uint8_t> chunk(size_t{1} << 16);
    for (;;) {
        const size_t n = in.ReadSome(chunk.data(), chunk.size());
        if (in.ReadFailed() || (n > 0 && !out.Write(chunk.data(), n)))
            return false;
        if (n < chunk.size())
            break;
    }
    return out.Commit();
}

// Copies a file whole, replacing the target; false when any step failed.
bool CopyWholeFile(const std::string& from, const std::string& to)
{
    BinaryFile in;
    return in.OpenRegular(from, BinaryFile::Mode::Read) && CopyOpenFile(in, to);
}

void StoreBackup(const ConfigRecord& record, const std::string& path)
{
    std::string folder = BackupFolder(path);
    CreateFolderPath(folder);
    std::string name = BackupName(folder, LocalNow());
    if (!CopyWholeFile(path, name) && record.m_pLog)
        record.m_pLog->LogLevel(1, "Cannot store the configuration backup '%s'", name.c_str());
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
        if (LookAtFile(name).error == ENOENT)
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
    return Text(record.CFG_FILE_NAME) == path;
}

bool KeepReplacedFile(const ConfigRecord& record, const std::string& path, BinaryFile& existing)
{
    CreateFolderPath(BackupFolder(path));
    const std::string name = ReplacedCopyName(path);
    const bool kept = !name.empty() && existing.Seek(0) && CopyOpenFile(existing, name);
    if (record.m_pLog && kept)
        record.m_pLog->LogLevel(1, "Configuration file '%s' held settings that were not taken: kept a copy as '%s'",
                                path.c_str(), name.c_str());
    else if (record.m_pLog)
        record.m_pLog->LogLevel(2, "Cannot keep a copy of the configuration file '%s': settings not saved\n",
                                path.c_str());
    return kept;
}

// Before the file is replaced: it must be a regular file that this user may
// read and write, and what it held is kept unless it was a whole record of
// this file. target: where the new file goes, the file that a symbolic link
// names; mode: the permissions it keeps (0 for a new file).
bool CheckBeforeReplacing(const ConfigRecord& record, const std::string& path, std::string& target, unsigned& mode)
{
    StatusLog* log = record.m_pLog;
    const FileStatus status = LookAtFile(path);
    target = path;
    mode = 0;
    if (status.error == ENOENT && !status.link)
        return true;
    if (!status.Exists()) {
        LogCannotOpen(log, path, std::strerror(status.error));
        return false;
    }
    if (!status.regular) {
        LogCannotOpen(log, path, NotRegular(status));
        return false;
    }
    if (status.link && (target = ResolvedHostPath(path)).empty()) {
        LogCannotOpen(log, path, std::strerror(errno));
        return false;
    }
    mode = status.mode;
    BinaryFile existing;
    if (!existing.OpenRegular(target, BinaryFile::Mode::ReadWrite)) {
        LogCannotOpen(log, path, OpenFailure(target, errno));
        return false;
    }
    return status.size == 0 || HoldsOwnRecord(existing, path) || KeepReplacedFile(record, path, existing);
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

    const std::string path = Text(record.CFG_FILE_NAME);
    if (!IsConfigFileName(path)) {
        if (record.m_pLog)
            record.m_pLog->LogLevel(2, "Cannot write configuration to '%s': not a configuration file\n", path.c_str());
        return false;
    }

    // The folder normally exists; a fresh installation gets it here.
    if (!FolderExists(path.substr(0, path.rfind('\\'))))
        CreateFolderPath(path);

    std::string target;
    unsigned mode = 0;
    if (!CheckBeforeReplacing(record, path, target, mode))
        return false;

    // The new file is made beside the one it replaces; a folder that takes
    // no new file (read-only) fails the save, naming what could not be made.
    OutputFile out;
    if (!out.Open(target)) {
        if (record.m_pLog)
            record.m_pLog->LogLevel(2, "Cannot create the temporary file '%s' to save '%s': %s\n",
                                    OutputFile::TempPathFor(target).c_str(), path.c_str(),
                                    std::strerror(out.Error()));
        return false;
    }
    if (mode != 0)
        SetFileMode(OutputFile::TempPathFor(target), mode);
    const Image image = record.ToImage();
    bool written = out.Write(image.data(), image.size()) && out.Commit();

    // Only a whole record reaches the file; a failed write leaves the
    // previous file, which needs no new copy.
    if (written) {
        StoreBackup(record, path);
    } else if (record.m_pLog) {
        if (out.Error() != 0)
            record.m_pLog->LogLevel(2, "Cannot save file '%s': %s\n", path.c_str(), std::strerror(out.Error()));
        record.m_pLog->LogLevel(1, "Not all configuration written to file '%s'", path.c_str());
    }
    return written;
}

bool ConfigRecord::ReadConfigFile(ConfigRecord& record)
{
    ConfigRecord scratch;
    SetDefaults(scratch, scratch, false);
    SetText(record.CFG_FILE_NAME, kConfigFileName);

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
    if (Text(scratch.CFG_FILE_NAME) != kConfigFileName) {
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
