/*
 * Supplies the pieces the E57 tests combine: points whose every value follows from one number,
 * capture of messages and log lines, path-based reading of a file's nodes, and a writer of files
 * in another producer's layout. A test builds records with MakePoint and loads them with
 * FillToSize. It has the code under test write them, then compares ChildNames, Float, Int, Str or
 * Column results with numbers traced from MakePoint or WriteForeign. MessageCatcher replaces
 * process-wide state for as long as it lives, so tests create it before the calls whose messages
 * they check.
 */
#pragma once
// Helpers of the E57 export tests: point arrays built line by line, a
// catcher of message boxes and platform log lines, and reading back a
// written file's tree and fields through the E57 library (not through the
// reader under test).

#include "e57/E57Format.h"
#include "foundation/PointArray.h"
#include "platform/Notifier.h"
#include "platform/PlatformLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e57export {

// The children of each scan, in the order the writer puts them.
inline const std::vector<std::string> kScanChildren = {"name",
                                                       "guid",
                                                       "kwerks",
                                                       "indexBounds",
                                                       "intensityLimits",
                                                       "colorLimits",
                                                       "cartesianBounds",
                                                       "pose",
                                                       "pointGroupingSchemes",
                                                       "points"};

// A point of line `line` with coordinates (x, x + 0.5, x + 0.25).
inline PointRecord MakePoint(uint16_t line, double x, uint16_t intensity, bool valid = true, bool saturated = false)
{
    PointRecord p{};
    p.x = x;
    p.y = x + 0.5;
    p.z = x + 0.25;
    p.line = line;
    p.intensity = intensity;
    p.valid = valid ? 1 : 0;
    p.saturated = saturated ? 1 : 0;
    // Azimuth equals x and elevation x / 2, both narrowed to float; for x = 32.25 the elevation is
    // 16.125.
    p.azimuth = static_cast<float>(x);
    p.elevation = static_cast<float>(x) / 2;
    return p;
}

inline void FillToSize(PointArray& a, const std::vector<PointRecord>& points)
{
    // A fatal assertion here returns only from this helper, and the calling test carries on with
    // whatever the array holds.
    ASSERT_TRUE(a.Resize(static_cast<uint32_t>(points.size())));
    ASSERT_TRUE(a.Append(points.data(), static_cast<uint32_t>(points.size())));
}

// Catches message boxes and log lines while it lives.
class MessageCatcher : public Notifier {
public:
    MessageCatcher()
    {
        // The catcher registers as the global notifier and log sink here. The destructor sets both
        // to null rather than restoring earlier ones, so two catchers must not overlap.
        SetNotifier(this);
        SetPlatformLogSink([this](const std::string& line) { log.push_back(line); });
    }
    ~MessageCatcher() override
    {
        SetNotifier(nullptr);
        SetPlatformLogSink(nullptr);
    }
    // Keeps only the message text and drops the second argument.
    void ShowMessage(const std::string& text, const std::string&) override { boxes.push_back(text); }
    // Returns true when any logged line contains part as a substring.
    bool LogHas(const std::string& part) const
    {
        for (const auto& l : log)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> boxes;
    std::vector<std::string> log;
};

inline std::vector<std::string> ChildNames(const e57::StructureNode& s)
{
    std::vector<std::string> names;
    // Children are read by index in stored order, so comparing the result with a list checks the
    // order as well as the names.
    for (int64_t i = 0; i < s.childCount(); ++i)
        names.push_back(s.get(i).elementName());
    return names;
}

inline double Float(const e57::StructureNode& s, const std::string& path)
{
    // The path may be relative to s or absolute from the root, as in /data3D/0/name. The node
    // found must hold the type the helper reads.
    return e57::FloatNode(s.get(path)).value();
}

inline int64_t Int(const e57::StructureNode& s, const std::string& path)
{
    return e57::IntegerNode(s.get(path)).value();
}

inline std::string Str(const e57::StructureNode& s, const std::string& path)
{
    return e57::StringNode(s.get(path)).value();
}

// Every record of one double field of a compressed vector.
inline std::vector<double> Column(e57::ImageFile& f, const std::string& cvPath, const std::string& field)
{
    e57::CompressedVectorNode cv(f.root().get(cvPath));
    std::vector<double> out(static_cast<size_t>(cv.childCount()));
    // A scan without records returns at once, so no buffer of zero capacity is built.
    if (out.empty())
        return out;
    // The flags turn conversion to double on and leave scaling off, so a scaled-integer field
    // comes back as its raw integers.
    std::vector<e57::SourceDestBuffer> bufs{e57::SourceDestBuffer(f, field, out.data(), out.size(), true, false)};
    e57::CompressedVectorReader r = cv.reader(bufs);
    r.read();
    r.close();
    return out;
}

struct ForeignScan {
    std::string name;
    std::string description; // none when empty
    // With 0 points, the scan keeps a points vector without records and gets no writer.
    int points = 0;
    bool scaled = false;
    // Adds a single-precision kwerks:scanAz field, which is 7 for every point.
    bool scanAngles = false;
};

// A file of another producer, written with the E57 library: coordinates
// x = i, y = 2i, z = -i (when scaled, these are the stored integers, with
// scale 0.001 and offsets 10, 20, 30), intensity i / 2, timeStamp i + 0.1.
inline void WriteForeign(const std::string& path, const std::vector<ForeignScan>& scans)
{
    using namespace e57;
    ImageFile f(path, "w");
    // The prefix is registered, but the root gets no extension values, library version, coordinate
    // metadata or creation time.
    f.extensionsAdd("kwerks", "unique fields for Kelpwerks implementation");
    StructureNode root = f.root();
    root.set("formatName", StringNode(f, "ASTM E57 3D Imaging Data File"));
    root.set("guid", StringNode(f, "{FOREIGN}"));
    root.set("versionMajor", IntegerNode(f, 1));
    root.set("versionMinor", IntegerNode(f, 0));
    VectorNode data3D(f, true);
    root.set("data3D", data3D);
    root.set("images2D", VectorNode(f, true));
    for (const ForeignScan& s : scans) {
        StructureNode scan(f);
        data3D.append(scan);
        scan.set("name", StringNode(f, s.name));
        scan.set("guid", StringNode(f, "{G-" + s.name + "}"));
        if (!s.description.empty())
            scan.set("description", StringNode(f, s.description));
        StructureNode bounds(f);
        scan.set("cartesianBounds", bounds);
        // Only xMinimum is set, 0.1 as a double; the other bounds are absent.
        bounds.set("xMinimum", FloatNode(f, 0.1));
        StructureNode proto(f);
        const char* axes[] = {"cartesianX", "cartesianY", "cartesianZ"};
        const double offsets[] = {10, 20, 30};
        for (int a = 0; a < 3; ++a) {
            // Scaled integers span -1000000 to 1000000 with scale 0.001 and offsets of 10, 20 and
            // 30.
            if (s.scaled)
                proto.set(axes[a], ScaledIntegerNode(f, 0, -1000000, 1000000, 0.001, offsets[a]));
            else
                proto.set(axes[a], FloatNode(f, 0.0));
        }
        // Intensity is single precision with limits 0 to 1000.
        proto.set("intensity", FloatNode(f, 0.0, PrecisionSingle, 0, 1000));
        proto.set("timeStamp", FloatNode(f, 0.0));
        if (s.scanAngles)
            proto.set("kwerks:scanAz", FloatNode(f, 0.0, PrecisionSingle));
        CompressedVectorNode points(f, proto, VectorNode(f, true));
        scan.set("points", points);
        if (s.points == 0)
            continue;
        size_t n = static_cast<size_t>(s.points);
        std::vector<double> x(n), y(n), z(n), intensity(n), t(n), az(n);
        for (size_t i = 0; i < n; ++i) {
            x[i] = double(i), y[i] = 2.0 * double(i), z[i] = -double(i);
            intensity[i] = double(i) / 2, t[i] = double(i) + 0.1, az[i] = 7;
        }
        // Conversion is on and scaling is off, so the scaled axes store i, 2i and -i as they are.
        // scanAz gets a buffer exactly when the prototype has that field, which keeps buffers and
        // fields one to one.
        std::vector<SourceDestBuffer> bufs{SourceDestBuffer(f, "cartesianX", x.data(), n, true),
                                           SourceDestBuffer(f, "cartesianY", y.data(), n, true),
                                           SourceDestBuffer(f, "cartesianZ", z.data(), n, true),
                                           SourceDestBuffer(f, "intensity", intensity.data(), n, true),
                                           SourceDestBuffer(f, "timeStamp", t.data(), n, true)};
        if (s.scanAngles)
            bufs.emplace_back(f, "kwerks:scanAz", az.data(), n, true);
        CompressedVectorWriter w = points.writer(bufs);
        // All n records go in one call, since each buffer holds the whole scan.
        w.write(n);
        w.close();
    }
    f.close();
}

} // namespace e57export
