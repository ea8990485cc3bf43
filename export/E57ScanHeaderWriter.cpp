// E57 scans and their header sections.
//
// A scan of data3D: name, guid, "kwerks" (an unprefixed single-precision
// float 0, except for CloudCompare input), then the header sections in the
// order environment, indexBounds, intensityLimits, colorLimits,
// cartesianBounds, sphericalBounds, pose, acquisitionStart/End,
// description, sensor texts; then pointGroupingSchemes/groupingByLine
// {idElementName "columnIndex", groups: records of startPointIndex,
// idElementValue, pointCount}, and "points". Each section is written at most
// once per scan: the first record given wins.

#include "export/E57Interface.h"

#include "platform/PlatformLog.h"

using namespace e57;

bool E57Interface::AddScan(const std::string& name, const std::string& guid)
{
    if (!m_imageFile || !m_data3D)
        return false;
    // The new scan takes index m_scanIndex + 1, which is also its slot in m_scanNodes and
    // m_records, so that index must stay below kMaxScans; the refusal is logged and leaves
    // m_failed untouched.
    if (m_scanIndex + 1 >= kMaxScans) {
        PlatformLog(m_fileName + ": more than " + std::to_string(kMaxScans) + " scans in one E57 file, scan \"" + name +
                    "\" refused");
        return false;
    }
    try {
        // The scan before it is finished: it keeps a points vector even
        // when it got no point.
        if (ValidScan())
            EnsurePointsNode();
        ++m_scanIndex;
        StructureNode scan(*m_imageFile);
        m_data3D->append(scan);
        m_scanNodes[m_scanIndex] = scan;
        // Both are cleared so that nodes belonging to the previous scan are never reused for this
        // one.
        m_pointsNode.reset();
        m_groupsNode.reset();
        scan.set("name", Text(name));
        scan.set("guid", Text(guid));
        if (m_sourceKind != kCloudCompare)
            scan.set(kPrefix, FloatNode(*m_imageFile, 0.0, PrecisionSingle, E57_FLOAT_MIN, E57_FLOAT_MAX));
    } catch (const std::exception& e) {
        Report(e, "E57Interface::AddScan");
        m_failed = true;
        return false;
    }
    // The line arrays and the point and line tallies restart only once the new scan node exists;
    // after a failure they keep the previous scan's values.
    ZeroLineArrays();
    m_nScanLineCount = 0;
    m_pointTotal = 0;
    m_lastLine = -1;
    return true;
}

// Sections of both carriers are written into the current scan and shared into m_records for that
// scan. A section is skipped when its pointer is empty or when one is already kept, so repeated
// calls can add new sections but can never rewrite one. Returns false without a file or valid
// scan, or when a node throws.
bool E57Interface::WriteScanHeader(const E57LimitsCarrier* limits, const E57ScanInfoCarrier* info)
{
    if (!m_imageFile || !ValidScan())
        return false;
    ImageFile& imf = *m_imageFile;
    StructureNode& scan = Scan();
    ScanRecords& kept = m_records[m_scanIndex];
    // Every real value is written as a double-precision node, including the float fields of the
    // records, and integers get the full int64 range.
    auto dbl = [&](double v) { return FloatNode(imf, v, PrecisionDouble, E57_DOUBLE_MIN, E57_DOUBLE_MAX); };
    auto integer = [&](int64_t v) { return IntegerNode(imf, v, E57_INT64_MIN, E57_INT64_MAX); };
    // Keeps the given section when none is kept yet; true when it should be
    // written now.
    auto take = [](auto& keptSection, const auto& given) {
        if (keptSection || !given)
            return false;
        keptSection = given;
        return true;
    };
    auto structure = [&](StructureNode& parent, const char* name) {
        StructureNode s(imf);
        parent.set(name, s);
        return s;
    };
    try {
        // The order of these blocks fixes the order of the scan's children, whichever carrier a
        // section arrives in.
        if (info && take(kept.info.environment, info->environment)) {
            const E57Environment& v = *kept.info.environment;
            scan.set("temperature", dbl(v.temperature));
            scan.set("relativeHumidity", dbl(v.relativeHumidity));
            scan.set("atmosphericPressure", dbl(v.atmosphericPressure));
        }
        if (limits && take(kept.limits.index, limits->index)) {
            const E57IndexBounds& v = *kept.limits.index;
            StructureNode s = structure(scan, "indexBounds");
            s.set("rowMinimum", integer(v.rowMinimum));
            s.set("rowMaximum", integer(v.rowMaximum));
            s.set("columnMinimum", integer(v.columnMinimum));
            s.set("columnMaximum", integer(v.columnMaximum));
            s.set("returnMinimum", integer(v.returnMinimum));
            s.set("returnMaximum", integer(v.returnMaximum));
        }
        if (limits && take(kept.limits.intensity, limits->intensity)) {
            StructureNode s = structure(scan, "intensityLimits");
            // Maximum comes before minimum here and in the colour limits; only the child order
            // differs from the other bounds sections.
            s.set("intensityMaximum", dbl(kept.limits.intensity->maximum));
            s.set("intensityMinimum", dbl(kept.limits.intensity->minimum));
        }
        if (limits && take(kept.limits.color, limits->color)) {
            const E57ColorLimits& v = *kept.limits.color;
            StructureNode s = structure(scan, "colorLimits");
            s.set("colorRedMaximum", integer(v.redMaximum));
            s.set("colorRedMinimum", integer(v.redMinimum));
            s.set("colorGreenMaximum", integer(v.greenMaximum));
            s.set("colorGreenMinimum", integer(v.greenMinimum));
            s.set("colorBlueMaximum", integer(v.blueMaximum));
            s.set("colorBlueMinimum", integer(v.blueMinimum));
        }
        if (limits && take(kept.limits.cartesian, limits->cartesian)) {
            const E57CartesianBounds& v = *kept.limits.cartesian;
            StructureNode s = structure(scan, "cartesianBounds");
            s.set("xMinimum", dbl(v.xMinimum));
            s.set("xMaximum", dbl(v.xMaximum));
            s.set("yMinimum", dbl(v.yMinimum));
            s.set("yMaximum", dbl(v.yMaximum));
            s.set("zMinimum", dbl(v.zMinimum));
            s.set("zMaximum", dbl(v.zMaximum));
        }
        if (limits && take(kept.limits.spherical, limits->spherical)) {
            const E57SphericalBounds& v = *kept.limits.spherical;
            StructureNode s = structure(scan, "sphericalBounds");
            s.set("rangeMinimum", dbl(v.rangeMinimum));
            s.set("rangeMaximum", dbl(v.rangeMaximum));
            s.set("elevationMinimum", dbl(v.elevationMinimum));
            s.set("elevationMaximum", dbl(v.elevationMaximum));
            s.set("azimuthStart", dbl(v.azimuthStart));
            s.set("azimuthEnd", dbl(v.azimuthEnd));
        }
        if (info && take(kept.info.pose, info->pose)) {
            const E57Pose& v = *kept.info.pose;
            StructureNode pose = structure(scan, "pose");
            StructureNode rotation = structure(pose, "rotation");
            rotation.set("w", dbl(v.w));
            rotation.set("x", dbl(v.x));
            rotation.set("y", dbl(v.y));
            rotation.set("z", dbl(v.z));
            StructureNode translation = structure(pose, "translation");
            translation.set("x", dbl(v.tx));
            translation.set("y", dbl(v.ty));
            translation.set("z", dbl(v.tz));
        }
        if (info && take(kept.info.times, info->times)) {
            const E57AcquisitionTimes& v = *kept.info.times;
            StructureNode start = structure(scan, "acquisitionStart");
            start.set("dateTimeValue", dbl(v.start));
            start.set("isAtomicClockReferenced", integer(v.startAtomic));
            StructureNode end = structure(scan, "acquisitionEnd");
            end.set("dateTimeValue", dbl(v.end));
            end.set("isAtomicClockReferenced", integer(v.endAtomic));
        }
        if (info && take(kept.info.description, info->description))
            scan.set("description", Text(kept.info.description->first));
        if (info && take(kept.info.sensor, info->sensor)) {
            const E57SensorTexts& v = *kept.info.sensor;
            scan.set("sensorVendor", Text(v.vendor));
            scan.set("sensorModel", Text(v.model));
            scan.set("sensorSerialNumber", Text(v.serialNumber));
            scan.set("sensorHardwareVersion", Text(v.hardwareVersion));
            scan.set("sensorSoftwareVersion", Text(v.softwareVersion));
            scan.set("sensorFirmwareVersion", Text(v.firmwareVersion));
        }
        // The scale is kept, not written: the rescaling of read points uses it.
        if (info && take(kept.info.scale1, info->scale1))
            m_scale = *kept.info.scale1;
        // Scale2 is assigned after scale1, so when both are taken in one call m_scale ends with
        // scale2; across calls the scale taken last wins.
        if (info && take(kept.info.scale2, info->scale2))
            m_scale = *kept.info.scale2;
    } catch (const std::exception& e) {
        Report(e, "E57Interface::WriteScanHeader");
        m_failed = true;
        return false;
    }
    return true;
}

// Writes the index bounds (return bounds 0), intensity limits 0 to 65535, colour limits 0 to 255
// per channel, the given cartesian bounds and an identity pose (w 1, all else 0), then the line
// grouping. Any section already kept for this scan wins over these defaults.
bool E57Interface::WriteDefaultScanHeader(int32_t rowMin, int32_t rowMax, int32_t colMin, int32_t colMax, double xMin,
                                          double xMax, double yMin, double yMax, double zMin, double zMax)
{
    E57LimitsCarrier limits;
    limits.index = std::make_shared<E57IndexBounds>(E57IndexBounds{rowMin, rowMax, colMin, colMax, 0, 0});
    bool ok = WriteScanHeader(&limits, nullptr);
    // Each call carries a single section, so a throw in one section still lets the later ones be
    // written; the call comes before "&& ok", so it runs even after an earlier failure.
    limits = {};
    limits.intensity = std::make_shared<E57IntensityLimits>(E57IntensityLimits{0.0f, 65535.0f});
    ok = WriteScanHeader(&limits, nullptr) && ok;
    limits = {};
    limits.color = std::make_shared<E57ColorLimits>(E57ColorLimits{0, 255, 0, 255, 0, 255});
    ok = WriteScanHeader(&limits, nullptr) && ok;
    limits = {};
    limits.cartesian = std::make_shared<E57CartesianBounds>(E57CartesianBounds{xMin, xMax, yMin, yMax, zMin, zMax});
    ok = WriteScanHeader(&limits, nullptr) && ok;
    E57ScanInfoCarrier info;
    info.pose = std::make_shared<E57Pose>();
    ok = WriteScanHeader(nullptr, &info) && ok;
    // The grouping comes last because it reads the index bounds kept by the first call.
    return WritePointGroupingSchemes() && ok;
}

bool E57Interface::WritePointGroupingSchemes()
{
    if (!m_imageFile || !ValidScan())
        return false;
    // Group bounds come from the index bounds; a copied scan without them
    // gets no line grouping.
    const auto& bounds = m_records[m_scanIndex].limits.index;
    // Returning true here means that a missing grouping is not treated as a failure.
    if (!bounds)
        return true;
    try {
        ImageFile& imf = *m_imageFile;
        // Widened to int64 so that +1 and the product cannot overflow. Example: rowMaximum 9 and
        // columnMaximum 19 give 10 rows and 20 columns, so startPointIndex runs from 0 to 199,
        // idElementValue from 0 to 19 and pointCount from 0 to 10.
        int64_t rows = int64_t(bounds->rowMaximum) + 1;
        int64_t columns = int64_t(bounds->columnMaximum) + 1;
        StructureNode schemes(imf);
        Scan().set("pointGroupingSchemes", schemes);
        StructureNode byLine(imf);
        schemes.set("groupingByLine", byLine);
        byLine.set("idElementName", Text("columnIndex"));
        StructureNode proto(imf);
        // std::max keeps each upper limit at or above the lower limit 0; for example, a rowMaximum
        // of -1 gives 0 rows, and the limit becomes 0 rather than -1.
        proto.set("startPointIndex", IntegerNode(imf, 0, 0, std::max<int64_t>(rows * columns - 1, 0)));
        proto.set("idElementValue", IntegerNode(imf, 0, 0, std::max<int64_t>(columns - 1, 0)));
        proto.set("pointCount", IntegerNode(imf, 0, 0, std::max<int64_t>(rows, 0)));
        VectorNode codecs(imf, true);
        CompressedVectorNode groups(imf, proto, codecs);
        byLine.set("groups", groups);
        // The groups node is kept so that WriteGroups can fill its records once the scan's lines
        // are known.
        m_groupsNode = groups;
    } catch (const std::exception& e) {
        Report(e, "E57Interface::WritePointGroupingSchemes");
        m_failed = true;
        return false;
    }
    return true;
}

void E57Interface::WriteGroups()
{
    // Emptied first so that no buffer from an earlier scan is passed to the writer; the buffers
    // point into the line arrays, which must stay unchanged until the write below finishes.
    m_groupBuffers.clear();
    // Nothing is written when the scan has no grouping node (no index bounds) or no line has been
    // recorded.
    if (!m_groupsNode || m_nScanLineCount <= 0)
        return;
    try {
        ImageFile& imf = *m_imageFile;
        size_t n = static_cast<size_t>(m_nScanLineCount);
        // Each of the three buffers covers m_nScanLineCount entries, one group record per line.
        m_groupBuffers.emplace_back(imf, "startPointIndex", m_lineStarts.data(), n, true, false, 4);
        m_groupBuffers.emplace_back(imf, "idElementValue", m_lineValues.data(), n, true, false, 4);
        m_groupBuffers.emplace_back(imf, "pointCount", m_lineCountsWritten.data(), n, true, false, 4);
        CompressedVectorWriter w = m_groupsNode->writer(m_groupBuffers);
        w.write(n);
        w.close();
    } catch (const std::exception& e) {
        // Failure is reported only through m_failed, because the method returns nothing;
        // WritePointGrouping checks the flag.
        ShowVersionMessage();
        Report(e, "E57Interface::WritePointGrouping");
        m_failed = true;
    }
}

// Finishes the current scan: it closes the points writer, makes sure a points vector exists,
// writes the line groups and clears the line data. Returns false when a step fails.
bool E57Interface::WritePointGrouping()
{
    if (!m_imageFile)
        return false;
    bool ok = true;
    // The points writer is closed before the groups writer is opened, since libE57Format allows
    // only one open CompressedVectorWriter per image file.
    if (m_pcvWriter) {
        try {
            m_pcvWriter->close();
        } catch (const std::exception& e) {
            Report(e, "E57Interface::WritePointGrouping");
            m_failed = true;
            ok = false;
        }
        // Reset even when close threw, so the writer is never closed a second time.
        m_pcvWriter.reset();
    }
    // The scan gets a points vector even when no point was written to it.
    EnsurePointsNode();
    // A new failure inside WriteGroups shows up only as a change in m_failed, so the flag is
    // compared before and after the call.
    bool before = m_failed;
    WriteGroups();
    ok = ok && m_failed == before;
    // The line data and the point total are cleared after the groups are written, because
    // WriteGroups reads them.
    ZeroLineArrays();
    m_pointTotal = 0;
    return ok;
}
