// E57FileManager: placeholder scans and the merge of files into one.

#include "E57TestSupport.h"
#include "export/E57FileManager.h"
#include "foundation/ConfigRecord.h"
#include "platform/BinaryFile.h"

#include <cmath>

using namespace e57;
using namespace e57export;

namespace {

const std::string kGroups = "pointGroupingSchemes/groupingByLine/groups";

// Two lines of points x = base + i, saturated or not.
void WriteSplit(E57FileManager& m, const std::string& path, const std::string& scan, double base, int count, int mode,
                const ConfigRecord* config)
{
    std::vector<PointRecord> pts;
    for (int i = 0; i < count; ++i)
        pts.push_back(MakePoint(static_cast<uint16_t>(i * 2 / count), base + i, 100, true, mode == 0));
    PointArray a;
    FillToSize(a, pts);
    ASSERT_TRUE(m.WriteScan(a, scan, path, 50.0, std::make_pair(0.0f, 0.0f), config, mode));
}

} // namespace

TEST(E57FileManagerTest, PlaceholderForAnEmptyArray)
{
    struct Case {
        int32_t model;
        double low;
    } cases[] = {{0, 65535 / 780}, {4, 65535 / 1800}, {5, 65535 / 2040}};
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ConfigRecord config{};
        config.TQ_TYPE = c.model;
        E57FileManager m("7.1.2");
        m.SetConfiguration(&config);
        PointArray empty;
        std::string path = dir.File("p.e57");
        EXPECT_TRUE(m.WritePlaceholderScan(empty, path, "u_p", &config, 3.0));
        ImageFile r(path, "r");
        StructureNode scan(r.root().get("/data3D/0"));
        const std::string points = "/data3D/0/points";
        EXPECT_EQ(Column(r, points, "cartesianX"), (std::vector<double>{3, 4}));
        EXPECT_EQ(Column(r, points, "cartesianZ"), (std::vector<double>{3, 4}));
        EXPECT_EQ(Column(r, points, "intensity"), (std::vector<double>{c.low, 65535}));
        EXPECT_EQ(Int(scan, "indexBounds/rowMaximum"), 0);
        EXPECT_EQ(Int(scan, "indexBounds/columnMaximum"), 3);
        EXPECT_EQ(Float(scan, "cartesianBounds/xMinimum"), 1.0);
        EXPECT_EQ(Float(scan, "cartesianBounds/yMaximum"), 4.0);
        EXPECT_EQ(Float(r.root(), "kwerks:scanAzMin"), 0.0);
    }
}

// A placeholder copies the first four records that have a position, taken
// again in turn when there are fewer: a record without one (no navigation
// placed it) is no point of it. Its saturated points 2 and 3 are written.
TEST(E57FileManagerTest, PlaceholderCopiesTheFirstFourRecordsWithAPosition)
{
    struct Case {
        const char* what;
        std::vector<int> lost; // records without a position
        std::vector<double> x, y;
    };
    const Case cases[] = {{"every record placed", {}, {12, 13}, {12.5, 13.5}},
                          {"records 1 and 4 placed", {0, 2, 3, 5}, {11, 14}, {11.5, 14.5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PointRecord> pts;
        for (int i = 0; i < 6; ++i)
            pts.push_back(MakePoint(0, 10 + i, 5, false));
        for (int i : c.lost)
            pts[static_cast<size_t>(i)].x = pts[static_cast<size_t>(i)].y = pts[static_cast<size_t>(i)].z =
                std::nan("");
        PointArray a;
        FillToSize(a, pts);
        testsupport::TempDir dir;
        std::string path = dir.File("p.e57");
        E57FileManager m("7.1.2");
        EXPECT_TRUE(m.WritePlaceholderScan(a, path, "u_p", nullptr, std::nullopt));
        ImageFile r(path, "r");
        EXPECT_EQ(Column(r, "/data3D/0/points", "cartesianX"), c.x);
        EXPECT_EQ(Column(r, "/data3D/0/points", "cartesianY"), c.y);
        EXPECT_EQ(Column(r, "/data3D/0/points", "columnIndex"), (std::vector<double>{2, 3}));
    }
}

TEST(E57FileManagerTest, MergeOfTwoFilesGivesTwoNumberedScans)
{
    testsupport::TempDir dir;
    ConfigRecord config{};
    config.SNR = 7;
    config.POINTS_PER_PULSE = 4;
    E57FileManager m("7.1.2");
    m.SetConfiguration(&config);
    std::string s = dir.File("name_s.e57"), u = dir.File("name_u.e57"), out = dir.File("name.e57");
    WriteSplit(m, s, "s_name", 0, 150, 0, &config);
    WriteSplit(m, u, "u_name", 1000, 40, 1, &config);
    std::string sGuid, uGuid, sFile;
    {
        ImageFile r(s, "r");
        sGuid = Str(r.root(), "/data3D/0/guid");
        sFile = Str(r.root(), "guid");
        ImageFile r2(u, "r");
        uGuid = Str(r2.root(), "/data3D/0/guid");
    }
    ASSERT_TRUE(m.BuildAggregatedMultiScanFile({s, u, ""}, out));

    ImageFile r(out, "r");
    StructureNode root = r.root();
    EXPECT_EQ(Str(root, "guid"), sFile);
    EXPECT_EQ(Int(root, "versionMajor"), 1);
    EXPECT_EQ(Float(root, "creationDateTime/dateTimeValue"), 50.0);
    EXPECT_EQ(Float(root, "kwerks:snr"), 7.0);
    EXPECT_EQ(Int(root, "kwerks:peaks"), 4);
    EXPECT_EQ(Str(root, "kwerks:version"), "7.1.2");
    VectorNode data3D(root.get("data3D"));
    ASSERT_EQ(data3D.childCount(), 2);
    StructureNode scan0(data3D.get(0)), scan1(data3D.get(1));
    EXPECT_EQ(Str(scan0, "name"), "s_name");
    EXPECT_EQ(Str(scan1, "name"), "u_name");
    EXPECT_EQ(Str(scan0, "guid"), sGuid + "_000");
    EXPECT_EQ(Str(scan1, "guid"), uGuid + "_001");
    EXPECT_EQ(Str(scan0, "description"), "name_s");
    EXPECT_EQ(Str(scan1, "description"), "name_u");
    EXPECT_EQ(CompressedVectorNode(scan0.get("points")).childCount(), 150);
    EXPECT_EQ(CompressedVectorNode(scan1.get("points")).childCount(), 40);
    std::vector<double> x = Column(r, "/data3D/1/points", "cartesianX");
    EXPECT_EQ(x.front(), 1000.0);
    EXPECT_EQ(x.back(), 1039.0);
    EXPECT_EQ(Column(r, "/data3D/0/" + kGroups, "pointCount"), (std::vector<double>{75, 75}));
    EXPECT_EQ(Column(r, "/data3D/1/" + kGroups, "startPointIndex"), (std::vector<double>{0, 20}));
    EXPECT_EQ(Column(r, "/data3D/1/points", "kwerks:scanAz")[1], -1001.0);
    EXPECT_EQ(Int(scan1, "indexBounds/rowMaximum"), 19);
    // Inputs stay: deleting them is the caller's business after success.
    EXPECT_TRUE(FileExists(s));
    EXPECT_TRUE(FileExists(u));
}

// A scan of more points than the merge reads at once (two large blocks and a
// part of a third, whose last 100-point block is partial) arrives whole and
// in order: every field of every point as in its input.
TEST(E57FileManagerTest, MergeOfALargeScanKeepsEveryPoint)
{
    testsupport::TempDir dir;
    ConfigRecord config{};
    E57FileManager m("7.1.2");
    m.SetConfiguration(&config);
    const int count = 2 * E57MergeStore::kCapacity + 2 * E57PointBuffers::kBlock + 50;
    std::string u = dir.File("big_u.e57"), out = dir.File("big.e57");
    WriteSplit(m, u, "u_big", 0, count, 1, &config);
    ASSERT_TRUE(m.BuildAggregatedMultiScanFile({u}, out));
    ImageFile in(u, "r"), merged(out, "r");
    for (const char* field : {"cartesianX", "cartesianY", "cartesianZ", "rowIndex", "columnIndex", "intensity",
                              "cartesianInvalidState", "kwerks:scanAz", "kwerks:scanEl"}) {
        SCOPED_TRACE(field);
        const std::vector<double> expected = Column(in, "/data3D/0/points", field);
        EXPECT_EQ(expected.size(), static_cast<size_t>(count));
        EXPECT_EQ(Column(merged, "/data3D/0/points", field), expected);
    }
    EXPECT_EQ(Column(merged, "/data3D/0/points", "cartesianX").back(), count - 1.0);
}

TEST(E57FileManagerTest, FailedOrStoppedMergeLeavesNoOutput)
{
    testsupport::TempDir dir;
    MessageCatcher catcher;
    E57FileManager m("7.1.2");
    std::string s = dir.File("a_s.e57"), out = dir.File("a.e57");
    WriteSplit(m, s, "s_a", 0, 10, 0, nullptr);

    EXPECT_FALSE(m.BuildAggregatedMultiScanFile({s, dir.File("missing_u.e57")}, out));
    EXPECT_FALSE(FileExists(out));
    EXPECT_FALSE(FileExists(out + ".part"));

    std::string corrupt = dir.File("corrupt_u.e57");
    testsupport::WriteAll(corrupt, std::vector<uint8_t>(2048, 0x41));
    EXPECT_FALSE(m.BuildAggregatedMultiScanFile({s, corrupt}, out));
    EXPECT_FALSE(FileExists(out));

    m.SetAbort(true);
    EXPECT_FALSE(m.BuildAggregatedMultiScanFile({s}, out));
    EXPECT_FALSE(FileExists(out));
    m.SetAbort(false);
    EXPECT_TRUE(m.BuildAggregatedMultiScanFile({s}, out));
    EXPECT_TRUE(FileExists(out));
}

TEST(E57FileManagerTest, CloudCompareInputMergesWithoutExtensionOrGroups)
{
    testsupport::TempDir dir;
    std::string in = dir.File("cc.e57"), out = dir.File("out.e57");
    WriteForeign(in, {{"cloud", "exported by CloudCompare", 120}});
    E57FileManager m("7.1.2");
    ASSERT_TRUE(m.BuildAggregatedMultiScanFile({in}, out));
    ImageFile r(out, "r");
    EXPECT_EQ(r.extensionsCount(), 0u);
    StructureNode scan(r.root().get("/data3D/0"));
    EXPECT_FALSE(scan.isDefined("kwerks"));
    EXPECT_FALSE(scan.isDefined("pointGroupingSchemes"));
    EXPECT_EQ(Str(scan, "guid"), "{G-cloud}_000");
    EXPECT_EQ(Str(scan, "description"), "cc");
    std::vector<double> y = Column(r, "/data3D/0/points", "cartesianY");
    ASSERT_EQ(y.size(), 120u);
    EXPECT_EQ(y[119], 238.0);
    EXPECT_EQ(Column(r, "/data3D/0/points", "timeStamp")[3], static_cast<double>(3.1f));
}

// The merged file keeps its scans' bounds in single precision. Rounded to
// nearest, a bound one rounding step outside a float could fall inside the
// data; rounded away from it, every point stays within (as a strict reader
// requires, checked with the independent decoder).
TEST(E57FileManagerTest, MergedBoundsHoldEveryPoint)
{
    // x, y = x + 0.5, z = x + 0.25: each just beyond a float, outwards.
    const double kStep = std::ldexp(1.0, -30);
    struct Case {
        const char* scan;
        double low, high; // x of the two points
        int mode;
    } cases[] = {{"s_name", 1.0 - kStep, 2.0 + kStep, 0}, {"u_name", -3.0 - kStep, -1.0 + kStep, 1}};
    testsupport::TempDir dir;
    E57FileManager m("7.1.2");
    std::vector<std::string> inputs;
    for (const Case& c : cases) {
        PointArray a;
        FillToSize(a, {MakePoint(0, c.low, 100, true, c.mode == 0), MakePoint(1, c.high, 100, true, c.mode == 0)});
        inputs.push_back(dir.File(std::string("name_") + c.scan[0] + ".e57"));
        ASSERT_TRUE(m.WriteScan(a, c.scan, inputs.back(), 50.0, std::make_pair(0.0f, 0.0f), nullptr, c.mode));
    }
    const std::string out = dir.File("name.e57");
    ASSERT_TRUE(m.BuildAggregatedMultiScanFile(inputs, out));

    {
        ImageFile r(out, "r");
        for (int s = 0; s < 2; ++s) {
            const Case& c = cases[s];
            SCOPED_TRACE(c.scan);
            StructureNode scan(r.root().get("/data3D/" + std::to_string(s)));
            const double offsets[3] = {0.0, 0.5, 0.25};
            const char* axes[3] = {"x", "y", "z"};
            for (int k = 0; k < 3; ++k) {
                const double low = Float(scan, std::string("cartesianBounds/") + axes[k] + "Minimum");
                const double high = Float(scan, std::string("cartesianBounds/") + axes[k] + "Maximum");
                EXPECT_LE(low, c.low + offsets[k]) << axes[k];
                EXPECT_GE(high, c.high + offsets[k]) << axes[k];
                // Still single-precision values, one step from the data at most.
                EXPECT_EQ(low, static_cast<double>(static_cast<float>(low)));
                EXPECT_EQ(high, static_cast<double>(static_cast<float>(high)));
                EXPECT_LT(c.low + offsets[k] - low, 1e-6);
                EXPECT_LT(high - (c.high + offsets[k]), 1e-6);
            }
        }
    }
    EXPECT_EQ(testsupport::RunProgram({BRINEMAP_PYTHON3, testsupport::SourcePath("tests/tools/e57check.py"), out,
                                       "--bounds"}),
              0);
}

// A merge that meets a scan without records copies it as a scan without
// records: from another producer's file (no binary section, make_e57 empty)
// and from a file of ours (a scan that never had points written). The merged
// file, whose copied empty scans had a points writer opened and closed,
// merges again.
TEST(E57FileManagerTest, ScansWithoutRecordsMergeAndMergeAgain)
{
    testsupport::TempDir dir;
    ConfigRecord config{};
    E57FileManager m("7.1.2");
    m.SetConfiguration(&config);
    const std::string foreign = dir.File("foreign.e57"), ours = dir.File("ours.e57"), points = dir.File("name_u.e57");
    ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("make_e57"), foreign, "empty"}), 0);
    WriteForeign(ours, {{"nothing", "", 0}});
    WriteSplit(m, points, "u_name", 0, 40, 1, &config);
    const std::string merged = dir.File("merged.e57"), again = dir.File("again.e57");
    ASSERT_TRUE(m.BuildAggregatedMultiScanFile({foreign, ours, points, ""}, merged));
    ASSERT_TRUE(m.BuildAggregatedMultiScanFile({merged, ""}, again));
    for (const std::string& path : {merged, again}) {
        SCOPED_TRACE(path);
        ImageFile r(path, "r");
        VectorNode data3D(r.root().get("data3D"));
        ASSERT_EQ(data3D.childCount(), 3);
        const int64_t counts[3] = {0, 0, 40};
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(CompressedVectorNode(StructureNode(data3D.get(s)).get("points")).childCount(), counts[s]) << s;
        EXPECT_EQ(Str(StructureNode(data3D.get(0)), "name"), "empty scan");
        EXPECT_EQ(Str(StructureNode(data3D.get(1)), "name"), "nothing");
        EXPECT_EQ(Column(r, "/data3D/2/points", "cartesianX").back(), 39.0);
    }
}
