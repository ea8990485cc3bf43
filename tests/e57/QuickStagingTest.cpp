#include "e57/QuickStaging.h"
#include "tests/e57/RunnableIsas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace e57;

namespace {

const char* Name(Isa isa) { return isa == Isa::Base ? "base" : isa == Isa::Avx2 ? "avx2" : "avx512"; }

constexpr double kScale = 0.001, kOffset = 2.5;
constexpr int64_t kMinimum = -100000, kMaximum = 100000;

// Entry i of a run of n: a value a quarter step off the grid, in range.
double Clean(size_t i) { return kOffset + (static_cast<double>(i % 190001) - 95000.0 + 0.25) * kScale; }
int64_t CleanRaw(size_t i) { return static_cast<int64_t>(i % 190001) - 95000; }

} // namespace

// Every instruction set gives value - minimum of the rounded scaled value for
// contiguous and strided double buffers, over runs whose length is no
// multiple of the vector width, and refuses runs holding a value out of
// range or not a number.
TEST(QuickStagingTest, ScaledRunsAgreeOnEveryInstructionSet)
{
    const size_t n = 1021;
    for (size_t spread : {1, 3}) {
        std::vector<double> buffer(n * spread);
        for (size_t i = 0; i < n; ++i)
            buffer[i * spread] = Clean(i);
        QuickRun run{reinterpret_cast<const uint8_t*>(buffer.data()), spread * sizeof(double), Real64,
                     static_cast<uint64_t>(kMinimum), static_cast<uint64_t>(kMaximum - kMinimum)};
        ScaledValue scaled(kScale, kOffset);
        for (Isa isa : e57test::RunnableIsas()) {
            SCOPED_TRACE(testing::Message() << Name(isa) << " spread " << spread);
            std::vector<uint64_t> out(n);
            ASSERT_TRUE(QuickScaledRun(run, scaled, 3, n, out.data(), isa));
            for (size_t i = 3; i < n; ++i)
                ASSERT_EQ(out[i], static_cast<uint64_t>(CleanRaw(i) - kMinimum)) << i;
            const double bad[] = {kOffset + 100000.5 * kScale + kScale, kOffset - 100001.0 * kScale,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(), 1e300};
            for (double v : bad) {
                SCOPED_TRACE(v);
                std::vector<double> copy(buffer);
                copy[700 * spread] = v;
                QuickRun broken = run;
                broken.base = reinterpret_cast<const uint8_t*>(copy.data());
                EXPECT_FALSE(QuickScaledRun(broken, scaled, 0, n, out.data(), isa));
            }
        }
    }
}

// Int32 and UInt32 buffers: value - minimum, refused when out of range.
TEST(QuickStagingTest, IntegerRunsAgreeOnEveryInstructionSet)
{
    const size_t n = 515;
    std::vector<int32_t> signedValues(n);
    std::vector<uint32_t> unsignedValues(n);
    for (size_t i = 0; i < n; ++i) {
        signedValues[i] = static_cast<int32_t>(i * 37 % 2001) - 1000;
        unsignedValues[i] = static_cast<uint32_t>(i * 37 % 2001);
    }
    signedValues[400] = 1000; // the maximum
    unsignedValues[401] = 0; // the minimum
    for (Isa isa : e57test::RunnableIsas()) {
        SCOPED_TRACE(Name(isa));
        std::vector<uint64_t> out(n);
        QuickRun s{reinterpret_cast<const uint8_t*>(signedValues.data()), 4, Int32, static_cast<uint64_t>(-1000), 2000};
        ASSERT_TRUE(QuickIntegerRun(s, 0, n, out.data(), isa));
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(out[i], static_cast<uint64_t>(signedValues[i] + 1000)) << i;
        s.range = 1999; // the value 1000 is now above the maximum
        EXPECT_FALSE(QuickIntegerRun(s, 0, n, out.data(), isa));

        QuickRun u{reinterpret_cast<const uint8_t*>(unsignedValues.data()), 4, UInt32, 0, 2000};
        ASSERT_TRUE(QuickIntegerRun(u, 0, n, out.data(), isa));
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(out[i], unsignedValues[i]) << i;
        u.minimum = 1; // the value 0 is now below the minimum
        EXPECT_FALSE(QuickIntegerRun(u, 0, n, out.data(), isa));
    }
}
