#pragma once
// ConfigRecord: every setting of the tool, and the exact image of the
// configuration file and of the remote link's configuration payload.
//
// The image is 3430 bytes, little-endian, byte-packed: 106 fields, each
// directly after the one before, at the offsets listed in ConfigOffset below
// (ConfigRecord.cpp checks every one with a static_assert). Switches are
// uint8 holding 0 or 1; text fields are fixed byte arrays holding a
// NUL-terminated text, the bytes after the terminator kept as they are.
//
// In memory the record is a plain struct of the same fields (names as the
// configuration dump spells its keys; "NUM AVERAGED" becomes NUM_AVERAGED),
// so readers simply use record.MIN_RANGE_M. The struct's own layout is the
// compiler's: only Parse and Serialize touch the image, field by field,
// through explicit little-endian get/put. m_pLog follows the settings as in
// every owner's holder; it is never part of the image.
//
// The record has no lock: the live record is written on the user-interface
// thread and read by the workers; every function here works only on the
// records it is given.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class StatusLog;

struct ConfigRecord {
    static constexpr size_t kSize = 3430;
    using Image = std::array<uint8_t, kSize>;

    uint8_t ENABLE_CRIAAT = 0;         // CRIAAT output on
    uint8_t ENABLE_LAS = 0;            // LAS output on
    uint8_t ENABLE_BRM = 0;            // ".brm" output: stored 0; only input discovery tests it
    uint8_t ENABLE_E57 = 0;            // E57 output on
    uint8_t ENABLE_CSV = 0;            // CSV output on
    uint8_t ENABLE_NAVIEDIT = 0;       // NaviEdit CSV output on
    uint8_t ENABLE_RIAAT = 0;          // RIAAT archive output on
    int32_t DATA_TYPE = 0;             // which saturated, unsaturated and combined variants are written
    float MIN_RANGE_M = 0;             // range window minimum, metres
    float MAX_RANGE_M = 0;             // range window maximum, metres
    uint8_t ENABLE_CLUTTER = 0;        // clutter filter on
    uint8_t CLUTTER_LVL = 0;           // clutter level 0 Light, 1 Medium, 2 Heavy, 3 Manual
    uint8_t AUTO_RANGE = 0;            // clutter filter: automatic range
    uint8_t AUTO_INTENSITY = 0;        // clutter filter: automatic intensity
    int32_t CLUSTER_MIN_SIZE = 0;      // clutter filter: minimum cluster size
    int32_t CLUTTER_BIN = 0;           // clutter filter: bin size
    int32_t CLUTTER_HOOD = 0;          // clutter filter: neighbourhood
    int32_t CLUTTER_NEXT = 0;          // clutter filter: next-line reach
    int32_t CLUTTER_PTCNT = 0;         // clutter filter: point count
    float CLUTTER_RANGE_M = 0;         // clutter filter: range, metres
    uint8_t ENABLE_SNR = 0;            // intensity window on
    int32_t SNR = 0;                   // intensity window minimum, raw counts
    int32_t SNR_MAX = 0;               // intensity window maximum, raw counts
    uint8_t POINTS_PER_PULSE = 0;      // returns kept per pulse, 1 to 5
    int32_t INPUT_FILE_MODE = 0;       // input kind: 0 RAW, 1 RIAAT, 2 CRIAAT, 3 SRIAT
    uint8_t ENABLE_GHOST = 0;          // ghost filter on
    float GHOST_RANGE_M = 0;           // ghost filter range, metres
    int32_t GHOST_INTENSITY = 0;       // ghost filter intensity
    uint8_t ENABLE_AVERAGE = 0;        // averaging on
    int32_t NUM_AVERAGED = 0;          // number averaged
    uint8_t ENABLE_WALL = 0;           // wall filter on
    float WALL_RANGE_M = 0;            // wall filter range, metres
    uint8_t COMBINED = 0;              // saturated and unsaturated points written together
    uint8_t OUT_FOLDERS = 0;           // outputs go to the Comb, Sat, UnSat and Filt subfolders
    uint8_t FILTER_UNITS = 0;          // units of the filter thresholds: 0 Cnts, 1 mVolts, 2 Cyclone, 3 CC
    uint8_t FILE_TX_CLIENT = 0;        // this station is the file-transfer client (master)
    char SOURCE[512] = {};             // source folder of the scan files
    char TARGET[512] = {};             // target folder of the outputs
    char SUFFIX[512] = {};             // suffix added to output names
    char XPF[512] = {};                // folder of the navigation files
    char CFG_FILE_NAME[512] = {};      // path of the configuration file
    float INS_FACTORY_OFFSET_X1 = 0;   // lever arm, first axis, metres
    float INS_FACTORY_OFFSET_X2 = 0;   // lever arm, second axis, metres
    float INS_FACTORY_OFFSET_X3 = 0;   // lever arm, third axis, metres
    float INS_FACTORY_R_X1X = 0;       // mount rotation, row 1 column 1
    float INS_FACTORY_R_X1Y = 0;       // mount rotation, row 1 column 2
    float INS_FACTORY_R_X1Z = 0;       // mount rotation, row 1 column 3
    float INS_FACTORY_R_X2X = 0;       // mount rotation, row 2 column 1
    float INS_FACTORY_R_X2Y = 0;       // mount rotation, row 2 column 2
    float INS_FACTORY_R_X2Z = 0;       // mount rotation, row 2 column 3
    float INS_FACTORY_R_X3X = 0;       // mount rotation, row 3 column 1
    float INS_FACTORY_R_X3Y = 0;       // mount rotation, row 3 column 2
    float INS_FACTORY_R_X3Z = 0;       // mount rotation, row 3 column 3
    int32_t MOUNT_SELECTION = 0;       // 0 factory lever arm and rotation, else a row of the lever-arm table
    double ORIGIN_LATITUDE_DEG = 0;    // local origin latitude, degrees
    double ORIGIN_LONGITUDE_DEG = 0;   // local origin longitude, degrees
    double ORIGIN_DEPTH_M = 0;         // local origin depth, metres
    int32_t PHINS_POSITION_TYPE = 0;   // navigation position type; 5: one point at range 0 a line
    int32_t XPF_CHANNEL = 0;           // channel id of the navigation packets in XPF files
    double TIME_SHIFT_SEC = 0;         // shift between scan time and navigation time, seconds
    uint8_t CONST_MOTION_ENABLE = 0;   // constant-motion model instead of navigation files
    float CONST_MOTION_M_SCANLINE = 0; // constant motion per scan line, metres
    uint8_t UTM_ZONE_ENABLE = 0;       // outputs in UTM instead of local coordinates
    uint8_t ROTATION_ZERO = 0;         // all nine INS_FACTORY_R_* values are zero
    uint8_t STATIC_PROCESSING = 0;     // static scan, no motion compensation
    uint8_t TZERO_PROCESSING = 0;      // reference (T0) pulse processing, set by the RAW reader
    uint8_t PAN_TILT_TYPE = 0;         // pan-tilt unit: 0 none, 1 and 2 two outside makes, 3 the maker's own
    uint8_t GRAVITY_ALIGN = 0;         // gravity alignment of the attitude
    double COLLAR_M = 0;               // collar height, metres
    int32_t TQ_TYPE = 0;               // sensor model 0 to 6 (SensorModelNames), from the header
    int32_t DIRECTION_SEL = 0;         // mount direction 1 to 7
    int32_t INS_TYPE = 0;              // INS type 1 to 4
    int32_t UPSAMPLE = 0;              // waveform upsampling 1, 2 or 4; 0 takes it from the file header
    uint8_t FORCE_SETTINGS = 0;        // the settings override the values in the file header
    uint8_t UTM_ZONE = 0;              // UTM zone of the outputs
    int8_t UTM_BAND = 0;               // UTM latitude band letter
    float SCALE_AZ = 0;                // azimuth scale, applied by the RIAAT and CRIAAT readers
    float SCALE_EL = 0;                // elevation scale, applied by the RIAAT and CRIAAT readers
    int8_t TQ_LETTER = 0;              // sensor letter from the header; 'M', 'N', 'P' are variants
    uint8_t SPINNER = 0;               // spinner sensor (letter 'P' or 'M')
    char SERVER_IP_ADDRESS[32] = {};   // IP address of the puppet
    char CLIENT_IP_ADDRESS[32] = {};   // IP address of the master
    int32_t CLIENT_UDP_TLM_PORT = 0;   // master telemetry port
    int32_t CLIENT_UDP_CMD_PORT = 0;   // master command port
    int32_t SERVER_UDP_TLM_PORT = 0;   // puppet telemetry port
    int32_t SERVER_UDP_CMD_PORT = 0;   // puppet command port
    uint16_t PACKET_SIZE_BYTES = 0;    // file bytes per data packet
    uint8_t AUTO_RESET = 0;            // file transfer resets itself
    uint8_t ZIP_FILES = 0;             // outputs packed with 7-Zip
    uint8_t UNZIP_FILES = 0;           // received archives unpacked with 7-Zip
    char FILE_TYPES[512] = {};         // comma-separated list of the file types that are transferred
    uint8_t BY_SCAN_LINE = 0;          // attitude taken per scan line instead of the file mean
    int32_t SCAN_LINE_IIR_FILTER = 0;  // scan-line smoothing filter count, read by the RIAAT reader
    uint16_t MILLIS_PER_PACKET = 0;    // pause between data packets, milliseconds
    uint8_t ENABLE_PCP = 0;            // PCP output on
    uint8_t ENABLE_SRIAT = 0;          // SRIAT output on
    float START_ANGLE_DEG = 0;         // start of the angle window, degrees
    float END_ANGLE_DEG = 0;           // end of the angle window, degrees
    float THERMAL_START_DEG = 0;       // start of the thermal window, degrees
    float THERMAL_STOP_DEG = 0;        // end of the thermal window, degrees
    int32_t THERM_SNR_MIN = 0;         // thermal intensity minimum
    int32_t THERM_SNR_MAX = 0;         // thermal intensity maximum
    int32_t THERM_R0_MIN = 0;          // thermal R0 minimum
    int32_t THERM_R0_MAX = 0;          // thermal R0 maximum
    float THERM_RATIO_MIN = 0;         // thermal ratio minimum
    float THERM_RATIO_MAX = 0;         // thermal ratio maximum

    // Receives the messages of the file operations; may be null (they are
    // then dropped). Not part of the image: never written or sent.
    StatusLog* m_pLog = nullptr;

    // Takes the settings from a 3430-byte image; m_pLog is left as it is.
    // An image comes from a file or a peer, so a text field without a
    // terminator is cut to its first size-1 bytes; nothing else changes.
    void Parse(const uint8_t* image);
    // Writes the settings as a 3430-byte image.
    void Serialize(uint8_t* image) const;
    Image ToImage() const;
    // Copies the settings of another record, keeping this record's m_pLog
    // (the 3430-byte copy; plain assignment copies the whole holder).
    void AssignSettings(const ConfigRecord& other);

    // Writes the built-in defaults (the remote variant when remote is true)
    // into record, copies its settings into copy and returns copy.
    static ConfigRecord& SetDefaults(ConfigRecord& copy, ConfigRecord& record, bool remote);
    // ROTATION_ZERO := the nine INS_FACTORY_R_* values sum, in absolute value
    // and in single precision, to below 1e-6. Returns the new flag.
    bool UpdateRotationZeroFlag();
    // Same settings by value: texts up to their terminator, floats by
    // floating-point comparison; ENABLE_CRIAAT, ENABLE_NAVIEDIT,
    // FILTER_UNITS and ENABLE_PCP are not compared.
    static bool ConfigEquals(const ConfigRecord& a, const ConfigRecord& b);

    // The configuration file (ConfigFile.cpp). Write: to the file that
    // CFG_FILE_NAME names, which must be one of the two configuration files,
    // with a dated backup copy; true when the whole record reached the file.
    // Read: "C:\KW\CFG\Brinemap.bin" with its repairs; false when nothing
    // was taken (the caller then sets the defaults).
    static bool WriteConfigFile(ConfigRecord& record);
    static bool ReadConfigFile(ConfigRecord& record);
    // Saves an image at any path the way WriteConfigFile saves the
    // configuration file, without its backups: only a regular file this user
    // may read and write is replaced (a named pipe is never opened), a
    // symbolic link is written through, the new file keeps the permissions
    // and (where this process may set it) the owner of the one it replaces,
    // and it is made under a fresh temporary name and renamed. Empty on
    // success, else why the file was left as it was.
    static std::string SaveImageFile(const std::string& path, const Image& image);
    // The repairs that a record read from the file goes through (bytesRead:
    // how much of the image the file held), for records from other sources.
    static void RepairSettings(ConfigRecord& record, size_t bytesRead);

    // The text dump (ConfigDump.cpp): replaces text with the header line and
    // the 101 key lines. Sets a FILTER_UNITS above 3 to 0 in the record.
    static void DumpConfiguration(ConfigRecord& record, std::string& text);
};

// The two configuration files the record may name.
inline constexpr const char* kConfigFileName = "C:\\KW\\CFG\\Brinemap.bin";
inline constexpr const char* kRemoteConfigFileName = "C:\\KW\\CFG\\BrinemapRemote.bin";

// Byte offset of every field in the image.
namespace ConfigOffset {
inline constexpr size_t ENABLE_CRIAAT = 0;
inline constexpr size_t ENABLE_LAS = 1;
inline constexpr size_t ENABLE_BRM = 2;
inline constexpr size_t ENABLE_E57 = 3;
inline constexpr size_t ENABLE_CSV = 4;
inline constexpr size_t ENABLE_NAVIEDIT = 5;
inline constexpr size_t ENABLE_RIAAT = 6;
inline constexpr size_t DATA_TYPE = 7;
inline constexpr size_t MIN_RANGE_M = 11;
inline constexpr size_t MAX_RANGE_M = 15;
inline constexpr size_t ENABLE_CLUTTER = 19;
inline constexpr size_t CLUTTER_LVL = 20;
inline constexpr size_t AUTO_RANGE = 21;
inline constexpr size_t AUTO_INTENSITY = 22;
inline constexpr size_t CLUSTER_MIN_SIZE = 23;
inline constexpr size_t CLUTTER_BIN = 27;
inline constexpr size_t CLUTTER_HOOD = 31;
inline constexpr size_t CLUTTER_NEXT = 35;
inline constexpr size_t CLUTTER_PTCNT = 39;
inline constexpr size_t CLUTTER_RANGE_M = 43;
inline constexpr size_t ENABLE_SNR = 47;
inline constexpr size_t SNR = 48;
inline constexpr size_t SNR_MAX = 52;
inline constexpr size_t POINTS_PER_PULSE = 56;
inline constexpr size_t INPUT_FILE_MODE = 57;
inline constexpr size_t ENABLE_GHOST = 61;
inline constexpr size_t GHOST_RANGE_M = 62;
inline constexpr size_t GHOST_INTENSITY = 66;
inline constexpr size_t ENABLE_AVERAGE = 70;
inline constexpr size_t NUM_AVERAGED = 71;
inline constexpr size_t ENABLE_WALL = 75;
inline constexpr size_t WALL_RANGE_M = 76;
inline constexpr size_t COMBINED = 80;
inline constexpr size_t OUT_FOLDERS = 81;
inline constexpr size_t FILTER_UNITS = 82;
inline constexpr size_t FILE_TX_CLIENT = 83;
inline constexpr size_t SOURCE = 84;
inline constexpr size_t TARGET = 596;
inline constexpr size_t SUFFIX = 1108;
inline constexpr size_t XPF = 1620;
inline constexpr size_t CFG_FILE_NAME = 2132;
inline constexpr size_t INS_FACTORY_OFFSET_X1 = 2644;
inline constexpr size_t INS_FACTORY_OFFSET_X2 = 2648;
inline constexpr size_t INS_FACTORY_OFFSET_X3 = 2652;
inline constexpr size_t INS_FACTORY_R_X1X = 2656;
inline constexpr size_t INS_FACTORY_R_X1Y = 2660;
inline constexpr size_t INS_FACTORY_R_X1Z = 2664;
inline constexpr size_t INS_FACTORY_R_X2X = 2668;
inline constexpr size_t INS_FACTORY_R_X2Y = 2672;
inline constexpr size_t INS_FACTORY_R_X2Z = 2676;
inline constexpr size_t INS_FACTORY_R_X3X = 2680;
inline constexpr size_t INS_FACTORY_R_X3Y = 2684;
inline constexpr size_t INS_FACTORY_R_X3Z = 2688;
inline constexpr size_t MOUNT_SELECTION = 2692;
inline constexpr size_t ORIGIN_LATITUDE_DEG = 2696;
inline constexpr size_t ORIGIN_LONGITUDE_DEG = 2704;
inline constexpr size_t ORIGIN_DEPTH_M = 2712;
inline constexpr size_t PHINS_POSITION_TYPE = 2720;
inline constexpr size_t XPF_CHANNEL = 2724;
inline constexpr size_t TIME_SHIFT_SEC = 2728;
inline constexpr size_t CONST_MOTION_ENABLE = 2736;
inline constexpr size_t CONST_MOTION_M_SCANLINE = 2737;
inline constexpr size_t UTM_ZONE_ENABLE = 2741;
inline constexpr size_t ROTATION_ZERO = 2742;
inline constexpr size_t STATIC_PROCESSING = 2743;
inline constexpr size_t TZERO_PROCESSING = 2744;
inline constexpr size_t PAN_TILT_TYPE = 2745;
inline constexpr size_t GRAVITY_ALIGN = 2746;
inline constexpr size_t COLLAR_M = 2747;
inline constexpr size_t TQ_TYPE = 2755;
inline constexpr size_t DIRECTION_SEL = 2759;
inline constexpr size_t INS_TYPE = 2763;
inline constexpr size_t UPSAMPLE = 2767;
inline constexpr size_t FORCE_SETTINGS = 2771;
inline constexpr size_t UTM_ZONE = 2772;
inline constexpr size_t UTM_BAND = 2773;
inline constexpr size_t SCALE_AZ = 2774;
inline constexpr size_t SCALE_EL = 2778;
inline constexpr size_t TQ_LETTER = 2782;
inline constexpr size_t SPINNER = 2783;
inline constexpr size_t SERVER_IP_ADDRESS = 2784;
inline constexpr size_t CLIENT_IP_ADDRESS = 2816;
inline constexpr size_t CLIENT_UDP_TLM_PORT = 2848;
inline constexpr size_t CLIENT_UDP_CMD_PORT = 2852;
inline constexpr size_t SERVER_UDP_TLM_PORT = 2856;
inline constexpr size_t SERVER_UDP_CMD_PORT = 2860;
inline constexpr size_t PACKET_SIZE_BYTES = 2864;
inline constexpr size_t AUTO_RESET = 2866;
inline constexpr size_t ZIP_FILES = 2867;
inline constexpr size_t UNZIP_FILES = 2868;
inline constexpr size_t FILE_TYPES = 2869;
inline constexpr size_t BY_SCAN_LINE = 3381;
inline constexpr size_t SCAN_LINE_IIR_FILTER = 3382;
inline constexpr size_t MILLIS_PER_PACKET = 3386;
inline constexpr size_t ENABLE_PCP = 3388;
inline constexpr size_t ENABLE_SRIAT = 3389;
inline constexpr size_t START_ANGLE_DEG = 3390;
inline constexpr size_t END_ANGLE_DEG = 3394;
inline constexpr size_t THERMAL_START_DEG = 3398;
inline constexpr size_t THERMAL_STOP_DEG = 3402;
inline constexpr size_t THERM_SNR_MIN = 3406;
inline constexpr size_t THERM_SNR_MAX = 3410;
inline constexpr size_t THERM_R0_MIN = 3414;
inline constexpr size_t THERM_R0_MAX = 3418;
inline constexpr size_t THERM_RATIO_MIN = 3422;
inline constexpr size_t THERM_RATIO_MAX = 3426;
} // namespace ConfigOffset
