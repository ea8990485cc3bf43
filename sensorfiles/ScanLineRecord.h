#pragma once
// The working record of one RAW scan line: the file header it belongs to,
// the line's 7-byte prefix (u16 line format, u32, byte), its line header and
// line tail, and the pulse data of the line in five buffers sized from the
// scan-size limits when they are allocated:
//   samples            MaxSamplesPerSegment x MaxPointsPerLine u16
//   pulse reference    MaxPointsPerLine f64
//   first angles       MaxPointsPerLine f32
//   pulse time words   MaxPointsPerLine u32
//   format-4 records   (MaxPointsPerLine x 6 + 60) x 16 bytes
// The matched filter keeps one too.

#include "foundation/ScanLineHeader.h"
#include "sensorfiles/ScanFileHeader.h"

#include <array>
#include <cstdint>
#include <vector>

struct ScanLineRecord {
    static constexpr int32_t kRecordVersion = 4;
    static constexpr std::array<int32_t, 7> kSizeCodes{402, 101, 384, 385, 398, 385, 398};
    static constexpr size_t kPrefixSize = 7;
    static constexpr size_t kTailSizeFormat3 = 4;
    static constexpr size_t kTailSizeFormat4 = 17;
    static constexpr size_t kFormat4RecordSize = 16;
    static constexpr size_t kFormat4RecordsPerPulse = 6;

    int32_t recordVersion = kRecordVersion;
    int64_t reserved = 0;
    ScanFileHeader fileHeader;
    std::array<int32_t, 7> sizeCodes = kSizeCodes;
    uint16_t fileMajorVersion = 0;
    uint16_t one = 1;
    std::array<uint8_t, kPrefixSize> prefix{};
    ScanLineHeader lineHeader;
    std::array<uint8_t, kTailSizeFormat4> tail{};

    std::vector<uint16_t> samples;
    std::vector<double> pulseReference;
    std::vector<float> firstAngle;
    std::vector<uint32_t> pulseTime;
    std::vector<uint8_t> format4Records;

    uint16_t LineFormat() const { return le::GetU16(prefix.data(), 0); }
    static size_t TailSize(uint16_t lineFormat) { return lineFormat <= 3 ? kTailSizeFormat3 : kTailSizeFormat4; }
    // The line's second mirror angle: the tail's f32 in line formats 3 and below.
    float SecondAngle() const { return LineFormat() <= 3 ? le::GetF32(tail.data(), 0) : 0.0f; }

    // Sizes the five buffers from the current scan-size limits; false (and
    // nothing held) when an allocation fails.
    bool Allocate();
    void Free();
    bool Allocated() const { return !pulseReference.empty(); }
    // Pulses per line the buffers hold, and samples in all.
    size_t PulseCapacity() const { return pulseReference.size(); }
    size_t SampleCapacity() const { return samples.size(); }
};
