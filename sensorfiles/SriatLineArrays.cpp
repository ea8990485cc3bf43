/*
 * Sizes the per-line buffers of the main returns and thermal samples, and keeps running extremes
 * of their fields for one scan line. Allocate sizes each vector and then calls Reset. Reset
 * empties the line and sets each minimum to its field's largest code and each maximum to zero, so
 * the first value seen replaces both. Update and UpdateAngle then widen the main-return extremes.
 */
#include "sensorfiles/SriatLineArrays.h"

#include <algorithm>
#include <new>

bool SriatLineArrays::Allocate(uint32_t n)
{
    // Capacity is zeroed first, so a throw leaves it at 0.
    capacity = 0;
    try {
        // Each pulse has one angle and two slots, so n = 5 gives 3 angles.
        angle.assign((n + 1) / 2, 0);
        range.assign(n, 0);
        intensity.assign(n, 0);
        time.assign(n, 0);
        classCode.assign(n, 0);
    } catch (const std::bad_alloc&) {
        // Vectors assigned before the throw keep their new size, so clearing them matches capacity
        // 0.
        angle.clear();
        range.clear();
        intensity.clear();
        time.clear();
        classCode.clear();
        Reset();
        return false;
    }
    capacity = n;
    Reset();
    return true;
}

void SriatLineArrays::Reset()
{
    count = 0;
    smallestRange = 0xFFFFF;
    largestRange = 0;
    smallestIntensity = 4095;
    largestIntensity = 0;
    smallestAngle = 0x3FFFF;
    largestAngle = 0;
}

void SriatLineArrays::Update(uint32_t rangeCode, uint32_t intensityValue)
{
    smallestRange = std::min(smallestRange, rangeCode);
    largestRange = std::max(largestRange, rangeCode);
    smallestIntensity = std::min(smallestIntensity, intensityValue);
    largestIntensity = std::max(largestIntensity, intensityValue);
}

void SriatLineArrays::UpdateAngle(uint32_t angleCode)
{
    smallestAngle = std::min(smallestAngle, angleCode);
    largestAngle = std::max(largestAngle, angleCode);
}

bool SriatThermalArrays::Allocate(uint32_t n)
{
    capacity = 0;
    try {
        ratio.assign(n, 0);
        r0.assign(n, 0);
        snr.assign(n, 0);
        time.assign(n, 0);
        classCode.assign(n, 0);
    } catch (const std::bad_alloc&) {
        ratio.clear();
        r0.clear();
        snr.clear();
        time.clear();
        classCode.clear();
        Reset();
        return false;
    }
    capacity = n;
    // Only a new allocation zeroes the carried values.
    lastIndex = 0;
    lastTag = 0;
    lastPhase = 0;
    Reset();
    return true;
}

// The last index, tag and phase carry over to the next line.
void SriatThermalArrays::Reset()
{
    count = 0;
    smallestSnr = 0xFFF;
    largestSnr = 0;
    smallestR0 = 0xFFFFF;
    largestR0 = 0;
    // The ratio uses all 32 bits, so its minimum starts at all ones.
    smallestRatio = 0xFFFFFFFF;
    largestRatio = 0;
    smallestIndex = 0x1FFF;
    largestIndex = 0;
    smallestTag = 0x7FF;
    largestTag = 0;
    smallestPhase = 0xFF;
    largestPhase = 0;
}

void SriatThermalArrays::Store(uint32_t ratioValue, uint32_t r0Value, uint32_t snrValue, uint32_t timeUs, uint8_t code)
{
    ratio[count] = ratioValue;
    r0[count] = r0Value;
    // Only the low 16 bits of the SNR are kept.
    snr[count] = static_cast<uint16_t>(snrValue);
    time[count] = timeUs;
    classCode[count] = code;
    ++count;
}
