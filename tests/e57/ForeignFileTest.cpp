// A file written byte by byte by tools/make_e57 (another producer's habits:
// scaled-integer coordinates, uneven packets, an empty and an index packet,
// an extension URI with a blank) reads back through our library.

#include "E57TestFiles.h"

using namespace e57;

TEST(ForeignFileTest, ReadsAnotherProducersFile)
{
    testsupport::TempDir dir;
    std::string path = dir.File("foreign.e57");
    ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("make_e57"), path}), 0);

    ImageFile f(path, "r");
    std::string uri;
    ASSERT_TRUE(f.extensionsLookupPrefix("other", uri));
    EXPECT_EQ(uri, "http://example.com/other ext");
    StructureNode scan(f.root().get("/data3D/0"));
    EXPECT_EQ(IntegerNode(scan.get("other:tag")).value(), 5);
    EXPECT_EQ(IntegerNode(f.root().get("versionMinor")).value(), 0);
    CompressedVectorNode points(scan.get("points"));
    ASSERT_EQ(points.childCount(), 300);
    ScaledIntegerNode proto(StructureNode(points.prototype()).get("cartesianX"));
    EXPECT_EQ(proto.scale(), 0.001);
    EXPECT_EQ(proto.offset(), 10.0);

    std::vector<double> raw(100), scaled(100);
    std::vector<int32_t> row(100);
    std::vector<float> ts(100);
    std::vector<SourceDestBuffer> bufs{SourceDestBuffer(f, "cartesianX", raw.data(), 100, true, false),
                                       SourceDestBuffer(f, "rowIndex", row.data(), 100, true),
                                       SourceDestBuffer(f, "timeStamp", ts.data(), 100, true)};
    CompressedVectorReader r = points.reader(bufs);
    std::vector<SourceDestBuffer> sbufs{SourceDestBuffer(f, "cartesianX", scaled.data(), 100, true, true)};
    CompressedVectorReader rs = points.reader(sbufs);
    size_t done = 0;
    while (unsigned n = r.read()) {
        ASSERT_EQ(rs.read(), n);
        for (size_t j = 0; j < n; ++j) {
            size_t i = done + j;
            SCOPED_TRACE(i);
            double stored = static_cast<double>(static_cast<int64_t>(i) * 300 - 45000);
            ASSERT_EQ(raw[j], stored);
            ASSERT_DOUBLE_EQ(scaled[j], stored * 0.001 + 10.0);
            ASSERT_EQ(row[j], static_cast<int32_t>(i % 10));
            ASSERT_EQ(ts[j], static_cast<float>(i) * 0.5f);
        }
        done += n;
    }
    EXPECT_EQ(done, 300u);
}

// A compressed vector without records and without a binary section
// (fileOffset 0, as a writer stores one that never had records): its reader
// reads nothing and never looks at the file's first bytes.
TEST(ForeignFileTest, CompressedVectorWithoutRecordsReadsNothing)
{
    testsupport::TempDir dir;
    std::string path = dir.File("empty.e57");
    ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("make_e57"), path, "empty"}), 0);
    ImageFile f(path, "r");
    CompressedVectorNode points(f.root().get("/data3D/0/points"));
    EXPECT_EQ(points.childCount(), 0);
    std::vector<double> x(10, -1.0);
    std::vector<int32_t> column(10, -1);
    std::vector<SourceDestBuffer> bufs{SourceDestBuffer(f, "cartesianX", x.data(), 10, true),
                                       SourceDestBuffer(f, "columnIndex", column.data(), 10, true)};
    CompressedVectorReader r = points.reader(bufs);
    EXPECT_EQ(r.read(), 0u);
    EXPECT_EQ(r.read(), 0u);
    r.close();
    EXPECT_EQ(x[0], -1.0);
}
