/*
 * Sizes and releases the five pulse buffers of a line record from the global scan-size limits. If
 * any allocation fails, nothing is left held.
 */
#include "sensorfiles/ScanLineRecord.h"

#include "foundation/Globals.h"

#include <new>

bool ScanLineRecord::Allocate()
{
    const size_t points = MaxPointsPerLine.load();
    const size_t samplesPerSegment = MaxSamplesPerSegment.load();
    try {
        samples.assign(samplesPerSegment * points, 0);
        pulseReference.assign(points, 0.0);
        firstAngle.assign(points, 0.0f);
        pulseTime.assign(points, 0);
        // Example: 1000 points give (6000 + 60) x 16 = 96960 bytes.
        format4Records.assign((points * kFormat4RecordsPerPulse + 60) * kFormat4RecordSize, 0);
    } catch (const std::bad_alloc&) {
        Free();
        return false;
    }
    return true;
}

void ScanLineRecord::Free()
{
    // Swapping with an empty vector releases the capacity, which clear would keep.
    std::vector<uint16_t>().swap(samples);
    std::vector<double>().swap(pulseReference);
    std::vector<float>().swap(firstAngle);
    std::vector<uint32_t>().swap(pulseTime);
    std::vector<uint8_t>().swap(format4Records);
}
