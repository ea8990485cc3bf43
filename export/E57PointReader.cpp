// Reading the points of one scan in blocks of at most 100 (or of the
// caller's capacity: the merge reads large blocks).
//
// Fields, in binding order: cartesianX/Y/Z always; then, when the scan's
// prototype has them and the caller gives an array, rowIndex, columnIndex,
// returnCount, returnIndex, timeStamp, intensity, colorRed/Green/Blue,
// cartesianInvalidState, sphericalInvalidState, isTimeStampInvalid,
// isIntensityInvalid, isColorInvalid, and for the system's own files
// "kwerks:scanAz" and "kwerks:scanEl". Coordinates stored as scaled
// integers are decided per scan and come back as raw x scale + offset.

#include "export/E57Interface.h"

#include <algorithm>

using namespace e57;

int32_t E57Interface::ReadScanData(int32_t index, E57PointBuffers& b)
{
    if (!m_root || !m_imageFile || index < 0 || index >= kMaxScans || !m_scanNodes[index] || !b.coordinates)
        return 0;
    try {
        return ReadBlock(index, b);
    } catch (const std::exception& e) {
        Report(e, "E57Interface::ReadScanData");
        m_pointsReader.reset();
        m_failed = true;
        return 0;
    }
}

int32_t E57Interface::ReadBlock(int32_t index, E57PointBuffers& b)
{
    ImageFile& imf = *m_imageFile;
    CompressedVectorNode points(m_scanNodes[index]->get("points"));
    StructureNode proto(points.prototype());
    bool extension = m_sourceKind != kCloudCompare && m_sourceKind != kOtherSource;
    // Fields the scan lacks are taken out of the caller's set, so the caller
    // writes on only what was read.
    auto keep = [&](auto*& p, const char* name, bool allowed = true) {
        if (!allowed || !proto.isDefined(name))
            p = nullptr;
    };
    keep(b.rowIndex, "rowIndex");
    keep(b.columnIndex, "columnIndex");
    keep(b.returnCount, "returnCount");
    keep(b.returnIndex, "returnIndex");
    keep(b.timeStamp, "timeStamp");
    keep(b.intensity, "intensity");
    keep(b.colorRed, "colorRed");
    keep(b.colorGreen, "colorGreen");
    keep(b.colorBlue, "colorBlue");
    keep(b.cartesianInvalidState, "cartesianInvalidState");
    keep(b.sphericalInvalidState, "sphericalInvalidState");
    keep(b.isTimeStampInvalid, "isTimeStampInvalid");
    keep(b.isIntensityInvalid, "isIntensityInvalid");
    keep(b.isColorInvalid, "isColorInvalid");
    keep(b.scanAzimuth, "kwerks:scanAz", extension);
    keep(b.scanElevation, "kwerks:scanEl", extension);

    if (!m_pointsReader) {
        // A scan without records has nothing to read (and may have no
        // binary section at all): no reader is opened for it.
        if (points.childCount() == 0)
            return 0;
        if (!PointCountFits(points, index)) {
            m_failed = true;
            return 0;
        }
        // The capacity of the first block binds the reader for the scan.
        const size_t kBlock = static_cast<size_t>(std::max(1, b.capacity));
        m_readCapacity = static_cast<int32_t>(kBlock);
        std::vector<SourceDestBuffer> bufs;
        // Scaling on: scaled-integer coordinates arrive as raw x scale +
        // offset; other coordinates are unaffected.
        bufs.emplace_back(imf, "cartesianX", b.coordinates, kBlock, true, true, 8);
        bufs.emplace_back(imf, "cartesianY", b.coordinates + kBlock, kBlock, true, true, 8);
        bufs.emplace_back(imf, "cartesianZ", b.coordinates + 2 * kBlock, kBlock, true, true, 8);
        auto add = [&](const char* name, auto* p) {
            if (p)
                bufs.emplace_back(imf, name, p, kBlock, true, false, sizeof(*p));
        };
        add("rowIndex", b.rowIndex);
        add("columnIndex", b.columnIndex);
        add("returnCount", b.returnCount);
        add("returnIndex", b.returnIndex);
        add("timeStamp", b.timeStamp);
        add("intensity", b.intensity);
        add("colorRed", b.colorRed);
        add("colorGreen", b.colorGreen);
        add("colorBlue", b.colorBlue);
        add("cartesianInvalidState", b.cartesianInvalidState);
        add("sphericalInvalidState", b.sphericalInvalidState);
        add("isTimeStampInvalid", b.isTimeStampInvalid);
        add("isIntensityInvalid", b.isIntensityInvalid);
        add("isColorInvalid", b.isColorInvalid);
        add("kwerks:scanAz", b.scanAzimuth);
        add("kwerks:scanEl", b.scanElevation);
        m_pointsReader = points.reader(bufs);

        // Each scan decides for itself: merged files may mix both forms.
        const char* axes[] = {"cartesianX", "cartesianY", "cartesianZ"};
        m_scaledCoordinates = true;
        for (const char* a : axes)
            m_scaledCoordinates = m_scaledCoordinates && proto.get(a).type() == TypeScaledInteger;
        if (m_scaledCoordinates)
            m_scale = {ScaledIntegerNode(proto.get(axes[0])).scale(), ScaledIntegerNode(proto.get(axes[1])).scale(),
                       ScaledIntegerNode(proto.get(axes[2])).scale()};
        m_firstBlockRead = true;
    }
    int32_t n = static_cast<int32_t>(m_pointsReader->read());
    if (n < m_readCapacity) {
        m_pointsReader->close();
        m_pointsReader.reset();
    }
    return n;
}
