#include "engine/ProcessingSettings.h"

#include "foundation/StatusLog.h"

#include <cmath>
#include <string>

namespace {

struct NamedValue {
    const char* name;
    double value;
};

struct NamedIndex {
    const char* name;
    int value;
    int highest; // 0 (not set) to highest are known
};

} // namespace

bool ProcessingSettingsUsable(const ConfigRecord& c, std::string_view path, StatusLog* log)
{
    const std::string file(path);
    const NamedValue values[] = {
        {"MIN_RANGE_M", c.MIN_RANGE_M},
        {"MAX_RANGE_M", c.MAX_RANGE_M},
        {"CLUTTER_RANGE_M", c.CLUTTER_RANGE_M},
        {"GHOST_RANGE_M", c.GHOST_RANGE_M},
        {"WALL_RANGE_M", c.WALL_RANGE_M},
        {"INS_FACTORY_OFFSET_X1", c.INS_FACTORY_OFFSET_X1},
        {"INS_FACTORY_OFFSET_X2", c.INS_FACTORY_OFFSET_X2},
        {"INS_FACTORY_OFFSET_X3", c.INS_FACTORY_OFFSET_X3},
        {"INS_FACTORY_R_X1X", c.INS_FACTORY_R_X1X},
        {"INS_FACTORY_R_X1Y", c.INS_FACTORY_R_X1Y},
        {"INS_FACTORY_R_X1Z", c.INS_FACTORY_R_X1Z},
        {"INS_FACTORY_R_X2X", c.INS_FACTORY_R_X2X},
        {"INS_FACTORY_R_X2Y", c.INS_FACTORY_R_X2Y},
        {"INS_FACTORY_R_X2Z", c.INS_FACTORY_R_X2Z},
        {"INS_FACTORY_R_X3X", c.INS_FACTORY_R_X3X},
        {"INS_FACTORY_R_X3Y", c.INS_FACTORY_R_X3Y},
        {"INS_FACTORY_R_X3Z", c.INS_FACTORY_R_X3Z},
        {"ORIGIN_LATITUDE_DEG", c.ORIGIN_LATITUDE_DEG},
        {"ORIGIN_LONGITUDE_DEG", c.ORIGIN_LONGITUDE_DEG},
        {"ORIGIN_DEPTH_M", c.ORIGIN_DEPTH_M},
        {"TIME_SHIFT_SEC", c.TIME_SHIFT_SEC},
        {"CONST_MOTION_M_SCANLINE", c.CONST_MOTION_M_SCANLINE},
        {"COLLAR_M", c.COLLAR_M},
        {"SCALE_AZ", c.SCALE_AZ},
        {"SCALE_EL", c.SCALE_EL},
        {"START_ANGLE_DEG", c.START_ANGLE_DEG},
        {"END_ANGLE_DEG", c.END_ANGLE_DEG},
        {"THERMAL_START_DEG", c.THERMAL_START_DEG},
        {"THERMAL_STOP_DEG", c.THERMAL_STOP_DEG},
        {"THERM_RATIO_MIN", c.THERM_RATIO_MIN},
        {"THERM_RATIO_MAX", c.THERM_RATIO_MAX},
    };
    for (const NamedValue& v : values) {
        if (std::isfinite(v.value))
            continue;
        if (log)
            log->LogLevel(2, "ERROR: %s: the setting %s is %g, not a number the processing can use; file not processed",
                          file.c_str(), v.name, v.value);
        return false;
    }
    const NamedIndex indices[] = {
        {"DIRECTION_SEL", c.DIRECTION_SEL, 7},
        {"INS_TYPE", c.INS_TYPE, 4},
    };
    for (const NamedIndex& i : indices)
        if ((i.value < 0 || i.value > i.highest) && log)
            log->LogLevel(1, "%s: the setting %s is %d, outside 1 to %d: taken as none", file.c_str(),
                          i.name, i.value, i.highest);
    return true;
}
