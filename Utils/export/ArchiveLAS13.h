/*
 * Declares the LAS 1.3 writer and reader over ArchiveLASBase. Each public override forwards
 * straight to a base helper for block sizing, streaming creation, record writing, whole-file and
 * block reads and record counting. The protected overrides supply what is specific to this
 * version: the 235-byte header size, the header fill, the scan angle rank and the user data byte.
 */
#pragma once
// LAS 1.3: 235-byte public header, min Z followed by the start of waveform
// data packet record (u64 at 227, always 0); the variant the system writes.
// Point data record format 1; see ArchiveLASBase.h for the record.

#include "Utils/export/ArchiveLASBase.h"

class ArchiveLAS13 : public ArchiveLASBase {
public:
    static constexpr uint16_t kHeaderSize = 235;

    ArchiveLAS13();
    ~ArchiveLAS13() override;

    bool Create(std::string_view path, const LasBounds& bounds, uint32_t count, uint8_t slot, double offsetX,
                double offsetY, double offsetZ, int32_t utmZone, char utmBand,
                const std::array<uint32_t, 5>& returnCounts) override;
    bool WritePoint(const PointRecord* point, uint8_t mode, bool keepInBlock, uint32_t blockIndex,
                    bool angleFromElevation) override;
    bool SetBlockSize(uint32_t count) override { return SetBlockSizeUpTo(count); }
    // The expected size is the header plus one full block of records: with a block of 1000 records
    // it is 235 + 1000 × kRecordLength bytes.
    uint32_t ExpectedFileSize() override { return kHeaderSize + kRecordLength * m_blockSize; }
    const uint8_t* GetHeader() override { return HeaderImage().data(); }
    bool ReadAllPoints(std::string_view path, PointArray* points, uint8_t& version) override
    {
        return ReadAll(path, points, version);
    }
    bool OpenAndReadHeader(std::string_view path) override { return OpenForReading(path); }
    bool ReadBlock(PointRecord* out, uint8_t returnCode, uint32_t first, uint32_t count) override
    {
        return ReadRecords(out, returnCode, first, count);
    }
    uint32_t CountRecords() override { return CountFileRecords(); }

protected:
    uint16_t HeaderSize() const override { return kHeaderSize; }
    void FillHeader(uint8_t* image, const LasHeaderValues& values) const override;
    int8_t ScanAngleRank(const PointRecord& point, bool angleFromElevation) const override;
    uint8_t UserData(const PointRecord& point) const override;
};
