// The E57 outputs of one file. With OUT_FOLDERS the variants go to "Comb"
// (".e57"), "Sat" ("_s.e57"), "UnSat" ("_u.e57") and "Filt" ("_f.e57").
// Scans are named from their files: "name_u.e57" holds the scan "u_name".
// An empty array or one without a valid point still gives an expected file,
// holding a placeholder scan. For DATA_TYPE 0 and 3 the saturated and
// unsaturated scans are written as merge parts under temporary names that
// no input can own ("name_s.e57.merge.part"), carrying no mark, merged into
// the combined file and deleted once the merge has succeeded; their scans
// keep the names of the files they stand for.

#include "export/E57FileManager.h"
#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"
#include "output/OutputWriter.h"
#include "platform/BinaryFile.h"
#include "platform/FileMark.h"
#include "platform/OutputFile.h"

#include <cmath>

namespace {

constexpr int32_t kSelectSaturated = 0;
constexpr int32_t kSelectUnsaturated = 1;
constexpr int32_t kSelectFiltered = 10;

// A file of the merge, under a name no output of any input ends with.
std::string MergePartName(const std::string& final) { return OutputFile::TempPathFor(final, ".merge.part"); }

} // namespace

bool OutputWriter::SaveE57(Made& made)
{
    const FileOutputJob& job = *m_job;
    if (job.e57 == nullptr) {
        Log(2, "ERROR: no E57 writer for %s", job.inputPath.c_str());
        return false;
    }
    if (m_log) {
        if (job.points->Count() == 0)
            m_log->Log("   Saving E57 file, stand by ... !! No data, an empty e57 file will be created !!");
        else
            m_log->Log("   Saving E57 file, stand by ...");
    }
    auto combined = OutputPath(".e57");
    auto saturated = OutputPath("_s.e57");
    auto unsaturated = OutputPath("_u.e57");
    auto filtered = OutputPath("_f.e57");
    if (!combined || !saturated || !unsaturated || !filtered)
        return false;
    return SaveE57Variants(made, *combined, *saturated, *unsaturated, *filtered);
}

bool OutputWriter::SaveE57Variants(Made& made, const std::string& combined, const std::string& saturated,
                                   const std::string& unsaturated, const std::string& filtered)
{
    const FileOutputJob& job = *m_job;
    E57FileManager& e57 = *job.e57;
    const ConfigRecord* config = job.config;
    const PointArray& points = *job.points;
    const std::string unsaturatedName = ScanNameOf(unsaturated);
    std::optional<std::pair<float, float>> offsets = std::make_pair(job.azimuthOffset, job.elevationOffset);

    // A file counts as written only once it is in place: a failed write
    // leaves whatever stood under its name, which is not this writing's.
    auto placeholder = [&](const std::string& scanName) {
        if (KeptByAnother("E57", combined))
            return false;
        const bool ok = e57.WritePlaceholderScan(points, combined, scanName, config, job.fileTime);
        if (ok)
            made.written.push_back(combined);
        return ok;
    };
    if (points.Count() == 0) {
        made.listed.push_back("");
        return placeholder(ScanNameOf(combined));
    }
    bool anyValid = false, anyUnsaturated = false, anySaturated = false, anyFiltered = false;
    for (uint32_t i = 0; i < points.Count(); ++i) {
        const PointRecord& p = points[i];
        anyValid |= p.valid != 0;
        anyUnsaturated |= p.valid && !p.saturated;
        anySaturated |= p.valid && p.saturated;
        // A removed record without a position (no navigation) is no point of the filtered scan.
        anyFiltered |= !p.valid && p.ReturnIndex() >= PointRecord::kFilteredCode && std::isfinite(p.x) &&
                       std::isfinite(p.y) && std::isfinite(p.z);
    }
    if (!anyValid)
        return placeholder(unsaturatedName);

    // Every file of the output is checked before the first is written: a
    // name another input keeps fails the output with nothing of it written.
    const int32_t dataType = config->DATA_TYPE;
    const bool merged = dataType == 0 || dataType == 3;
    const std::string saturatedFile = merged ? MergePartName(saturated) : saturated;
    const std::string unsaturatedFile = merged ? MergePartName(unsaturated) : unsaturated;
    std::vector<std::string> files;
    if (!merged)
        files.push_back(unsaturated);
    if (dataType == 0 || dataType == 1 || dataType == 3)
        files.push_back(filtered);
    if (dataType == 1)
        files.push_back(saturated);
    if (merged)
        files.push_back(combined);
    for (const std::string& file : files)
        if (KeptByAnother("E57", file))
            return false;
    // A scan is named from the file it stands for; a merge part is no
    // input's output and carries no mark.
    auto scan = [&](const std::string& path, const std::string& named, bool any, int32_t selection) {
        std::optional<ScopedFileMark> unmarked;
        if (path != named)
            unmarked.emplace(MarkMaker());
        bool ok = any ? e57.WriteScan(points, ScanNameOf(named), path, job.fileTime, offsets, config, selection)
                      : e57.WritePlaceholderScan(points, path, ScanNameOf(named), config, job.fileTime);
        made.listed.push_back(path);
        if (ok)
            made.written.push_back(path);
        if (!ok && !Stopped())
            LogFailure("E57", "not written", path);
        return ok;
    };
    if (!scan(unsaturatedFile, unsaturated, anyUnsaturated, kSelectUnsaturated))
        return false;
    if (Stopped() || !(dataType == 0 || dataType == 1 || dataType == 3))
        return !Stopped();
    const bool scansOk = scan(filtered, filtered, anyFiltered, kSelectFiltered) && !Stopped() &&
                         scan(saturatedFile, saturated, anySaturated, kSelectSaturated) && !Stopped();
    if (!merged)
        return scansOk;
    const bool ok = scansOk && e57.BuildAggregatedMultiScanFile({saturatedFile, unsaturatedFile}, combined,
                                                                {saturated, unsaturated});
    if (scansOk && !ok && !Stopped())
        LogFailure("E57", "not merged", combined);
    // The parts go once the merge is over or cannot happen (each only while
    // it is still the file this writing placed): under their temporary names
    // they are nobody's output, and a later run makes them again.
    std::erase_if(made.written, [&](const std::string& p) { return p == saturatedFile || p == unsaturatedFile; });
    m_placed.RemoveIfStillPlaced(saturatedFile);
    m_placed.RemoveIfStillPlaced(unsaturatedFile);
    if (!ok)
        return false;
    made.written.push_back(combined);
    made.listed.push_back(combined);
    return true;
}
