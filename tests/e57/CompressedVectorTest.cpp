/*
 * Writes a scan holding double, integer, single-float, scaled-integer and constant-integer fields,
 * then reads it back and checks each record against a closed form of its index. WriteScan binds
 * one set of buffers to the writer once, then refills those buffers in place before each
 * 100-record write. The first reader uses the same Bind layout with scaling off and walks the file
 * in 100-record reads. The other tests cover type conversion on read, bitstreams that run over
 * many packets, and the error codes thrown for misuse and for values too wide for the destination.
 */
#include "E57TestFiles.h"
#include "platform/BinaryFile.h"

#include <cfloat>
#include <functional>

using namespace e57;
using namespace e57test;

namespace {

// 2500 records make exactly 25 blocks of 100, which is the read count the first test expects.
constexpr size_t kPoints = 2500;

struct Points {
    // Holds one block of up to 100 records, matching the capacity Bind is given; the three
    // coordinates share one vector so each buffer starts at its own offset.
    std::vector<double> xyz = std::vector<double>(300); // x 0-99, y 100-199, z 200-299
    std::vector<int32_t> row = std::vector<int32_t>(100), column = std::vector<int32_t>(100);
    std::vector<double> intensity = std::vector<double>(100);
    std::vector<float> az = std::vector<float>(100);
    std::vector<double> scaled = std::vector<double>(100);
    std::vector<int32_t> constant = std::vector<int32_t>(100);
};

// Closed forms of point i.
double X(size_t i) { return static_cast<double>(i) * 0.25 - 100.0; }
// Values such as 1/3 have no short binary form, so exact equality after the round trip shows the
// doubles are stored bit for bit.
double Y(size_t i) { return 1.0 / static_cast<double>(i + 1); }
double Z(size_t i) { return -static_cast<double>(i) * 1e-9; }
int32_t Row(size_t i) { return static_cast<int32_t>(i % 50); }
// For i below 2500 this gives 0..49, inside the 0..49 limits of columnIndex in the prototype.
int32_t ColumnOf(size_t i) { return static_cast<int32_t>(i / 50); }
// For i below 2500 the product reaches 252399, so the modulo matters: i=700 gives 70700 - 65536 =
// 5164, still inside intensity's 0..65535 bounds.
double Intensity(size_t i) { return static_cast<double>((i * 101) % 65536); }
float Az(size_t i) { return static_cast<float>(i) * 0.001f - 1.0f; }
// Spans -1000..1000, the raw limits of kwerks:scaled; for example i=2001 gives 0 - 1000 = -1000.
int64_t ScaledRaw(size_t i) { return static_cast<int64_t>(i % 2001) - 1000; } // stored raw value

// The last argument of each buffer is its stride, equal to the element size, so each field's 100
// slots lie back to back; only kwerks:scaled takes the caller's scaling flag, which decides
// whether that field moves as scaled doubles or as raw integers.
std::vector<SourceDestBuffer> Bind(ImageFile& f, Points& p, size_t n, bool scaling)
{
    return {SourceDestBuffer(f, "cartesianX", p.xyz.data(), n, true, true, 8),
            SourceDestBuffer(f, "cartesianY", p.xyz.data() + 100, n, true, true, 8),
            SourceDestBuffer(f, "cartesianZ", p.xyz.data() + 200, n, true, true, 8),
            SourceDestBuffer(f, "rowIndex", p.row.data(), n, true, false, 4),
            SourceDestBuffer(f, "columnIndex", p.column.data(), n, true, false, 4),
            SourceDestBuffer(f, "intensity", p.intensity.data(), n, true, false, 8),
            SourceDestBuffer(f, "kwerks:scanAz", p.az.data(), n, true, false, 4),
            SourceDestBuffer(f, "kwerks:scaled", p.scaled.data(), n, true, scaling, 8),
            SourceDestBuffer(f, "kwerks:constant", p.constant.data(), n, true, false, 4)};
}

void WriteScan(const std::string& path)
{
    ImageFile f(path, "w");
    // Registers the kwerks prefix so the field names that carry it can be set in the prototype.
    f.extensionsAdd("kwerks", "unique fields for Kelpwerks implementation");
    f.root().set("data3D", VectorNode(f, true));
    StructureNode scan(f);
    VectorNode(f.root().get("data3D")).append(scan);
    StructureNode proto(f);
    proto.set("cartesianX", FloatNode(f, 0.0, PrecisionDouble, -DBL_MAX, DBL_MAX));
    proto.set("cartesianY", FloatNode(f, 0.0, PrecisionDouble, -DBL_MAX, DBL_MAX));
    proto.set("cartesianZ", FloatNode(f, 0.0, PrecisionDouble, -DBL_MAX, DBL_MAX));
    proto.set("rowIndex", IntegerNode(f, 0, 0, 49));
    proto.set("columnIndex", IntegerNode(f, 0, 0, 49));
    proto.set("intensity", FloatNode(f, 0.0, PrecisionDouble, 0.0, 65535.0));
    proto.set("kwerks:scanAz", FloatNode(f, 0.0, PrecisionSingle, -FLT_MAX, FLT_MAX));
    // Raw limits -1000..1000 with scale 0.001 and offset 5.0 give scaled values from 4.0 to 6.0.
    proto.set("kwerks:scaled", ScaledIntegerNode(f, 0, -1000, 1000, 0.001, 5.0));
    // Minimum equals maximum, so the field can only hold 3.
    proto.set("kwerks:constant", IntegerNode(f, 3, 3, 3));
    CompressedVectorNode points(f, proto, VectorNode(f, true));
    scan.set("points", points);
    Points p;
    std::vector<SourceDestBuffer> bufs = Bind(f, p, 100, true);
    // The writer keeps these buffers; each write reads whatever they hold at that moment, which is
    // why the loop refills p in place.
    CompressedVectorWriter w = points.writer(bufs);
    for (size_t first = 0; first < kPoints; first += 100) {
        // kPoints divides evenly, so n is always 100 here; the min only matters for a final
        // partial block.
        size_t n = std::min<size_t>(100, kPoints - first);
        for (size_t j = 0; j < n; ++j) {
            size_t i = first + j;
            p.xyz[j] = X(i);
            p.xyz[100 + j] = Y(i);
            p.xyz[200 + j] = Z(i);
            p.row[j] = Row(i);
            p.column[j] = ColumnOf(i);
            p.intensity[j] = Intensity(i);
            p.az[j] = Az(i);
            // With scaling on, the buffer holds scaled values: i=0 gives raw -1000, so -1000 *
            // 0.001 + 5.0 = 4.0.
            p.scaled[j] = static_cast<double>(ScaledRaw(i)) * 0.001 + 5.0; // written scaled
            p.constant[j] = 3;
        }
        w.write(n);
    }
    // The writer is closed before childCount is checked against kPoints.
    w.close();
    EXPECT_EQ(points.childCount(), static_cast<int64_t>(kPoints));
    f.close();
}

} // namespace

TEST(CompressedVectorTest, ScanOfSeveralFieldTypesReadsBackInBlocks)
{
    testsupport::TempDir dir;
    std::string path = dir.File("scan.e57");
    WriteScan(path);

    ImageFile f(path, "r");
    CompressedVectorNode points(f.root().get("/data3D/0/points"));
    ASSERT_EQ(points.childCount(), static_cast<int64_t>(kPoints));
    ScaledIntegerNode proto(StructureNode(points.prototype()).get("kwerks:scaled"));
    EXPECT_EQ(proto.scale(), 0.001);
    Points p;
    // Scaling is off for kwerks:scaled, so that buffer receives the stored integers as doubles,
    // not raw * 0.001 + 5.0.
    std::vector<SourceDestBuffer> bufs = Bind(f, p, 100, false); // raw scaled integers
    CompressedVectorReader r = points.reader(bufs);
    size_t done = 0;
    std::vector<unsigned> sizes;
    // read returns how many records it placed in the buffers and 0 once all are consumed, which
    // ends the loop.
    while (unsigned n = r.read()) {
        sizes.push_back(n);
        for (size_t j = 0; j < n; ++j) {
            size_t i = done + j;
            SCOPED_TRACE(i);
            ASSERT_EQ(p.xyz[j], X(i));
            ASSERT_EQ(p.xyz[100 + j], Y(i));
            ASSERT_EQ(p.xyz[200 + j], Z(i));
            ASSERT_EQ(p.row[j], Row(i));
            ASSERT_EQ(p.column[j], ColumnOf(i));
            ASSERT_EQ(p.intensity[j], Intensity(i));
            // az is single precision, so both sides are floats and must match exactly.
            ASSERT_EQ(p.az[j], Az(i));
            ASSERT_EQ(p.scaled[j], static_cast<double>(ScaledRaw(i)));
            ASSERT_EQ(p.constant[j], 3);
        }
        done += n;
    }
    EXPECT_EQ(done, kPoints);
    // Each read filled the whole 100-record capacity, so 2500 records took 25 calls.
    EXPECT_EQ(sizes.size(), 25u);
    EXPECT_EQ(r.read(), 0u); // stays at the end
}

TEST(CompressedVectorTest, ConversionsOnRead)
{
    testsupport::TempDir dir;
    std::string path = dir.File("scan.e57");
    WriteScan(path);
    ImageFile f(path, "r");
    CompressedVectorNode points(f.root().get("/data3D/0/points"));
    std::vector<uint32_t> column(300);
    std::vector<float> y(300);
    std::vector<double> scaled(300);
    // Only three of the nine fields get buffers, and each has a different element type from its
    // field, so conversion is switched on for every one.
    std::vector<SourceDestBuffer> bufs{SourceDestBuffer(f, "columnIndex", column.data(), 300, true),
                                       SourceDestBuffer(f, "cartesianY", y.data(), 300, true),
                                       SourceDestBuffer(f, "kwerks:scaled", scaled.data(), 300, true, true)};
    CompressedVectorReader r = points.reader(bufs);
    // A capacity of 300 receives exactly 300 records in a single read.
    ASSERT_EQ(r.read(), 300u);
    for (size_t i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(column[i], static_cast<uint32_t>(ColumnOf(i)));
        EXPECT_EQ(y[i], static_cast<float>(Y(i)));
        // The expected value is computed with its own multiply and add, so a small rounding
        // tolerance is used instead of exact equality.
        EXPECT_DOUBLE_EQ(scaled[i], static_cast<double>(ScaledRaw(i)) * 0.001 + 5.0);
    }
}

TEST(CompressedVectorTest, BitstreamsCrossManyPackets)
{
    // 13-bit values over 100000 records span several 64 KiB packets, and a
    // record's bits fall across packet ends.
    testsupport::TempDir dir;
    std::string path = dir.File("long.e57");
    const size_t n = 100000;
    std::vector<int32_t> v(n);
    std::vector<double> d(n);
    for (size_t i = 0; i < n; ++i) {
        // The results fall in -4000..3999, inside the field's -4000..4191 limits.
        v[i] = static_cast<int32_t>((i * 2654435761u) % 8000) - 4000;
        d[i] = static_cast<double>(i) / 3.0;
    }
    {
        ImageFile f(path, "w");
        StructureNode proto(f);
        // 4191 - (-4000) + 1 = 8192 possible values, which is 2 to the 13th.
        proto.set("v", IntegerNode(f, 0, -4000, 4191)); // 13 bits
        proto.set("d", FloatNode(f));
        CompressedVectorNode cv(f, proto, VectorNode(f, true));
        f.root().set("cv", cv);
        std::vector<SourceDestBuffer> bufs{SourceDestBuffer(f, "v", v.data(), n),
                                           SourceDestBuffer(f, "d", d.data(), n)};
        CompressedVectorWriter w = cv.writer(bufs);
        w.write(n);
        f.close(); // closes the writer too
    }
    ImageFile f(path, "r");
    CompressedVectorNode cv(f.root().get("cv"));
    // 777 does not divide 100000, so reads end at odd record counts: 128 full reads leave 544 for
    // the last one.
    std::vector<int32_t> v2(777);
    std::vector<double> d2(777);
    std::vector<SourceDestBuffer> bufs{SourceDestBuffer(f, "v", v2.data(), 777),
                                       SourceDestBuffer(f, "d", d2.data(), 777)};
    CompressedVectorReader r = cv.reader(bufs);
    size_t done = 0;
    while (unsigned got = r.read()) {
        for (size_t j = 0; j < got; ++j) {
            ASSERT_EQ(v2[j], v[done + j]) << done + j;
            ASSERT_EQ(d2[j], d[done + j]) << done + j;
        }
        done += got;
    }
    EXPECT_EQ(done, n);
    // 8 * 65536 is 524288 bytes, so the data must occupy more than eight 64 KiB packets.
    EXPECT_GT(FileSize(path), 8 * 65536);
}

TEST(CompressedVectorTest, MisuseGivesItsErrorCode)
{
    testsupport::TempDir dir;
    ImageFile f(dir.File("misuse.e57"), "w");
    // Gives each fresh vector a distinct name under the root: cv0, cv1, and so on.
    int made = 0;
    // A compressed vector is written once: every case gets a fresh one.
    auto fresh = [&] {
        StructureNode proto(f);
        proto.set("a", IntegerNode(f, 0, 0, 10));
        proto.set("b", FloatNode(f));
        CompressedVectorNode cv(f, proto, VectorNode(f, true));
        f.root().set("cv" + std::to_string(made++), cv);
        return cv;
    };
    // The third value, 11, is above the field's maximum of 10.
    int32_t a[4] = {1, 2, 11, 4};
    double b[4] = {1, 2, 3, 4};
    // A double buffer for integer field a, created without conversion, so the writer must refuse
    // it.
    double aAsDouble[4] = {1, 2, 3, 4};
    // Capacity 2, against 4 for b in the same writer.
    int32_t small[2] = {};
    const CodeCase cases[] = {
        {"value above maximum",
         [&] {
             std::vector<SourceDestBuffer> s{SourceDestBuffer(f, "a", a, 4), SourceDestBuffer(f, "b", b, 4)};
             CompressedVectorWriter w = fresh().writer(s);
             w.write(4);
         },
         ErrorValueOutOfBounds},
        {"field without buffer",
         [&] {
             std::vector<SourceDestBuffer> s{SourceDestBuffer(f, "a", a, 4)};
             fresh().writer(s);
         },
         ErrorNoBufferForElement},
        {"buffer of no field",
         [&] {
             std::vector<SourceDestBuffer> s{SourceDestBuffer(f, "a", a, 4), SourceDestBuffer(f, "b", b, 4),
                                             SourceDestBuffer(f, "c", b, 4)};
             fresh().writer(s);
         },
         ErrorPathUndefined},
        {"conversion needed",
         [&] {
             std::vector<SourceDestBuffer> s{SourceDestBuffer(f, "a", aAsDouble, 4), SourceDestBuffer(f, "b", b, 4)};
             fresh().writer(s);
         },
         ErrorConversionRequired},
        {"capacities differ",
         [&] {
             std::vector<SourceDestBuffer> s{SourceDestBuffer(f, "a", small, 2), SourceDestBuffer(f, "b", b, 4)};
             fresh().writer(s);
         },
         ErrorBufferSizeMismatch},
        {"zero capacity", [&] { SourceDestBuffer(f, "a", a, 0); }, ErrorBadBuffer},
        {"stride below element size", [&] { SourceDestBuffer(f, "b", b, 4, false, false, 4); }, ErrorBadBuffer},
        {"unattached vector",
         [&] {
             // This prototype's vector is never set under the root, so it has no parent when its
             // writer is asked for.
             StructureNode p2(f);
             p2.set("a", IntegerNode(f));
             CompressedVectorNode loose(f, p2, VectorNode(f, true));
             std::vector<SourceDestBuffer> s{SourceDestBuffer(f, "a", a, 4)};
             loose.writer(s);
         },
         ErrorNodeUnattached},
        {"string in prototype",
         [&] {
             StructureNode p3(f);
             p3.set("s", StringNode(f));
             // A string field is refused when the vector is built, before any writer exists.
             CompressedVectorNode(f, p3, VectorNode(f, true));
         },
         ErrorBadPrototype},
    };
    ExpectCodes(cases);
    f.cancel();
}

TEST(CompressedVectorTest, SecondWriterAtOnceIsRefused)
{
    testsupport::TempDir dir;
    ImageFile f(dir.File("two.e57"), "w");
    int32_t a[1] = {0};
    std::vector<CompressedVectorNode> cvs;
    for (const char* name : {"one", "two"}) {
        StructureNode proto(f);
        proto.set("a", IntegerNode(f));
        // cvs.back() is the node that was just placed, and it is the one attached under the given
        // name.
        cvs.emplace_back(f, proto, VectorNode(f, true));
        f.root().set(name, cvs.back());
    }
    std::vector<SourceDestBuffer> s{SourceDestBuffer(f, "a", a, 1)};
    CompressedVectorWriter w = cvs[0].writer(s);
    // The writer for cvs[0] is still open, so a writer on a second vector is refused.
    EXPECT_EQ(CodeOf([&] { cvs[1].writer(s); }), ErrorTooManyWriters);
    w.close();
    // Once its writer is closed, cvs[0] cannot be written again.
    EXPECT_EQ(CodeOf([&] { cvs[0].writer(s); }), ErrorBadAPIArgument); // written once
    // With no writer open, cvs[1] now accepts one, even when it is closed without records.
    EXPECT_EQ(CodeOf([&] { cvs[1].writer(s).close(); }), Success);
    f.close();
}

TEST(CompressedVectorTest, ValueTooWideForTheBufferIsRefusedOnRead)
{
    testsupport::TempDir dir;
    std::string path = dir.File("wide.e57");
    {
        ImageFile f(path, "w");
        StructureNode proto(f);
        // The maximum is 1 << 40, so stored values can need more than 32 bits.
        proto.set("big", IntegerNode(f, 0, 0, int64_t{1} << 40));
        CompressedVectorNode cv(f, proto, VectorNode(f, true));
        f.root().set("cv", cv);
        // The second value is exactly 1 << 40, the field's maximum.
        double v[2] = {5.0, 1099511627776.0};
        std::vector<SourceDestBuffer> s{SourceDestBuffer(f, "big", v, 2, true)};
        CompressedVectorWriter w = cv.writer(s);
        w.write(2);
        w.close();
        f.close();
    }
    ImageFile f(path, "r");
    CompressedVectorNode cv(f.root().get("cv"));
    int32_t out[2] = {};
    // An int32 destination cannot hold 1 << 40, so the read throws, even though conversion is on
    // and the first value, 5, would fit.
    std::vector<SourceDestBuffer> d{SourceDestBuffer(f, "big", out, 2, true)};
    CompressedVectorReader r = cv.reader(d);
    EXPECT_EQ(CodeOf([&] { r.read(); }), ErrorValueNotRepresentable);
}
