/*
 * Gets a scan file's information block, makes the configuration's mount settings match the mount
 * text it holds, and derives the MountGeometry. RAW and RIAAT blocks are read past the version
 * words and a fixed skip; a CRIAAT block is built from its fixed header and the path.
 * ApplyFileMountSettings overwrites each disagreeing field with a level-0 note and finally
 * recomputes MOUNT_SELECTION and TZERO_PROCESSING. SetupMountGeometry reads those fields, so the
 * geometry follows the file only when it runs afterwards.
 */
#include "engine/MountSettings.h"

#include "foundation/Globals.h"
#include "foundation/StatusLog.h"
#include "platform/BinaryFile.h"
#include "sensorfiles/CriaatHeader.h"
#include "sensorfiles/MountText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Bytes between the version words and the information block.
constexpr int64_t kSkipToInfoBlock = 14 + 27 + 39 + 72;

// Little-endian: bytes 03 00 give major 3. Major 1 has no minor word, so minor stays 0 and only
// one word is consumed.
bool ReadVersion(BinaryFile& file, uint16_t& major, uint16_t& minor)
{
    uint8_t word[2];
    if (!file.Read(word, 2))
        return false;
    major = static_cast<uint16_t>(word[0] | (word[1] << 8));
    minor = 0;
    if (major == 1)
        return true;
    if (!file.Read(word, 2))
        return false;
    minor = static_cast<uint16_t>(word[0] | (word[1] << 8));
    return true;
}

enum class Kind { Raw, Riaat };

// RAW accepts majors 1 to 7 and RIAAT 1 to 3. Each failure logs at level 2 and returns false, and
// the block is touched only by the final read.
bool ReadInfoBlock(std::string_view path, StatusLog* log, HeaderInfoBlock& block, Kind kind)
{
    std::string text(path);
    BinaryFile file;
    if (!file.Open(path, BinaryFile::Mode::Read)) {
        if (log)
            log->LogLevel(2, "ERROR: Can not open file: %s", text.c_str());
        return false;
    }
    uint16_t major = 0, minor = 0;
    if (!ReadVersion(file, major, minor)) {
        if (log)
            log->LogLevel(2, "ERROR: Can not read header of file: %s", text.c_str());
        return false;
    }
    bool known = kind == Kind::Raw ? major >= 1 && major <= 7 : major >= 1 && major <= 3;
    if (!known) {
        if (log)
            log->LogLevel(2, "ERROR: Invalid file version: %d.%d", major, minor);
        return false;
    }
    // RIAAT files and RAW files from major 5 have four more bytes, so RAW 4.x skips 152 bytes and
    // RAW 5.x skips 156.
    bool lineCount = kind == Kind::Riaat || major >= 5;
    if (!file.Skip((lineCount ? 4 : 0) + kSkipToInfoBlock) || !file.Read(block.Data(), HeaderInfoBlock::kSize)) {
        if (log)
            log->LogLevel(2, "ERROR: Can not read header of file: %s", text.c_str());
        return false;
    }
    return true;
}

// The last components of a path, last first; both separators count.
std::vector<std::string> LastComponents(std::string_view path, size_t n)
{
    // Walks back one separator at a time and drops empty components. Example: "a/b\c.criaat" with
    // n 3 gives "c.criaat", "b", "a"; "a/b/" gives "b", "a".
    std::vector<std::string> parts;
    size_t end = path.size();
    while (parts.size() < n && end > 0) {
        size_t sep = path.find_last_of("\\/", end - 1);
        size_t begin = sep == std::string_view::npos ? 0 : sep + 1;
        if (begin < end)
            parts.emplace_back(path.substr(begin, end - begin));
        if (sep == std::string_view::npos)
            break;
        end = sep;
    }
    return parts;
}

std::string LowerExtension(std::string_view path)
{
    // The dot must follow the last separator, so "dir.v2/file" gives "". The dot is kept:
    // "Scan.RAW" gives ".raw".
    size_t name = path.find_last_of("\\/");
    name = name == std::string_view::npos ? 0 : name + 1;
    size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || dot < name)
        return "";
    std::string ext(path.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// A setting's index in its code group: values far outside the group (the
// lowest int included) name no code rather than overflowing.
int GroupIndex(int setting) { return setting > 0 ? setting - 1 : -1; }

const char* DirectionCode(int directionSel) { return MountCode(MountGroup::Direction, GroupIndex(directionSel)); }
const char* InsCode(int insType) { return MountCode(MountGroup::Ins, GroupIndex(insType)); }

} // namespace

bool ReadRawHeaderInfo(std::string_view path, StatusLog* log, HeaderInfoBlock& block)
{
    return ReadInfoBlock(path, log, block, Kind::Raw);
}

bool ReadRiaatHeaderInfo(std::string_view path, StatusLog* log, HeaderInfoBlock& block)
{
    return ReadInfoBlock(path, log, block, Kind::Riaat);
}

// The version must be 1 to kWrittenVersion. The block is filled from the header's mount bits,
// model digit and serial number, and from the path, not read from the file.
bool ReadCriaatHeaderInfo(std::string_view path, StatusLog* log, HeaderInfoBlock& block)
{
    std::string text(path);
    BinaryFile file;
    if (!file.Open(path, BinaryFile::Mode::Read)) {
        if (log)
            log->LogLevel(2, "ERROR: Can not open file: %s", text.c_str());
        return false;
    }
    CriaatHeader header;
    if (!file.Read(header.Data(), CriaatHeader::kSize)) {
        if (log)
            log->LogLevel(2, "ERROR: Can not read header of file: %s", text.c_str());
        return false;
    }
    if (header.Version() < 1 || header.Version() > CriaatHeader::kWrittenVersion) {
        if (log)
            log->LogLevel(2, "ERROR: Invalid file version: %d", header.Version());
        return false;
    }
    std::vector<std::string> parts = LastComponents(path, 3);
    // A shorter path fills the remaining names with these, so a bare "scan.criaat" gets folder
    // "Folder" and job name "JobName".
    const char* missing[3] = {"FileTag", "Folder", "JobName"};
    const size_t offsets[3] = {HeaderInfoBlock::kFileTag, HeaderInfoBlock::kFolder, HeaderInfoBlock::kJobName};
    for (size_t i = 0; i < 3; ++i)
        block.SetTextAt(offsets[i], HeaderInfoBlock::kShortWidth, i < parts.size() ? parts[i] : missing[i]);
    block.SetTextAt(HeaderInfoBlock::kMountText, HeaderInfoBlock::kMountWidth, BuildMountText(header));
    char id[32];
    // Serials below 100 are zero-padded to three digits; snprintf truncates anything past 31
    // characters.
    std::snprintf(id, sizeof id, "TQ%d-%03u", CriaatModelDigit(header), header.SerialNumber());
    block.SetTextAt(HeaderInfoBlock::kSensorId, HeaderInfoBlock::kShortWidth, id);
    return true;
}

void ApplyFileMountSettings(ConfigRecord& c, std::string_view inputPath, StatusLog* log)
{
    auto note = [log](const char* format, auto... args) {
        if (log)
            log->LogLevel(0, format, args...);
    };
    std::string path(inputPath);
    // Factory mode returns before any file is opened.
    if (c.MOUNT_SELECTION == 0) {
        note("Factory mode checked, ignoring file settings.");
        return;
    }
    if (c.FORCE_SETTINGS) {
        note("Forcing Process Settings, ignoring file settings.");
        // TZERO_PROCESSING is still derived: on for TQ_TYPE 4 and above.
        c.TZERO_PROCESSING = c.TQ_TYPE > 3 ? 1 : 0;
        return;
    }

    HeaderInfoBlock block;
    std::string ext = LowerExtension(inputPath);
    // An unknown extension runs no reader, and the readers' results are not consulted; only
    // codes.motion decides whether to go on.
    if (ext == ".raw")
        ReadRawHeaderInfo(inputPath, log, block);
    else if (ext == ".riaat")
        ReadRiaatHeaderInfo(inputPath, log, block);
    else if (ext == ".criaat")
        ReadCriaatHeaderInfo(inputPath, log, block);
    MountCodes codes;
    double collarHeight = 0.0;
    ParseMountText(block.MountText(), codes, collarHeight);
    if (codes.motion < 0) {
        note("Invalid Mount settings from file: %s, continue with manual settings", path.c_str());
        return;
    }

    // Motion code 0 means static. Leaving static processing also clears GRAVITY_ALIGN, while
    // entering it keeps GRAVITY_ALIGN as it was.
    bool fileStatic = codes.motion == 0;
    if ((c.STATIC_PROCESSING != 0) != fileStatic) {
        note("Static/Motion setting does not match with setting from file: %s, Continue with file setting",
             path.c_str());
        c.STATIC_PROCESSING = fileStatic ? 1 : 0;
        if (!fileStatic)
            c.GRAVITY_ALIGN = 0;
    }
    // Code 4 maps to type 0, any other code c to c + 1, so code 2 gives type 3.
    int panTilt = codes.panTilt == 4 ? 0 : codes.panTilt + 1;
    if (c.PAN_TILT_TYPE != panTilt) {
        note("PanTilt setting does not match with setting from file: %s, Continue with file setting", path.c_str());
        c.PAN_TILT_TYPE = static_cast<uint8_t>(panTilt);
    }
    // A file TQ_TYPE of 6 is stored as 5 with SPINNER set. A configuration already holding 6 is
    // left as it is.
    int tqType = codes.sensor + 1;
    if (c.TQ_TYPE != tqType) {
        note("TQ type user setting(%s) does not match with file setting(%s), Continue with file setting",
             SensorModelName(c.TQ_TYPE), SensorModelName(tqType));
        c.TQ_TYPE = tqType;
        if (tqType == 6) {
            c.TQ_TYPE = 5;
            c.SPINNER = 1;
        }
    }
    if (c.STATIC_PROCESSING)
        c.TZERO_PROCESSING = c.TQ_TYPE >= 4 ? 1 : 0;
    // A negative code keeps the user's direction. A user direction of 0 is replaced without a
    // note.
    if (c.DIRECTION_SEL != codes.direction + 1) {
        if (codes.direction < 0) {
            note("Direction file setting is invalid, Continue with user setting");
        } else {
            if (c.DIRECTION_SEL != 0)
                note("Direction user setting(%s) does not match with file setting(%s), Continue with file setting",
                     DirectionCode(c.DIRECTION_SEL), DirectionCode(codes.direction + 1));
            c.DIRECTION_SEL = codes.direction + 1;
        }
    }
    // The INS type is taken as is. A value outside 1 to 3 leads to row 93 below, unless direction
    // 7 or pan-tilt type 3 comes first.
    if (c.INS_TYPE != codes.ins + 1) {
        note("INS type user setting(%s) does not match with file setting(%s), Continue with file setting",
             InsCode(c.INS_TYPE), InsCode(codes.ins + 1));
        c.INS_TYPE = codes.ins + 1;
    }
    // Collar code 0 takes the file height if it differs by more than 0.1 mm. Code 1 zeroes it, and
    // other codes keep the user's value.
    if (codes.collar == 0 && std::fabs(c.COLLAR_M - collarHeight) > 1e-4) {
        note("Collar type/height user setting does not match with file setting, Continue with file setting");
        c.COLLAR_M = collarHeight;
    } else if (codes.collar == 1) {
        c.COLLAR_M = 0.0;
    }
    c.MOUNT_SELECTION = MountSelectionForFile(c.TQ_TYPE, c.DIRECTION_SEL, c.INS_TYPE, c.PAN_TILT_TYPE);
    c.TZERO_PROCESSING = c.TQ_TYPE >= 4 ? 1 : 0;
}

// Factory mode widens the twelve float keys into the geometry. Other selections write the table
// geometry back as floats and clear ROTATION_ZERO.
void SetupMountGeometry(ConfigRecord* config, MountGeometry& geometry)
{
    if (!config)
        return;
    ConfigRecord& c = *config;
    geometry.selection = c.MOUNT_SELECTION;
    float* lever[3] = {&c.INS_FACTORY_OFFSET_X1, &c.INS_FACTORY_OFFSET_X2, &c.INS_FACTORY_OFFSET_X3};
    float* rotation[3][3] = {{&c.INS_FACTORY_R_X1X, &c.INS_FACTORY_R_X1Y, &c.INS_FACTORY_R_X1Z},
                             {&c.INS_FACTORY_R_X2X, &c.INS_FACTORY_R_X2Y, &c.INS_FACTORY_R_X2Z},
                             {&c.INS_FACTORY_R_X3X, &c.INS_FACTORY_R_X3Y, &c.INS_FACTORY_R_X3Z}};
    if (c.MOUNT_SELECTION == 0) {
        for (int i = 0; i < 3; ++i) {
            geometry.lever[i] = *lever[i];
            for (int j = 0; j < 3; ++j)
                geometry.rotation[i][j] = *rotation[i][j];
        }
        c.UpdateRotationZeroFlag();
        return;
    }
    MountGeometry table = TableMountGeometry(c.TQ_TYPE, c.DIRECTION_SEL, c.INS_TYPE, c.PAN_TILT_TYPE, c.COLLAR_M);
    geometry.lever = table.lever;
    geometry.rotation = table.rotation;
    c.ROTATION_ZERO = 0;
    for (int i = 0; i < 3; ++i) {
        *lever[i] = static_cast<float>(table.lever[i]);
        for (int j = 0; j < 3; ++j)
            *rotation[i][j] = static_cast<float>(table.rotation[i][j]);
    }
}
