/*
 * Writes LAS 1.2 files through ArchiveLASBase, which owns the streams and builds the records. This
 * class supplies the header's version and encoding, the scan angle byte and the user data byte.
 */
#include "export/ArchiveLAS12.h"

#include "platform/Endian.h"

ArchiveLAS12::ArchiveLAS12() : ArchiveLASBase(0x12, kHeaderSize) {}

// Close runs here because FillHeader still reaches this class's override; from the base destructor
// it would not.
ArchiveLAS12::~ArchiveLAS12() { Close(); }

bool ArchiveLAS12::Create(std::string_view path, const LasBounds& bounds, uint32_t count, uint8_t slot, double offsetX,
                          double offsetY, double offsetZ, int32_t /*utmZone*/, char /*utmBand*/,
                          const std::array<uint32_t, 5>& /*returnCounts*/)
{
    // The zone, band and given return counts are ignored. Every point counts as a first return
    // until FinishStream rewrites the counts from the records.
    return CreateStream(path, bounds, count, slot, {offsetX, offsetY, offsetZ},
                        std::array<uint32_t, 5>{count, 0, 0, 0, 0});
}

void ArchiveLAS12::FillHeader(uint8_t* image, const LasHeaderValues& values) const
{
    FillCommonHeader(image, values, 2, 17, kHeaderSize);
}

int8_t ArchiveLAS12::ScanAngleRank(const PointRecord& point, bool angleFromElevation) const
{
    return TruncatedAngleRank(angleFromElevation ? point.elevation : point.azimuth);
}

// Intensity in steps of 50, capped at 10: 230 gives 4 and 800 gives 10.
uint8_t ArchiveLAS12::UserData(const PointRecord& point) const { return IntensitySteps(point); }
