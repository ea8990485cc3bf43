/*
 * Checks SensorFullScale and LasFullScale against a table keyed by TQ_TYPE and TQ_LETTER. Each row
 * sets only those two fields on a default ConfigRecord, so no other field may change the result.
 */
#include "foundation/FullScale.h"

#include <gtest/gtest.h>

namespace {

TEST(FullScale, BySensorModelAndLetter)
{
    struct Case {
        int tqType;
        char letter;
        int sensor, las;
    };
    const Case cases[] = {
        {0, 'N', 780, 1126},  {3, 'N', 780, 1126},  {3, 'M', 780, 1126},  {4, 'N', 1800, 1800},
        {4, 'M', 1800, 1126}, {5, 'P', 2040, 2040}, {6, 'N', 2040, 2040}, {6, 'M', 2040, 1126},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.tqType << " letter " << c.letter);
        ConfigRecord config;
        config.TQ_TYPE = c.tqType;
        config.TQ_LETTER = c.letter;
        EXPECT_EQ(SensorFullScale(config), c.sensor);
        EXPECT_EQ(LasFullScale(config), c.las);
    }
}

} // namespace
