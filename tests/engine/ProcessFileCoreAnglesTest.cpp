#include "engine/ProcessFileCore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<float> Ramp(size_t n)
{
    std::vector<float> a(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = static_cast<float>(i * i); // not linear, so the weights show
    return a;
}

TEST(ProcessFileCoreAnglesTest, ShiftInterpolatesFromTheValuesBeforeTheMove)
{
    struct Case {
        double shift;
        uint8_t scanMode;
        std::vector<float> expected; // from 0, 1, 4, 9, 16, 25
    } cases[] = {
        {0.0005, 0, {0, 1, 4, 9, 16, 25}},
        {-0.0005, 0, {0, 1, 4, 9, 16, 25}},
        {0.5, 0, {0.5f, 2.5f, 6.5f, 12.5f, 20.5f, 25}},
        {1.25, 0, {1.75f, 5.25f, 10.75f, 18.25f, 16, 25}},
        {-1.5, 0, {0, 1, 0.5f, 2.5f, 6.5f, 12.5f}},
        {-0.25, 0, {0, 0.75f, 3.25f, 7.75f, 14.25f, 22.75f}},
        {2.0, 0, {4, 9, 16, 9, 16, 25}},
        {0.5, 1, {0, 1, 4, 9, 16, 25}},
        {0.5, 6, {0, 1, 4, 9, 16, 25}},
        {7.5, 0, {0, 1, 4, 9, 16, 25}}, // no entry has its sources in the line
        {-9.0, 0, {0, 1, 4, 9, 16, 25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "shift " << c.shift << " mode " << int(c.scanMode));
        std::vector<float> a = Ramp(6);
        ProcessFileCore::ShiftAngles(a, c.shift, c.scanMode);
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_FLOAT_EQ(a[i], c.expected[i]) << i;
    }
}

TEST(ProcessFileCoreAnglesTest, AngleFieldIsEighteenBitsWithTheTopBitAsSign)
{
    const float unit = 4.196199e-5f;
    struct Case {
        uint32_t field;
        float expected;
    } cases[] = {
        {0, 0.0f},
        {1, unit},
        {0x1FFFF, 0x1FFFF * unit},
        {0x20000, (0x20000 - 0x3FFFF) * unit},
        {0x3FFFF, 0.0f},
        {0x3FFFE, -unit},
        {0x40001, unit}, // bits above 17 are not the field's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_FLOAT_EQ(ProcessFileCore::AngleField(c.field), c.expected);
    }
}

// Pulse p's first record holds A = p and B = -p field units.
std::vector<uint8_t> PeakRecords(uint32_t pulses)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(pulses) * 96, 0);
    for (uint32_t p = 0; p < pulses; ++p) {
        uint64_t a = p;
        uint64_t b = p == 0 ? 0 : 0x3FFFFu - p; // -p with the design's sign rule
        uint64_t word = (a << 18) | b;
        for (int k = 0; k < 8; ++k)
            bytes[p * 96 + k] = static_cast<uint8_t>(word >> (8 * k));
    }
    return bytes;
}

TEST(ProcessFileCoreAnglesTest, AveragesFourPulsesAndShiftsOnlyForwardFromAHundredth)
{
    const float unit = 4.196199e-5f;
    const uint32_t pulses = 8;
    std::vector<uint8_t> records = PeakRecords(pulses + 10); // the buffer holds spare pulses
    struct Case {
        double shift;
        std::vector<float> expectedA; // in units, pulses 0..5
    } cases[] = {
        {0.0, {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f}},
        {-2.0, {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f}},
        {0.005, {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f}},
        {1.5, {3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f}},
        {2.0, {3.5f, 4.5f, 5.5f, 6.5f, 7.5f, 8.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shift);
        std::vector<float> a(40, -1.0f), b(40, -1.0f);
        ProcessFileCore::AverageAngles(records, pulses, c.shift, a, b);
        for (size_t k = 0; k < c.expectedA.size(); ++k) {
            EXPECT_NEAR(a[k], c.expectedA[k] * unit, 1e-9) << k;
            EXPECT_NEAR(b[k], -c.expectedA[k] * unit, 1e-9) << k;
        }
    }
}

TEST(ProcessFileCoreAnglesTest, AveragesNeverReadPastTheRecordsOrTheArrays)
{
    std::vector<uint8_t> records = PeakRecords(4); // exactly the line's pulses
    const float unit = 4.196199e-5f;
    // Shifts whose sources lie far outside, up to the absurd ones of a
    // damaged header: far forward leaves the plain averages, far back leaves
    // the line without any.
    struct Case {
        double shift;
        bool averaged;
    } cases[] = {{0.0, true},  {400.0, true}, {1e30, true},   {3e9, true},
                 {-400.0, false}, {-3e9, false}, {-9e30, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shift);
        std::vector<float> a(6, -1.0f), b(6, -1.0f);
        ProcessFileCore::AverageAngles(records, 4, c.shift, a, b);
        if (!c.averaged) {
            for (size_t k = 0; k < 6; ++k)
                EXPECT_EQ(a[k], -1.0f) << k;
            continue;
        }
        // Pulses past the buffer count as 0; averages need four pulses of the
        // six-entry arrays, so entries 3 to 5 stay as they were.
        EXPECT_NEAR(a[0], 1.5f * unit, 1e-9);
        EXPECT_NEAR(a[1], 1.5f * unit, 1e-9); // (1 + 2 + 3 + 0) / 4
        EXPECT_NEAR(a[2], 1.25f * unit, 1e-9); // (2 + 3 + 0 + 0) / 4
        for (size_t k = 3; k < 6; ++k)
            EXPECT_EQ(a[k], -1.0f) << k;
    }
}

} // namespace
