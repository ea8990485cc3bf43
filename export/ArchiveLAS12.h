#pragma once
// LAS 1.2: 227-byte public header ending with min Z.
// Point data record format 1; see ArchiveLASBase.h for the record.

#include "export/ArchiveLASBase.h"

class ArchiveLAS12 : public ArchiveLASBase {
public:
    static constexpr uint16_t kHeaderSize = 227;

    ArchiveLAS12();
    ~ArchiveLAS12() override;

    bool Create(std::string_view path, const LasBounds& bounds, uint32_t count, uint8_t slot, double offsetX,
                double offsetY, double offsetZ, int32_t utmZone, char utmBand,
                const std::array<uint32_t, 5>& returnCounts) override;

protected:
    void FillHeader(uint8_t* image, const LasHeaderValues& values) const override;
    int8_t ScanAngleRank(const PointRecord& point, bool angleFromElevation) const override;
    uint8_t UserData(const PointRecord& point) const override;
};
