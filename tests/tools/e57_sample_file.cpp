// Writes a small E57 file through our library for the independent Python
// decoder, and a dump of the values it wrote ("FIELD <cv path> <field>
// v1 v2 ..."). Before exiting it reads the file back with our own reader and
// fails unless every value comes back exactly, so a passing decode shows the
// decoder and our reader agree.
//
//   e57_sample_file root OUT.e57            root structure only
//   e57_sample_file scan OUT.e57 DUMP N     one scan of N points

#include "e57/E57Format.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace e57;

namespace {

// One vector per field, all the same length, where index i in each vector is point i; sx holds the
// raw integers of the scaled field, not the scaled values.
struct Scan {
    std::vector<double> x, y, z, intensity;
    std::vector<int32_t> row, column, sx;
    std::vector<float> az;
    std::vector<uint32_t> grey;
};

// Values chosen to use the whole width of every field.
Scan makeScan(size_t n)
{
    Scan s;
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i);
        s.x.push_back(t * 0.001 - 1.25);
        s.y.push_back(1.0 / (t + 3.0));
        s.z.push_back(-t * 1e-7);
        s.intensity.push_back(static_cast<double>((i * 37) % 65536));
        s.row.push_back(static_cast<int32_t>(i % 50));
        s.column.push_back(static_cast<int32_t>(i / 50));
        // (i * 7919) % 200001 lies in 0..200000, so subtracting 100000 gives -100000..100000,
        // exactly the raw bounds of kwerks:offsetRaw. For example, i = 3 gives 23757 - 100000 =
        // -76243.
        s.sx.push_back(static_cast<int32_t>((i * 7919) % 200001) - 100000);
        s.az.push_back(static_cast<float>(t * 0.01 - 3.0));
        // Grey lies in 0..4095, and the file stores it plus 7 (7..4102). That stays inside the
        // field's bounds of 7 to 7 + 4095 + 4096 = 8198.
        s.grey.push_back(static_cast<uint32_t>((i * 13) % 4096));
    }
    return s;
}

std::string text(double v)
{
    char buf[64];
    // std::to_chars without a precision writes the shortest text that parses back to the same
    // double, so the dump can be compared exactly.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Every element type here (int32, uint32, float) converts to double without loss, so one text form
// serves all fields.
template <typename T> void dump(std::ostream& os, const char* name, const std::vector<T>& v)
{
    os << "FIELD /data3D/0/points " << name;
    for (T x : v)
        os << ' ' << text(static_cast<double>(x));
    os << '\n';
}

// Used alone in "root" mode; in "scan" mode data3D is filled afterwards. Both vectors are created
// empty and allow children of different types.
void writeRoot(ImageFile& f)
{
    StructureNode root = f.root();
    root.set("formatName", StringNode(f, "ASTM E57 3D Imaging Data File"));
    root.set("guid", StringNode(f, "{00000000-0000-0000-0000-000000000001}"));
    root.set("versionMajor", IntegerNode(f, 1));
    root.set("versionMinor", IntegerNode(f, 0));
    StructureNode created(f);
    root.set("creationDateTime", created);
    created.set("dateTimeValue", FloatNode(f, 1234567.5));
    created.set("isAtomicClockReferenced", IntegerNode(f, 0));
    root.set("data3D", VectorNode(f, true));
    root.set("images2D", VectorNode(f, true));
}

std::vector<SourceDestBuffer> buffers(ImageFile& f, Scan& s, size_t n)
{
    return {SourceDestBuffer(f, "cartesianX", s.x.data(), n, true, true),
            SourceDestBuffer(f, "cartesianY", s.y.data(), n, true, true),
            SourceDestBuffer(f, "cartesianZ", s.z.data(), n, true, true),
            SourceDestBuffer(f, "rowIndex", s.row.data(), n, true),
            SourceDestBuffer(f, "columnIndex", s.column.data(), n, true),
            SourceDestBuffer(f, "intensity", s.intensity.data(), n, true),
            SourceDestBuffer(f, "kwerks:scanAz", s.az.data(), n, true),
            SourceDestBuffer(f, "kwerks:offsetRaw", s.sx.data(), n, true),
            SourceDestBuffer(f, "kwerks:grey", s.grey.data(), n, true)};
}

void writeScan(const std::string& path, const Scan& src, size_t n)
{
    ImageFile f(path, "w");
    f.extensionsAdd("kwerks", "unique fields for Kelpwerks implementation");
    writeRoot(f);
    StructureNode scan(f);
    // The scan is appended first, so it becomes child 0; readBack finds its points at
    // /data3D/0/points.
    VectorNode(f.root().get("data3D")).append(scan);
    // The name contains "]]>", the sequence that ends an XML CDATA section, so the written XML
    // must carry it intact.
    scan.set("name", StringNode(f, "u_sample ]]> scan"));
    StructureNode proto(f);
    proto.set("cartesianX", FloatNode(f, 0.0, PrecisionDouble));
    proto.set("cartesianY", FloatNode(f, 0.0, PrecisionDouble));
    proto.set("cartesianZ", FloatNode(f, 0.0, PrecisionDouble));
    proto.set("rowIndex", IntegerNode(f, 0, 0, 49));
    // Column indices run from 0 to n / 50. For example, n = 120 gives columns 0..2 and a maximum
    // of 2.
    proto.set("columnIndex", IntegerNode(f, 0, 0, static_cast<int64_t>(n / 50)));
    proto.set("intensity", FloatNode(f, 0.0, PrecisionDouble, 0.0, 65535.0));
    proto.set("kwerks:scanAz", FloatNode(f, 0.0, PrecisionSingle));
    proto.set("kwerks:offsetRaw", ScaledIntegerNode(f, 0, -100000, 100000, 0.001));
    proto.set("kwerks:grey", IntegerNode(f, 7, 7, 7 + 4095 + 4096));
    CompressedVectorNode points(f, proto, VectorNode(f, true));
    scan.set("points", points);
    // Blocks of 100 through one set of buffers, as the export code does.
    Scan block = src;
    // The buffers point into block's vectors, not src's. Each block must therefore be copied into
    // those same vectors before write.
    std::vector<SourceDestBuffer> bufs = buffers(f, block, 100);
    CompressedVectorWriter w = points.writer(bufs);
    for (size_t first = 0; first < n; first += 100) {
        size_t count = std::min<size_t>(100, n - first);
        Scan part;
        block.x.assign(src.x.begin() + first, src.x.begin() + first + count);
        block.y.assign(src.y.begin() + first, src.y.begin() + first + count);
        block.z.assign(src.z.begin() + first, src.z.begin() + first + count);
        block.row.assign(src.row.begin() + first, src.row.begin() + first + count);
        block.column.assign(src.column.begin() + first, src.column.begin() + first + count);
        block.intensity.assign(src.intensity.begin() + first, src.intensity.begin() + first + count);
        block.az.assign(src.az.begin() + first, src.az.begin() + first + count);
        block.sx.assign(src.sx.begin() + first, src.sx.begin() + first + count);
        block.grey.assign(src.grey.begin() + first, src.grey.begin() + first + count);
        // The offset is added per block, after the copy, so src keeps the unshifted values that
        // main and readBack compare against.
        for (auto& g : block.grey)
            g += 7;
        // Each write takes count records from the front of the bound buffers. For example, n = 250
        // writes 100, 100, then 50.
        w.write(count);
    }
    w.close();
    f.close();
}

bool readBack(const std::string& path, const Scan& src, size_t n)
{
    ImageFile f(path, "r");
    CompressedVectorNode points(f.root().get("/data3D/0/points"));
    // The record count must equal n before any values are read.
    if (static_cast<size_t>(points.childCount()) != n)
        return false;
    // makeScan is used only to give every vector n elements for the n-record buffers.
    Scan got = makeScan(n);
    std::vector<SourceDestBuffer> bufs = buffers(f, got, n);
    CompressedVectorReader r = points.reader(bufs);
    unsigned count = r.read();
    // All n records are read in one call. A second read must return 0, which shows the file holds
    // no extra records.
    bool same = count == n && r.read() == 0 && got.x == src.x && got.y == src.y && got.z == src.z &&
                got.row == src.row && got.column == src.column && got.intensity == src.intensity && got.az == src.az &&
                got.sx == src.sx;
    // The file holds grey plus 7, so each value read is checked against the source value plus 7.
    for (size_t i = 0; same && i < n; ++i)
        same = got.grey[i] == src.grey[i] + 7;
    r.close();
    f.close();
    return same;
}

} // namespace

// Exit status: 0 on success, 1 when an E57Exception is thrown or the read-back differs, and 2 for
// an unrecognised command line.
int main(int argc, char** argv)
{
    try {
        if (argc == 3 && std::strcmp(argv[1], "root") == 0) {
            ImageFile f(argv[2], "w");
            writeRoot(f);
            f.close();
            return 0;
        }
        if (argc == 5 && std::strcmp(argv[1], "scan") == 0) {
            size_t n = std::stoul(argv[4]);
            Scan src = makeScan(n);
            writeScan(argv[2], src, n);
            std::ofstream os(argv[3]);
            dump(os, "cartesianX", src.x);
            dump(os, "cartesianY", src.y);
            dump(os, "cartesianZ", src.z);
            dump(os, "rowIndex", src.row);
            dump(os, "columnIndex", src.column);
            dump(os, "intensity", src.intensity);
            dump(os, "kwerks:scanAz", src.az);
            dump(os, "kwerks:offsetRaw", src.sx);
            // The dump lists grey as stored in the file (shifted by 7), since the decoder reads
            // the stored values.
            std::vector<uint32_t> grey = src.grey;
            for (auto& g : grey)
                g += 7;
            dump(os, "kwerks:grey", grey);
            // The dump is written before the read-back, so it exists even when the check fails. A
            // failed stream write also ends with 1.
            if (!os || !readBack(argv[2], src, n)) {
                std::cerr << "our reader did not return the written values\n";
                return 1;
            }
            return 0;
        }
    } catch (const E57Exception& e) {
        e.report(__FILE__, __LINE__, __func__);
        return 1;
    }
    std::cerr << "usage: e57_sample_file root OUT.e57 | scan OUT.e57 DUMP N\n";
    return 2;
}
