// E57 points of one scan, in blocks of at most 100.
//
// Points prototype, in order, each only when its buffer is given:
// cartesianX/Y/Z (double), rowIndex and columnIndex (bounds from the scan's
// index bounds), returnIndex 0..0, returnCount 1..1 (value 1), timeStamp
// (double, 0..max), intensity (double, 0..65535), colorRed/Green/Blue
// 0..255, cartesianInvalidState and sphericalInvalidState 0..2,
// isTimeStampInvalid, isIntensityInvalid and isColorInvalid 0..1,
// "kwerks:scanAz" and "kwerks:scanEl" (single precision). Every prototype
// value lies within its bounds.
//
// Own scans write x, y, z, row (position within the line), column (line
// number), intensity = raw x 65535 / full scale (integer arithmetic,
// limited to 65535), cartesianInvalidState 0, scan azimuth = azimuth
// offset - azimuth, scan elevation = elevation offset + elevation.

#include "export/E57Interface.h"

#include "foundation/PointArray.h"
#include "platform/Notifier.h"
#include "platform/PlatformLog.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace e57;

namespace {

// How a field's buffer is typed: 64-bit float, 32-bit float or 32-bit integer. Every integer field
// is bound to int32_t storage, whatever its bounds.
enum class Rep { F64, F32, I32 };

// One prototype field and the caller's buffer for it. Minimum, maximum and value matter only for
// I32 fields, where value is the prototype's default and lies within the bounds.
struct Field {
    const char* name;
    Rep rep;
    void* data;
    int64_t minimum = 0; // integer bounds
    int64_t maximum = 0;
    int64_t value = 0;
};

// The filtered-out points are those removed with a position: one without
// (no navigation placed it) is no point of the survey.
bool Selected(const PointRecord& p, int32_t mode)
{
    // Mode 0 picks valid saturated points and mode 1 valid unsaturated ones. Mode 10 picks
    // filtered points. Any other mode selects nothing, so the scan gets no points.
    switch (mode) {
    case 0: return p.valid && p.saturated;
    case 1: return p.valid && !p.saturated;
    case 10:
        // A filtered point is invalid, carries the filtered code in its return-index bits, and has
        // a finite x, y and z.
        return !p.valid && (p.flags & PointRecord::kReturnIndexMask) == PointRecord::kFilteredCode &&
               std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    default: return false;
    }
}

} // namespace

// The prototype's fields for the given buffers, in prototype order.
static std::vector<Field> FieldsOf(const E57PointBuffers& b, bool indexes, const E57IndexBounds* bounds, bool extension)
{
    // Coordinates always come first. The three axes sit at offsets 0, kBlock and 2 x kBlock of one
    // array, the same layout the block writer fills.
    std::vector<Field> f;
    f.push_back({"cartesianX", Rep::F64, b.coordinates});
    f.push_back({"cartesianY", Rep::F64, b.coordinates + E57PointBuffers::kBlock});
    f.push_back({"cartesianZ", Rep::F64, b.coordinates + 2 * E57PointBuffers::kBlock});
    // Row and column are written as a pair or not at all. A CloudCompare source passes indexes
    // false, which drops both.
    if (indexes && b.rowIndex && b.columnIndex) {
        // Without index bounds, each index may take any int32 value.
        int64_t rMin = bounds ? bounds->rowMinimum : INT32_MIN, rMax = bounds ? bounds->rowMaximum : INT32_MAX;
        int64_t cMin = bounds ? bounds->columnMinimum : INT32_MIN, cMax = bounds ? bounds->columnMaximum : INT32_MAX;
        // The maximum is raised to the minimum when the bounds are reversed, so the library gets a
        // non-empty range. For example, rows 5..3 become 5..5 with a default of 5.
        f.push_back({"rowIndex", Rep::I32, b.rowIndex, rMin, std::max(rMin, rMax), rMin});
        f.push_back({"columnIndex", Rep::I32, b.columnIndex, cMin, std::max(cMin, cMax), cMin});
    }
    // Adds an integer field only when its buffer is given. v is the default value the prototype
    // stores.
    auto integer = [&](const char* name, int32_t* data, int64_t lo, int64_t hi, int64_t v = 0) {
        if (data)
            f.push_back({name, Rep::I32, data, lo, hi, v});
    };
    integer("returnIndex", b.returnIndex, 0, 0);
    // returnCount is fixed at 1 and returnIndex at 0, so every point is stored as a single first
    // return.
    integer("returnCount", b.returnCount, 1, 1, 1);
    // timeStamp binds a float buffer, while CreatePointsNode gives it a double-precision node.
    if (b.timeStamp)
        f.push_back({"timeStamp", Rep::F32, b.timeStamp});
    if (b.intensity)
        f.push_back({"intensity", Rep::F64, b.intensity});
    integer("colorRed", b.colorRed, 0, 255);
    integer("colorGreen", b.colorGreen, 0, 255);
    integer("colorBlue", b.colorBlue, 0, 255);
    integer("cartesianInvalidState", b.cartesianInvalidState, 0, 2);
    integer("sphericalInvalidState", b.sphericalInvalidState, 0, 2);
    integer("isTimeStampInvalid", b.isTimeStampInvalid, 0, 1);
    integer("isIntensityInvalid", b.isIntensityInvalid, 0, 1);
    integer("isColorInvalid", b.isColorInvalid, 0, 1);
    // Azimuth and elevation need both buffers and the extension declared in the file. Their names
    // carry the "kwerks" prefix.
    if (extension && b.scanAzimuth && b.scanElevation) {
        f.push_back({"kwerks:scanAz", Rep::F32, b.scanAzimuth});
        f.push_back({"kwerks:scanEl", Rep::F32, b.scanElevation});
    }
    return f;
}

// Builds the scan's points node from the fields FieldsOf gives for these buffers. It passes the
// same arguments as BuildWriteBuffers, so the prototype and the buffers name the same fields in
// the same order.
void E57Interface::CreatePointsNode(const E57PointBuffers& b)
{
    ImageFile& imf = *m_imageFile;
    StructureNode proto(imf);
    // Row and column bounds come from the scan header, which is written before the first block. A
    // null pointer means the full int32 range.
    const E57IndexBounds* bounds = m_records[m_scanIndex].limits.index.get();
    for (const Field& f : FieldsOf(b, m_sourceKind != kCloudCompare, bounds, HasExtension())) {
        std::string name = f.name;
        // Integers use the field's bounds. timeStamp is a non-negative double and intensity a
        // double in 0..65535. Single-precision extension fields and double coordinates span their
        // type's full range.
        if (f.rep == Rep::I32)
            proto.set(name, IntegerNode(imf, f.value, f.minimum, f.maximum));
        else if (name == "timeStamp")
            proto.set(name, FloatNode(imf, 0.0, PrecisionDouble, 0.0, E57_DOUBLE_MAX));
        else if (name == "intensity")
            proto.set(name, FloatNode(imf, 0.0, PrecisionDouble, 0.0, 65535.0));
        else if (f.rep == Rep::F32)
            proto.set(name, FloatNode(imf, 0.0, PrecisionSingle, E57_FLOAT_MIN, E57_FLOAT_MAX));
        else
            proto.set(name, FloatNode(imf, 0.0, PrecisionDouble, E57_DOUBLE_MIN, E57_DOUBLE_MAX));
    }
    // An empty codecs vector leaves the library to pick its default encoding for every field.
    VectorNode codecs(imf, true);
    CompressedVectorNode points(imf, proto, codecs);
    // The node is attached to the scan before any writer is opened on it.
    Scan().set("points", points);
    m_pointsNode = points;
}

// Binds the caller's arrays to the points node's writer. The buffer capacity is the point count of
// the first block written.
void E57Interface::BuildWriteBuffers(int32_t n, const E57PointBuffers& b)
{
    // The writer keeps the buffers it was made with (every caller hands the
    // same block each time): they need building once per scan.
    if (m_pcvWriter)
        return;
    ImageFile& imf = *m_imageFile;
    size_t cap = static_cast<size_t>(n);
    m_pointBuffers.clear();
    const E57IndexBounds* bounds = m_records[m_scanIndex].limits.index.get();
    for (const Field& f : FieldsOf(b, m_sourceKind != kCloudCompare, bounds, HasExtension())) {
        // Only the cartesian doubles get scaling turned on, so a scaled-integer coordinate would
        // be stored as (value - offset) / scale.
        bool coordinate = std::string_view(f.name).starts_with("cartesian") && f.rep == Rep::F64;
        if (f.rep == Rep::F64)
            m_pointBuffers.emplace_back(imf, f.name, static_cast<double*>(f.data), cap, true, coordinate, 8);
        else if (f.rep == Rep::F32)
            m_pointBuffers.emplace_back(imf, f.name, static_cast<float*>(f.data), cap, true, false, 4);
        else
            m_pointBuffers.emplace_back(imf, f.name, static_cast<int32_t*>(f.data), cap, true, false, 4);
    }
    if (!m_pcvWriter)
        m_pcvWriter = m_pointsNode->writer(m_pointBuffers);
}

// Gives a scan that received no points an empty points node, so the file still has one.
void E57Interface::EnsurePointsNode()
{
    if (!m_imageFile || !ValidScan())
        return;
    try {
        // A scan whose first block was already written has its node, and nothing changes.
        if (Scan().isDefined("points"))
            return;
        // Other readers refuse a scan without points: an empty vector of the
        // own scans' fields stands in.
        static double coords[3 * E57PointBuffers::kBlock];
        // These arrays only give each field its type. Nothing is read from them, because no writer
        // is opened and no point is written.
        static int32_t ints[E57PointBuffers::kBlock];
        static float floats[E57PointBuffers::kBlock];
        static double reals[E57PointBuffers::kBlock];
        E57PointBuffers b;
        b.coordinates = coords;
        b.rowIndex = b.columnIndex = b.cartesianInvalidState = ints;
        b.intensity = reals;
        b.scanAzimuth = b.scanElevation = floats;
        CreatePointsNode(b);
        // Clears the first-block flag so a later WriteScanData does not build a second node.
        m_firstBlock[m_scanIndex] = 0;
    } catch (const std::exception& e) {
        Report(e, "E57Interface::EnsurePointsNode");
        m_failed = true;
    }
}

// Writes n points (1 to 100) from the caller's buffers into the current scan, then records their
// line groups.
bool E57Interface::WriteScanData(int32_t n, const E57PointBuffers& b)
{
    // After a failed write the file is lost: nothing more goes into it.
    if (m_failed || !m_imageFile || !ValidScan() || !b.coordinates || n <= 0 || n > E57PointBuffers::kBlock)
        return false;
    try {
        // The first block of each scan creates the scan's points node from the fields present in
        // that block's buffers.
        if (m_firstBlock[m_scanIndex]) {
            m_firstBlock[m_scanIndex] = 0;
            CreatePointsNode(b);
        }
        if (!m_pointsNode)
            return false;
        BuildWriteBuffers(n, b);
        m_pcvWriter->write(static_cast<size_t>(n));
    } catch (const std::exception& e) {
        // Any library failure marks the file as failed, and the caller then cancels it.
        ShowVersionMessage();
        Report(e, "E57Interface::WriteScanData");
        m_failed = true;
        return false;
    }
    // CloudCompare-sourced scans keep no line groups.
    if (m_sourceKind == kCloudCompare)
        return true;
    return UpdateLineGroups(n, b.columnIndex);
}

// Groups consecutive points with the same column index into lines, each with a start point and a
// count. Example, from an empty state with columns 0, 0, 1: the starts are 0 and 2, the counts 2
// and 1, giving two lines and a total of 3.
bool E57Interface::UpdateLineGroups(int32_t n, const int32_t* columnIndex)
{
    // No column buffer means no grouping, and that counts as success.
    if (!columnIndex)
        return true;
    if (m_lineCapacity <= 0)
        return false;
    for (int32_t i = 0; i < n; ++i) {
        ++m_pointTotal;
        int32_t c = columnIndex[i];
        // A new group starts on any change of column, so a column that returns after another one
        // begins a further group.
        if (c != m_lastLine) {
            if (m_nScanLineCount >= m_lineCapacity) {
                ShowMessage("!!!!! ERROR - INCREASE MAX SCAN LINE COUNT IN E57INTERFACE CLASS !!!!!");
                m_failed = true;
                return false;
            }
            int32_t g = m_nScanLineCount;
            // The group's element value is its own index, not the column number.
            m_lineValues[g] = g;
            m_lineStarts[g] = m_pointTotal - 1;
            // This closes the previous group: its count is the distance between the two starts.
            if (g > 0)
                m_lineCountsWritten[g - 1] = m_lineStarts[g] - m_lineStarts[g - 1];
            else
                m_lineCountsWritten[0] = m_pointTotal - 1;
            m_nScanLineCount = g + 1;
        }
        m_lastLine = c;
    }
    // Ensures at least one group, so the last group's count below has an entry.
    if (m_nScanLineCount == 0)
        m_nScanLineCount = 1;
    // The last group's count is kept current after every block, so it is right even if no further
    // block comes.
    m_lineCountsWritten[m_nScanLineCount - 1] = m_pointTotal - m_lineStarts[m_nScanLineCount - 1];
    return true;
}

// Walks the points line by line, as lineCounts gives them, packs the selected ones into blocks of
// 100 and hands each block to WriteScanData. Returns the count written, or 0 once a block fails.
int32_t E57Interface::WritePointsFromBuffer(const PointArray& points, E57BlockStore& block, int32_t mode,
                                            int32_t lineCount, const int32_t* lineCounts)
{
    // Reads no further than the array's capacity, even when Count is higher.
    uint32_t total = std::min(points.Count(), points.Capacity());
    E57PointBuffers b;
    b.coordinates = block.coordinates;
    b.rowIndex = block.rowIndex;
    b.columnIndex = block.columnIndex;
    b.intensity = block.intensity;
    b.cartesianInvalidState = block.cartesianInvalidState;
    b.scanAzimuth = block.scanAzimuth;
    b.scanElevation = block.scanElevation;
    // A zero or negative full scale falls back to 780, so the division always has a divisor.
    const int64_t fullScale = m_fullScale > 0 ? m_fullScale : 780;
    constexpr int kBlock = E57PointBuffers::kBlock;
    block.Clear();
    int32_t j = 0;
    int32_t written = 0;
    bool lastOk = true;
    auto flush = [&] {
        lastOk = WriteScanData(j, b);
        written += j;
        block.Clear();
        j = 0;
    };
    uint32_t p = 0;
    // The first failed block ends the scan: the file is dropped anyway.
    for (int32_t k = 0; k < lineCount && p < total && lastOk; ++k) {
        // p advances for every point, selected or not, so row m and column k stay tied to the
        // point's place in its line.
        for (int32_t m = 0; m < lineCounts[k] && p < total && lastOk; ++m) {
            const PointRecord& pt = points[p++];
            block.rowIndex[j] = m;
            block.columnIndex[j] = k;
            if (!Selected(pt, mode))
                continue;
            block.coordinates[j] = pt.x;
            block.coordinates[j + kBlock] = pt.y;
            block.coordinates[j + 2 * kBlock] = pt.z;
            // Scan angles use the offsets given by SetOffsets. The -999 defaults apply if
            // SetOffsets was never called.
            block.scanAzimuth[j] = m_azimuthOffset - pt.azimuth;
            block.scanElevation[j] = m_elevationOffset + pt.elevation;
            // 64-bit: a raw intensity above 32767 times 65535 does not fit 32 bits.
            int64_t scaled = int64_t(pt.intensity) * 65535 / fullScale;
            block.intensity[j] = std::min(static_cast<double>(scaled), 65535.0);
            block.cartesianInvalidState[j] = 0;
            // A full block of 100 is written at once. The final partial block is written after the
            // loops.
            if (++j == kBlock)
                flush();
        }
    }
    if (j > 0 && lastOk)
        flush();
    return lastOk ? written : 0;
}

// Writes a whole file with one scan. It sizes the scan's lines and bounds from the points, creates
// the file, writes the header and the points, and closes the file, or cancels it on any failure.
bool E57Interface::WriteScan(const PointArray& points, E57BlockStore& block, const std::string& fileName,
                             const std::string& scanName, std::optional<double> creationTime, int32_t mode)
{
    if (m_lineCapacity <= 0)
        return false;
    uint32_t total = std::min(points.Count(), points.Capacity());
    if (total == 0) {
        PlatformLog(fileName + ": no points for the E57 scan \"" + scanName + "\", nothing written");
        return false;
    }
    // Per-line point counts, one zeroed entry per possible line. The line array capacity is the
    // limit on the number of lines.
    std::vector<int32_t> lineCounts(static_cast<size_t>(m_lineCapacity), 0);
    int32_t lines = 0;
    int32_t longest = 0;
    // Starting extremes that any finite point value replaces.
    constexpr double kStart = 3.4028234663852886e38;
    double xMin = kStart, xMax = -kStart, yMin = kStart, yMax = -kStart, zMin = kStart, zMax = -kStart;
    double aMin = kStart, aMax = -kStart, eMin = kStart, eMax = -kStart;
    bool anyValid = false;
    for (uint32_t i = 0; i < total; ++i) {
        const PointRecord& p = points[i];
        // A new line begins whenever a point's line number differs from the previous point's, so
        // lines are counted by run, not by distinct number.
        if (i == 0 || p.line != points[i - 1].line) {
            if (lines == m_lineCapacity) {
                PlatformLog(fileName + ": more than " + std::to_string(m_lineCapacity) +
                            " scan lines for one E57 scan, nothing written");
                return false;
            }
            ++lines;
        }
        // Every point, valid or not, counts toward its line's length. longest becomes the header's
        // row range.
        longest = std::max(longest, ++lineCounts[lines - 1]);
        if (!p.valid)
            continue;
        anyValid = true;
        xMin = std::min(xMin, p.x), xMax = std::max(xMax, p.x);
        yMin = std::min(yMin, p.y), yMax = std::max(yMax, p.y);
        zMin = std::min(zMin, p.z), zMax = std::max(zMax, p.z);
        // Angles are rounded through float, as the points store them, so the bounds match the
        // stored values.
        double a = static_cast<float>(m_azimuthOffset - p.azimuth);
        double e = static_cast<float>(m_elevationOffset + p.elevation);
        aMin = std::min(aMin, a), aMax = std::max(aMax, a);
        eMin = std::min(eMin, e), eMax = std::max(eMax, e);
    }
    // With no valid point, the azimuth and elevation bounds become -22..22 and the coordinate
    // bounds stay at their starting extremes.
    if (!anyValid)
        aMin = eMin = -22, aMax = eMax = 22;

    E57NewFile f;
    f.fileName = fileName;
    f.scanName = scanName;
    f.fileGuid = NewGuidText();
    f.scanGuid = NewGuidText();
    f.creationTime = creationTime;
    f.extension = E57Extension{static_cast<float>(aMin),
                               static_cast<float>(aMax),
                               static_cast<float>(eMin),
                               static_cast<float>(eMax),
                               m_rangeStart,
                               m_rangeEnd,
                               m_clutter,
                               m_snr,
                               m_peaks,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0};
    f.atomicClock = 0;
    f.sourceKind = kOwnSource;
    // CreateNewFile writes the root, including the extension values, and adds the scan.
    if (!CreateNewFile(f))
        return false;
    // Rows 0..longest-1 are positions within a line and columns 0..lines-1 are the lines. For
    // example, 3 lines of 4, 5 and 2 points give rows 0..4 and columns 0..2.
    WriteDefaultScanHeader(0, longest - 1, 0, lines - 1, xMin, xMax, yMin, yMax, zMin, zMax);
    WritePointsFromBuffer(points, block, mode, lines, lineCounts.data());
    // A scan that lost points is not put in place as if it were whole.
    if (m_failed) {
        PlatformLog("E57 scan \"" + scanName + "\" not written completely, file dropped: " + fileName);
        CancelFile();
        return false;
    }
    return CloseFile();
}
