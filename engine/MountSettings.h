#pragma once
// Mount settings: before a scan file is processed, its recorded mount (the
// mount text of its header's information block, MountText.h) is made the
// configuration's, with a line logged for every difference; then the
// configuration is turned into the mount geometry used for every point.
//
// The information block is bytes 160 to 385 of the current scan file header:
//
//   off  size  field
//     0    24  file tag
//    25    24  folder
//    49    24  job name
//    73   128  mount text
//   202    24  sensor identifier

#include "engine/MountGeometry.h"
#include "foundation/ByteRecord.h"
#include "foundation/ConfigRecord.h"

#include <string_view>

class StatusLog;

struct HeaderInfoBlock : ByteRecord<226> {
    static constexpr size_t kFileTag = 0;
    static constexpr size_t kFolder = 25;
    static constexpr size_t kJobName = 49;
    static constexpr size_t kMountText = 73;
    static constexpr size_t kSensorId = 202;
    static constexpr size_t kShortWidth = 24;
    static constexpr size_t kMountWidth = 128;

    std::string MountText() const { return TextAt(kMountText, kMountWidth); }
    std::string SensorId() const { return TextAt(kSensorId, kShortWidth); }
};

// The information block of a RAW, RIAAT or CRIAAT file. False, with a level-2
// line, when the file cannot be opened or read or has an unknown version.
bool ReadRawHeaderInfo(std::string_view path, StatusLog* log, HeaderInfoBlock& block);
bool ReadRiaatHeaderInfo(std::string_view path, StatusLog* log, HeaderInfoBlock& block);
// For a CRIAAT file the block is built: the last three path components as
// file tag, folder and job name, the mount text of the header's mount bits
// and the sensor identifier "TQ%d-%03d".
bool ReadCriaatHeaderInfo(std::string_view path, StatusLog* log, HeaderInfoBlock& block);

// Makes the configuration agree with the mount recorded in the input file,
// unless factory values (MOUNT_SELECTION 0) or FORCE_SETTINGS rule.
void ApplyFileMountSettings(ConfigRecord& config, std::string_view inputPath, StatusLog* log);

// The geometry of the configured mount: the factory lever arm and rotation
// for MOUNT_SELECTION 0, else the tables, written back into the factory keys
// so that the settings show the geometry in use. Nothing without a record.
void SetupMountGeometry(ConfigRecord* config, MountGeometry& geometry);
