// Own scans through E57FileManager::WriteScan: the selection modes, row and
// column indexes, line groups across blocks, intensity scaling, the root's
// extension values, index bounds and the groups prototype.

#include "E57TestSupport.h"
#include "export/E57FileManager.h"
#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "platform/BinaryFile.h"

#include <cmath>

using namespace e57;
using namespace e57export;

namespace {

// Turns integer expectations into doubles, since Column returns every field as doubles, indexes
// and counts included.
std::vector<double> Ints(const std::vector<int64_t>& v) { return {v.begin(), v.end()}; }

// Only these fields are set. The header test reads them back: the range gate as rangeStart 1.5 and
// rangeEnd 40, SNR 12 as snr, and POINTS_PER_PULSE 3 as peaks.
ConfigRecord Config(int32_t model)
{
    ConfigRecord c{};
    c.TQ_TYPE = model;
    c.MIN_RANGE_M = 1.5f;
    c.MAX_RANGE_M = 40.0f;
    c.SNR = 12;
    c.POINTS_PER_PULSE = 3;
    return c;
}

// A valid point that is then marked filtered: the kind mode 10 writes and modes 0 and 1 leave out.
PointRecord Filtered(uint16_t line, double x)
{
    PointRecord p = MakePoint(line, x, 100, true);
    p.MarkFiltered();
    return p;
}

} // namespace

TEST(E57WriteScanTest, ModesSelectPointsAndIndexesCountEveryPoint)
{
    // line 0: saturated, unsaturated; line 1: removed by a filter, saturated;
    // line 2: invalid without filter code, unsaturated.
    PointRecord invalid = MakePoint(2, 5, 100, false);
    std::vector<PointRecord> pts = {MakePoint(0, 0, 100, true, true),
                                    MakePoint(0, 1, 100, true, false),
                                    Filtered(1, 2),
                                    MakePoint(1, 3, 100, true, true),
                                    invalid,
                                    MakePoint(2, 6, 100, true, false)};
    PointArray a;
    FillToSize(a, pts);
    struct Case {
        int mode;
        std::vector<double> x, row, column, starts, counts;
    } cases[] = {
        {0, {0, 3}, {0, 1}, {0, 1}, {0, 1}, {1, 1}},
        {1, {1, 6}, {1, 1}, {0, 2}, {0, 1}, {1, 1}},
        {10, {2}, {0}, {1}, {0}, {1}},
    };
    testsupport::TempDir dir;
    ConfigRecord config = Config(0);
    E57FileManager m("7.1.2");
    m.SetConfiguration(&config);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::string path = dir.File("mode" + std::to_string(c.mode) + ".e57");
        ASSERT_TRUE(m.WriteScan(a, "u_scan", path, 100.0, std::make_pair(0.0f, 0.0f), &config, c.mode));
        ImageFile r(path, "r");
        EXPECT_EQ(Column(r, "/data3D/0/points", "cartesianX"), c.x);
        EXPECT_EQ(Column(r, "/data3D/0/points", "rowIndex"), c.row);
        EXPECT_EQ(Column(r, "/data3D/0/points", "columnIndex"), c.column);
        const std::string groups = "/data3D/0/pointGroupingSchemes/groupingByLine/groups";
        EXPECT_EQ(Column(r, groups, "startPointIndex"), c.starts);
        EXPECT_EQ(Column(r, groups, "pointCount"), c.counts);
        StructureNode bounds(r.root().get("/data3D/0/indexBounds"));
        EXPECT_EQ(Int(bounds, "rowMaximum"), 1);
        EXPECT_EQ(Int(bounds, "columnMaximum"), 2);
    }
}

TEST(E57WriteScanTest, TwoHundredFiftyPointsGroupByLineAcrossBlocks)
{
    // Nine lines: eight of 30 points and one of 10; blocks of 100 cut lines.
    std::vector<PointRecord> pts;
    for (int i = 0; i < 250; ++i)
        pts.push_back(MakePoint(static_cast<uint16_t>(i / 30), i, 100, true, true));
    PointArray a;
    FillToSize(a, pts);
    testsupport::TempDir dir;
    std::string path = dir.File("blocks.e57");
    E57FileManager m("7.1.2");
    // There is no creation time, no offset pair, no configuration, and mode 0 is used. Every point
    // is saturated, so all 250 are written in order.
    ASSERT_TRUE(m.WriteScan(a, "s_scan", path, std::nullopt, std::nullopt, nullptr, 0));
    ImageFile r(path, "r");
    std::vector<double> x = Column(r, "/data3D/0/points", "cartesianX");
    ASSERT_EQ(x.size(), 250u);
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(x[i], i);
    const std::string groups = "/data3D/0/pointGroupingSchemes/groupingByLine/groups";
    EXPECT_EQ(Column(r, groups, "startPointIndex"), Ints({0, 30, 60, 90, 120, 150, 180, 210, 240}));
    EXPECT_EQ(Column(r, groups, "idElementValue"), Ints({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Column(r, groups, "pointCount"), Ints({30, 30, 30, 30, 30, 30, 30, 30, 10}));
    // Without offsets the scan azimuth is -999 minus the point azimuth.
    std::vector<double> az = Column(r, "/data3D/0/points", "kwerks:scanAz");
    EXPECT_EQ(az[7], -999.0 - 7.0);
    // Elevation goes the other way, -999 plus the point's elevation. Point x 8 carries elevation
    // 4, giving -995.
    EXPECT_EQ(Column(r, "/data3D/0/points", "kwerks:scanEl")[8], -999.0 + 4.0);
}

// Raw intensity is scaled so that the model's full scale becomes 65535; the fraction is dropped
// and anything larger is held at 65535. For model 0 the full scale is 780: 390 gives 32767.5,
// written 32767, and 1 gives 84.02, written 84, while 1000 and 40000 are clamped. Models 4 and 6
// reach half at 900 and 1020, so their full scales are 1800 and 2040.
TEST(E57WriteScanTest, IntensityScalesToFullScaleInIntegers)
{
    struct Case {
        int32_t model;
        uint16_t raw;
        double written;
    } cases[] = {
        {0, 780, 65535.0}, {0, 1000, 65535.0}, {0, 390, 32767.0},  {0, 1, 84.0},       {0, 40000, 65535.0},
        {4, 900, 32767.0}, {4, 1800, 65535.0}, {5, 2040, 65535.0}, {6, 1020, 32767.0},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + std::to_string(c.raw));
        ConfigRecord config = Config(c.model);
        E57FileManager m("7.1.2");
        m.SetConfiguration(&config);
        PointArray a;
        FillToSize(a, {MakePoint(0, 1, c.raw, true, true)});
        std::string path = dir.File("i.e57");
        ASSERT_TRUE(m.WriteScan(a, "s_i", path, std::nullopt, std::make_pair(0.0f, 0.0f), &config, 0));
        ImageFile r(path, "r");
        EXPECT_EQ(Column(r, "/data3D/0/points", "intensity"), std::vector<double>{c.written});
    }
}

TEST(E57WriteScanTest, RootExtensionAndScanHeaderValues)
{
    // Three lines of at most five points.
    std::vector<PointRecord> pts;
    for (int i = 0; i < 5; ++i)
        pts.push_back(MakePoint(7, i, 100, true, true));
    for (int i = 0; i < 2; ++i)
        pts.push_back(MakePoint(8, 10 + i, 100, true, true));
    pts.push_back(MakePoint(9, -4, 100, true, false));
    PointArray a;
    FillToSize(a, pts);
    ConfigRecord config = Config(0);
    testsupport::TempDir dir;
    std::string path = dir.File("header.e57");
    E57FileManager m("7.1.2");
    m.SetConfiguration(&config);
    ASSERT_TRUE(m.WriteScan(a, "s_header", path, 5.0, std::make_pair(0.0f, 10.0f), &config, 0));

    ImageFile r(path, "r");
    StructureNode root = r.root();
    // Azimuth offset - azimuth and elevation offset + elevation, valid points.
    EXPECT_EQ(Float(root, "kwerks:scanAzMin"), -11.0);
    EXPECT_EQ(Float(root, "kwerks:scanAzMax"), 4.0);
    EXPECT_EQ(Float(root, "kwerks:scanElMin"), 8.0);
    EXPECT_EQ(Float(root, "kwerks:scanElMax"), 15.5);
    EXPECT_EQ(Float(root, "kwerks:rangeStart"), 1.5);
    EXPECT_EQ(Float(root, "kwerks:rangeEnd"), 40.0);
    EXPECT_EQ(Float(root, "kwerks:snr"), 12.0);
    EXPECT_EQ(Int(root, "kwerks:peaks"), 3);
    // The creation time argument, 5.0, is stored as the dateTimeValue.
    EXPECT_EQ(Float(root, "creationDateTime/dateTimeValue"), 5.0);
    // The file and the scan each get their own guid.
    EXPECT_NE(Str(root, "guid"), Str(root, "/data3D/0/guid"));
    EXPECT_EQ(Str(root, "guid").size(), 38u);

    StructureNode scan(root.get("/data3D/0"));
    EXPECT_EQ(ChildNames(scan), kScanChildren);
    EXPECT_EQ(Int(scan, "indexBounds/rowMinimum"), 0);
    EXPECT_EQ(Int(scan, "indexBounds/rowMaximum"), 4);
    EXPECT_EQ(Int(scan, "indexBounds/columnMaximum"), 2);
    EXPECT_EQ(Int(scan, "indexBounds/returnMaximum"), 0);
    EXPECT_EQ(Float(scan, "intensityLimits/intensityMinimum"), 0.0);
    EXPECT_EQ(Float(scan, "intensityLimits/intensityMaximum"), 65535.0);
    EXPECT_EQ(Int(scan, "colorLimits/colorBlueMaximum"), 255);
    EXPECT_EQ(Float(scan, "cartesianBounds/xMinimum"), -4.0);
    EXPECT_EQ(Float(scan, "cartesianBounds/xMaximum"), 11.0);
    EXPECT_EQ(Float(scan, "cartesianBounds/zMaximum"), 11.25);
    EXPECT_EQ(Float(scan, "pose/rotation/w"), 1.0);
    EXPECT_EQ(Str(scan, "pointGroupingSchemes/groupingByLine/idElementName"), "columnIndex");
    // The prototype's integer maxima follow the scan's shape. pointCount goes up to the longest
    // line, 5, and idElementValue up to the last column, 2. startPointIndex goes up to three lines
    // of five less one, which is 14, even though only seven points are written.
    StructureNode proto(CompressedVectorNode(scan.get("pointGroupingSchemes/groupingByLine/groups")).prototype());
    EXPECT_EQ(IntegerNode(proto.get("startPointIndex")).maximum(), 14);
    EXPECT_EQ(IntegerNode(proto.get("idElementValue")).maximum(), 2);
    EXPECT_EQ(IntegerNode(proto.get("pointCount")).maximum(), 5);
    StructureNode points(CompressedVectorNode(scan.get("points")).prototype());
    std::vector<std::string> fields = {
        "cartesianX",    "cartesianY",   "cartesianZ", "rowIndex", "columnIndex", "intensity", "cartesianInvalidState",
        "kwerks:scanAz", "kwerks:scanEl"};
    EXPECT_EQ(ChildNames(points), fields);
    // Written: the seven saturated points; azimuth offset 0 negates.
    EXPECT_EQ(Column(r, "/data3D/0/points", "kwerks:scanAz")[6], -11.0);
    EXPECT_EQ(Column(r, "/data3D/0/points", "cartesianInvalidState"), std::vector<double>(7, 0.0));
}

// Both points are filtered, so no valid point bounds the scan. The root limits fall back to plus
// and minus 22 degrees, while mode 10 still writes both points.
TEST(E57WriteScanTest, NoValidPointGivesTheTwentyTwoDegreeLimits)
{
    PointArray a;
    FillToSize(a, {Filtered(0, 1), Filtered(0, 2)});
    testsupport::TempDir dir;
    std::string path = dir.File("none.e57");
    E57FileManager m("7.1.2");
    ASSERT_TRUE(m.WriteScan(a, "f_none", path, std::nullopt, std::make_pair(0.0f, 0.0f), nullptr, 10));
    ImageFile r(path, "r");
    EXPECT_EQ(Float(r.root(), "kwerks:scanAzMin"), -22.0);
    EXPECT_EQ(Float(r.root(), "kwerks:scanAzMax"), 22.0);
    EXPECT_EQ(Float(r.root(), "kwerks:scanElMin"), -22.0);
    EXPECT_EQ(Float(r.root(), "kwerks:scanElMax"), 22.0);
    EXPECT_EQ(CompressedVectorNode(r.root().get("/data3D/0/points")).childCount(), 2);
}

// A record removed without a position (no navigation placed it) is no
// point of the filtered scan; the removed records with one are.
TEST(E57WriteScanTest, FilteredScanTakesNoRecordWithoutAPosition)
{
    // The NaN position marks the record with no placement. Mode 10 drops it and also drops the
    // valid, unfiltered point at x 4, leaving x 1 and 3, each with z 0.25 above its x.
    PointRecord lost = Filtered(0, 2);
    lost.x = lost.y = lost.z = std::nan("");
    PointArray a;
    FillToSize(a, {Filtered(0, 1), lost, Filtered(1, 3), MakePoint(1, 4, 100)});
    testsupport::TempDir dir;
    std::string path = dir.File("f.e57");
    E57FileManager m("7.1.2");
    ASSERT_TRUE(m.WriteScan(a, "f_scan", path, std::nullopt, std::make_pair(0.0f, 0.0f), nullptr, 10));
    ImageFile r(path, "r");
    EXPECT_EQ(Column(r, "/data3D/0/points", "cartesianX"), (std::vector<double>{1, 3}));
    EXPECT_EQ(Column(r, "/data3D/0/points", "cartesianZ"), (std::vector<double>{1.25, 3.25}));
}

// An empty array and a scan with more lines than the buffers hold are both refused before any
// file, final or temporary, appears.
TEST(E57WriteScanTest, RefusedArraysWriteNothing)
{
    testsupport::TempDir dir;
    MessageCatcher catcher;
    E57FileManager m("7.1.2");
    PointArray empty;
    EXPECT_FALSE(m.WriteScan(empty, "u_x", dir.File("empty.e57"), std::nullopt, std::nullopt, nullptr, 1));
    EXPECT_FALSE(FileExists(dir.File("empty.e57")));

    // More scan lines than the line arrays hold.
    uint32_t saved = MaxScanLineCount.load();
    MaxScanLineCount = 3;
    ASSERT_TRUE(m.AllocateBuffers());
    PointArray a;
    FillToSize(a, {MakePoint(0, 0, 1), MakePoint(1, 1, 1), MakePoint(2, 2, 1), MakePoint(3, 3, 1)});
    bool written = m.WriteScan(a, "u_x", dir.File("lines.e57"), std::nullopt, std::nullopt, nullptr, 1);
    // The limit is put back straight after the call, and the buffers are reallocated at that size
    // at the end, so later tests see the usual capacity.
    MaxScanLineCount = saved;
    EXPECT_FALSE(written);
    EXPECT_TRUE(catcher.LogHas("more than 3 scan lines"));
    EXPECT_FALSE(FileExists(dir.File("lines.e57")));
    EXPECT_FALSE(FileExists(dir.File("lines.e57.part")));
    ASSERT_TRUE(m.AllocateBuffers());
}

// With the abort flag set, neither WriteScan nor WritePlaceholderScan leaves a file behind.
TEST(E57WriteScanTest, AbortWritesNothing)
{
    testsupport::TempDir dir;
    E57FileManager m("7.1.2");
    PointArray a;
    FillToSize(a, {MakePoint(0, 0, 1)});
    m.SetAbort(true);
    EXPECT_FALSE(m.WriteScan(a, "u_x", dir.File("a.e57"), std::nullopt, std::nullopt, nullptr, 1));
    m.WritePlaceholderScan(a, dir.File("p.e57"), "u_x", nullptr, std::nullopt);
    EXPECT_FALSE(FileExists(dir.File("a.e57")));
    EXPECT_FALSE(FileExists(dir.File("p.e57")));
}
