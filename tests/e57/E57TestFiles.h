#pragma once
// Helpers of the E57 tests: a small valid scan file written through the
// library, whole-file reading through the library, and byte surgery on the
// logical (CRC-free) view of a file with every page checksum redone; the
// error code a call throws, and tables of calls with the code each throws.

#include "e57/Crc32c.h"
#include "e57/E57Format.h"
#include "platform/Endian.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace e57test {

struct SampleFields {
    std::vector<double> x;
    std::vector<int32_t> row;
    std::vector<float> intensity;
};

inline SampleFields MakeSample(size_t n)
{
    SampleFields s;
    for (size_t i = 0; i < n; ++i) {
        s.x.push_back(static_cast<double>(i) * 0.5 - 3.0);
        s.row.push_back(static_cast<int32_t>(i % 10));
        s.intensity.push_back(static_cast<float>(i) / 4.0f);
    }
    return s;
}

// One scan "/data3D/0/points" of n records: cartesianX (double), rowIndex
// (integer 0..9), intensity (single float).
inline void WriteSample(const std::string& path, size_t n)
{
    using namespace e57;
    SampleFields s = MakeSample(n);
    ImageFile f(path, "w");
    StructureNode root = f.root();
    root.set("formatName", StringNode(f, "ASTM E57 3D Imaging Data File"));
    root.set("data3D", VectorNode(f, true));
    StructureNode scan(f);
    VectorNode(root.get("data3D")).append(scan);
    StructureNode proto(f);
    proto.set("cartesianX", FloatNode(f));
    proto.set("rowIndex", IntegerNode(f, 0, 0, 9));
    proto.set("intensity", FloatNode(f, 0.0, PrecisionSingle));
    CompressedVectorNode points(f, proto, VectorNode(f, true));
    scan.set("points", points);
    std::vector<SourceDestBuffer> bufs{SourceDestBuffer(f, "cartesianX", s.x.data(), n),
                                       SourceDestBuffer(f, "rowIndex", s.row.data(), n),
                                       SourceDestBuffer(f, "intensity", s.intensity.data(), n)};
    CompressedVectorWriter w = points.writer(bufs);
    w.write(n);
    w.close();
    f.close();
}

// Opens the file and reads every record of its first scan; returns the
// number of records read.
inline size_t ReadSample(const std::string& path)
{
    using namespace e57;
    ImageFile f(path, "r");
    CompressedVectorNode points(f.root().get("/data3D/0/points"));
    std::vector<double> x(64);
    std::vector<int32_t> row(64);
    std::vector<float> intensity(64);
    std::vector<SourceDestBuffer> bufs{SourceDestBuffer(f, "cartesianX", x.data(), 64),
                                       SourceDestBuffer(f, "rowIndex", row.data(), 64),
                                       SourceDestBuffer(f, "intensity", intensity.data(), 64)};
    CompressedVectorReader r = points.reader(bufs);
    size_t total = 0;
    while (unsigned n = r.read())
        total += n;
    f.close();
    return total;
}

inline std::vector<uint8_t> ToLogical(const std::vector<uint8_t>& raw)
{
    std::vector<uint8_t> out;
    for (size_t p = 0; p + 1024 <= raw.size(); p += 1024)
        out.insert(out.end(), raw.begin() + p, raw.begin() + p + 1020);
    return out;
}

inline std::vector<uint8_t> ToPhysical(std::vector<uint8_t> logical)
{
    logical.resize((logical.size() + 1019) / 1020 * 1020, 0);
    std::vector<uint8_t> raw;
    for (size_t p = 0; p < logical.size(); p += 1020) {
        raw.insert(raw.end(), logical.begin() + p, logical.begin() + p + 1020);
        uint32_t crc = e57::Crc32c(logical.data() + p, 1020);
        for (int k = 3; k >= 0; --k)
            raw.push_back(static_cast<uint8_t>(crc >> (8 * k)));
    }
    return raw;
}

inline uint64_t LogicalOf(uint64_t physical) { return physical / 1024 * 1020 + physical % 1024; }

inline std::string XmlOf(const std::vector<uint8_t>& logical)
{
    uint64_t start = LogicalOf(le::GetU64(logical.data(), 24));
    uint64_t length = le::GetU64(logical.data(), 32);
    return std::string(logical.begin() + static_cast<long>(start), logical.begin() + static_cast<long>(start + length));
}

// Replaces the XML section (the file's last section) and fixes the header.
inline std::vector<uint8_t> WithXml(std::vector<uint8_t> logical, const std::string& xml)
{
    uint64_t start = LogicalOf(le::GetU64(logical.data(), 24));
    logical.resize(start);
    logical.insert(logical.end(), xml.begin(), xml.end());
    le::PutU64(logical.data(), 32, xml.size());
    le::PutU64(logical.data(), 16, (logical.size() + 1019) / 1020 * 1024);
    return logical;
}

// The error code a call throws, or Success.
template <typename F> e57::ErrorCode CodeOf(F&& f)
{
    try {
        f();
    } catch (const e57::E57Exception& e) {
        return e.errorCode();
    }
    return e57::Success;
}

// A call and the error code it must throw.
struct CodeCase {
    const char* name;
    std::function<void()> call;
    e57::ErrorCode code;
};

template <size_t N> void ExpectCodes(const CodeCase (&cases)[N])
{
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodeOf(c.call), c.code);
    }
}

} // namespace e57test
