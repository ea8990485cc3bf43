// Per-pulse mirror angles of a RAW line.
//
// Older sensors (models up to 4) record one first angle per pulse that lags
// the pulses by a fractional number of pulses (the header's angle shift):
// the angles are moved back by linear interpolation between neighbours.
//
// Newer sensors record both angles in each pulse's first peak record: the
// first 8 bytes, little-endian, hold angle A in bits 18-35 and angle B in
// bits 0-17, each an 18-bit field with its top bit as sign, in units of
// 4.196199e-5 degrees (the single-precision value 0x38300058). They are
// averaged over four pulses and then moved by the shift.

#include "engine/ProcessFileCore.h"

#include "foundation/Globals.h"
#include "platform/Endian.h"
#include "platform/Saturate.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr uint32_t kFieldMask = 0x3FFFF;
constexpr uint32_t kFieldSign = 0x20000;
const float kAngleUnit = std::bit_cast<float>(0x38300058u);
constexpr size_t kPulseBytes = 96; // six 16-byte peak records

} // namespace

float ProcessFileCore::AngleField(uint32_t field)
{
    field &= kFieldMask;
    int32_t value = static_cast<int32_t>(field);
    if (field & kFieldSign)
        value -= static_cast<int32_t>(kFieldMask);
    return static_cast<float>(value) * kAngleUnit;
}

void ProcessFileCore::ShiftAngles(std::span<float> a, double shift, uint8_t scanMode)
{
    if (scanMode == 1 || scanMode == 6 || (shift >= -0.001 && shift <= 0.001) || !std::isfinite(shift))
        return;
    const long long n = static_cast<long long>(a.size());
    const double floorShift = std::floor(shift);
    if (std::fabs(floorShift) >= static_cast<double>(n))
        return; // no entry has both sources inside the line
    const long long k = static_cast<long long>(floorShift);
    const float f = static_cast<float>(shift - floorShift);
    auto value = [&](long long i) { return (1.0f - f) * a[i + k] + f * a[i + k + 1]; };
    // Walking away from the sources reads every value before it is replaced.
    if (k >= 0) {
        for (long long i = 0; i + k + 1 < n; ++i)
            a[i] = value(i);
    } else {
        for (long long i = n - 1; i >= -k; --i)
            if (i + k + 1 < n)
                a[i] = value(i);
    }
}

void ProcessFileCore::AverageAngles(std::span<const uint8_t> records, uint32_t pulses, double shift,
                                    std::span<float> a, std::span<float> b)
{
    const size_t capacity = std::min(a.size(), b.size());
    if (capacity == 0 || !std::isfinite(shift))
        return;
    // A shift from a damaged header may lie far beyond any line: its whole
    // pulses saturate (the arrays are far shorter than 2^31 entries).
    const long long reach = static_cast<long long>(pulses) + SaturatingCast<int32_t>(shift) + 5;
    const size_t m = static_cast<size_t>(std::clamp<long long>(reach, 0, static_cast<long long>(capacity)));
    auto angles = [&](size_t p, float& angleA, float& angleB) {
        angleA = angleB = 0.0f;
        if ((p + 1) * kPulseBytes > records.size())
            return;
        const uint64_t word = le::GetU64(records.data(), p * kPulseBytes);
        angleA = AngleField(static_cast<uint32_t>(word >> 18));
        angleB = AngleField(static_cast<uint32_t>(word));
    };
    for (size_t k = 0; k + 3 < m; ++k) {
        float sumA = 0.0f, sumB = 0.0f;
        for (size_t j = 0; j < 4; ++j) {
            float x, y;
            angles(k + j, x, y);
            sumA += x;
            sumB += y;
        }
        a[k] = sumA * 0.25f;
        b[k] = sumB * 0.25f;
    }
    if (shift < 0.01 || shift >= static_cast<double>(m))
        return; // no shift, or no source inside the averages
    const size_t k = static_cast<size_t>(shift);
    const float f = static_cast<float>(shift - static_cast<double>(k));
    const size_t last = std::min<size_t>(capacity, pulses);
    for (size_t j = 0; j < last && j + k + 4 < m; ++j) { // sources among the averages 0 .. m - 4
        a[j] = (1.0f - f) * a[j + k] + f * a[j + k + 1];
        b[j] = (1.0f - f) * b[j + k] + f * b[j + k + 1];
    }
}
