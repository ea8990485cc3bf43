/*
 * Checks ProcessingSettingsUsable on a config record held by the ConfigLogTest fixture, which also
 * captures logged lines for Logged and All. Ranges and scales that are NaN or infinite make the
 * call return false with an ERROR line naming the input and the setting. Mount indices outside
 * their tables only add a line, and the call still returns true.
 */
#include "engine/ProcessingSettings.h"

#include "foundation/StatusLog.h"
#include "tests/support/ConfigLogFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

class ProcessingSettings : public testsupport::ConfigLogTest {
protected:
    // The baseline passes with no log line at all, so each case's single change is the only thing
    // the check can react to.
    ProcessingSettings()
    {
        config.MIN_RANGE_M = 0.5f;
        config.MAX_RANGE_M = 40.0f;
        config.SCALE_AZ = config.SCALE_EL = 1.0f;
        config.DIRECTION_SEL = 3;
        config.INS_TYPE = 1;
    }
};

TEST_F(ProcessingSettings, RangesAndScalesThatAreNotNumbersRefuseTheFile)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        // A pointer to member lets one loop overwrite a different float field of a fresh copy in
        // each case.
        float ConfigRecord::*field;
        float value;
        const char* said;
    } cases[] = {
        {&ConfigRecord::MIN_RANGE_M, nan, "2: ERROR: in.raw: the setting MIN_RANGE_M is nan"},
        {&ConfigRecord::MAX_RANGE_M, inf, "2: ERROR: in.raw: the setting MAX_RANGE_M is inf"},
        {&ConfigRecord::SCALE_AZ, -inf, "the setting SCALE_AZ is -inf"},
        {&ConfigRecord::SCALE_EL, nan, "the setting SCALE_EL is nan"},
    };
    // The untouched baseline is checked first, so a later false comes from the case's field and
    // nothing else.
    EXPECT_TRUE(ProcessingSettingsUsable(config, "in.raw", &log));
    EXPECT_TRUE(lines.empty()) << All();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        // Clearing the captured lines keeps an earlier case's message from satisfying Logged.
        lines.clear();
        ConfigRecord changed = config;
        changed.*c.field = c.value;
        EXPECT_FALSE(ProcessingSettingsUsable(changed, "in.raw", &log));
        EXPECT_TRUE(Logged(c.said)) << All();
    }
}

TEST_F(ProcessingSettings, MountIndicesOutsideTheirTablesAreSaidNotRefused)
{
    struct Case {
        int direction, ins;
        const char* said;
    } cases[] = {
        {INT_MIN, 1, "1: in.raw: the setting DIRECTION_SEL is -2147483648, outside 1 to 7: taken as none"},
        {8, 1, "the setting DIRECTION_SEL is 8, outside 1 to 7"},
        {3, INT_MAX, "the setting INS_TYPE is 2147483647, outside 1 to 4"},
        {3, -1, "the setting INS_TYPE is -1, outside 1 to 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        lines.clear();
        // Both indices are set in every case because the fixture's config itself is changed, not a
        // copy, so nothing carries over from the case before.
        config.DIRECTION_SEL = c.direction;
        config.INS_TYPE = c.ins;
        // Out-of-range indices are reported and then handled as none, as the first case's full
        // message shows, but the file is still accepted.
        EXPECT_TRUE(ProcessingSettingsUsable(config, "in.raw", &log));
        EXPECT_TRUE(Logged(c.said)) << All();
    }
}

} // namespace
