/*
 * Checks that ScanLineRecord sizes its buffers from the limits set by SetScanSizeLimits, empties
 * them on Free, and starts with fixed header values. It also checks that the line format and
 * second angle are read from little-endian prefix and tail bytes.
 */
#include "sensorfiles/ScanLineRecord.h"

#include "foundation/Globals.h"
#include "platform/Endian.h"

#include <gtest/gtest.h>

namespace {

TEST(ScanLineRecordTest, BuffersFollowTheLimits)
{
    SetScanSizeLimits(5, 10, 20, 30);
    ScanLineRecord r;
    EXPECT_FALSE(r.Allocated());
    ASSERT_TRUE(r.Allocate());
    EXPECT_TRUE(r.Allocated());
    EXPECT_EQ(r.samples.size(), 300u);
    EXPECT_EQ(r.pulseReference.size(), 10u);
    EXPECT_EQ(r.firstAngle.size(), 10u);
    EXPECT_EQ(r.pulseTime.size(), 10u);
    // (10 * 6 + 60) * 16 = 1920 records.
    EXPECT_EQ(r.format4Records.size(), (10u * 6 + 60) * 16);
    r.Free();
    EXPECT_FALSE(r.Allocated());
    EXPECT_TRUE(r.samples.empty());
    SetNormalScanSizeLimits();
}

TEST(ScanLineRecordTest, InitialValuesAndLineTail)
{
    ScanLineRecord r;
    EXPECT_EQ(r.recordVersion, 4);
    EXPECT_EQ(r.reserved, 0);
    EXPECT_EQ(r.one, 1);
    const std::array<int32_t, 7> codes{402, 101, 384, 385, 398, 385, 398};
    EXPECT_EQ(r.sizeCodes, codes);
    le::PutU16(r.prefix.data(), 0, 3);
    le::PutF32(r.tail.data(), 0, -7.25f);
    EXPECT_EQ(r.LineFormat(), 3);
    EXPECT_EQ(r.SecondAngle(), -7.25f);
    // A format 3 tail is exactly the 4-byte float read back above.
    EXPECT_EQ(ScanLineRecord::TailSize(3), 4u);
    le::PutU16(r.prefix.data(), 0, 4);
    EXPECT_EQ(r.SecondAngle(), 0.0f); // the 17-byte tail of format 4 holds no angle
    EXPECT_EQ(ScanLineRecord::TailSize(4), 17u);
}

} // namespace
