/*
 * Writes LAS point files through the shared LAS base class. The constructor sets the version
 * field, the largest block size, swapped X and Y and an all-zero header image of kHeaderSize
 * bytes, and each public override forwards to a base helper. Create ignores the UTM zone, band and
 * the caller's return counts. Scan angle rank and user data are the per-point values this class
 * decides itself.
 */
#include "Utils/export/ArchiveLAS12.h"

#include "platform/Endian.h"

ArchiveLAS12::ArchiveLAS12()
{
    m_version = 0x12;
    m_blockSize = kMaxBlockSize;
    SetSwapXY(true);
    HeaderImage().assign(kHeaderSize, 0);
}

ArchiveLAS12::~ArchiveLAS12() { Close(); }

bool ArchiveLAS12::Create(std::string_view path, const LasBounds& bounds, uint32_t count, uint8_t slot, double offsetX,
                          double offsetY, double offsetZ, int32_t /*utmZone*/, char /*utmBand*/,
                          const std::array<uint32_t, 5>& /*returnCounts*/)
{
    // The return counts passed on put all count points in the first slot and zero in the other
    // four, whatever the caller gave.
    return CreateStream(path, bounds, count, slot, {offsetX, offsetY, offsetZ},
                        std::array<uint32_t, 5>{count, 0, 0, 0, 0});
}

bool ArchiveLAS12::WritePoint(const PointRecord* point, uint8_t mode, bool keepInBlock, uint32_t blockIndex,
                              bool angleFromElevation)
{
    return WriteRecord(point, mode, keepInBlock, blockIndex, angleFromElevation);
}

void ArchiveLAS12::FillHeader(uint8_t* image, const LasHeaderValues& values) const
{
    FillCommonHeader(image, values, 2, 17, kHeaderSize);
}

int8_t ArchiveLAS12::ScanAngleRank(const PointRecord& point, bool angleFromElevation) const
{
    return TruncatedAngleRank(angleFromElevation ? point.elevation : point.azimuth);
}

// Intensity in steps of 50 counts, at most 10.
uint8_t ArchiveLAS12::UserData(const PointRecord& point) const
{
    // Integer division, capped: intensity 275 gives 5, 499 gives 9, and anything from 500 up gives
    // 10.
    int steps = point.intensity / 50;
    return static_cast<uint8_t>(steps < 10 ? steps : 10);
}
