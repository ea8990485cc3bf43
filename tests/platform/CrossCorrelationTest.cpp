#include "platform/CrossCorrelation.h"
#include "platform/AlignedBuffer.h"
#include "platform/Rand15.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The definition, written out: the waveform padded with K zeros, each output
// summed in j order in single precision.
std::vector<float> Reference(const std::vector<float>& t, const std::vector<float>& a)
{
    std::vector<float> padded(a);
    padded.resize(a.size() + t.size(), 0.0f);
    std::vector<float> r(a.size());
    for (size_t m = 0; m < a.size(); ++m) {
        float acc = 0.0f;
        for (size_t j = 0; j < t.size(); ++j)
            acc += t[j] * padded[m + j];
        r[m] = acc;
    }
    return r;
}

std::vector<float> Noise(size_t n, uint32_t seed, float scale)
{
    Rand15 rng(seed);
    std::vector<float> v(n);
    for (auto& x : v)
        x = scale * (static_cast<float>(rng.Next()) / Rand15::kMax - 0.5f);
    return v;
}

struct SizeCase {
    size_t k;
    size_t l;
};

const SizeCase kSizes[] = {
    {100, 2000}, {100, 7600}, {50, 1000}, {25, 500}, // the matched filter's shapes
    {100, 2001}, {100, 2003}, {25, 501}, // L not a multiple of the vector width
    {100, 131},  {100, 132},  {100, 99}, // the tail starts within the first blocks
    {100, 50},   {100, 1},    {7, 3}, // K beyond every sample
    {1, 1},      {1, 37},     {3, 32},    {33, 33},  {31, 64},
};

// Every vector width this processor has, and the one CrossCorrelate picks.
TEST(CrossCorrelate, EqualsThePlainLoopBitForBit)
{
    for (size_t lanes : {size_t{0}, size_t{4}, size_t{8}, size_t{16}}) {
        SCOPED_TRACE(::testing::Message() << "lanes " << lanes);
        std::vector<float> probe(1);
        float one = 1.0f;
        if (lanes != 0 && !CrossCorrelateWithLanes(lanes, &one, 1, &one, 1, probe.data())) {
            EXPECT_NE(lanes, 4u); // four lanes are always there on a GNU compiler
            continue;
        }
        for (const auto& c : kSizes) {
            SCOPED_TRACE(::testing::Message() << "K=" << c.k << " L=" << c.l);
            auto t = Noise(c.k, 11 + static_cast<uint32_t>(c.k), 2.0f);
            auto a = Noise(c.l, 5 + static_cast<uint32_t>(c.l), 3000.0f);
            auto expected = Reference(t, a);

            const float guard = -12345.0f;
            std::vector<float> out(c.l + 40, guard);
            if (lanes == 0)
                CrossCorrelate(t.data(), t.size(), a.data(), a.size(), out.data());
            else
                CrossCorrelateWithLanes(lanes, t.data(), t.size(), a.data(), a.size(), out.data());
            std::vector<float> scalar(c.l, guard);
            CrossCorrelateScalar(t.data(), t.size(), a.data(), a.size(), scalar.data());
            for (size_t m = 0; m < c.l; ++m) {
                ASSERT_EQ(out[m], expected[m]) << "m=" << m;
                ASSERT_EQ(scalar[m], expected[m]) << "m=" << m;
            }
            for (size_t m = c.l; m < out.size(); ++m)
                ASSERT_EQ(out[m], guard) << "written past L at m=" << m;
        }
    }
}

// A unit impulse at p returns the template reversed: R[m] = T[p - m], so the
// template's first value answers at the impulse itself and later values at
// earlier m (the template laid on the waveform starting at m).
TEST(CrossCorrelate, ImpulsePinsTheLagDirection)
{
    const size_t l = 300, p = 150;
    std::vector<float> t(100);
    for (size_t j = 0; j < t.size(); ++j)
        t[j] = static_cast<float>(j + 1);
    std::vector<float> a(l, 0.0f);
    a[p] = 1.0f;
    std::vector<float> r(l);
    CrossCorrelate(t.data(), t.size(), a.data(), l, r.data());
    for (size_t m = 0; m < l; ++m) {
        float expected = (m <= p && p - m < t.size()) ? static_cast<float>(p - m + 1) : 0.0f;
        ASSERT_EQ(r[m], expected) << "m=" << m;
    }
}

TEST(CrossCorrelate, SamplesNearTheEndSeeZerosBeyondIt)
{
    // A constant waveform of ones: R[m] is the sum of the first L-m template
    // values once the template runs past the end.
    const size_t k = 100, l = 2003;
    std::vector<float> t(k, 1.0f), a(l, 1.0f), r(l);
    CrossCorrelate(t.data(), k, a.data(), l, r.data());
    EXPECT_EQ(r[0], 100.0f);
    EXPECT_EQ(r[l - k], 100.0f);
    EXPECT_EQ(r[l - k + 1], 99.0f);
    EXPECT_EQ(r[l - 2], 2.0f);
    EXPECT_EQ(r[l - 1], 1.0f);
}

TEST(AlignedFloatBuffer, IsAlignedZeroedAndReusable)
{
    AlignedFloatBuffer b;
    for (size_t n : {size_t{1}, size_t{7}, size_t{7600}, size_t{16}}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(b.Allocate(n));
        ASSERT_EQ(b.Size(), n);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Data()) % AlignedFloatBuffer::kAlignment, 0u);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(b[i], 0.0f);
        b[n - 1] = 3.0f;
        b.Clear();
        EXPECT_EQ(b[n - 1], 0.0f);
    }
    AlignedFloatBuffer moved(std::move(b));
    EXPECT_EQ(moved.Size(), 16u);
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Data(), nullptr);
}

TEST(AlignedFloatBuffer, RefusesAnOverflowingSize)
{
    AlignedFloatBuffer b;
    ASSERT_TRUE(b.Allocate(10));
    EXPECT_FALSE(b.Allocate(std::numeric_limits<size_t>::max() / 2));
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_TRUE(b.Allocate(0));
    EXPECT_EQ(b.Data(), nullptr);
}

} // namespace
