#pragma once
// The unpacked contents of one SRIAT scan line: the main returns (two slots
// per pulse, first return first) and the thermal samples, with the running
// extremes the packed arrays are stored against. Sized once per file for
// the largest line; Reset starts the next line without reallocating.

#include <cstdint>
#include <vector>

struct SriatLineArrays {
    uint32_t count = 0; // return slots used
    uint32_t capacity = 0; // return slots
    std::vector<int32_t> angle; // per pulse (capacity / 2, rounded up)
    std::vector<uint32_t> range; // per slot
    std::vector<uint16_t> intensity;
    std::vector<uint32_t> time; // microseconds since the file start
    std::vector<uint8_t> classCode;

    float pulsePeriod = 0.0f; // microseconds
    float gapAngleStep = 0.0f; // degrees
    float angleLag = 0.0f; // degrees
    bool windowSense = false;

    uint32_t smallestRange = 0xFFFFF;
    uint32_t largestRange = 0;
    uint32_t smallestIntensity = 4095;
    uint32_t largestIntensity = 0;
    uint32_t smallestAngle = 0x3FFFF;
    uint32_t largestAngle = 0;

    // Room for n return slots; count 0 and the extremes at their starting
    // values. False (and capacity 0) when memory is short.
    bool Allocate(uint32_t n);
    void Reset();
    void Update(uint32_t rangeCode, uint32_t intensityValue);
    void UpdateAngle(uint32_t angleCode);
};

struct SriatThermalArrays {
    uint32_t count = 0;
    uint32_t capacity = 0;
    std::vector<uint32_t> ratio;
    std::vector<uint32_t> r0;
    std::vector<uint16_t> snr;
    std::vector<uint32_t> time;
    std::vector<uint8_t> classCode;

    uint32_t lastIndex = 0;
    uint32_t lastTag = 0;
    uint32_t lastPhase = 0;
    bool thermalSense = false;

    uint32_t smallestSnr = 0xFFF;
    uint32_t largestSnr = 0;
    uint32_t smallestR0 = 0xFFFFF;
    uint32_t largestR0 = 0;
    uint32_t smallestRatio = 0xFFFFFFFF;
    uint32_t largestRatio = 0;
    uint32_t smallestIndex = 0x1FFF;
    uint32_t largestIndex = 0;
    uint32_t smallestTag = 0x7FF;
    uint32_t largestTag = 0;
    uint32_t smallestPhase = 0xFF;
    uint32_t largestPhase = 0;

    bool Allocate(uint32_t n);
    void Reset();
    // Stores one entry at count (the caller checks the capacity).
    void Store(uint32_t ratioValue, uint32_t r0Value, uint32_t snrValue, uint32_t timeUs, uint8_t code);
};
