// The SRIAT reader filling the CSV writer's side arrays through CsvLineSink,
// from a file written by tools/sriatgen (see its head for the codes).

#include "export/CsvLineSink.h"

#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"
#include "sensorfiles/ArchiveSriat.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(CsvLineSink, SriatLinesFillTheSideArrays)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("a.sriat");
    ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("sriatgen"), path, "--lines", "2"}), 0);
    ConfigRecord config;
    config.MAX_RANGE_M = 100.0f;
    config.END_ANGLE_DEG = 360.0f;
    config.POINTS_PER_PULSE = 2;

    ArchiveCsv csv;
    ASSERT_TRUE(csv.AllocLineArrays());
    csv.LineEntry(1)->navigation[0] = 0x5A;
    CsvLineSink sink(csv);
    ArchiveSriat reader;
    reader.ApplySettings(config);
    PointArray points;
    ASSERT_TRUE(reader.Open(path));
    ASSERT_TRUE(reader.ReadAll(points, &sink));

    const CsvLineEntry& e = *csv.LineEntry(1);
    EXPECT_EQ(e.gain, 1);
    EXPECT_NEAR(e.index, 43908 / 32768.0, 1e-6);
    EXPECT_NEAR(e.environment[0], 4095 * 42.0 / 8191.0 - 2.0, 1e-5);
    EXPECT_NEAR(e.environment[1], 54613 * 42.0 / 65535.0, 1e-5);
    EXPECT_EQ(e.environment[2], 100.0f);
    EXPECT_NEAR(e.attitude[0], -201 * 10.0 / 32767.0, 1e-9);
    EXPECT_NEAR(e.attitude[1], 101 * 10.0 / 32767.0, 1e-9);
    EXPECT_NEAR(e.attitude[2], 300 * 10.0 / 32767.0, 1e-9);
    EXPECT_EQ(e.time.second, 23);
    EXPECT_EQ(e.navigation[0], 0x5A); // not the reader's to fill

    // An entry beyond the arrays is dropped.
    sink.StoreLineValues(csv.LineArrayCount(), LineSideValues{});
}

} // namespace
