/*
 * Writes LAS 1.4 files through ArchiveLASBase. The header is extended with a 64-bit point count
 * and 15 by-return counts, and the caller's return counts are passed through rather than replaced.
 */
#include "export/ArchiveLAS14.h"

#include "platform/Endian.h"

ArchiveLAS14::ArchiveLAS14() : ArchiveLASBase(0x14, kHeaderSize) {}

// Closing here lets finishing use this class's FillHeader.
ArchiveLAS14::~ArchiveLAS14() { Close(); }

bool ArchiveLAS14::Create(std::string_view path, const LasBounds& bounds, uint32_t count, uint8_t slot, double offsetX,
                          double offsetY, double offsetZ, int32_t /*utmZone*/, char /*utmBand*/,
                          const std::array<uint32_t, 5>& returnCounts)
{
    return CreateStream(path, bounds, count, slot, {offsetX, offsetY, offsetZ}, returnCounts);
}

void ArchiveLAS14::FillHeader(uint8_t* image, const LasHeaderValues& values) const
{
    FillCommonHeader(image, values, 4, 3, kHeaderSize);
    le::PutU64(image, 227, 0); // start of waveform data
    le::PutU64(image, 235, 0); // start of the first extended variable length record
    le::PutU32(image, 243, 0); // number of extended variable length records
    // The 32-bit count that FillCommonHeader writes at 107 stays alongside this 64-bit one.
    le::PutU64(image, 247, values.count);
    // Only returns 1 to 5 carry counts; slots 6 to 15 are written as zero.
    for (size_t i = 0; i < 15; ++i)
        le::PutU64(image, 255 + 8 * i, i < 5 ? values.byReturn[i] : 0);
}

int8_t ArchiveLAS14::ScanAngleRank(const PointRecord& point, bool angleFromElevation) const
{
    return TruncatedAngleRank(angleFromElevation ? point.elevation : point.azimuth);
}

uint8_t ArchiveLAS14::UserData(const PointRecord& point) const { return IntensitySteps(point); }
