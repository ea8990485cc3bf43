/*
 * Writes LAS 1.3 files through ArchiveLASBase. It adds a zero waveform start after min Z, folds
 * the azimuth into the angle byte and stores the scan line number as user data.
 */
#include "export/ArchiveLAS13.h"

#include "platform/Endian.h"

ArchiveLAS13::ArchiveLAS13() : ArchiveLASBase(0x13, kHeaderSize) {}

// Closing here lets finishing use this class's FillHeader.
ArchiveLAS13::~ArchiveLAS13() { Close(); }

bool ArchiveLAS13::Create(std::string_view path, const LasBounds& bounds, uint32_t count, uint8_t slot, double offsetX,
                          double offsetY, double offsetZ, int32_t /*utmZone*/, char /*utmBand*/,
                          const std::array<uint32_t, 5>& /*returnCounts*/)
{
    return CreateStream(path, bounds, count, slot, {offsetX, offsetY, offsetZ},
                        std::array<uint32_t, 5>{count, 0, 0, 0, 0});
}

void ArchiveLAS13::FillHeader(uint8_t* image, const LasHeaderValues& values) const
{
    FillCommonHeader(image, values, 3, 17, kHeaderSize);
    le::PutU64(image, 227, 0); // start of waveform data packet record
}

int8_t ArchiveLAS13::ScanAngleRank(const PointRecord& point, bool angleFromElevation) const
{
    // Elevations are truncated. Azimuths are folded and then halved: 270 becomes -90 and is stored
    // as -45.
    return angleFromElevation ? TruncatedAngleRank(point.elevation) : FoldedAzimuthRank(point.azimuth);
}

// The scan line number, modulo 255 so it fits the byte.
uint8_t ArchiveLAS13::UserData(const PointRecord& point) const { return static_cast<uint8_t>(point.line % 255); }
