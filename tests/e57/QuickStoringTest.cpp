/*
 * Checks the storing loops of QuickStoring, which turn raw field values back into integers, scale
 * them, and narrow them into 32-bit buffers, strided or contiguous. Each loop runs on every
 * instruction set RunnableIsas returns and is compared with the scalar expression it must equal.
 */
#include "e57/QuickStoring.h"
#include "tests/e57/RunnableIsas.h"

#include <gtest/gtest.h>

#include <vector>

using namespace e57;

// Each loop on every instruction set the processor runs, over a length that
// is no multiple of any vector width.
TEST(QuickStoringTest, LoopsAgreeWithTheirClosedForms)
{
    // A length of 1003 leaves a tail after every vector width.
    const size_t n = 1003;
    std::vector<uint64_t> raw(n);
    for (size_t i = 0; i < n; ++i)
        raw[i] = (i * 7919) % 200001;
    // Setting the largest raw value by hand fixes the maximum that RawToIntegers returns at
    // 200000.
    raw[501] = 200000; // the largest
    for (Isa isa : e57test::RunnableIsas()) {
        SCOPED_TRACE(static_cast<int>(isa));
        std::vector<int64_t> ints(n);
        // The minimum -100000 is passed as a wrapped uint64, so each integer is raw - 100000; the
        // return value is the largest raw value.
        EXPECT_EQ(RawToIntegers(raw.data(), n, static_cast<uint64_t>(-100000), ints.data(), isa), 200000u);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(ints[i], static_cast<int64_t>(raw[i]) - 100000) << i;

        std::vector<double> scaled(n);
        ScaleIntegers(ints.data(), n, 0.001, 2.5, scaled.data(), isa);
        for (size_t i = 0; i < n; ++i) {
            // The product and the sum are rounded separately, so a result rounded only once could
            // differ in the last bit and fail this equality.
            double product = static_cast<double>(ints[i]) * 0.001;
            ASSERT_EQ(scaled[i], product + 2.5) << i;
        }

        // Int32 strided and contiguous, UInt32 refusing negatives.
        for (size_t spread : {1, 2}) {
            std::vector<int32_t> out(n * spread);
            ASSERT_TRUE(StoreNarrowIntegers(ints.data(), n, Int32, reinterpret_cast<uint8_t*>(out.data()),
                                            4 * spread, isa));
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(out[i * spread], ints[i]) << i;
        }
        std::vector<uint32_t> u(n);
        // ints holds values down to -100000, so a UInt32 store is refused.
        EXPECT_FALSE(StoreNarrowIntegers(ints.data(), n, UInt32, reinterpret_cast<uint8_t*>(u.data()), 4, isa));
        // 2^31 is one above INT32_MAX, so an Int32 store of this run is refused.
        std::vector<int64_t> wide{1, int64_t{1} << 31, 3};
        std::vector<int32_t> w(3);
        EXPECT_FALSE(StoreNarrowIntegers(wide.data(), 3, Int32, reinterpret_cast<uint8_t*>(w.data()), 4, isa));
    }
}
