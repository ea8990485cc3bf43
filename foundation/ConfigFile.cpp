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

#include "foundation/ConfigRecord.h"
#include "foundation/OutputPaths.h"
#include "foundation/StatusLog.h"
#include "platform/BinaryFile.h"
#include "platform/Clock.h"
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

// Copies a file whole, replacing the target; false when any step failed.
bool CopyWholeFile(const std::string& from, const std::string& to)
{
    BinaryFile in;
    if (!in.Open(from, BinaryFile::Mode::Read))
        return false;
    int64_t size = in.Size();
    if (size < 0)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.Read(bytes.data(), bytes.size()))
        return false;
    in.Close();
    OutputFile out;
    return out.Open(to) && out.Write(bytes.data(), bytes.size()) && out.Commit();
}

void StoreBackup(const ConfigRecord& record, const std::string& path)
{
    std::string folder = BackupFolder(path);
    CreateFolderPath(folder);
    std::string name = BackupName(folder, LocalNow());
    if (!CopyWholeFile(path, name) && record.m_pLog)
        record.m_pLog->LogLevel(1, "Cannot store the configuration backup '%s'", name.c_str());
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

    OutputFile out;
    if (!out.Open(path)) {
        int error = errno;
        if (record.m_pLog)
            record.m_pLog->LogLevel(2, "Cannot open file '%s': %s\n", path.c_str(), std::strerror(error));
        return false;
    }
    const Image image = record.ToImage();
    bool written = out.Write(image.data(), image.size()) && out.Commit();

    // Only a whole record reaches the file; a failed write leaves the
    // previous file, which needs no new copy.
    if (written)
        StoreBackup(record, path);
    else if (record.m_pLog)
        record.m_pLog->LogLevel(1, "Not all configuration written to file '%s'", path.c_str());
    return written;
}

bool ConfigRecord::ReadConfigFile(ConfigRecord& record)
{
    ConfigRecord scratch;
    SetDefaults(scratch, scratch, false);
    SetText(record.CFG_FILE_NAME, kConfigFileName);

    // A missing file has no size: the open below fails and says so.
    const int64_t size = FileSize(kConfigFileName);
    if (size >= 0 && size <= kTooShort) {
        ShowMessage("Config file does not match, continue with empty settings.\nPlease reset the parameters.");
        record.AssignSettings(ConfigRecord{});
        return false;
    }
    if (size >= 0 && size != static_cast<int64_t>(kSize))
        ShowMessage("Config file does not match\nPlease verify the parameters and save.");

    // Opened for update, as the tool owns the file: a read-only file fails.
    BinaryFile file;
    if (!file.Open(kConfigFileName, BinaryFile::Mode::ReadWrite)) {
        int error = errno;
        if (record.m_pLog)
            record.m_pLog->LogLevel(2, "Cannot open file '%s': %s\n", kConfigFileName, std::strerror(error));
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
    if (Text(scratch.CFG_FILE_NAME) != kConfigFileName)
        SetDefaults(scratch, scratch, false);

    record.AssignSettings(scratch);
    record.FILE_TX_CLIENT = 1;
    record.UpdateRotationZeroFlag();
    return true;
}
