#pragma once
// LAS 1.4: 375-byte public header; after min Z the start of waveform data
// (227), start of the first extended variable length record (235), their
// number (243), the number of point records as u64 (247) and the points by
// return as 15 x u64 (255).
// Point data record format 1; see ArchiveLASBase.h for the record.

#include "export/ArchiveLASBase.h"

class ArchiveLAS14 : public ArchiveLASBase {
public:
    static constexpr uint16_t kHeaderSize = 375;

    ArchiveLAS14();
    ~ArchiveLAS14() override;

    bool Create(std::string_view path, const LasBounds& bounds, uint32_t count, uint8_t slot, double offsetX,
                double offsetY, double offsetZ, int32_t utmZone, char utmBand,
                const std::array<uint32_t, 5>& returnCounts) override;

protected:
    void FillHeader(uint8_t* image, const LasHeaderValues& values) const override;
    int8_t ScanAngleRank(const PointRecord& point, bool angleFromElevation) const override;
    uint8_t UserData(const PointRecord& point) const override;
};
