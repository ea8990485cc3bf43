// E57 file manager: own scans, placeholder scans and the merge of files.

#include "export/E57FileManager.h"

#include "foundation/ConfigRecord.h"
#include "foundation/FullScale.h"
#include "foundation/PointArray.h"
#include "platform/PlatformLog.h"

#include <algorithm>
#include <cstdio>

E57FileManager::E57FileManager(const std::string& versionText)
    : m_versionText(versionText), m_block(std::make_unique<E57BlockStore>())
{
    for (auto& i : m_interfaces)
        i = std::make_unique<E57Interface>(versionText);
    m_writer = m_interfaces[0].get();
    m_reader = m_interfaces[1].get();
}

E57FileManager::~E57FileManager() { Reset(); }

void E57FileManager::Reset()
{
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
    for (auto& i : m_interfaces)
        i->SetConfiguration(config);
}

bool E57FileManager::WriteScan(const PointArray& points, const std::string& scanName, const std::string& fileName,
                               std::optional<double> creationTime, std::optional<std::pair<float, float>> offsets,
                               const ConfigRecord* config, int32_t mode)
{
    m_writer->AllocateLineArrays();
    if (offsets)
        m_writer->SetOffsets(offsets->first, offsets->second);
    else
        m_writer->SetOffsets(-999.0f, -999.0f);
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
    uint16_t fullScale = static_cast<uint16_t>(SensorFullScale(config ? config->TQ_TYPE : 0));
    const uint16_t intensity[4] = {1, static_cast<uint16_t>(fullScale - 1), 1, fullScale};
    const uint8_t saturated[4] = {0, 0, 1, 1};
    bool copy = std::min(points.Count(), points.Capacity()) >= 4;
    for (uint16_t i = 0; i < 4; ++i) {
        PointRecord p{};
        if (copy) {
            p = points[i];
        } else {
            p.x = p.y = p.z = i + 1.0;
        }
        p.intensity = intensity[i];
        p.saturated = saturated[i];
        p.valid = 1;
        p.line = i;
        local.Append(&p, 1);
    }
    return WriteScan(local, scanName, fileName, creationTime, std::make_pair(0.0f, 0.0f), config, 0);
}

bool E57FileManager::BuildAggregatedMultiScanFile(const std::vector<std::string>& inputs, const std::string& output)
{
    if (Abort())
        return false;
    m_writer->AllocateLineArrays();
    int scanNumber = 0;
    bool ok = true;
    for (size_t f = 0; f < inputs.size() && !inputs[f].empty() && ok && !Abort(); ++f)
        ok = MergeFile(inputs[f], scanNumber, output);
    m_limits = {};
    m_info = {};
    // A merge that failed, was stopped or found no scan leaves no output.
    if (!ok || Abort() || !m_writer->HasFile() || m_writer->Failed()) {
        if (ok)
            PlatformLog(output + ": E57 merge " + (Abort() ? "stopped" : "failed") + ", no file written");
        m_writer->CancelFile();
        return false;
    }
    return m_writer->CloseFile();
}

bool E57FileManager::MergeFile(const std::string& input, int& scanNumber, const std::string& output)
{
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
    int32_t scans = std::min(m_reader->ScanCount(), static_cast<int32_t>(E57Interface::kMaxScans));
    if (m_reader->ScanCount() > E57Interface::kMaxScans) {
        PlatformLog(input + ": more than " + std::to_string(E57Interface::kMaxScans) + " scans, cannot merge");
        ok = false;
    }
    for (int32_t s = 0; s < scans && ok && !Abort(); ++s)
        ok = MergeScan(input, s, scanNumber, output);
    m_reader->CloseFile();
    return ok;
}

bool E57FileManager::MergeScan(const std::string& input, int32_t s, int& scanNumber, const std::string& output)
{
    E57Interface::ResetScanRecords(m_limits, m_info);
    std::string name, guid;
    m_reader->ReadScanHeader(s, &name, &guid, &m_limits, &m_info);
    char number[16];
    std::snprintf(number, sizeof number, "_%03d", scanNumber);
    std::string scanGuid = guid + number;
    bool cloudCompare = m_reader->SourceKind() == E57Interface::kCloudCompare;
    bool added;
    if (!m_writer->HasFile()) {
        E57NewFile f;
        f.fileName = output;
        f.scanName = name;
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
        added = m_writer->AddScan(name, scanGuid);
    }
    if (!added)
        return false;
    ++scanNumber;

    // The scan's description names the file it came from.
    size_t slash = input.find_last_of("/\\");
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    base = base.size() >= 4 ? base.substr(0, base.size() - 4) : std::string();
    if (!m_info.description)
        m_info.description = std::make_shared<E57Description>();
    m_info.description->first = base;
    if (!m_writer->WriteScanHeader(&m_limits, &m_info))
        return false;
    if (m_writer->SourceKind() != E57Interface::kCloudCompare && !m_writer->WritePointGroupingSchemes())
        return false;

    int32_t n = E57PointBuffers::kBlock;
    while (n == E57PointBuffers::kBlock && !Abort()) {
        E57PointBuffers b = m_block->All();
        n = m_reader->ReadScanData(s, b);
        if (n <= 0)
            break;
        if (cloudCompare) {
            b.rowIndex = b.columnIndex = b.cartesianInvalidState = nullptr;
            b.scanAzimuth = b.scanElevation = nullptr;
        }
        if (!m_writer->WriteScanData(n, b))
            return false;
    }
    // A block that could not be read is a failed merge, not a shorter scan.
    if (m_reader->Failed())
        return false;
    return m_writer->WritePointGrouping();
}
