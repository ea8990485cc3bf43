// The E57 reader: a written file read back field by field, source kinds,
// scaled-integer coordinates, block sizes, absent and broken fields.

#include "E57TestSupport.h"
#include "export/E57FileManager.h"
#include "export/E57Interface.h"
#include "foundation/ConfigRecord.h"

#include <cmath>

using namespace e57;
using namespace e57export;

TEST(E57ReaderTest, WrittenFileReadsBackWithEveryFieldEqual)
{
    std::vector<PointRecord> pts;
    for (int i = 0; i < 130; ++i)
        pts.push_back(MakePoint(static_cast<uint16_t>(3 + i / 50), i * 0.25, static_cast<uint16_t>(i), true, true));
    PointArray a;
    FillToSize(a, pts);
    ConfigRecord config{};
    config.MIN_RANGE_M = 2;
    config.MAX_RANGE_M = 25;
    config.SNR = 9;
    config.POINTS_PER_PULSE = 2;
    testsupport::TempDir dir;
    std::string path = dir.File("name_s.e57");
    E57FileManager m("7.1.2");
    m.SetConfiguration(&config);
    // Writes one scan named s_name with creation time 77.25. The configuration's range limits, SNR
    // and points per pulse come back below as rangeStart 2, rangeEnd 25, snr 9 and peaks 2.
    ASSERT_TRUE(m.WriteScan(a, "s_name", path, 77.25, std::make_pair(0.0f, 0.0f), &config, 0));

    E57Interface r("7.1.2");
    ASSERT_TRUE(r.OpenForRead(path));
    EXPECT_EQ(r.SourceKind(), E57Interface::kSplitScans);
    E57RootValues v;
    ASSERT_TRUE(r.ReadFileConfig(v));
    EXPECT_EQ(v.formatName, "ASTM E57 3D Imaging Data File");
    EXPECT_EQ(v.guid.size(), 38u);
    EXPECT_EQ(v.versionMajor, 1);
    EXPECT_EQ(v.versionMinor, 0);
    EXPECT_EQ(v.creationTime, 77.25);
    EXPECT_EQ(v.atomicClock, 0);
    // The azimuth limits are negated azimuths. The largest x, 129 * 0.25 = 32.25, gives azMin
    // -32.25, and the smallest, 0, gives azMax 0. elMax is 16.125 because MakePoint sets elevation
    // to x / 2.
    EXPECT_EQ(v.extension.azMin, -32.25f);
    EXPECT_EQ(v.extension.azMax, 0.0f);
    EXPECT_EQ(v.extension.elMin, 0.0f);
    EXPECT_EQ(v.extension.elMax, 16.125f);
    EXPECT_EQ(v.extension.rangeStart, 2.0f);
    EXPECT_EQ(v.extension.rangeEnd, 25.0f);
    EXPECT_EQ(v.extension.snr, 9.0f);
    EXPECT_EQ(v.extension.peaks, 2);
    EXPECT_EQ(v.firstScanPointCount, 130);

    std::string name, guid;
    E57LimitsCarrier limits;
    E57ScanInfoCarrier info;
    // Only the sections the scan has are filled; the spherical bounds, sensor, environment and
    // times stay null.
    r.ReadScanHeader(0, &name, &guid, &limits, &info);
    EXPECT_EQ(name, "s_name");
    EXPECT_EQ(guid.size(), 38u);
    EXPECT_NE(guid, v.guid);
    ASSERT_TRUE(limits.index && limits.intensity && limits.color && limits.cartesian);
    EXPECT_FALSE(limits.spherical);
    EXPECT_EQ(limits.index->rowMaximum, 49);
    EXPECT_EQ(limits.index->columnMaximum, 2);
    EXPECT_EQ(limits.intensity->maximum, 65535.0f);
    EXPECT_EQ(limits.color->greenMaximum, 255);
    EXPECT_EQ(limits.cartesian->xMaximum, 32.25);
    // z is x + 0.25 and the smallest x is 0, so zMinimum is 0.25.
    EXPECT_EQ(limits.cartesian->zMinimum, 0.25);
    ASSERT_TRUE(info.pose && info.description);
    EXPECT_EQ(info.pose->w, 1.0f);
    EXPECT_EQ(info.description->first, "s_name");
    EXPECT_FALSE(info.sensor || info.environment || info.times);
    // Points per scan line of the first scan.
    EXPECT_EQ(r.ScanLineCount(), 3);
    EXPECT_EQ(r.LineCounts()[0], 50);
    EXPECT_EQ(r.LineCounts()[2], 30);

    E57BlockStore store;
    std::vector<int32_t> sizes;
    int done = 0;
    // Reads scan 0 in blocks until a block comes back short. A full block is 100 points, so 130
    // points take two calls, 100 and then 30. store.All() is taken again on each pass because
    // ReadScanData clears the pointers of fields the file lacks.
    for (int32_t n = 100; n == 100;) {
        E57PointBuffers b = store.All();
        n = r.ReadScanData(0, b);
        sizes.push_back(n);
        ASSERT_TRUE(b.rowIndex && b.columnIndex && b.intensity && b.cartesianInvalidState);
        ASSERT_TRUE(b.scanAzimuth && b.scanElevation);
        EXPECT_FALSE(b.colorRed || b.timeStamp || b.returnCount);
        for (int j = 0; j < n; ++j, ++done) {
            SCOPED_TRACE(done);
            const PointRecord& p = pts[done];
            // The coordinate store holds x, y and z in three runs of 100, so a point's y sits 100
            // places after its x and its z 200 places after.
            ASSERT_EQ(store.coordinates[j], p.x);
            ASSERT_EQ(store.coordinates[j + 100], p.y);
            ASSERT_EQ(store.coordinates[j + 200], p.z);
            ASSERT_EQ(store.rowIndex[j], done % 50);
            ASSERT_EQ(store.columnIndex[j], done / 50);
            // Intensity comes back rescaled to floor(i * 65535 / 780); for point 12 that is
            // floor(1008.23) = 1008.
            ASSERT_EQ(store.intensity[j], std::floor(done * 65535.0 / 780));
            // Azimuth comes back negated, which matches the negated azMin and azMax above.
            ASSERT_EQ(store.scanAzimuth[j], -p.azimuth);
            ASSERT_EQ(store.scanElevation[j], p.elevation);
            ASSERT_EQ(store.cartesianInvalidState[j], 0);
        }
    }
    EXPECT_EQ(sizes, (std::vector<int32_t>{100, 30}));
    EXPECT_TRUE(r.CloseFile());
}

TEST(E57ReaderTest, SourceKindComesFromTheFirstScan)
{
    // Each case writes a foreign file and checks the source kind. A producer name inside the first
    // description gives 2, and a name beginning s_ or u_ gives 4 whatever the description says. U_
    // gives 3 because the prefix test is case sensitive. Only scan 0 decides, so a u_ name in scan
    // 1 still gives 3.
    struct Case {
        const char* label;
        std::vector<ForeignScan> scans;
        int32_t kind;
    } cases[] = {
        {"CloudCompare inside a text", {{"a", "made by CloudCompare v2"}}, 2},
        {"prefix wins", {{"s_a", "CloudCompare"}}, 4},
        {"u_ prefix", {{"u_a", ""}}, 4},
        {"capital U_", {{"U_a", ""}}, 3},
        {"second scan only", {{"a", ""}, {"u_b", ""}}, 3},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = dir.File("kind.e57");
        WriteForeign(path, c.scans);
        E57Interface r("7.1.2");
        ASSERT_TRUE(r.OpenForRead(path));
        EXPECT_EQ(r.SourceKind(), c.kind);
        // The name and GUID come back as WriteForeign stored them; the GUID is the name wrapped in
        // {G- and }.
        EXPECT_EQ(r.ScanName(0), c.scans[0].name);
        EXPECT_EQ(r.ScanGuid(0), "{G-" + c.scans[0].name + "}");
    }
}

TEST(E57ReaderTest, ScaledCoordinatesGetScaleAndOffsetInBlocksOfHundred)
{
    testsupport::TempDir dir;
    std::string path = dir.File("scaled.e57");
    // Scan a holds 250 scaled-integer points and the scan-angle field. Scan b holds 200 points as
    // doubles.
    WriteForeign(path, {{"a", "", 250, true, true}, {"b", "", 200, false}});
    E57Interface r("7.1.2");
    ASSERT_TRUE(r.OpenForRead(path));
    E57BlockStore store;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass); // a call after the end starts the scan again
        std::vector<int32_t> sizes;
        int done = 0;
        // In each of the two passes, the 250 points come back as 100, 100 and 50.
        for (int32_t n = 100; n == 100;) {
            E57PointBuffers b = store.All();
            n = r.ReadScanData(0, b);
            sizes.push_back(n);
            EXPECT_FALSE(b.scanAzimuth) << "kind 3 never fills the scan angles";
            EXPECT_FALSE(b.rowIndex);
            ASSERT_TRUE(b.timeStamp && b.intensity);
            for (int j = 0; j < n; ++j, ++done) {
                // Stored integers i, 2i and -i with scale 0.001 and offsets 10, 20, 30.
                ASSERT_DOUBLE_EQ(store.coordinates[j], done * 0.001 + 10.0);
                ASSERT_DOUBLE_EQ(store.coordinates[j + 100], 2 * done * 0.001 + 20.0);
                ASSERT_DOUBLE_EQ(store.coordinates[j + 200], -done * 0.001 + 30.0);
                // The value read is done + 0.1 rounded to float; point 5, for example, reads as
                // float(5.1).
                ASSERT_EQ(store.timeStamp[j], static_cast<float>(done + 0.1));
                // Intensity is single precision in the file, so i / 2 comes back as a float
                // widened to double.
                ASSERT_EQ(store.intensity[j], static_cast<double>(static_cast<float>(done / 2.0)));
            }
        }
        EXPECT_EQ(sizes, (std::vector<int32_t>{100, 100, 50}));
    }
    // After scan 0 is read, the reader reports that scan's scale, 0.001, as checked here for x and
    // z.
    EXPECT_EQ(r.CoordinateScale().x, 0.001);
    EXPECT_EQ(r.CoordinateScale().z, 0.001);

    // The second scan holds doubles: read as they are, in 100, 100 and 0.
    std::vector<int32_t> sizes;
    // 200 is an exact multiple of 100, so the loop needs a third call that returns 0 before it
    // stops. The doubles get no offset: the last x of block k is 100 k - 1, that is 99 and then
    // 199.
    for (int32_t n = 100; n == 100;) {
        E57PointBuffers b = store.All();
        b.intensity = nullptr; // left out although the file has it
        n = r.ReadScanData(1, b);
        sizes.push_back(n);
        // A buffer the caller set to null stays null and is not filled.
        EXPECT_FALSE(b.intensity);
        if (n > 0) {
            EXPECT_EQ(store.coordinates[n - 1], sizes.size() * 100.0 - 1);
        }
    }
    EXPECT_EQ(sizes, (std::vector<int32_t>{100, 100, 0}));
}

TEST(E57ReaderTest, HeaderValuesAbsentOrInSinglePrecision)
{
    testsupport::TempDir dir;
    std::string path = dir.File("bounds.e57");
    WriteForeign(path, {{"a", ""}});
    E57Interface r("7.1.2");
    ASSERT_TRUE(r.OpenForRead(path));
    E57LimitsCarrier limits;
    E57ScanInfoCarrier info;
    // The file has no spherical bounds, so the preset 6 survives ReadScanHeader unchanged. The
    // name and GUID pointers may be null.
    limits.spherical = std::make_shared<E57SphericalBounds>(E57SphericalBounds{1, 2, 3, 4, 5, 6});
    r.ReadScanHeader(0, nullptr, nullptr, &limits, &info);
    ASSERT_TRUE(limits.cartesian);
    // 0.1 lies between two floats; a minimum takes the lower one, so the
    // bound still holds a point at 0.1.
    EXPECT_EQ(limits.cartesian->xMinimum, 0.099999994039535522);
    EXPECT_EQ(limits.cartesian->xMaximum, 0.0); // absent child: unchanged
    EXPECT_EQ(limits.spherical->azimuthEnd, 6.0f);
    // The file has no index bounds, so this section stays null and is not created.
    EXPECT_FALSE(limits.index);
    E57RootValues v;
    v.extension.peaks = 9;
    v.libraryVersion = "kept";
    // The foreign root has no extension values and no library version. ReadFileConfig still
    // succeeds, keeps the preset 9 and "kept", and reads the GUID that the root does have.
    EXPECT_TRUE(r.ReadFileConfig(v));
    EXPECT_EQ(v.extension.peaks, 9);
    EXPECT_EQ(v.libraryVersion, "kept");
    EXPECT_EQ(v.guid, "{FOREIGN}");
}

TEST(E57ReaderTest, BrokenExtensionValuesAreReplaced)
{
    testsupport::TempDir dir;
    std::string path = dir.File("broken.e57");
    {
        // Builds a root by hand: the azimuth minimum and peaks are strings, scanAzMax is a valid
        // float, and the one scan has no children.
        ImageFile f(path, "w");
        f.extensionsAdd("kwerks", "u");
        StructureNode root = f.root();
        root.set("kwerks:scanAzMin", StringNode(f, "x"));
        root.set("kwerks:scanAzMax", FloatNode(f, 3.0));
        root.set("kwerks:peaks", StringNode(f, "x"));
        VectorNode data3D(f, true);
        root.set("data3D", data3D);
        root.set("images2D", VectorNode(f, true));
        StructureNode scan(f);
        data3D.append(scan);
        f.close();
    }
    MessageCatcher catcher;
    E57Interface r("7.1.2");
    ASSERT_TRUE(r.OpenForRead(path));
    E57RootValues v;
    v.extension.azMin = 4;
    // The wrongly typed values make ReadFileConfig return false and log a line that names it. Each
    // of them is replaced: azMin 4 becomes 0 and peaks becomes 5. The float scanAzMax still reads
    // as 3.
    EXPECT_FALSE(r.ReadFileConfig(v));
    EXPECT_EQ(v.extension.azMin, 0.0f);
    EXPECT_EQ(v.extension.azMax, 3.0f);
    EXPECT_EQ(v.extension.peaks, 5);
    EXPECT_TRUE(catcher.LogHas("E57Interface::ReadFileConfig"));
    // The scan has no points child, so its count is 0 and reading it yields no points.
    EXPECT_EQ(v.firstScanPointCount, 0);
    E57BlockStore store;
    E57PointBuffers b = store.All();
    EXPECT_EQ(r.ReadScanData(0, b), 0); // a scan without points
}

TEST(E57ReaderTest, MissingDamagedAndUnopenedFiles)
{
    testsupport::TempDir dir;
    MessageCatcher catcher;
    E57Interface r("7.1.2");
    E57RootValues v;
    // Before any file is opened, ReadFileConfig reports success and ReadScanData returns 0 points.
    EXPECT_TRUE(r.ReadFileConfig(v));
    E57BlockStore store;
    E57PointBuffers b = store.All();
    EXPECT_EQ(r.ReadScanData(0, b), 0);

    std::string missing = dir.File("missing.e57");
    // A missing file fails to open with one message box: the error text, a newline, then the full
    // path.
    EXPECT_FALSE(r.OpenForRead(missing));
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0], "***** ERROR - File does not exist *****\n" + missing);

    std::string damaged = dir.File("damaged.e57");
    WriteForeign(damaged, {{"a", "", 10}});
    std::vector<uint8_t> bytes = testsupport::ReadAll(damaged);
    // Flipping all bits of one byte of the written file makes opening fail, leaves no file held
    // and adds a line to the log.
    bytes[100] ^= 0xFF;
    testsupport::WriteAll(damaged, bytes);
    EXPECT_FALSE(r.OpenForRead(damaged));
    EXPECT_FALSE(r.HasFile());
    EXPECT_FALSE(catcher.log.empty());
}

TEST(E57ReaderTest, OnlyTheFirstHundredScansAreTaken)
{
    testsupport::TempDir dir;
    std::string path = dir.File("many.e57");
    std::vector<ForeignScan> scans;
    for (int i = 0; i < 120; ++i)
        scans.push_back({"n" + std::to_string(i), ""});
    WriteForeign(path, scans);
    E57Interface r("7.1.2");
    ASSERT_TRUE(r.OpenForRead(path));
    // 120 scans are written, but only indices 0 to 99 are taken. Scan 99 has its name, while a
    // header read of index 100 leaves the caller's name as it was.
    EXPECT_EQ(r.ScanName(99), "n99");
    std::string name = "unchanged";
    r.ReadScanHeader(100, &name, nullptr, nullptr, nullptr);
    EXPECT_EQ(name, "unchanged");
}

TEST(E57ReaderTest, ScanClaimingMorePointsThanACountHoldsIsNotRead)
{
    // make_e57 constant=N: N records whose fields are all constant take no
    // bytes, so nothing in the file bounds N. A count that an int32 cannot
    // hold is refused with an error naming the file, instead of reading
    // billions of blocks; a small count reads as usual.
    struct Case {
        const char* count;
        const char* claimed; // in the error; empty when the scan is read
        std::vector<int32_t> blocks;
    } cases[] = {{"250", "", {100, 100, 50}},
                 {"2147483648", "2147483648", {0}},
                 {"1000000000000", "1000000000000", {0}},
                 {"18446744073709551615", "2^63 or more", {0}}};
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const std::string path = dir.File(std::string("constant_") + c.count + ".e57");
        ASSERT_EQ(
            testsupport::RunProgram({testsupport::ToolPath("make_e57"), path, std::string("constant=") + c.count}), 0);
        MessageCatcher catcher;
        E57Interface r("7.1.2");
        r.AllocateLineArrays();
        ASSERT_TRUE(r.OpenForRead(path));
        E57RootValues v;
        r.ReadFileConfig(v);
        // A case is refused exactly when its claimed text is non-empty. Then the point count and
        // the line count read as 0, the only block read has 0 points, and Failed() is true.
        const bool refused = *c.claimed != '\0';
        EXPECT_EQ(v.firstScanPointCount, refused ? 0 : 250);
        EXPECT_EQ(r.ScanLineCount(), refused ? 0 : 1);
        EXPECT_EQ(r.LineCounts()[2], refused ? 0 : 250);
        E57BlockStore store;
        std::vector<int32_t> sizes;
        // The loop stops after 10 blocks at most, so a refused scan that kept returning full
        // blocks could not keep it running.
        for (int32_t n = 100; n == 100 && sizes.size() < 10;) {
            E57PointBuffers b = store.All();
            n = r.ReadScanData(0, b);
            sizes.push_back(n);
        }
        EXPECT_EQ(sizes, c.blocks);
        EXPECT_EQ(r.Failed(), refused);
        // The error names the file and scan 0 and gives the count as written, except that 2^64 - 1
        // is reported as "2^63 or more".
        EXPECT_EQ(catcher.LogHas(path + ": ERROR scan 0 claims " + c.claimed +
                                 " points, more than 2147483647; its points are not read"),
                  refused);
    }
}

// A scan without records is stored with fileOffset 0 and recordCount 0 and no
// binary section (make_e57 empty). It reads as 0 points, without a reader
// over the file's first bytes and without failing the file.
TEST(E57ReaderTest, ScanWithoutRecordsReadsAsNoPoints)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("empty_first.e57");
    ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("make_e57"), path, "empty"}), 0);
    MessageCatcher catcher;
    E57Interface r("7.1.2");
    r.AllocateLineArrays();
    ASSERT_TRUE(r.OpenForRead(path));
    // The scan is counted even though it has no records.
    EXPECT_EQ(r.ScanCount(), 1);
    E57RootValues v;
    r.ReadFileConfig(v);
    EXPECT_EQ(v.firstScanPointCount, 0);
    EXPECT_EQ(r.ScanLineCount(), 0); // the first scan has no line to count
    E57BlockStore store;
    E57PointBuffers b = store.All();
    EXPECT_EQ(r.ReadScanData(0, b), 0);
    EXPECT_EQ(r.ReadScanData(0, b), 0); // and again, from its start
    EXPECT_FALSE(r.Failed());
    // No log line is expected at all; if one appears, the first line is printed with the failure.
    EXPECT_TRUE(catcher.log.empty()) << catcher.log.front();
}
