// E57 file manager: own scans, placeholder scans and the merge of files.

#include "export/E57FileManager.h"

#include "foundation/ConfigRecord.h"
#include "foundation/FullScale.h"
#include "foundation/PointArray.h"
#include "platform/PlatformLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Points [first, first + count) of a large block into the start of a
// writer's block; a field absent from the large block is absent from it.
template <typename T> void CopyField(const T* from, int32_t first, int32_t count, T*& to)
{
    // A field the large block lacks stays absent in the slice by nulling the slice's own pointer.
    // This is why CopyScanPoints takes a fresh slice from the block store for every batch instead
    // of reusing one.
    if (from == nullptr) {
        to = nullptr;
        return;
    }
    // Copies elements first to first + count - 1 to the start of the destination. For example,
    // first 200 and count 100 move source entries 200..299 into entries 0..99. The caller keeps
    // count at or below the slice's block size.
    std::memcpy(to, from + first, sizeof(T) * static_cast<size_t>(count));
}

void CopySlice(const E57PointBuffers& big, int32_t first, int32_t count, E57PointBuffers& slice)
{
    // Coordinates are stored axis after axis. In the large block each axis spans big.capacity
    // entries, and in the slice each spans kBlock. With capacity 10000 and first 300, the y value
    // of the slice's first point comes from coordinates[10300] and goes to coordinates[kBlock].
    for (int axis = 0; axis < 3; ++axis)
        std::memcpy(slice.coordinates + axis * E57PointBuffers::kBlock, big.coordinates + axis * big.capacity + first,
                    sizeof(double) * static_cast<size_t>(count));
    CopyField(big.rowIndex, first, count, slice.rowIndex);
    CopyField(big.columnIndex, first, count, slice.columnIndex);
    CopyField(big.intensity, first, count, slice.intensity);
    CopyField(big.colorRed, first, count, slice.colorRed);
    CopyField(big.colorGreen, first, count, slice.colorGreen);
    CopyField(big.colorBlue, first, count, slice.colorBlue);
    CopyField(big.timeStamp, first, count, slice.timeStamp);
    CopyField(big.returnCount, first, count, slice.returnCount);
    CopyField(big.returnIndex, first, count, slice.returnIndex);
    CopyField(big.cartesianInvalidState, first, count, slice.cartesianInvalidState);
    CopyField(big.sphericalInvalidState, first, count, slice.sphericalInvalidState);
    CopyField(big.isTimeStampInvalid, first, count, slice.isTimeStampInvalid);
    CopyField(big.isIntensityInvalid, first, count, slice.isIntensityInvalid);
    CopyField(big.isColorInvalid, first, count, slice.isColorInvalid);
    CopyField(big.scanAzimuth, first, count, slice.scanAzimuth);
    CopyField(big.scanElevation, first, count, slice.scanElevation);
}

} // namespace

E57FileManager::E57FileManager(const std::string& versionText)
    : m_versionText(versionText), m_block(std::make_unique<E57BlockStore>()),
      m_mergeStore(std::make_unique<E57MergeStore>())
{
    for (auto& i : m_interfaces)
        i = std::make_unique<E57Interface>(versionText);
    // Every interface gets the same version text; index 0 writes and index 1 reads.
    m_writer = m_interfaces[0].get();
    m_reader = m_interfaces[1].get();
}

E57FileManager::~E57FileManager() { Reset(); }

void E57FileManager::Reset()
{
    // Clears only the root values read from a source, the block data and the scan carriers; the
    // interfaces and the abort flag keep their state.
    m_source = {};
    m_block->Clear();
    m_limits = {};
    m_info = {};
}

bool E57FileManager::AllocateBuffers()
{
    Reset();
    bool ok = true;
    for (auto& i : m_interfaces)
        ok = i->AllocateLineArrays() && ok;
    return ok;
}

void E57FileManager::SetConfiguration(ConfigRecord* config)
{
    m_config = config;
    // Each interface works out its own full-scale intensity from the record, or from 0 when the
    // record is null.
    for (auto& i : m_interfaces)
        i->SetConfiguration(config);
}

bool E57FileManager::WriteScan(const PointArray& points, const std::string& scanName, const std::string& fileName,
                               std::optional<double> creationTime, std::optional<std::pair<float, float>> offsets,
                               const ConfigRecord* config, int32_t mode)
{
    // Reallocating resets the writer, which releases any handles it held from an earlier file
    // before this scan is written.
    m_writer->AllocateLineArrays();
    // No offsets given is passed on as -999 for both angles.
    if (offsets)
        m_writer->SetOffsets(offsets->first, offsets->second);
    else
        m_writer->SetOffsets(-999.0f, -999.0f);
    // A null config zeroes the range, clutter, SNR and peak fields but keeps the full scale set by
    // SetConfiguration.
    m_writer->SetScanFieldsFromConfig(config);
    if (Abort())
        return false;
    return m_writer->WriteScan(points, *m_block, fileName, scanName, creationTime, mode);
}

bool E57FileManager::WritePlaceholderScan(const PointArray& points, const std::string& fileName,
                                          const std::string& scanName, const ConfigRecord* config,
                                          std::optional<double> creationTime)
{
    PointArray local;
    if (!local.Resize(4) || local.Capacity() < 4)
        return false;
    if (Abort())
        return false;
    // Two low and two high intensities, one of each unsaturated and one of each saturated, so any
    // saturation selection still gets points. With a full scale of 780 the values are 1, 779, 1,
    // 780.
    uint16_t fullScale = static_cast<uint16_t>(SensorFullScale(config ? config->TQ_TYPE : 0));
    const uint16_t intensity[4] = {1, static_cast<uint16_t>(fullScale - 1), 1, fullScale};
    const uint8_t saturated[4] = {0, 0, 1, 1};
    // The first four records that have a position (taken again in turn when
    // there are fewer): a record without one (no navigation placed it) is
    // no point of any scan.
    std::vector<uint32_t> placed;
    // Bounded by capacity as well as count, so points[i] never reads beyond the stored records.
    const uint32_t total = std::min(points.Count(), points.Capacity());
    for (uint32_t i = 0; i < total && placed.size() < 4; ++i) {
        const PointRecord& r = points[i];
        if (std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z))
            placed.push_back(i);
    }
    for (uint16_t i = 0; i < 4; ++i) {
        PointRecord p{};
        if (!placed.empty()) {
            // Placed records are reused in turn: with placed = {7, 12} the four points copy
            // records 7, 12, 7, 12. With none placed, points sit at (1,1,1) through (4,4,4). Each
            // point gets its own line, 0 to 3.
            p = points[placed[i % placed.size()]];
        } else {
            p.x = p.y = p.z = i + 1.0;
        }
        p.intensity = intensity[i];
        p.saturated = saturated[i];
        p.valid = 1;
        p.line = i;
        local.Append(&p, 1);
    }
    // WriteScan takes the scan name before the file name, so the two are swapped back here. The
    // placeholder uses zero offsets and mode 0.
    return WriteScan(local, scanName, fileName, creationTime, std::make_pair(0.0f, 0.0f), config, 0);
}

bool E57FileManager::BuildAggregatedMultiScanFile(const std::vector<std::string>& inputs, const std::string& output,
                                                  const std::vector<std::string>& names)
{
    if (Abort())
        return false;
    m_writer->AllocateLineArrays();
    int scanNumber = 0;
    bool ok = true;
    // Stops at the first empty input, so inputs after it are skipped. scanNumber runs across all
    // files, so GUID suffixes keep counting from file to file.
    for (size_t f = 0; f < inputs.size() && !inputs[f].empty() && ok && !Abort(); ++f)
        ok = MergeFile(inputs[f], f < names.size() ? names[f] : inputs[f], scanNumber, output);
    m_limits = {};
    m_info = {};
    // A merge that failed, was stopped or found no scan leaves no output.
    if (!ok || Abort() || !m_writer->HasFile() || m_writer->Failed()) {
        // Logged only when every MergeFile returned true, that is, on an abort, when no scan made
        // a file, or when the writer failed. A false MergeFile result skips this log.
        if (ok)
            PlatformLog(output + ": E57 merge " + (Abort() ? "stopped" : "failed") + ", no file written");
        // Drops the partly written output rather than closing it under its name.
        m_writer->CancelFile();
        return false;
    }
    return m_writer->CloseFile();
}

bool E57FileManager::MergeFile(const std::string& input, const std::string& name, int& scanNumber,
                               const std::string& output)
{
    // Resets the reader, which releases the previous input's handles before the next one is
    // opened.
    m_reader->AllocateLineArrays();
    E57Interface::ResetScanRecords(m_limits, m_info);
    if (!m_reader->OpenForRead(input)) {
        PlatformLog(input + ": no E57 scans to merge into " + output);
        m_reader->CloseFile();
        return false;
    }
    // A bad extension value is reported and replaced, not fatal.
    m_reader->ReadFileConfig(m_source);
    bool ok = true;
    // More scans than kMaxScans fails the whole file: ok becomes false before any scan is copied.
    int32_t scans = std::min(m_reader->ScanCount(), static_cast<int32_t>(E57Interface::kMaxScans));
    if (m_reader->ScanCount() > E57Interface::kMaxScans) {
        PlatformLog(input + ": more than " + std::to_string(E57Interface::kMaxScans) + " scans, cannot merge");
        ok = false;
    }
    for (int32_t s = 0; s < scans && ok && !Abort(); ++s)
        ok = MergeScan(name, s, scanNumber, output);
    // The reader is closed whether or not its scans merged.
    m_reader->CloseFile();
    return ok;
}

bool E57FileManager::MergeScan(const std::string& name, int32_t s, int& scanNumber, const std::string& output)
{
    // Cleared per scan so one scan's limits and info never carry into the next.
    E57Interface::ResetScanRecords(m_limits, m_info);
    std::string scanName, guid;
    m_reader->ReadScanHeader(s, &scanName, &guid, &m_limits, &m_info);
    char number[16];
    // scanNumber 7 gives "_007"; numbers above 999 simply grow longer, as in "_1234".
    std::snprintf(number, sizeof number, "_%03d", scanNumber);
    std::string scanGuid = guid + number;
    bool cloudCompare = m_reader->SourceKind() == E57Interface::kCloudCompare;
    bool added;
    // The first merged scan creates the output from the current input's root values, so the first
    // input's GUID, times, versions and extension stand for the whole file. Later scans are only
    // added. The extension and version text are carried only from sources other than CloudCompare.
    if (!m_writer->HasFile()) {
        E57NewFile f;
        f.fileName = output;
        f.scanName = scanName;
        f.fileGuid = m_source.guid;
        f.scanGuid = scanGuid;
        f.creationTime = m_source.creationTime;
        f.versionMajor = m_source.versionMajor;
        f.versionMinor = m_source.versionMinor;
        f.libraryVersion = m_source.libraryVersion;
        f.coordinateMetadata = m_source.coordinateMetadata;
        f.atomicClock = m_source.atomicClock;
        f.sourceKind = cloudCompare ? E57Interface::kCloudCompare : E57Interface::kOwnSource;
        if (!cloudCompare) {
            f.extension = m_source.extension;
            f.versionText = m_versionText;
        }
        added = m_writer->CreateNewFile(f);
    } else {
        added = m_writer->AddScan(scanName, scanGuid);
    }
    if (!added)
        return false;
    // Counts only scans that were added, so suffixes have no gaps.
    ++scanNumber;

    // The scan's description names the file it came from.
    size_t slash = name.find_last_of("/\\");
    // Drops the directory by the last slash or backslash, then the last four characters. For
    // example, "d:\\runs\\site1.e57" gives "site1"; a name shorter than four characters gives an
    // empty description.
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    base = base.size() >= 4 ? base.substr(0, base.size() - 4) : std::string();
    // A scan read without a description gets one; only its first field is replaced.
    if (!m_info.description)
        m_info.description = std::make_shared<E57Description>();
    m_info.description->first = base;
    if (!m_writer->WriteScanHeader(&m_limits, &m_info))
        return false;
    // Grouping schemes are written only when the writer's source kind is not CloudCompare.
    if (m_writer->SourceKind() != E57Interface::kCloudCompare && !m_writer->WritePointGroupingSchemes())
        return false;

    if (!CopyScanPoints(s, cloudCompare))
        return false;
    // A block that could not be read is a failed merge, not a shorter scan.
    if (m_reader->Failed())
        return false;
    return m_writer->WritePointGrouping();
}

// Points are read in large blocks and handed to the writer 100 at a time:
// the writer cuts its packets by the records it is given at once, so the
// merged file keeps the bytes that copying block by block gave.
bool E57FileManager::CopyScanPoints(int32_t s, bool cloudCompare)
{
    constexpr int32_t kBlock = E57PointBuffers::kBlock;
    E57PointBuffers big = m_mergeStore->All();
    int32_t n = big.capacity;
    // n starts at capacity so the loop runs at least once. Reading continues while a read fills
    // the whole block: with capacity 10000, a 25000-point scan reads 10000, 10000 and 5000, then
    // stops. A 20000-point scan stops when the third read returns nothing.
    while (n == big.capacity && !Abort()) {
        // Fetched again each round because the CloudCompare case below nulls fields in big, and
        // the next read needs every buffer.
        big = m_mergeStore->All();
        n = m_reader->ReadScanData(s, big);
        if (n <= 0)
            break;
        if (cloudCompare) {
            // For CloudCompare sources, row and column indices, Cartesian invalid state, azimuth
            // and elevation are dropped, so every slice carries them as absent.
            big.rowIndex = big.columnIndex = big.cartesianInvalidState = nullptr;
            big.scanAzimuth = big.scanElevation = nullptr;
        }
        // A read of 5000 points becomes 50 slices of 100; the last slice of 4050 points would hold
        // 50.
        for (int32_t first = 0; first < n && !Abort(); first += kBlock) {
            const int32_t count = std::min(kBlock, n - first);
            E57PointBuffers slice = m_block->All();
            CopySlice(big, first, count, slice);
            if (!m_writer->WriteScanData(count, slice))
                return false;
        }
    }
    return true;
}
