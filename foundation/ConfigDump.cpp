// The configuration dump that heads each entry of the daily processing log:
//
//   "Brinemap Version, 7.01.02.009 Configuration Parameters:\n"
//   101 lines "   KEY<blanks>= value \n", in the fixed order below.
//
// The key column widths are the historical ones and differ between the older
// keys (26 characters before "=") and the SRIAT and thermal keys (23): the
// dump is read by people and by scripts that expect these exact lines.
// Numbers print as "%d", decimals as "%f" (a float widened to double), always
// with the C locale's decimal point whatever the user's locale.

#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/Version.h"
#include "platform/CLocale.h"
#include "platform/FieldText.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace {

// Pan-tilt names by PAN_TILT_TYPE, each eight characters right-aligned.
constexpr const char* kPanTiltNames[4] = {"    None", "Sidus_PT", " Sidus_P", "   KW_PT"};
// Units labels by FILTER_UNITS.
constexpr const char* kUnitsLabels[4] = {"Cnts", "mVolts", "Cyclone", "CC"};


// Formats one printf-style line into a 1024-byte stack buffer and appends it to text; the format
// attribute lets the compiler check each caller's arguments against its format string. A
// formatting error, a negative result, appends nothing.
__attribute__((format(printf, 2, 3))) void AppendF(std::string& text, const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text would have, not what fit, so an n of 1024 or
    // more means the buffer cut the line off.
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0)
        return;
    // A result below the buffer size means the whole line fit, so it is appended straight from the
    // stack with no allocation.
    if (static_cast<size_t>(n) < sizeof line) {
        text.append(line, static_cast<size_t>(n));
        return;
    }
    // A very large double prints more than a line's buffer: format again in
    // a buffer of the full size.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up the argument list and it cannot be read again, so it is
    // restarted before the second pass.
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    // Drops the terminator the buffer needed room for, leaving exactly n characters: an n of 1500
    // gives a 1501-byte buffer cut back to 1500.
    big.resize(static_cast<size_t>(n));
    text += big;
}

// Texts print up to their terminator and never past their field.
const char* TrueFalse(unsigned value) { return value != 0 ? "true" : "false"; }

// A value without a name (an out-of-range table index) prints as its number.
std::string NameOf(const char* const* names, size_t count, long long value)
{
    // The unsigned comparison runs only after the sign test, so a negative value never wraps to a
    // huge index; a PAN_TILT_TYPE of 5 with four names prints "5".
    if (value >= 0 && static_cast<unsigned long long>(value) < count)
        return names[value];
    return std::to_string(value);
}

void AppendPaths(std::string& t, const ConfigRecord& r)
{
    // Each path line holds the field's text as stored, with no quoting, so blanks inside a value
    // look the same as the column's padding.
    AppendF(t, "   CFG_FILE_NAME          = %s \n", FieldText(r.CFG_FILE_NAME).c_str());
    AppendF(t, "   SOURCE                 = %s \n", FieldText(r.SOURCE).c_str());
    AppendF(t, "   TARGET                 = %s \n", FieldText(r.TARGET).c_str());
    AppendF(t, "   SUFFIX                 = %s \n", FieldText(r.SUFFIX).c_str());
    AppendF(t, "   XPF                    = %s \n", FieldText(r.XPF).c_str());
}

void AppendOutputsAndFilters(std::string& t, const ConfigRecord& r)
{
    // Output switches print as numbers here, while the later switches print as true or false
    // through TrueFalse; the difference is part of the line format the dump keeps.
    AppendF(t, "   ENABLE_LAS             = %d \n", r.ENABLE_LAS);
    AppendF(t, "   ENABLE_BRM             = %d \n", r.ENABLE_BRM);
    AppendF(t, "   ENABLE_E57             = %d \n", r.ENABLE_E57);
    AppendF(t, "   ENABLE_CSV             = %d \n", r.ENABLE_CSV);
    AppendF(t, "   ENABLE_RIAAT           = %d \n", r.ENABLE_RIAAT);
    AppendF(t, "   DATA_TYPE              = %d \n", r.DATA_TYPE);
    // A float passed to a variadic call is promoted to double anyway; the cast only makes the
    // widening that %f relies on visible.
    AppendF(t, "   MIN_RANGE_M            = %f \n", static_cast<double>(r.MIN_RANGE_M));
    AppendF(t, "   MAX_RANGE_M            = %f \n", static_cast<double>(r.MAX_RANGE_M));
    AppendF(t, "   ENABLE_CLUTTER         = %d \n", r.ENABLE_CLUTTER);
    AppendF(t, "   AUTO_RANGE             = %d \n", r.AUTO_RANGE);
    AppendF(t, "   CLUTTER_LVL            = %d \n", r.CLUTTER_LVL);
    AppendF(t, "   AUTO_INTENSITY         = %d \n", r.AUTO_INTENSITY);
    AppendF(t, "   CLUSTER_MIN_SIZE       = %d \n", r.CLUSTER_MIN_SIZE);
    AppendF(t, "   CLUTTER_BIN            = %d \n", r.CLUTTER_BIN);
    AppendF(t, "   CLUTTER_HOOD           = %d \n", r.CLUTTER_HOOD);
    AppendF(t, "   CLUTTER_NEXT           = %d \n", r.CLUTTER_NEXT);
    AppendF(t, "   CLUTTER_PTCNT          = %d \n", r.CLUTTER_PTCNT);
    AppendF(t, "   CLUTTER_RANGE_M        = %f \n", static_cast<double>(r.CLUTTER_RANGE_M));
    AppendF(t, "   ENABLE_SNR             = %d \n", r.ENABLE_SNR);
    AppendF(t, "   SNR                    = %d \n", r.SNR);
    AppendF(t, "   SNR_MAX                = %d \n", r.SNR_MAX);
    AppendF(t, "   POINTS_PER_PULSE       = %d \n", r.POINTS_PER_PULSE);
}

// The mount and motion section: the three lever-arm offsets and the rotation's nine entries row by
// row, then origin, timing and processing switches.
void AppendMount(std::string& t, const ConfigRecord& r)
{
    AppendF(t, "   INS_FACTORY_OFFSET_X1  = %f \n", static_cast<double>(r.INS_FACTORY_OFFSET_X1));
    AppendF(t, "   INS_FACTORY_OFFSET_X2  = %f \n", static_cast<double>(r.INS_FACTORY_OFFSET_X2));
    AppendF(t, "   INS_FACTORY_OFFSET_X3  = %f \n", static_cast<double>(r.INS_FACTORY_OFFSET_X3));
    AppendF(t, "   INS_FACTORY_R_X1X      = %f \n", static_cast<double>(r.INS_FACTORY_R_X1X));
    AppendF(t, "   INS_FACTORY_R_X1Y      = %f \n", static_cast<double>(r.INS_FACTORY_R_X1Y));
    AppendF(t, "   INS_FACTORY_R_X1Z      = %f \n", static_cast<double>(r.INS_FACTORY_R_X1Z));
    AppendF(t, "   INS_FACTORY_R_X2X      = %f \n", static_cast<double>(r.INS_FACTORY_R_X2X));
    AppendF(t, "   INS_FACTORY_R_X2Y      = %f \n", static_cast<double>(r.INS_FACTORY_R_X2Y));
    AppendF(t, "   INS_FACTORY_R_X2Z      = %f \n", static_cast<double>(r.INS_FACTORY_R_X2Z));
    AppendF(t, "   INS_FACTORY_R_X3X      = %f \n", static_cast<double>(r.INS_FACTORY_R_X3X));
    AppendF(t, "   INS_FACTORY_R_X3Y      = %f \n", static_cast<double>(r.INS_FACTORY_R_X3Y));
    AppendF(t, "   INS_FACTORY_R_X3Z      = %f \n", static_cast<double>(r.INS_FACTORY_R_X3Z));
    AppendF(t, "   MOUNT_SELECTION        = %d \n", r.MOUNT_SELECTION);
    AppendF(t, "   ORIGIN_LATITUDE_DEG    = %f \n", r.ORIGIN_LATITUDE_DEG);
    AppendF(t, "   ORIGIN_LONGITUDE_DEG   = %f \n", r.ORIGIN_LONGITUDE_DEG);
    AppendF(t, "   ORIGIN_DEPTH_M         = %f \n", r.ORIGIN_DEPTH_M);
    AppendF(t, "   PHINS_POSITION_TYPE    = %d \n", r.PHINS_POSITION_TYPE);
    AppendF(t, "   XPF_CHANNEL            = %d \n", r.XPF_CHANNEL);
    AppendF(t, "   TIME_SHIFT_SEC         = %f \n", r.TIME_SHIFT_SEC);
    // Any nonzero value prints true, so a switch stored as 2 shows as true, not 2.
    AppendF(t, "   CONST_MOTION_ENABLE    = %s \n", TrueFalse(r.CONST_MOTION_ENABLE));
    // The 23-character key fills the whole column, leaving no blank before the equals sign.
    AppendF(t, "   CONST_MOTION_M_SCANLINE= %f \n", static_cast<double>(r.CONST_MOTION_M_SCANLINE));
    AppendF(t, "   UTM_ZONE_ENABLE        = %s \n", TrueFalse(r.UTM_ZONE_ENABLE));
    AppendF(t, "   STATIC_PROCESSING      = %s \n", TrueFalse(r.STATIC_PROCESSING));
    AppendF(t, "   TZERO_PROCESSING       = %s \n", TrueFalse(r.TZERO_PROCESSING));
    AppendF(t, "   GRAVITY_ALIGN          = %s \n", TrueFalse(r.GRAVITY_ALIGN));
    // A PAN_TILT_TYPE of 0 to 3 prints its eight-character name, any other value its number.
    AppendF(t, "   PAN_TILT_TYPE          = %s \n", NameOf(kPanTiltNames, 4, r.PAN_TILT_TYPE).c_str());
    AppendF(t, "   COLLAR_M               = %f \n", r.COLLAR_M);
}

void AppendSensor(std::string& t, const ConfigRecord& r)
{
    // Sensor model names come from the shared SensorModelNames table; a TQ_TYPE outside it prints
    // as its number.
    AppendF(t, "   TQ_TYPE                = %s \n",
            NameOf(SensorModelNames.data(), SensorModelNames.size(), r.TQ_TYPE).c_str());
    AppendF(t, "   DIRECTION_SEL          = %d \n", r.DIRECTION_SEL);
    AppendF(t, "   INS_TYPE               = %d \n", r.INS_TYPE);
    AppendF(t, "   UPSAMPLE               = %d \n", r.UPSAMPLE);
    AppendF(t, "   UTM_ZONE               = %d \n", r.UTM_ZONE);
    AppendF(t, "   UTM_BAND               = %d \n", r.UTM_BAND);
    AppendF(t, "   SCALE_AZ               = %f \n", static_cast<double>(r.SCALE_AZ));
    AppendF(t, "   SCALE_EL               = %f \n", static_cast<double>(r.SCALE_EL));
    t += "   TQ_LETTER              = ";
    t += static_cast<char>(r.TQ_LETTER); // the byte as it is, as "%c" prints it
    t += " \n";
    AppendF(t, "   SPINNER                = %s \n", TrueFalse(r.SPINNER));
    AppendF(t, "   INPUT_FILE_MODE        = %d \n", r.INPUT_FILE_MODE);
    AppendF(t, "   ENABLE_GHOST           = %s \n", TrueFalse(r.ENABLE_GHOST));
    AppendF(t, "   GHOST_RANGE_M          = %f \n", static_cast<double>(r.GHOST_RANGE_M));
    AppendF(t, "   GHOST_INTENSITY        = %d \n", r.GHOST_INTENSITY);
    AppendF(t, "   ENABLE_WALL            = %s \n", TrueFalse(r.ENABLE_WALL));
    AppendF(t, "   WALL_RANGE_M           = %f \n", static_cast<double>(r.WALL_RANGE_M));
    AppendF(t, "   ENABLE_AVERAGE         = %s \n", TrueFalse(r.ENABLE_AVERAGE));
    // The key keeps its blank instead of the field's underscore: the line prints as the readers of
    // the dump expect it.
    AppendF(t, "   NUM AVERAGED           = %d \n", r.NUM_AVERAGED);
    AppendF(t, "   COMBINED               = %s \n", TrueFalse(r.COMBINED));
    AppendF(t, "   OUT_FOLDERS            = %s \n", TrueFalse(r.OUT_FOLDERS));
    // Indexed with no bounds test, unlike the named tables: DumpConfiguration resets a
    // FILTER_UNITS above 3 to 0 before it calls this, so the helper relies on that order.
    AppendF(t, "   FILTER_UNITS           = %s \n", kUnitsLabels[r.FILTER_UNITS]);
    AppendF(t, "   FILE_TX_CLIENT         = %s \n", TrueFalse(r.FILE_TX_CLIENT));
}

void AppendLink(std::string& t, const ConfigRecord& r)
{
    // The link section: addresses as bounded text, ports and packet timing as numbers, the
    // switches as true or false.
    AppendF(t, "   SERVER_IP_ADDRESS      = %s \n", FieldText(r.SERVER_IP_ADDRESS).c_str());
    AppendF(t, "   CLIENT_IP_ADDRESS      = %s \n", FieldText(r.CLIENT_IP_ADDRESS).c_str());
    AppendF(t, "   CLIENT_UDP_TLM_PORT    = %d \n", r.CLIENT_UDP_TLM_PORT);
    AppendF(t, "   CLIENT_UDP_CMD_PORT    = %d \n", r.CLIENT_UDP_CMD_PORT);
    AppendF(t, "   SERVER_UDP_TLM_PORT    = %d \n", r.SERVER_UDP_TLM_PORT);
    AppendF(t, "   SERVER_UDP_CMD_PORT    = %d \n", r.SERVER_UDP_CMD_PORT);
    AppendF(t, "   PACKET_SIZE_BYTES      = %d \n", r.PACKET_SIZE_BYTES);
    AppendF(t, "   MILLIS_PER_PACKET      = %d \n", r.MILLIS_PER_PACKET);
    AppendF(t, "   AUTO_RESET             = %s \n", TrueFalse(r.AUTO_RESET));
    AppendF(t, "   ZIP_FILES              = %s \n", TrueFalse(r.ZIP_FILES));
    AppendF(t, "   UNZIP_FILES            = %s \n", TrueFalse(r.UNZIP_FILES));
    AppendF(t, "   FILE_TYPES             = %s \n", FieldText(r.FILE_TYPES).c_str());
    AppendF(t, "   BY_SCAN_LINE           = %s \n", TrueFalse(r.BY_SCAN_LINE));
    AppendF(t, "   SCAN_LINE_IIR_FILTER   = %d \n", r.SCAN_LINE_IIR_FILTER);
}

// The last section of the dump: nothing is appended after the thermal ratio line, so that line
// ends the text.
void AppendSriat(std::string& t, const ConfigRecord& r)
{
    // The switch prints as its number, as the line's "%d" says.
    AppendF(t, "   ENABLE_SRIAT        = %d \n", r.ENABLE_SRIAT);
    AppendF(t, "   START_ANGLE_DEG     = %f \n", static_cast<double>(r.START_ANGLE_DEG));
    AppendF(t, "   END_ANGLE_DEG       = %f \n", static_cast<double>(r.END_ANGLE_DEG));
    AppendF(t, "   THERMAL_START_DEG   = %f \n", static_cast<double>(r.THERMAL_START_DEG));
    AppendF(t, "   THERMAL_STOP_DEG    = %f \n", static_cast<double>(r.THERMAL_STOP_DEG));
    AppendF(t, "   THERM_SNR_MIN       = %d \n", r.THERM_SNR_MIN);
    AppendF(t, "   THERM_SNR_MAX       = %d \n", r.THERM_SNR_MAX);
    AppendF(t, "   THERM_R0_MIN        = %d \n", r.THERM_R0_MIN);
    AppendF(t, "   THERM_R0_MAX        = %d \n", r.THERM_R0_MAX);
    AppendF(t, "   THERM_RATIO_MIN     = %f \n", static_cast<double>(r.THERM_RATIO_MIN));
    AppendF(t, "   THERM_RATIO_MAX     = %f \n", static_cast<double>(r.THERM_RATIO_MAX));
}

} // namespace

// Takes the record by non-const reference because it may correct FILTER_UNITS in place: the
// caller's own record changes, not a copy.
void ConfigRecord::DumpConfiguration(ConfigRecord& record, std::string& text)
{
    // An unknown unit is corrected in the record itself, so the filters and
    // the dialog agree with what the dump shows.
    if (record.FILTER_UNITS > 3)
        record.FILTER_UNITS = 0;

    // Constructed before any formatting and alive until the function returns, so no line is
    // written under the user's locale.
    ScopedCLocale cLocale;
    // The dump replaces whatever text held before instead of adding to it.
    text.clear();
    // Minor, revision and build are zero-padded to two, two and three digits: 7, 1, 2 and 9 give
    // 7.01.02.009.
    AppendF(text, "Brinemap Version, %d.%02d.%02d.%03d Configuration Parameters:\n", kVersionMajor, kVersionMinor,
            kVersionRevision, kVersionBuild);
    // The sections in their fixed order: 5 path, 22 output and filter, 27 mount, 22 sensor, 14
    // link and 11 SRIAT lines, the 101 key lines of the format.
    AppendPaths(text, record);
    AppendOutputsAndFilters(text, record);
    AppendMount(text, record);
    AppendSensor(text, record);
    AppendLink(text, record);
    AppendSriat(text, record);
}
