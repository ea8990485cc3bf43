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
    // A point built from these has no range or angle to keep; other values
    // that are not numbers leave points without a position, which the
    // filters toss out (said there), or shift nothing (the time shift).
    const NamedValue values[] = {
        {"MIN_RANGE_M", c.MIN_RANGE_M},
        {"MAX_RANGE_M", c.MAX_RANGE_M},
        {"SCALE_AZ", c.SCALE_AZ},
        {"SCALE_EL", c.SCALE_EL},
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
            log->LogLevel(1, "%s: the setting %s is %d, outside 1 to %d: taken as none", file.c_str(), i.name, i.value,
                          i.highest);
    return true;
}
