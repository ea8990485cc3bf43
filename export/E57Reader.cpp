// Reading an E57 file: its root values, its scans' names, GUIDs and header
// sections, and the points per scan line of its first scan.
//
// Source kind, decided by the first scan: 3 for any file, 2 when its
// description contains "CloudCompare", 4 when its name starts with "u_" or
// "s_" (the name wins). Header children that are absent, or stored as a
// type that cannot give the value, leave the caller's value as it was.

#include "export/E57Interface.h"

#include "platform/BinaryFile.h"
#include "platform/Notifier.h"
#include "platform/PlatformLog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

using namespace e57;

namespace {

// Returns a named child as a double, from a float, an integer or a scaled integer (using its
// scaled value). An absent child or any other type gives no value.
std::optional<double> Number(const StructureNode& s, const char* name)
{
    if (!s.isDefined(name))
        return std::nullopt;
    Node n = s.get(name);
    switch (n.type()) {
    case TypeFloat: return FloatNode(n).value();
    case TypeInteger: return static_cast<double>(IntegerNode(n).value());
    case TypeScaledInteger: return ScaledIntegerNode(n).scaledValue();
    default: return std::nullopt;
    }
}

// Stores the number in single precision. An absent or non-numeric child leaves v as it was.
void ReadFloat(const StructureNode& s, const char* name, float& v)
{
    if (auto d = Number(s, name))
        v = static_cast<float>(*d);
}

// A bound kept in single precision that still holds the data: a minimum is
// rounded down and a maximum up (rounded to nearest, either can land inside
// the data by one step). Values beyond the single-precision range are
// clamped first; infinities stay infinite.
double NarrowBound(double v, bool maximum)
{
    // NaN passes through unchanged.
    if (std::isnan(v))
        return v;
    constexpr double kLargest = std::numeric_limits<float>::max();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // Example: 0.1 as a minimum. float(0.1) is just above 0.1, so it steps one float down to below
    // 0.1. As a maximum it stays as it is, being already above.
    float f = static_cast<float>(std::clamp(v, -kLargest, kLargest));
    if (maximum && f < v)
        f = std::nextafter(f, kInfinity);
    else if (!maximum && f > v)
        f = std::nextafter(f, -kInfinity);
    return f;
}

// Keeps full double precision. An absent or non-numeric child leaves v unchanged.
void ReadDouble(const StructureNode& s, const char* name, double& v)
{
    if (auto d = Number(s, name))
        v = *d;
}

// Only integer nodes are read, so a float child is ignored. Values outside int32 are clamped; for
// example, 3000000000 gives 2147483647.
void ReadInt(const StructureNode& s, const char* name, int32_t& v)
{
    if (!s.isDefined(name))
        return;
    Node n = s.get(name);
    if (n.type() != TypeInteger)
        return;
    int64_t x = IntegerNode(n).value();
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    v = static_cast<int32_t>(x < lo ? lo : x > hi ? hi : x);
}

// Only a string node changes v.
void ReadText(const StructureNode& s, const char* name, std::string& v)
{
    if (s.isDefined(name) && s.get(name).type() == TypeString)
        v = StringNode(s.get(name)).value();
}

// True when any of the names is a child of s.
bool HasAny(const StructureNode& s, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (s.isDefined(n))
            return true;
    return false;
}

} // namespace

// Opens the file and reads its scan list, then notes which optional root values exist so that
// ReadFileConfig reads only those. The scan index is reset first because ReadScanList takes the
// source kind from scan m_scanIndex.
bool E57Interface::OpenForRead(const std::string& path)
{
    m_fileName = path;
    m_scanIndex = 0;
    if (!OpenImageFile(path) || !ReadScanList())
        return false;
    try {
        const StructureNode& root = *m_root;
        // A failure here leaves the flags already set, and the open still returns true.
        m_rootHas[0] = root.isDefined("e57LibraryVersion");
        m_rootHas[1] = root.isDefined("coordinateMetadata");
        m_rootHas[2] = root.isDefined("creationDateTime/dateTimeValue");
        m_rootHas[3] = root.isDefined("creationDateTime/isAtomicClockReferenced");
    } catch (const std::exception& e) {
        Report(e, "E57Interface::OpenForRead");
    }
    return true;
}

bool E57Interface::OpenImageFile(const std::string& path)
{
    // Checks that the file opens before the library touches it, so a missing file gets its own
    // message.
    BinaryFile probe;
    if (!probe.Open(path, BinaryFile::Mode::Read)) {
        // The message keeps the length of the box's fixed text buffer.
        std::string text = "***** ERROR - File does not exist *****\n" + path;
        ShowMessage(text.substr(0, 199));
        return false;
    }
    probe.Close();
    // Refuses while another file is held, and the existing handles stay in place.
    if (m_imageFile)
        return false;
    try {
        m_imageFile.emplace(path, "r", "");
        m_root = m_imageFile->root();
        // data3D and images2D are kept only when they are vectors. The open fails unless both are.
        if (m_root->isDefined("/data3D") && m_root->get("/data3D").type() == TypeVector)
            m_data3D = VectorNode(m_root->get("/data3D"));
        if (m_root->isDefined("/images2D") && m_root->get("/images2D").type() == TypeVector)
            m_images2D = VectorNode(m_root->get("/images2D"));
    } catch (const std::exception& e) {
        // On failure every handle is released, so a later open finds no file held.
        Report(e, "E57Interface::OpenImageFile", "***** ERROR - unable to read E57 file *****\n" + path);
        ReleaseHandles();
        return false;
    }
    return m_data3D && m_images2D;
}

// Takes up to kMaxScans scans from data3D; any after that are not read. Returns true when at least
// one scan node was taken.
bool E57Interface::ReadScanList()
{
    int64_t count = ScanCount();
    if (count <= 0)
        return false;
    bool any = false;
    for (int32_t i = 0; i < count && i < kMaxScans; ++i) {
        try {
            // A child that is not a structure fails here. It is reported and skipped, and its slot
            // stays empty.
            m_scanNodes[i] = StructureNode(m_data3D->get(i));
        } catch (const std::exception& e) {
            Report(e, "E57Interface::ReadScanList");
            continue;
        }
        any = true;
        // The kind is recomputed for each scan taken, always from scan m_scanIndex (0 after
        // OpenForRead), so the first scan decides it.
        m_sourceKind = kOtherSource;
        try {
            if (m_scanNodes[m_scanIndex]) {
                const StructureNode& first = *m_scanNodes[m_scanIndex];
                std::string text;
                ReadText(first, "description", text);
                if (text.find("CloudCompare") != std::string::npos)
                    m_sourceKind = kCloudCompare;
                text.clear();
                ReadText(first, "name", text);
                // This is checked after the description, so a "u_" or "s_" name gives kind 4 even
                // when the description mentions CloudCompare.
                if (text.starts_with("u_") || text.starts_with("s_"))
                    m_sourceKind = kSplitScans;
            }
        } catch (const std::exception& e) {
            Report(e, "E57Interface::ReadScanList");
        }
        // This also recounts scan 0's lines, so m_lineCounts follows the source kind set just
        // above.
        ReadScanHeader(i, &m_scanNames[i], &m_scanGuids[i], &m_records[i].limits, &m_records[i].info);
    }
    return any;
}

// Fills the caller's root values. It returns false only when a "kwerks" float is present but
// cannot be read as a float node, and that value is then set to 0. With no root open it returns
// true and leaves v as it was.
bool E57Interface::ReadFileConfig(E57RootValues& v)
{
    if (!m_root)
        return true;
    const StructureNode& root = *m_root;
    bool ok = true;
    // Reports a failed read and carries on; the failure does not affect the result.
    auto guarded = [&](auto&& read) {
        try {
            read();
        } catch (const std::exception& e) {
            Report(e, "E57Interface::ReadFileConfig");
        }
    };
    guarded([&] { ReadText(root, "formatName", v.formatName); });
    guarded([&] { ReadText(root, "guid", v.guid); });
    guarded([&] { ReadInt(root, "versionMajor", v.versionMajor); });
    guarded([&] { ReadInt(root, "versionMinor", v.versionMinor); });
    E57Extension& x = v.extension;
    // The "kwerks" floats, each paired with the number given to the library's report when its read
    // fails.
    const struct {
        const char* name;
        float* value;
        int line;
    } floats[] = {
        {"kwerks:scanAzMin", &x.azMin, 1550},       {"kwerks:scanAzMax", &x.azMax, 1566},
        {"kwerks:scanElMin", &x.elMin, 1582},       {"kwerks:scanElMax", &x.elMax, 1598},
        {"kwerks:rangeStart", &x.rangeStart, 1614}, {"kwerks:rangeEnd", &x.rangeEnd, 1630},
        {"kwerks:clutter", &x.clutter, 1646},       {"kwerks:snr", &x.snr, 1662},
        {"kwerks:rotateX", &x.rotateX, 1693},       {"kwerks:rotateY", &x.rotateY, 1709},
        {"kwerks:rotateZ", &x.rotateZ, 1725},       {"kwerks:transX", &x.transX, 1741},
        {"kwerks:transY", &x.transY, 1757},         {"kwerks:transZ", &x.transZ, 1773},
    };
    auto report = [&](const E57Exception& e, int line) {
        std::ostringstream os;
        e.report(kE57ReportFile, line, "E57Interface::ReadFileConfig", os);
        PlatformLog(m_fileName + ": " + os.str());
    };
    for (const auto& f : floats) {
        try {
            // Only a float node is read here. An integer stored under this name fails, unlike in
            // Number, which would accept it.
            if (root.isDefined(f.name))
                *f.value = static_cast<float>(FloatNode(root.get(f.name)).value());
        } catch (const E57Exception& e) {
            *f.value = 0;
            ok = false;
            report(e, f.line);
        }
    }
    try {
        if (root.isDefined("kwerks:peaks")) {
            int64_t peaks = IntegerNode(root.get("kwerks:peaks")).value();
            // Clamped to 0..255, so 300 gives 255 and -1 gives 0. An unreadable value gives 5.
            x.peaks = static_cast<uint8_t>(peaks < 0 ? 0 : peaks > 255 ? 255 : peaks);
        }
    } catch (const E57Exception& e) {
        x.peaks = 5;
        report(e, 1677);
    }
    // Each optional root value is read only when OpenForRead found it.
    if (m_rootHas[0])
        guarded([&] { ReadText(root, "e57LibraryVersion", v.libraryVersion); });
    if (m_rootHas[1])
        guarded([&] { ReadText(root, "coordinateMetadata", v.coordinateMetadata); });
    if (m_rootHas[2])
        guarded([&] { ReadDouble(StructureNode(root.get("creationDateTime")), "dateTimeValue", v.creationTime); });
    if (m_rootHas[3])
        guarded(
            [&] { ReadInt(StructureNode(root.get("creationDateTime")), "isAtomicClockReferenced", v.atomicClock); });
    // Stays zero unless scan 0 has points and a count that fits in int32.
    v.firstScanPointCount = 0;
    guarded([&] {
        if (!m_scanNodes[0] || !m_scanNodes[0]->isDefined("points"))
            return;
        CompressedVectorNode points(m_scanNodes[0]->get("points"));
        if (PointCountFits(points, 0))
            v.firstScanPointCount = static_cast<int32_t>(points.childCount());
    });
    return ok;
}

// Empties both carriers, dropping any section pointers they held.
void E57Interface::ResetScanRecords(E57LimitsCarrier& limits, E57ScanInfoCarrier& info)
{
    limits = {};
    info = {};
}

// Reads one scan's name, GUID and header sections into whichever outputs are non-null. An index
// outside 0..99 or an empty slot leaves all of them untouched.
void E57Interface::ReadScanHeader(int32_t index, std::string* name, std::string* guid, E57LimitsCarrier* limits,
                                  E57ScanInfoCarrier* info)
{
    if (index < 0 || index >= kMaxScans || !m_scanNodes[index])
        return;
    try {
        const StructureNode& scan = *m_scanNodes[index];
        if (name)
            ReadText(scan, "name", *name);
        if (guid)
            ReadText(scan, "guid", *guid);
    } catch (const std::exception& e) {
        Report(e, "E57Interface::ReadScanHeader");
    }
    ReadHeaderSections(index, limits, info);
    // Recounts scan 0's lines, whatever index was read.
    CountScanLines();
}

void E57Interface::ReadHeaderSections(int32_t index, E57LimitsCarrier* limits, E57ScanInfoCarrier* info)
{
    const StructureNode& scan = *m_scanNodes[index];
    // Each section on its own: a broken one leaves the others readable.
    auto section = [&](const char* structName, auto& slot, auto&& read) {
        try {
            if (structName && !scan.isDefined(structName))
                return;
            if (!slot)
                slot = std::make_shared<typename std::decay_t<decltype(slot)>::element_type>();
            read(*slot);
        } catch (const std::exception& e) {
            Report(e, "E57Interface::ReadScanHeader");
        }
    };
    auto sub = [&](const char* name) { return StructureNode(scan.get(name)); };
    if (limits) {
        section("cartesianBounds", limits->cartesian, [&](E57CartesianBounds& v) {
            StructureNode s = sub("cartesianBounds");
            // Bounds are kept in single precision, widened again, each
            // rounded away from the data.
            const struct {
                const char* name;
                double* value;
                bool maximum;
            } f[] = {{"xMinimum", &v.xMinimum, false}, {"xMaximum", &v.xMaximum, true},
                     {"yMinimum", &v.yMinimum, false}, {"yMaximum", &v.yMaximum, true},
                     {"zMinimum", &v.zMinimum, false}, {"zMaximum", &v.zMaximum, true}};
            // For example, an xMinimum of 0.1 is stored as the float just below 0.1.
            for (const auto& b : f)
                if (auto d = Number(s, b.name))
                    *b.value = NarrowBound(*d, b.maximum);
        });
        section("sphericalBounds", limits->spherical, [&](E57SphericalBounds& v) {
            StructureNode s = sub("sphericalBounds");
            ReadFloat(s, "rangeMinimum", v.rangeMinimum);
            ReadFloat(s, "rangeMaximum", v.rangeMaximum);
            ReadFloat(s, "elevationMinimum", v.elevationMinimum);
            ReadFloat(s, "elevationMaximum", v.elevationMaximum);
            ReadFloat(s, "azimuthStart", v.azimuthStart);
            ReadFloat(s, "azimuthEnd", v.azimuthEnd);
        });
        section("indexBounds", limits->index, [&](E57IndexBounds& v) {
            StructureNode s = sub("indexBounds");
            ReadInt(s, "rowMinimum", v.rowMinimum);
            ReadInt(s, "rowMaximum", v.rowMaximum);
            ReadInt(s, "columnMinimum", v.columnMinimum);
            ReadInt(s, "columnMaximum", v.columnMaximum);
            ReadInt(s, "returnMinimum", v.returnMinimum);
            ReadInt(s, "returnMaximum", v.returnMaximum);
        });
        section("intensityLimits", limits->intensity, [&](E57IntensityLimits& v) {
            StructureNode s = sub("intensityLimits");
            ReadFloat(s, "intensityMinimum", v.minimum);
            ReadFloat(s, "intensityMaximum", v.maximum);
        });
        section("colorLimits", limits->color, [&](E57ColorLimits& v) {
            StructureNode s = sub("colorLimits");
            ReadInt(s, "colorRedMinimum", v.redMinimum);
            ReadInt(s, "colorRedMaximum", v.redMaximum);
            ReadInt(s, "colorGreenMinimum", v.greenMinimum);
            ReadInt(s, "colorGreenMaximum", v.greenMaximum);
            ReadInt(s, "colorBlueMinimum", v.blueMinimum);
            ReadInt(s, "colorBlueMaximum", v.blueMaximum);
        });
    }
    if (!info)
        return;
    section("pose", info->pose, [&](E57Pose& v) {
        StructureNode pose = sub("pose");
        // Rotation and translation are read separately, and either may be absent.
        if (pose.isDefined("rotation")) {
            StructureNode r(pose.get("rotation"));
            ReadFloat(r, "w", v.w);
            ReadFloat(r, "x", v.x);
            ReadFloat(r, "y", v.y);
            ReadFloat(r, "z", v.z);
        }
        if (pose.isDefined("translation")) {
            StructureNode t(pose.get("translation"));
            ReadFloat(t, "x", v.tx);
            ReadFloat(t, "y", v.ty);
            ReadFloat(t, "z", v.tz);
        }
    });
    // The times record is created only when at least one of the two timestamps is present.
    if (HasAny(scan, {"acquisitionStart", "acquisitionEnd"}))
        section(nullptr, info->times, [&](E57AcquisitionTimes& v) {
            if (scan.isDefined("acquisitionStart")) {
                StructureNode s = sub("acquisitionStart");
                ReadDouble(s, "dateTimeValue", v.start);
                ReadInt(s, "isAtomicClockReferenced", v.startAtomic);
            }
            if (scan.isDefined("acquisitionEnd")) {
                StructureNode s = sub("acquisitionEnd");
                ReadDouble(s, "dateTimeValue", v.end);
                ReadInt(s, "isAtomicClockReferenced", v.endAtomic);
            }
        });
    if (HasAny(scan, {"name", "description"}))
        section(nullptr, info->description, [&](E57Description& v) {
            ReadText(scan, "name", v.first);
            ReadText(scan, "description", v.second);
        });
    if (HasAny(scan, {"sensorVendor", "sensorModel", "sensorSerialNumber", "sensorHardwareVersion",
                      "sensorSoftwareVersion", "sensorFirmwareVersion"}))
        section(nullptr, info->sensor, [&](E57SensorTexts& v) {
            ReadText(scan, "sensorVendor", v.vendor);
            ReadText(scan, "sensorModel", v.model);
            ReadText(scan, "sensorSerialNumber", v.serialNumber);
            ReadText(scan, "sensorHardwareVersion", v.hardwareVersion);
            ReadText(scan, "sensorSoftwareVersion", v.softwareVersion);
            ReadText(scan, "sensorFirmwareVersion", v.firmwareVersion);
        });
    if (HasAny(scan, {"temperature", "relativeHumidity", "atmosphericPressure"}))
        section(nullptr, info->environment, [&](E57Environment& v) {
            ReadFloat(scan, "temperature", v.temperature);
            ReadFloat(scan, "relativeHumidity", v.relativeHumidity);
            ReadFloat(scan, "atmosphericPressure", v.atmosphericPressure);
        });
    // Both scales get m_scale as last set by ReadBlock on a scan with scaled coordinates.
    if (info->scale1)
        *info->scale1 = m_scale;
    if (info->scale2)
        *info->scale2 = m_scale;
}

// True when the scan's record count is in 0..kMaxScanPoints. Otherwise it logs the claimed count
// with the file name and scan index.
bool E57Interface::PointCountFits(const CompressedVectorNode& points, int32_t index) const
{
    // A record count of 2^63 or more reads back negative.
    const int64_t count = points.childCount();
    // For example, 3000000000 records fail, and so does a negative count.
    if (count >= 0 && count <= kMaxScanPoints)
        return true;
    const std::string claimed = count >= 0 ? std::to_string(count) : "2^63 or more";
    PlatformLog(m_fileName + ": ERROR scan " + std::to_string(index) + " claims " + claimed + " points, more than " +
                std::to_string(kMaxScanPoints) + "; its points are not read");
    return false;
}

// Counts the points per column index in scan 0. m_lineCounts[c] becomes the number of points in
// line c, and m_nScanLineCount the number of columns holding at least one point.
void E57Interface::CountScanLines()
{
    std::fill(m_lineCounts.begin(), m_lineCounts.end(), 0);
    m_nScanLineCount = 0;
    // CloudCompare sources, and scans with no points, no columnIndex field or too many points,
    // leave all counts at zero.
    if (m_lineCapacity <= 0 || m_sourceKind == kCloudCompare || !m_imageFile || !m_scanNodes[0])
        return;
    try {
        const StructureNode& first = *m_scanNodes[0];
        if (!first.isDefined("points"))
            return;
        CompressedVectorNode points(first.get("points"));
        if (points.childCount() == 0 || !StructureNode(points.prototype()).isDefined("columnIndex") ||
            !PointCountFits(points, 0))
            return;
        // Signed: a negative column index is ignored like any other outside
        // the line array.
        int32_t columns[E57PointBuffers::kBlock];
        std::vector<SourceDestBuffer> bufs{
            SourceDestBuffer(*m_imageFile, "columnIndex", columns, E57PointBuffers::kBlock, true, false, 4)};
        // A reader of its own, reading only columnIndex in blocks of 100.
        CompressedVectorReader reader = points.reader(bufs);
        unsigned n;
        do {
            n = reader.read();
            for (unsigned i = 0; i < n; ++i)
                if (columns[i] >= 0 && columns[i] < m_lineCapacity)
                    ++m_lineCounts[columns[i]];
        } while (n == E57PointBuffers::kBlock);
        reader.close();
    } catch (const std::exception& e) {
        Report(e, "E57Interface::CountScanLines");
    }
    // Lines are counted by the column values that have points. For example, columns 0, 0, 2 give
    // counts 2, 0, 1 and two lines. Counts gathered before a failure still count.
    for (int32_t i = 0; i < m_lineCapacity; ++i)
        if (m_lineCounts[i] > 0)
            ++m_nScanLineCount;
}
