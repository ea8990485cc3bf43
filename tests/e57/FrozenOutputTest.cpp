// The writer's output, byte for byte, for files of many field kinds, widths,
// buffer types, strides and block sizes. The fingerprints were taken from the
// writer before its encoding loops were reworked for speed; a change of any
// written byte fails here and must be a deliberate change of format.
// The library writes no GUIDs or dates of its own, so the files are fixed by
// their inputs.

#include "E57TestFiles.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>

using namespace e57;

namespace {

// FNV-1a, 64 bits: a fingerprint of the file's bytes.
uint64_t Fingerprint(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 0xCBF29CE484222325u;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001B3u;
    }
    return h;
}

// Deterministic, well-mixed values (splitmix64).
uint64_t FrozenMix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// A value in [lo, hi] picked by i.
double Pick(size_t i, uint64_t seed, double lo, double hi)
{
    return lo + (hi - lo) * static_cast<double>(FrozenMix(i * 7919 + seed) >> 11) * 0x1.0p-53;
}

enum class Buf { I32, U32, F32, F64 };

enum class Kind { Integer, Scaled, Double, Single };

struct Field {
    Kind kind;
    int64_t lo = 0, hi = 0;
    double scale = 1.0, offset = 0.0;
};

struct Column {
    std::string name;
    Field field;
    Buf buf;
    bool scaling;
    std::function<double(size_t)> value;
};

Node MakeNode(ImageFile& f, const Field& d)
{
    switch (d.kind) {
    case Kind::Integer: return IntegerNode(f, d.lo, d.lo, d.hi);
    case Kind::Scaled: return ScaledIntegerNode(f, d.lo, d.lo, d.hi, d.scale, d.offset);
    case Kind::Double: return FloatNode(f, 0.0, PrecisionDouble, -DBL_MAX, DBL_MAX);
    case Kind::Single: return FloatNode(f, 0.0, PrecisionSingle, -DBL_MAX, DBL_MAX);
    }
    return Node(IntegerNode(f));
}

// The value as the caller's buffer holds it.
double BufferValue(const Column& c, size_t i)
{
    double v = c.value(i);
    switch (c.buf) {
    case Buf::I32: return static_cast<int32_t>(v);
    case Buf::U32: return static_cast<uint32_t>(v);
    case Buf::F32: return static_cast<float>(v);
    case Buf::F64: return v;
    }
    return v;
}

// The value the file holds for record i, as a double: raw integers for
// integer fields (value - offset over scale when the buffer was scaled,
// rounded half up), the stored precision for floats.
double StoredValue(const Column& c, size_t i)
{
    double v = BufferValue(c, i);
    switch (c.field.kind) {
    case Kind::Scaled:
        if (c.scaling)
            return std::floor((v - c.field.offset) / c.field.scale + 0.5);
        return std::floor(v + 0.5);
    case Kind::Integer: return std::floor(v + 0.5);
    case Kind::Double: return v;
    case Kind::Single: return static_cast<float>(v);
    }
    return v;
}

// One column's storage: every `spread`-th element of a buffer of its type.
struct Storage {
    std::vector<int32_t> i32;
    std::vector<uint32_t> u32;
    std::vector<float> f32;
    std::vector<double> f64;
};

// Writes the columns as one compressed vector "points" of `total` records,
// in writes of the given block size, buffers strided by `spread` elements.
void WriteColumns(const std::string& path, const std::vector<Column>& cols, size_t total, size_t block,
                  size_t spread)
{
    ImageFile f(path, "w");
    StructureNode proto(f);
    for (const auto& c : cols)
        proto.set(c.name, MakeNode(f, c.field));
    CompressedVectorNode points(f, proto, VectorNode(f, true));
    f.root().set("points", points);
    std::vector<Storage> store(cols.size());
    std::vector<SourceDestBuffer> bufs;
    for (size_t k = 0; k < cols.size(); ++k) {
        Storage& s = store[k];
        const Column& c = cols[k];
        size_t n = block * spread;
        switch (c.buf) {
        case Buf::I32:
            s.i32.resize(n);
            bufs.emplace_back(f, c.name, s.i32.data(), block, true, c.scaling, spread * 4);
            break;
        case Buf::U32:
            s.u32.resize(n);
            bufs.emplace_back(f, c.name, s.u32.data(), block, true, c.scaling, spread * 4);
            break;
        case Buf::F32:
            s.f32.resize(n);
            bufs.emplace_back(f, c.name, s.f32.data(), block, true, c.scaling, spread * 4);
            break;
        case Buf::F64:
            s.f64.resize(n);
            bufs.emplace_back(f, c.name, s.f64.data(), block, true, c.scaling, spread * 8);
            break;
        }
    }
    CompressedVectorWriter w = points.writer(bufs);
    for (size_t first = 0; first < total; first += block) {
        size_t n = std::min(block, total - first);
        for (size_t k = 0; k < cols.size(); ++k)
            for (size_t j = 0; j < n; ++j) {
                double v = cols[k].value(first + j);
                Storage& s = store[k];
                switch (cols[k].buf) {
                case Buf::I32: s.i32[j * spread] = static_cast<int32_t>(v); break;
                case Buf::U32: s.u32[j * spread] = static_cast<uint32_t>(v); break;
                case Buf::F32: s.f32[j * spread] = static_cast<float>(v); break;
                case Buf::F64: s.f64[j * spread] = v; break;
                }
            }
        w.write(n);
    }
    w.close();
    f.close();
}

Field Int(int64_t lo, int64_t hi) { return {Kind::Integer, lo, hi}; }
Field Scaled(int64_t lo, int64_t hi, double scale, double offset) { return {Kind::Scaled, lo, hi, scale, offset}; }
Field Real(FloatPrecision p) { return {p == PrecisionDouble ? Kind::Double : Kind::Single}; }

// The benchmark's layout: three scaled coordinates, intensity, row, column;
// some coordinates lie on or next to half-steps of the scale.
std::vector<Column> ScanColumns()
{
    auto coord = [](uint64_t seed) {
        return [=](size_t i) {
            double step = std::floor(Pick(i, seed, -9.0e5, 9.0e5));
            switch (i % 4) {
            case 0: return (step + 0.5) * 0.0001;
            case 1: return std::nextafter((step + 0.5) * 0.0001, 0.0);
            default: return Pick(i, seed + 1, -99.0, 99.0);
            }
        };
    };
    return {
        {"cartesianX", Scaled(-1000000, 1000000, 0.0001, 0.0), Buf::F64, true, coord(1)},
        {"cartesianY", Scaled(-1000000, 1000000, 0.0001, 0.0), Buf::F64, true, coord(2)},
        {"cartesianZ", Scaled(-1000000, 1000000, 0.0001, 0.0), Buf::F64, true, coord(3)},
        {"intensity", Int(0, 65535), Buf::I32, false, [](size_t i) { return static_cast<double>(i * 37 % 65536); }},
        {"rowIndex", Int(0, 9999), Buf::I32, false, [](size_t i) { return static_cast<double>(i % 10000); }},
        {"columnIndex", Int(0, 999), Buf::I32, false, [](size_t i) { return static_cast<double>(i / 10000 % 1000); }},
    };
}

// Integers of every width from 0 to 64 bits that matter to a packer.
std::vector<Column> WidthColumns()
{
    std::vector<Column> cols;
    for (int bits : {1, 2, 3, 5, 7, 8, 9, 12, 15, 16, 17, 21, 24, 31, 32}) {
        int64_t lo = -(int64_t{1} << (bits - 1)) + 3;
        int64_t hi = lo + (int64_t{1} << bits) - 1;
        double dlo = static_cast<double>(lo), dhi = static_cast<double>(hi);
        Buf buf = bits == 32 ? Buf::F64 : Buf::I32;
        cols.push_back({"w" + std::to_string(bits), Int(lo, hi), buf, false,
                        [=](size_t i) { return std::floor(Pick(i, bits, dlo, dhi + 0.999)); }});
    }
    cols.push_back({"u32", Int(0, 4294967295), Buf::U32, false,
                    [](size_t i) { return static_cast<double>(FrozenMix(i) & 0xFFFFFFFFu); }});
    cols.push_back({"w33", Int(-5, (int64_t{1} << 33) - 6), Buf::F64, false,
                    [](size_t i) { return std::floor(Pick(i, 33, -5.0, 8589934586.0)); }});
    cols.push_back({"w47", Int(0, (int64_t{1} << 47) - 1), Buf::F64, false,
                    [](size_t i) { return std::floor(Pick(i, 47, 0.0, 140737488355327.0)); }});
    cols.push_back({"w63", Int(0, INT64_MAX), Buf::F64, false,
                    [](size_t i) { return std::ldexp(static_cast<double>(FrozenMix(i + 63) >> 12), 10); }});
    cols.push_back({"w64", Int(INT64_MIN, INT64_MAX), Buf::F64, false,
                    [](size_t i) { return std::ldexp(static_cast<double>(FrozenMix(i + 64) >> 11), 10) - 0x1.0p62; }});
    cols.push_back({"constant", Int(7, 7), Buf::I32, false, [](size_t) { return 7.0; }});
    cols.push_back({"f32", Int(-100, 100), Buf::F32, false, [](size_t i) { return Pick(i, 5, -100.4, 100.4); }});
    return cols;
}

// Scaled integers from every buffer type, with and without scaling, values on
// half-steps included.
std::vector<Column> ScaledColumns()
{
    return {
        {"milli", Scaled(-1000, 1000, 0.001, 5.0), Buf::F64, true,
         [](size_t i) { return 5.0 + static_cast<double>(static_cast<int64_t>(i % 2001) - 1000) * 0.001; }},
        {"halfSteps", Scaled(-100000, 100000, 0.01, 0.0), Buf::F64, true,
         [](size_t i) { return (std::floor(Pick(i, 9, -999.0, 999.0)) + 0.5) * 0.01; }},
        {"micro", Scaled(-50000000, 50000000, 1e-6, 0.0), Buf::F32, true,
         [](size_t i) { return Pick(i, 10, -49.0, 49.0); }},
        {"tenth", Scaled(-5000, 5000, 0.1, 0.0), Buf::I32, true, [](size_t i) { return Pick(i, 11, -499.0, 499.0); }},
        {"threes", Scaled(0, 3000, 3.0, -7.0), Buf::U32, true, [](size_t i) { return Pick(i, 12, 0.0, 8990.0); }},
        {"raw", Scaled(-70000, 70000, 0.25, 1.0), Buf::I32, false, [](size_t i) { return Pick(i, 13, -69999, 69999); }},
        {"odd", Scaled(-1 << 30, 1 << 30, 0.3, 0.7), Buf::F64, true,
         [](size_t i) { return Pick(i, 14, -3.0e8, 3.0e8); }},
        {"tiny", Scaled(-1000, 1000, 1e-300, 0.0), Buf::F64, true,
         [](size_t i) { return Pick(i, 15, -9.0e-298, 9.0e-298); }},
    };
}

// Floats of both precisions, signed zeros, subnormals and large values.
std::vector<Column> FloatColumns()
{
    auto special = [](size_t i) {
        switch (i % 6) {
        case 0: return -0.0;
        case 1: return 4.9e-324;
        case 2: return 1.0e300;
        case 3: return -1.0e-310;
        default: return Pick(i, 20, -1.0e6, 1.0e6);
        }
    };
    return {
        {"double", Real(PrecisionDouble), Buf::F64, false, special},
        {"single", Real(PrecisionSingle), Buf::F32, false, [](size_t i) { return Pick(i, 21, -1.0e6, 1.0e6); }},
        {"singleFromDouble", Real(PrecisionSingle), Buf::F64, false,
         [](size_t i) { return i % 5 == 0 ? 1.0e-40 : Pick(i, 22, -3.0e38, 3.0e38); }},
        {"doubleFromInt", Real(PrecisionDouble), Buf::I32, false, [](size_t i) { return Pick(i, 23, -1e9, 1e9); }},
        {"bits", Int(0, 2), Buf::I32, false, [](size_t i) { return static_cast<double>(i % 3); }},
    };
}

struct FrozenCase {
    const char* name;
    std::function<std::vector<Column>()> columns;
    size_t total;
    size_t block;
    size_t spread;
    uint64_t size;
    uint64_t fingerprint;
};

const FrozenCase kCases[] = {
    {"scan in blocks of 10000", ScanColumns, 150000, 10000, 1, 1940480, 0x3E65FF1A1C782CEBu},
    {"scan in odd blocks, strided", ScanColumns, 30011, 997, 3, 389120, 0x037F33AB6B73F44Cu},
    {"one record", ScanColumns, 1, 1, 1, 2048, 0x044AACD6D4A2F611u},
    {"widths", WidthColumns, 20000, 4096, 1, 1132544, 0xF5C60164EB5D0968u},
    {"widths in blocks of 333", WidthColumns, 9000, 333, 2, 510976, 0x36AAAC7C897B7AC2u},
    {"scaled", ScaledColumns, 25000, 5000, 1, 450560, 0x5F8E5002DFA1FB04u},
    {"floats", FloatColumns, 12345, 1000, 2, 302080, 0xD5DABC5BDAB359D6u},
};

} // namespace

TEST(FrozenOutputTest, WrittenFilesKeepTheirBytes)
{
    testsupport::TempDir dir;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File("frozen.e57");
        WriteColumns(path, c.columns(), c.total, c.block, c.spread);
        std::vector<uint8_t> bytes = testsupport::ReadAll(path);
        char got[64];
        std::snprintf(got, sizeof got, "%zu, 0x%016llX", bytes.size(),
                      static_cast<unsigned long long>(Fingerprint(bytes)));
        EXPECT_EQ(bytes.size(), c.size) << got;
        EXPECT_EQ(Fingerprint(bytes), c.fingerprint) << got;
    }
}

// Every field of the same files read back, in blocks that do not divide the
// record count, as raw values in double buffers.
TEST(FrozenOutputTest, WrittenFilesReadBack)
{
    testsupport::TempDir dir;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File("frozen.e57");
        std::vector<Column> cols = c.columns();
        WriteColumns(path, cols, c.total, c.block, c.spread);
        ImageFile f(path, "r");
        CompressedVectorNode points(f.root().get("points"));
        ASSERT_EQ(points.childCount(), static_cast<int64_t>(c.total));
        const size_t block = 777;
        std::vector<std::vector<double>> got(cols.size(), std::vector<double>(block));
        std::vector<SourceDestBuffer> bufs;
        for (size_t k = 0; k < cols.size(); ++k)
            bufs.emplace_back(f, cols[k].name, got[k].data(), block, true, false);
        CompressedVectorReader r = points.reader(bufs);
        size_t done = 0;
        while (unsigned n = r.read()) {
            for (size_t k = 0; k < cols.size(); ++k)
                for (size_t j = 0; j < n; ++j)
                    ASSERT_EQ(got[k][j], StoredValue(cols[k], done + j)) << cols[k].name << " record " << done + j;
            done += n;
        }
        EXPECT_EQ(done, c.total);
        f.close();
    }
}
