// The LAS outputs of one file: by DATA_TYPE the combined file (0), the
// saturated and unsaturated files (1 and 3) or the unsaturated file alone.
// Each file's header is created with the bounds and the counts by return
// index of the valid points it takes; the points go in array order. The
// offsets are the position of the first valid point with a finite position.

#include "export/ArchiveLASBase.h"
#include "foundation/ConfigRecord.h"
#include "foundation/FullScale.h"
#include "foundation/PointArray.h"
#include "output/OutputWriter.h"

#include <algorithm>
#include <cmath>

namespace {

// Bounds and counts by return index of one selection of valid points.
struct LasSelection {
    LasBounds bounds;
    std::array<uint32_t, 5> byReturn{};
    uint32_t count = 0;

    void Add(const PointRecord& p)
    {
        if (count == 0) {
            bounds = {p.x, p.x, p.y, p.y, p.z, p.z};
        } else {
            bounds.minX = std::min(bounds.minX, p.x);
            bounds.maxX = std::max(bounds.maxX, p.x);
            bounds.minY = std::min(bounds.minY, p.y);
            bounds.maxY = std::max(bounds.maxY, p.y);
            bounds.minZ = std::min(bounds.minZ, p.z);
            bounds.maxZ = std::max(bounds.maxZ, p.z);
        }
        ++count;
        const uint8_t r = p.ReturnIndex();
        if (r < byReturn.size())
            ++byReturn[r];
    }
};

} // namespace

bool OutputWriter::SaveLas(Made& made)
{
    const FileOutputJob& job = *m_job;
    const ConfigRecord& config = *job.config;
    const PointArray& points = *job.points;
    ArchiveLASBase& las = *m_las;
    las.SetConfig(&config);
    las.SetLog(m_log);
    las.SetOrigin(config.UTM_ZONE_ENABLE, config.ORIGIN_LATITUDE_DEG, config.ORIGIN_LONGITUDE_DEG,
                  -config.ORIGIN_DEPTH_M);
    const int fullScale = LasFullScale(config);
    las.SetFullScaleIntensity(static_cast<int16_t>(fullScale));

    LasSelection all, saturated, unsaturated;
    const PointRecord* first = nullptr;
    uint32_t lastValid = 0;
    for (uint32_t i = 0; i < points.Count(); ++i) {
        const PointRecord& p = points[i];
        if (!p.valid)
            continue;
        // The offsets come from a point that can be stored: a point without a
        // finite position would make them, and so every record, not a number.
        if (!first && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
            first = &p;
        lastValid = i;
        all.Add(p);
        (p.saturated ? saturated : unsaturated).Add(p);
    }
    const double ox = first ? first->x : 0.0, oy = first ? first->y : 0.0, oz = first ? first->z : 0.0;
    std::vector<std::string> created; // put in place only by a Close that succeeds
    auto create = [&](const char* ending, const LasSelection& s, uint8_t slot) {
        auto path = OutputPath(ending);
        if (!path || KeptByAnother("LAS", *path))
            return false;
        made.listed.push_back(*path);
        created.push_back(*path);
        return las.Create(*path, s.bounds, s.count, slot, ox, oy, oz, job.utmZone, job.utmBand, s.byReturn);
    };
    bool opened;
    if (config.DATA_TYPE == 0) {
        opened = create(".las", all, ArchiveLASBase::kSlotCombined);
    } else if (config.DATA_TYPE == 1 || config.DATA_TYPE == 3) {
        opened = create("_s.las", saturated, ArchiveLASBase::kSlotSaturated) &&
                 create("_u.las", unsaturated, ArchiveLASBase::kSlotUnsaturated);
    } else {
        opened = create("_u.las", unsaturated, ArchiveLASBase::kSlotUnsaturated);
    }
    if (!opened) {
        // The file created before the one that failed is not complete either.
        las.Abandon();
        LogFailure("LAS", "not created", job.inputPath);
        return false;
    }
    las.SetIntensityScale(65535.0 / fullScale);
    const bool fromElevation = job.header != nullptr && job.header->ScanMode() == 4;
    uint32_t block = 0;
    for (uint32_t i = 0; first != nullptr && i <= lastValid; ++i) {
        if (points[i].valid &&
            !las.WritePoint(&points[i], static_cast<uint8_t>(config.DATA_TYPE), true, block, fromElevation))
            ++block;
    }
    if (las.Close()) {
        made.written = created;
        return true;
    }
    if (!las.PointRefused()) // a refusal names the file and the point
        LogFailure("LAS", "not written", job.inputPath);
    return false;
}
