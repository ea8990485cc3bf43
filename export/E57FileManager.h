#pragma once
// The one owner of E57 work: writes a processed point array as the scan of
// a new file (one selection mode: 0 saturated, 1 unsaturated, 10 filtered
// out), writes a four-point placeholder scan so that an expected file
// exists, and merges the scans of several E57 files into one file.
//
// Runs on the thread that writes a file's outputs; only the abort flag is
// touched by another thread.

#include "export/E57Interface.h"
#include "export/E57Records.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ConfigRecord;
class PointArray;

class E57FileManager {
public:
    explicit E57FileManager(const std::string& versionText);
    ~E57FileManager();
    E57FileManager(const E57FileManager&) = delete;
    E57FileManager& operator=(const E57FileManager&) = delete;

    void Reset();
    // After every change of the scan-size limits.
    bool AllocateBuffers();
    // The configuration hand-over: the record and its full-scale intensity
    // go to every interface.
    void SetConfiguration(ConfigRecord* config);

    bool WriteScan(const PointArray& points, const std::string& scanName, const std::string& fileName,
                   std::optional<double> creationTime, std::optional<std::pair<float, float>> offsets,
                   const ConfigRecord* config, int32_t mode);
    bool WritePlaceholderScan(const PointArray& points, const std::string& fileName, const std::string& scanName,
                              const ConfigRecord* config, std::optional<double> creationTime);
    // Every scan of every input (in order) into one new file; scan GUIDs get
    // "_000", "_001", ... Each scan's description is the name of its file
    // without ".e57", or of the name given for that file (an input written
    // under a temporary name). On any failure or abort the output is dropped
    // and the result is false.
    bool BuildAggregatedMultiScanFile(const std::vector<std::string>& inputs, const std::string& output,
                                      const std::vector<std::string>& names = {});

    void SetAbort(bool abort) { m_bAbort.store(abort ? 1 : 0); }
    bool Abort() const { return m_bAbort.load() != 0; }

    E57Interface& Writer() { return *m_writer; }
    E57Interface& Reader() { return *m_reader; }
    const E57RootValues& SourceValues() const { return m_source; }
    const std::string& VersionText() const { return m_versionText; }

private:
    bool MergeFile(const std::string& input, const std::string& name, int& scanNumber, const std::string& output);
    bool MergeScan(const std::string& name, int32_t scan, int& scanNumber, const std::string& output);
    bool CopyScanPoints(int32_t scan, bool cloudCompare);

    ConfigRecord* m_config = nullptr;
    std::unique_ptr<E57Interface> m_interfaces[3];
    E57Interface* m_writer;
    E57Interface* m_reader;
    E57RootValues m_source;
    std::string m_versionText;
    std::unique_ptr<E57BlockStore> m_block;
    std::unique_ptr<E57MergeStore> m_mergeStore;
    E57LimitsCarrier m_limits;
    E57ScanInfoCarrier m_info;
    std::atomic<uint8_t> m_bAbort{0};
};
