/*
 * Converts a ConfigRecord to and from its fixed little-endian byte image, fills a record with
 * defaults, and compares two records. The static asserts chain every field offset to the previous
 * field's size, so the layout has no gaps or overlaps and ends exactly at kSize. VisitFields pairs
 * each field with its offset once. ImageReader (Parse), ImageWriter (Serialize, ToImage) and
 * FieldComparer (ConfigEquals) are the visitors passed to it. A new field therefore needs its
 * offset, an assert here and a line in VisitFields. SetDefaults combines SetCommonDefaults with
 * either SetStationDefaults or the remote file name, then copies the result into another record
 * while keeping that record's log pointer.
 */
#include "foundation/ConfigRecord.h"

#include "platform/Endian.h"
#include "platform/FieldText.h"

#include <cmath>
#include <cstring>

namespace o = ConfigOffset;

// Every field starts where the one before it ends, and the last one ends at
// the image's size: the offsets and the member types agree with the layout.
static_assert(o::ENABLE_CRIAAT == 0);
static_assert(o::ENABLE_LAS == o::ENABLE_CRIAAT + sizeof(ConfigRecord::ENABLE_CRIAAT));
static_assert(o::ENABLE_BRM == o::ENABLE_LAS + sizeof(ConfigRecord::ENABLE_LAS));
static_assert(o::ENABLE_E57 == o::ENABLE_BRM + sizeof(ConfigRecord::ENABLE_BRM));
static_assert(o::ENABLE_CSV == o::ENABLE_E57 + sizeof(ConfigRecord::ENABLE_E57));
static_assert(o::ENABLE_NAVIEDIT == o::ENABLE_CSV + sizeof(ConfigRecord::ENABLE_CSV));
static_assert(o::ENABLE_RIAAT == o::ENABLE_NAVIEDIT + sizeof(ConfigRecord::ENABLE_NAVIEDIT));
static_assert(o::DATA_TYPE == o::ENABLE_RIAAT + sizeof(ConfigRecord::ENABLE_RIAAT));
static_assert(o::MIN_RANGE_M == o::DATA_TYPE + sizeof(ConfigRecord::DATA_TYPE));
static_assert(o::MAX_RANGE_M == o::MIN_RANGE_M + sizeof(ConfigRecord::MIN_RANGE_M));
static_assert(o::ENABLE_CLUTTER == o::MAX_RANGE_M + sizeof(ConfigRecord::MAX_RANGE_M));
static_assert(o::CLUTTER_LVL == o::ENABLE_CLUTTER + sizeof(ConfigRecord::ENABLE_CLUTTER));
static_assert(o::AUTO_RANGE == o::CLUTTER_LVL + sizeof(ConfigRecord::CLUTTER_LVL));
static_assert(o::AUTO_INTENSITY == o::AUTO_RANGE + sizeof(ConfigRecord::AUTO_RANGE));
static_assert(o::CLUSTER_MIN_SIZE == o::AUTO_INTENSITY + sizeof(ConfigRecord::AUTO_INTENSITY));
static_assert(o::CLUTTER_BIN == o::CLUSTER_MIN_SIZE + sizeof(ConfigRecord::CLUSTER_MIN_SIZE));
static_assert(o::CLUTTER_HOOD == o::CLUTTER_BIN + sizeof(ConfigRecord::CLUTTER_BIN));
static_assert(o::CLUTTER_NEXT == o::CLUTTER_HOOD + sizeof(ConfigRecord::CLUTTER_HOOD));
static_assert(o::CLUTTER_PTCNT == o::CLUTTER_NEXT + sizeof(ConfigRecord::CLUTTER_NEXT));
static_assert(o::CLUTTER_RANGE_M == o::CLUTTER_PTCNT + sizeof(ConfigRecord::CLUTTER_PTCNT));
static_assert(o::ENABLE_SNR == o::CLUTTER_RANGE_M + sizeof(ConfigRecord::CLUTTER_RANGE_M));
static_assert(o::SNR == o::ENABLE_SNR + sizeof(ConfigRecord::ENABLE_SNR));
static_assert(o::SNR_MAX == o::SNR + sizeof(ConfigRecord::SNR));
static_assert(o::POINTS_PER_PULSE == o::SNR_MAX + sizeof(ConfigRecord::SNR_MAX));
static_assert(o::INPUT_FILE_MODE == o::POINTS_PER_PULSE + sizeof(ConfigRecord::POINTS_PER_PULSE));
static_assert(o::ENABLE_GHOST == o::INPUT_FILE_MODE + sizeof(ConfigRecord::INPUT_FILE_MODE));
static_assert(o::GHOST_RANGE_M == o::ENABLE_GHOST + sizeof(ConfigRecord::ENABLE_GHOST));
static_assert(o::GHOST_INTENSITY == o::GHOST_RANGE_M + sizeof(ConfigRecord::GHOST_RANGE_M));
static_assert(o::ENABLE_AVERAGE == o::GHOST_INTENSITY + sizeof(ConfigRecord::GHOST_INTENSITY));
static_assert(o::NUM_AVERAGED == o::ENABLE_AVERAGE + sizeof(ConfigRecord::ENABLE_AVERAGE));
static_assert(o::ENABLE_WALL == o::NUM_AVERAGED + sizeof(ConfigRecord::NUM_AVERAGED));
static_assert(o::WALL_RANGE_M == o::ENABLE_WALL + sizeof(ConfigRecord::ENABLE_WALL));
static_assert(o::COMBINED == o::WALL_RANGE_M + sizeof(ConfigRecord::WALL_RANGE_M));
static_assert(o::OUT_FOLDERS == o::COMBINED + sizeof(ConfigRecord::COMBINED));
static_assert(o::FILTER_UNITS == o::OUT_FOLDERS + sizeof(ConfigRecord::OUT_FOLDERS));
static_assert(o::FILE_TX_CLIENT == o::FILTER_UNITS + sizeof(ConfigRecord::FILTER_UNITS));
static_assert(o::SOURCE == o::FILE_TX_CLIENT + sizeof(ConfigRecord::FILE_TX_CLIENT));
static_assert(o::TARGET == o::SOURCE + sizeof(ConfigRecord::SOURCE));
static_assert(o::SUFFIX == o::TARGET + sizeof(ConfigRecord::TARGET));
static_assert(o::XPF == o::SUFFIX + sizeof(ConfigRecord::SUFFIX));
static_assert(o::CFG_FILE_NAME == o::XPF + sizeof(ConfigRecord::XPF));
static_assert(o::INS_FACTORY_OFFSET_X1 == o::CFG_FILE_NAME + sizeof(ConfigRecord::CFG_FILE_NAME));
static_assert(o::INS_FACTORY_OFFSET_X2 == o::INS_FACTORY_OFFSET_X1 + sizeof(ConfigRecord::INS_FACTORY_OFFSET_X1));
static_assert(o::INS_FACTORY_OFFSET_X3 == o::INS_FACTORY_OFFSET_X2 + sizeof(ConfigRecord::INS_FACTORY_OFFSET_X2));
static_assert(o::INS_FACTORY_R_X1X == o::INS_FACTORY_OFFSET_X3 + sizeof(ConfigRecord::INS_FACTORY_OFFSET_X3));
static_assert(o::INS_FACTORY_R_X1Y == o::INS_FACTORY_R_X1X + sizeof(ConfigRecord::INS_FACTORY_R_X1X));
static_assert(o::INS_FACTORY_R_X1Z == o::INS_FACTORY_R_X1Y + sizeof(ConfigRecord::INS_FACTORY_R_X1Y));
static_assert(o::INS_FACTORY_R_X2X == o::INS_FACTORY_R_X1Z + sizeof(ConfigRecord::INS_FACTORY_R_X1Z));
static_assert(o::INS_FACTORY_R_X2Y == o::INS_FACTORY_R_X2X + sizeof(ConfigRecord::INS_FACTORY_R_X2X));
static_assert(o::INS_FACTORY_R_X2Z == o::INS_FACTORY_R_X2Y + sizeof(ConfigRecord::INS_FACTORY_R_X2Y));
static_assert(o::INS_FACTORY_R_X3X == o::INS_FACTORY_R_X2Z + sizeof(ConfigRecord::INS_FACTORY_R_X2Z));
static_assert(o::INS_FACTORY_R_X3Y == o::INS_FACTORY_R_X3X + sizeof(ConfigRecord::INS_FACTORY_R_X3X));
static_assert(o::INS_FACTORY_R_X3Z == o::INS_FACTORY_R_X3Y + sizeof(ConfigRecord::INS_FACTORY_R_X3Y));
static_assert(o::MOUNT_SELECTION == o::INS_FACTORY_R_X3Z + sizeof(ConfigRecord::INS_FACTORY_R_X3Z));
static_assert(o::ORIGIN_LATITUDE_DEG == o::MOUNT_SELECTION + sizeof(ConfigRecord::MOUNT_SELECTION));
static_assert(o::ORIGIN_LONGITUDE_DEG == o::ORIGIN_LATITUDE_DEG + sizeof(ConfigRecord::ORIGIN_LATITUDE_DEG));
static_assert(o::ORIGIN_DEPTH_M == o::ORIGIN_LONGITUDE_DEG + sizeof(ConfigRecord::ORIGIN_LONGITUDE_DEG));
static_assert(o::PHINS_POSITION_TYPE == o::ORIGIN_DEPTH_M + sizeof(ConfigRecord::ORIGIN_DEPTH_M));
static_assert(o::XPF_CHANNEL == o::PHINS_POSITION_TYPE + sizeof(ConfigRecord::PHINS_POSITION_TYPE));
static_assert(o::TIME_SHIFT_SEC == o::XPF_CHANNEL + sizeof(ConfigRecord::XPF_CHANNEL));
static_assert(o::CONST_MOTION_ENABLE == o::TIME_SHIFT_SEC + sizeof(ConfigRecord::TIME_SHIFT_SEC));
static_assert(o::CONST_MOTION_M_SCANLINE == o::CONST_MOTION_ENABLE + sizeof(ConfigRecord::CONST_MOTION_ENABLE));
static_assert(o::UTM_ZONE_ENABLE == o::CONST_MOTION_M_SCANLINE + sizeof(ConfigRecord::CONST_MOTION_M_SCANLINE));
static_assert(o::ROTATION_ZERO == o::UTM_ZONE_ENABLE + sizeof(ConfigRecord::UTM_ZONE_ENABLE));
static_assert(o::STATIC_PROCESSING == o::ROTATION_ZERO + sizeof(ConfigRecord::ROTATION_ZERO));
static_assert(o::TZERO_PROCESSING == o::STATIC_PROCESSING + sizeof(ConfigRecord::STATIC_PROCESSING));
static_assert(o::PAN_TILT_TYPE == o::TZERO_PROCESSING + sizeof(ConfigRecord::TZERO_PROCESSING));
static_assert(o::GRAVITY_ALIGN == o::PAN_TILT_TYPE + sizeof(ConfigRecord::PAN_TILT_TYPE));
static_assert(o::COLLAR_M == o::GRAVITY_ALIGN + sizeof(ConfigRecord::GRAVITY_ALIGN));
static_assert(o::TQ_TYPE == o::COLLAR_M + sizeof(ConfigRecord::COLLAR_M));
static_assert(o::DIRECTION_SEL == o::TQ_TYPE + sizeof(ConfigRecord::TQ_TYPE));
static_assert(o::INS_TYPE == o::DIRECTION_SEL + sizeof(ConfigRecord::DIRECTION_SEL));
static_assert(o::UPSAMPLE == o::INS_TYPE + sizeof(ConfigRecord::INS_TYPE));
static_assert(o::FORCE_SETTINGS == o::UPSAMPLE + sizeof(ConfigRecord::UPSAMPLE));
static_assert(o::UTM_ZONE == o::FORCE_SETTINGS + sizeof(ConfigRecord::FORCE_SETTINGS));
static_assert(o::UTM_BAND == o::UTM_ZONE + sizeof(ConfigRecord::UTM_ZONE));
static_assert(o::SCALE_AZ == o::UTM_BAND + sizeof(ConfigRecord::UTM_BAND));
static_assert(o::SCALE_EL == o::SCALE_AZ + sizeof(ConfigRecord::SCALE_AZ));
static_assert(o::TQ_LETTER == o::SCALE_EL + sizeof(ConfigRecord::SCALE_EL));
static_assert(o::SPINNER == o::TQ_LETTER + sizeof(ConfigRecord::TQ_LETTER));
static_assert(o::SERVER_IP_ADDRESS == o::SPINNER + sizeof(ConfigRecord::SPINNER));
static_assert(o::CLIENT_IP_ADDRESS == o::SERVER_IP_ADDRESS + sizeof(ConfigRecord::SERVER_IP_ADDRESS));
static_assert(o::CLIENT_UDP_TLM_PORT == o::CLIENT_IP_ADDRESS + sizeof(ConfigRecord::CLIENT_IP_ADDRESS));
static_assert(o::CLIENT_UDP_CMD_PORT == o::CLIENT_UDP_TLM_PORT + sizeof(ConfigRecord::CLIENT_UDP_TLM_PORT));
static_assert(o::SERVER_UDP_TLM_PORT == o::CLIENT_UDP_CMD_PORT + sizeof(ConfigRecord::CLIENT_UDP_CMD_PORT));
static_assert(o::SERVER_UDP_CMD_PORT == o::SERVER_UDP_TLM_PORT + sizeof(ConfigRecord::SERVER_UDP_TLM_PORT));
static_assert(o::PACKET_SIZE_BYTES == o::SERVER_UDP_CMD_PORT + sizeof(ConfigRecord::SERVER_UDP_CMD_PORT));
static_assert(o::AUTO_RESET == o::PACKET_SIZE_BYTES + sizeof(ConfigRecord::PACKET_SIZE_BYTES));
static_assert(o::ZIP_FILES == o::AUTO_RESET + sizeof(ConfigRecord::AUTO_RESET));
static_assert(o::UNZIP_FILES == o::ZIP_FILES + sizeof(ConfigRecord::ZIP_FILES));
static_assert(o::FILE_TYPES == o::UNZIP_FILES + sizeof(ConfigRecord::UNZIP_FILES));
static_assert(o::BY_SCAN_LINE == o::FILE_TYPES + sizeof(ConfigRecord::FILE_TYPES));
static_assert(o::SCAN_LINE_IIR_FILTER == o::BY_SCAN_LINE + sizeof(ConfigRecord::BY_SCAN_LINE));
static_assert(o::MILLIS_PER_PACKET == o::SCAN_LINE_IIR_FILTER + sizeof(ConfigRecord::SCAN_LINE_IIR_FILTER));
static_assert(o::ENABLE_PCP == o::MILLIS_PER_PACKET + sizeof(ConfigRecord::MILLIS_PER_PACKET));
static_assert(o::ENABLE_SRIAT == o::ENABLE_PCP + sizeof(ConfigRecord::ENABLE_PCP));
static_assert(o::START_ANGLE_DEG == o::ENABLE_SRIAT + sizeof(ConfigRecord::ENABLE_SRIAT));
static_assert(o::END_ANGLE_DEG == o::START_ANGLE_DEG + sizeof(ConfigRecord::START_ANGLE_DEG));
static_assert(o::THERMAL_START_DEG == o::END_ANGLE_DEG + sizeof(ConfigRecord::END_ANGLE_DEG));
static_assert(o::THERMAL_STOP_DEG == o::THERMAL_START_DEG + sizeof(ConfigRecord::THERMAL_START_DEG));
static_assert(o::THERM_SNR_MIN == o::THERMAL_STOP_DEG + sizeof(ConfigRecord::THERMAL_STOP_DEG));
static_assert(o::THERM_SNR_MAX == o::THERM_SNR_MIN + sizeof(ConfigRecord::THERM_SNR_MIN));
static_assert(o::THERM_R0_MIN == o::THERM_SNR_MAX + sizeof(ConfigRecord::THERM_SNR_MAX));
static_assert(o::THERM_R0_MAX == o::THERM_R0_MIN + sizeof(ConfigRecord::THERM_R0_MIN));
static_assert(o::THERM_RATIO_MIN == o::THERM_R0_MAX + sizeof(ConfigRecord::THERM_R0_MAX));
static_assert(o::THERM_RATIO_MAX == o::THERM_RATIO_MIN + sizeof(ConfigRecord::THERM_RATIO_MIN));
static_assert(o::THERM_RATIO_MAX + sizeof(ConfigRecord::THERM_RATIO_MAX) == ConfigRecord::kSize);
// Pins two absolute positions that a consistently shifted chain would still pass. ENABLE_PCP at
// 3388 lies past the 2754 bytes of the shortest file ReadConfigFile accepts, which is why Repair
// resets it for shorter records.
static_assert(o::CFG_FILE_NAME == 2132 && o::ENABLE_PCP == 3388);

namespace {

// Calls v(offset, field of each record...) for every field in image order.
// Parse, Serialize and ConfigEquals all walk this one list.
template <class Visit, class... Records> void VisitFields(Visit&& v, Records&... r)
{
    // Each call carries its own offset, so the order only eases reading. Each field must appear
    // exactly once. A field left out is neither parsed nor compared, and ToImage leaves its bytes
    // zero. With one record the pack expands to v(offset, field); with two it expands to v(offset,
    // a.field, b.field).
    v(o::ENABLE_CRIAAT, r.ENABLE_CRIAAT...);
    v(o::ENABLE_LAS, r.ENABLE_LAS...);
    v(o::ENABLE_BRM, r.ENABLE_BRM...);
    v(o::ENABLE_E57, r.ENABLE_E57...);
    v(o::ENABLE_CSV, r.ENABLE_CSV...);
    v(o::ENABLE_NAVIEDIT, r.ENABLE_NAVIEDIT...);
    v(o::ENABLE_RIAAT, r.ENABLE_RIAAT...);
    v(o::DATA_TYPE, r.DATA_TYPE...);
    v(o::MIN_RANGE_M, r.MIN_RANGE_M...);
    v(o::MAX_RANGE_M, r.MAX_RANGE_M...);
    v(o::ENABLE_CLUTTER, r.ENABLE_CLUTTER...);
    v(o::CLUTTER_LVL, r.CLUTTER_LVL...);
    v(o::AUTO_RANGE, r.AUTO_RANGE...);
    v(o::AUTO_INTENSITY, r.AUTO_INTENSITY...);
    v(o::CLUSTER_MIN_SIZE, r.CLUSTER_MIN_SIZE...);
    v(o::CLUTTER_BIN, r.CLUTTER_BIN...);
    v(o::CLUTTER_HOOD, r.CLUTTER_HOOD...);
    v(o::CLUTTER_NEXT, r.CLUTTER_NEXT...);
    v(o::CLUTTER_PTCNT, r.CLUTTER_PTCNT...);
    v(o::CLUTTER_RANGE_M, r.CLUTTER_RANGE_M...);
    v(o::ENABLE_SNR, r.ENABLE_SNR...);
    v(o::SNR, r.SNR...);
    v(o::SNR_MAX, r.SNR_MAX...);
    v(o::POINTS_PER_PULSE, r.POINTS_PER_PULSE...);
    v(o::INPUT_FILE_MODE, r.INPUT_FILE_MODE...);
    v(o::ENABLE_GHOST, r.ENABLE_GHOST...);
    v(o::GHOST_RANGE_M, r.GHOST_RANGE_M...);
    v(o::GHOST_INTENSITY, r.GHOST_INTENSITY...);
    v(o::ENABLE_AVERAGE, r.ENABLE_AVERAGE...);
    v(o::NUM_AVERAGED, r.NUM_AVERAGED...);
    v(o::ENABLE_WALL, r.ENABLE_WALL...);
    v(o::WALL_RANGE_M, r.WALL_RANGE_M...);
    v(o::COMBINED, r.COMBINED...);
    v(o::OUT_FOLDERS, r.OUT_FOLDERS...);
    v(o::FILTER_UNITS, r.FILTER_UNITS...);
    v(o::FILE_TX_CLIENT, r.FILE_TX_CLIENT...);
    v(o::SOURCE, r.SOURCE...);
    v(o::TARGET, r.TARGET...);
    v(o::SUFFIX, r.SUFFIX...);
    v(o::XPF, r.XPF...);
    // ReadConfigFile and WriteConfigFile both check this text against the two configuration file
    // names, so it must keep its offset for older files to be recognised.
    v(o::CFG_FILE_NAME, r.CFG_FILE_NAME...);
    v(o::INS_FACTORY_OFFSET_X1, r.INS_FACTORY_OFFSET_X1...);
    v(o::INS_FACTORY_OFFSET_X2, r.INS_FACTORY_OFFSET_X2...);
    v(o::INS_FACTORY_OFFSET_X3, r.INS_FACTORY_OFFSET_X3...);
    v(o::INS_FACTORY_R_X1X, r.INS_FACTORY_R_X1X...);
    v(o::INS_FACTORY_R_X1Y, r.INS_FACTORY_R_X1Y...);
    v(o::INS_FACTORY_R_X1Z, r.INS_FACTORY_R_X1Z...);
    v(o::INS_FACTORY_R_X2X, r.INS_FACTORY_R_X2X...);
    v(o::INS_FACTORY_R_X2Y, r.INS_FACTORY_R_X2Y...);
    v(o::INS_FACTORY_R_X2Z, r.INS_FACTORY_R_X2Z...);
    v(o::INS_FACTORY_R_X3X, r.INS_FACTORY_R_X3X...);
    v(o::INS_FACTORY_R_X3Y, r.INS_FACTORY_R_X3Y...);
    v(o::INS_FACTORY_R_X3Z, r.INS_FACTORY_R_X3Z...);
    v(o::MOUNT_SELECTION, r.MOUNT_SELECTION...);
    v(o::ORIGIN_LATITUDE_DEG, r.ORIGIN_LATITUDE_DEG...);
    v(o::ORIGIN_LONGITUDE_DEG, r.ORIGIN_LONGITUDE_DEG...);
    v(o::ORIGIN_DEPTH_M, r.ORIGIN_DEPTH_M...);
    v(o::PHINS_POSITION_TYPE, r.PHINS_POSITION_TYPE...);
    v(o::XPF_CHANNEL, r.XPF_CHANNEL...);
    v(o::TIME_SHIFT_SEC, r.TIME_SHIFT_SEC...);
    v(o::CONST_MOTION_ENABLE, r.CONST_MOTION_ENABLE...);
    v(o::CONST_MOTION_M_SCANLINE, r.CONST_MOTION_M_SCANLINE...);
    v(o::UTM_ZONE_ENABLE, r.UTM_ZONE_ENABLE...);
    v(o::ROTATION_ZERO, r.ROTATION_ZERO...);
    v(o::STATIC_PROCESSING, r.STATIC_PROCESSING...);
    v(o::TZERO_PROCESSING, r.TZERO_PROCESSING...);
    v(o::PAN_TILT_TYPE, r.PAN_TILT_TYPE...);
    v(o::GRAVITY_ALIGN, r.GRAVITY_ALIGN...);
    v(o::COLLAR_M, r.COLLAR_M...);
    v(o::TQ_TYPE, r.TQ_TYPE...);
    v(o::DIRECTION_SEL, r.DIRECTION_SEL...);
    v(o::INS_TYPE, r.INS_TYPE...);
    v(o::UPSAMPLE, r.UPSAMPLE...);
    v(o::FORCE_SETTINGS, r.FORCE_SETTINGS...);
    v(o::UTM_ZONE, r.UTM_ZONE...);
    v(o::UTM_BAND, r.UTM_BAND...);
    v(o::SCALE_AZ, r.SCALE_AZ...);
    v(o::SCALE_EL, r.SCALE_EL...);
    v(o::TQ_LETTER, r.TQ_LETTER...);
    v(o::SPINNER, r.SPINNER...);
    v(o::SERVER_IP_ADDRESS, r.SERVER_IP_ADDRESS...);
    v(o::CLIENT_IP_ADDRESS, r.CLIENT_IP_ADDRESS...);
    v(o::CLIENT_UDP_TLM_PORT, r.CLIENT_UDP_TLM_PORT...);
    v(o::CLIENT_UDP_CMD_PORT, r.CLIENT_UDP_CMD_PORT...);
    v(o::SERVER_UDP_TLM_PORT, r.SERVER_UDP_TLM_PORT...);
    v(o::SERVER_UDP_CMD_PORT, r.SERVER_UDP_CMD_PORT...);
    v(o::PACKET_SIZE_BYTES, r.PACKET_SIZE_BYTES...);
    v(o::AUTO_RESET, r.AUTO_RESET...);
    v(o::ZIP_FILES, r.ZIP_FILES...);
    v(o::UNZIP_FILES, r.UNZIP_FILES...);
    v(o::FILE_TYPES, r.FILE_TYPES...);
    v(o::BY_SCAN_LINE, r.BY_SCAN_LINE...);
    v(o::SCAN_LINE_IIR_FILTER, r.SCAN_LINE_IIR_FILTER...);
    v(o::MILLIS_PER_PACKET, r.MILLIS_PER_PACKET...);
    v(o::ENABLE_PCP, r.ENABLE_PCP...);
    v(o::ENABLE_SRIAT, r.ENABLE_SRIAT...);
    v(o::START_ANGLE_DEG, r.START_ANGLE_DEG...);
    v(o::END_ANGLE_DEG, r.END_ANGLE_DEG...);
    v(o::THERMAL_START_DEG, r.THERMAL_START_DEG...);
    v(o::THERMAL_STOP_DEG, r.THERMAL_STOP_DEG...);
    v(o::THERM_SNR_MIN, r.THERM_SNR_MIN...);
    v(o::THERM_SNR_MAX, r.THERM_SNR_MAX...);
    v(o::THERM_R0_MIN, r.THERM_R0_MIN...);
    v(o::THERM_R0_MAX, r.THERM_R0_MAX...);
    v(o::THERM_RATIO_MIN, r.THERM_RATIO_MIN...);
    v(o::THERM_RATIO_MAX, r.THERM_RATIO_MAX...);
}

// Overload resolution picks the reader from the member's type, and each le::Get reads
// little-endian at p + off. p must point to at least kSize bytes.
struct ImageReader {
    const uint8_t* p;
    void operator()(size_t off, uint8_t& v) const { v = le::GetU8(p, off); }
    void operator()(size_t off, int8_t& v) const { v = le::GetI8(p, off); }
    void operator()(size_t off, uint16_t& v) const { v = le::GetU16(p, off); }
    void operator()(size_t off, int32_t& v) const { v = le::GetI32(p, off); }
    void operator()(size_t off, float& v) const { v = le::GetF32(p, off); }
    void operator()(size_t off, double& v) const { v = le::GetF64(p, off); }
    template <size_t N> void operator()(size_t off, char (&text)[N]) const
    {
        // All N bytes are copied, including any bytes after the terminator, so bytes after the
        // terminator come back unchanged.
        std::memcpy(text, p + off, N);
        // A field with no terminator among its N bytes loses its last byte. For example, N = 4
        // holding "ABCD" becomes "ABC" plus the terminator, so later string use stops inside the
        // field.
        if (std::memchr(text, 0, N) == nullptr)
            text[N - 1] = 0;
    }
};

// Mirror of ImageReader for the same member types. Serialize needs an overload for every type that
// VisitFields passes.
struct ImageWriter {
    uint8_t* p;
    void operator()(size_t off, uint8_t v) const { le::PutU8(p, off, v); }
    void operator()(size_t off, int8_t v) const { le::PutI8(p, off, v); }
    void operator()(size_t off, uint16_t v) const { le::PutU16(p, off, v); }
    void operator()(size_t off, int32_t v) const { le::PutI32(p, off, v); }
    void operator()(size_t off, float v) const { le::PutF32(p, off, v); }
    void operator()(size_t off, double v) const { le::PutF64(p, off, v); }
    // Copies the whole array, not just the text. Bytes left behind the terminator, such as those
    // SetStationDefaults leaves after clearing a folder's first byte, still go into the image.
    template <size_t N> void operator()(size_t off, const char (&text)[N]) const { std::memcpy(p + off, text, N); }
};

// Texts compare up to their terminator, never past the field's end.
template <size_t N> bool SameText(const char (&a)[N], const char (&b)[N])
{
    // strnlen bounds the scan at N, so a field without a terminator is measured as N bytes and
    // nothing past the array is read.
    size_t lenA = strnlen(a, N);
    // Lengths must match, and only the bytes before the terminator are compared. "AB\0X" and
    // "AB\0Y" compare equal even though their images differ.
    return lenA == strnlen(b, N) && std::memcmp(a, b, lenA) == 0;
}

// Collects the result across the whole visit. Once a difference is seen, equal stays false, and
// the remaining fields are still visited.
struct FieldComparer {
    bool equal = true;

    // Differences at these four offsets never make two records unequal. Only the numeric overload
    // consults this; text fields are always compared.
    static bool Compared(size_t off)
    {
        return off != o::ENABLE_CRIAAT && off != o::ENABLE_NAVIEDIT && off != o::FILTER_UNITS && off != o::ENABLE_PCP;
    }
    // Numbers compare by value, so 0.0 equals -0.0 and a NaN equals nothing.
    template <class T> void operator()(size_t off, const T& a, const T& b)
    {
        if (Compared(off) && !(a == b))
            equal = false;
    }
    // For char arrays this overload is more specialised than the generic one, so text goes through
    // SameText rather than array ==, which would compare addresses.
    template <size_t N> void operator()(size_t, const char (&a)[N], const char (&b)[N])
    {
        if (!SameText(a, b))
            equal = false;
    }
};

// Bounded text copy; the rest of the field is cleared.
// The fields both variants set.
void SetCommonDefaults(ConfigRecord& r, bool remote)
{
    // ENABLE_CRIAAT, SNR_MAX, INPUT_FILE_MODE, OUT_FOLDERS and FILTER_UNITS are set neither here
    // nor in SetStationDefaults. SetDefaults leaves them as the record held them, which is what
    // ReadConfigFile relies on when it falls back to defaults.
    r.ENABLE_LAS = 0;
    r.ENABLE_BRM = 0;
    r.ENABLE_E57 = 0;
    r.ENABLE_CSV = 0;
    r.ENABLE_NAVIEDIT = 0;
    r.ENABLE_RIAAT = 0;
    r.DATA_TYPE = 3;
    r.MIN_RANGE_M = 0.0f;
    r.MAX_RANGE_M = 0.0f;
    r.ENABLE_CLUTTER = 0;
    r.CLUTTER_LVL = 0;
    r.AUTO_RANGE = 0;
    r.AUTO_INTENSITY = 0;
    // This clutter block uses the same values that Repair restores for short records or an
    // out-of-range CLUTTER_LVL. Change both together, or a repaired file will differ from a fresh
    // one.
    r.CLUSTER_MIN_SIZE = 25;
    r.CLUTTER_BIN = 1;
    r.CLUTTER_HOOD = 2;
    r.CLUTTER_NEXT = 3;
    r.CLUTTER_PTCNT = 3;
    r.CLUTTER_RANGE_M = 0.02f;
    r.ENABLE_SNR = 0;
    r.SNR = 0;
    // This is the top of the 1..5 range that Repair and WriteConfigFile clamp POINTS_PER_PULSE to.
    r.POINTS_PER_PULSE = 5;
    r.ENABLE_GHOST = 0;
    r.GHOST_RANGE_M = 0.0f;
    r.GHOST_INTENSITY = 0;
    r.ENABLE_AVERAGE = 0;
    r.NUM_AVERAGED = 1;
    r.ENABLE_WALL = 0;
    r.WALL_RANGE_M = 0.0f;
    r.COMBINED = 0;
    r.ENABLE_PCP = 0;
    // The station variant starts at 1 and the remote at 0. ReadConfigFile sets 1 again after every
    // read of the station file.
    r.FILE_TX_CLIENT = remote ? 0 : 1;
}

// The station's own settings, which the remote variant keeps. The folder
// texts lose only their first byte, as the operator's dialogs expect.
void SetStationDefaults(ConfigRecord& r)
{
    r.SOURCE[0] = 0;
    r.TARGET[0] = 0;
    r.SUFFIX[0] = 0;
    r.XPF[0] = 0;
    // This name is what ReadConfigFile accepts as the station's own record and what
    // WriteConfigFile writes to.
    SetFieldText(r.CFG_FILE_NAME, kConfigFileName);
    r.INS_FACTORY_OFFSET_X1 = 0.322599f;
    r.INS_FACTORY_OFFSET_X2 = 0.019308f;
    r.INS_FACTORY_OFFSET_X3 = -0.204632f;
    // Rows (0, 0, 1), (-1, 0, 0), (0, -1, 0).
    r.INS_FACTORY_R_X1X = 0.0f;
    r.INS_FACTORY_R_X1Y = 0.0f;
    r.INS_FACTORY_R_X1Z = 1.0f;
    r.INS_FACTORY_R_X2X = -1.0f;
    r.INS_FACTORY_R_X2Y = 0.0f;
    r.INS_FACTORY_R_X2Z = 0.0f;
    r.INS_FACTORY_R_X3X = 0.0f;
    r.INS_FACTORY_R_X3Y = -1.0f;
    r.INS_FACTORY_R_X3Z = 0.0f;
    r.MOUNT_SELECTION = 93;
    r.ORIGIN_LATITUDE_DEG = 0.0;
    r.ORIGIN_LONGITUDE_DEG = 0.0;
    r.ORIGIN_DEPTH_M = 0.0;
    r.PHINS_POSITION_TYPE = 0;
    r.XPF_CHANNEL = 0;
    r.TIME_SHIFT_SEC = 0.0;
    r.CONST_MOTION_ENABLE = 0;
    r.CONST_MOTION_M_SCANLINE = 0.0f;
    r.UTM_ZONE_ENABLE = 0;
    // This is consistent with the rotation rows above. Their absolute values sum to 3, so
    // UpdateRotationZeroFlag would also give 0.
    r.ROTATION_ZERO = 0;
    r.STATIC_PROCESSING = 1;
    r.TZERO_PROCESSING = 1;
    r.PAN_TILT_TYPE = 0;
    r.GRAVITY_ALIGN = 1;
    r.COLLAR_M = 0.0;
    r.TQ_TYPE = 4;
    // Repair substitutes the same value when a read record holds 0.
    r.DIRECTION_SEL = 6;
    r.INS_TYPE = 4;
    r.UPSAMPLE = 0;
    r.FORCE_SETTINGS = 0;
    r.UTM_ZONE = 0;
    r.UTM_BAND = '-';
    r.SCALE_AZ = 1.0f;
    r.SCALE_EL = 1.0f;
    r.TQ_LETTER = '-';
    r.SPINNER = 0;
    SetFieldText(r.SERVER_IP_ADDRESS, "127.0.0.1");
    SetFieldText(r.CLIENT_IP_ADDRESS, "127.0.0.1");
    // Crossed: each station's telemetry port is the other's command port.
    r.CLIENT_UDP_TLM_PORT = 2015;
    r.CLIENT_UDP_CMD_PORT = 2016;
    r.SERVER_UDP_TLM_PORT = 2016;
    r.SERVER_UDP_CMD_PORT = 2015;
    r.PACKET_SIZE_BYTES = 6000;
    r.AUTO_RESET = 1;
    r.ZIP_FILES = 1;
    r.UNZIP_FILES = 1;
    SetFieldText(r.FILE_TYPES, "*.7z");
    r.BY_SCAN_LINE = 0;
    r.SCAN_LINE_IIR_FILTER = 1;
    // This matches the fallback Repair uses when a read value lies outside 5..10000.
    r.MILLIS_PER_PACKET = 150;
    r.ENABLE_SRIAT = 0;
    r.START_ANGLE_DEG = 0.0f;
    r.END_ANGLE_DEG = 360.0f;
    r.THERMAL_START_DEG = 0.0f;
    r.THERMAL_STOP_DEG = 360.0f;
    r.THERM_SNR_MIN = 0;
    r.THERM_SNR_MAX = 2048;
    r.THERM_R0_MIN = 0;
    r.THERM_R0_MAX = 2048;
    r.THERM_RATIO_MIN = 0.0f;
    r.THERM_RATIO_MAX = 1.0f;
}

} // namespace

// Overwrites every listed field from the image; m_pLog is not in the list and is untouched. The
// buffer must hold kSize bytes even when the file was shorter, as ReadConfigFile ensures by
// starting from a serialized default image.
void ConfigRecord::Parse(const uint8_t* image)
{
    VisitFields(ImageReader{image}, *this);
}

// The asserts prove the fields cover every byte up to kSize, so every byte of the image is
// written.
void ConfigRecord::Serialize(uint8_t* image) const
{
    VisitFields(ImageWriter{image}, *this);
}

ConfigRecord::Image ConfigRecord::ToImage() const
{
    // The image is value-initialised before filling. The asserts leave no byte uncovered, so the
    // result depends only on the record.
    Image image{};
    Serialize(image.data());
    return image;
}

// Copies every member by assignment, then restores this record's own log pointer. A copied record
// therefore keeps logging where it did, and assigning a record to itself leaves it unchanged.
void ConfigRecord::AssignSettings(const ConfigRecord& other)
{
    StatusLog* log = m_pLog;
    *this = other;
    m_pLog = log;
}

// The same object may be passed as both copy and record, as ReadConfigFile does. The defaults are
// applied in place, and the self-assignment keeps the log pointer.
ConfigRecord& ConfigRecord::SetDefaults(ConfigRecord& copy, ConfigRecord& record, bool remote)
{
    SetCommonDefaults(record, remote);
    // The remote variant sets only its file name beyond the common fields. WriteConfigFile then
    // saves it to the remote path, and ReadConfigFile rejects it if it is found in the station
    // file.
    if (remote)
        SetFieldText(record.CFG_FILE_NAME, kRemoteConfigFileName);
    else
        SetStationDefaults(record);
    copy.AssignSettings(record);
    return copy;
}

// Recomputes ROTATION_ZERO from the nine matrix entries rather than trusting the stored value.
// Both WriteConfigFile and ReadConfigFile call it, so the flag follows the matrix on every save
// and load.
bool ConfigRecord::UpdateRotationZeroFlag()
{
    const float values[9] = {INS_FACTORY_R_X1X, INS_FACTORY_R_X1Y, INS_FACTORY_R_X1Z,
                             INS_FACTORY_R_X2X, INS_FACTORY_R_X2Y, INS_FACTORY_R_X2Z,
                             INS_FACTORY_R_X3X, INS_FACTORY_R_X3Y, INS_FACTORY_R_X3Z};
    float sum = 0.0f;
    for (float v : values)
        sum += std::fabs(v);
    // The flag is 1 only when the absolute values sum below 1e-6, that is, when every entry is
    // practically zero. The default rows sum to 3 and give 0. A NaN entry makes the sum NaN; the
    // comparison is then false and the flag is 0.
    ROTATION_ZERO = sum < 1e-6f ? 1 : 0;
    return ROTATION_ZERO != 0;
}

// The records count as equal when every text field matches up to its terminator and every numeric
// field outside the four skipped offsets compares equal by value.
bool ConfigRecord::ConfigEquals(const ConfigRecord& a, const ConfigRecord& b)
{
    FieldComparer compare;
    // Walks both records in parallel. Each visitor call receives the same field from a and from b
    // at one offset.
    VisitFields(compare, a, b);
    return compare.equal;
}
