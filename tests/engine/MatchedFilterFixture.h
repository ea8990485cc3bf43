#pragma once
// Shared by the matched filter tests: a synthetic pulse template written to
// a temporary root, synthetic waveforms with known echo delays, and a filter
// whose log lines are captured.

#include "engine/MatchedFilter.h"
#include "foundation/StatusLog.h"
#include "platform/Endian.h"
#include "platform/HostPath.h"
#include "platform/Rand15.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mftest {

constexpr double kC = 299792458.0;
constexpr double kSample = 2.5e-10; // raw sample interval, seconds

// The synthetic transmitted pulse: an asymmetric gamma-like shape with its
// maximum 1 at x = 48 on the template's grid (four points per raw sample).
inline double PulseShape(double x)
{
    if (x <= 0.0)
        return 0.0;
    double u = x / 48.0;
    return u * u * u * std::exp(3.0 * (1.0 - u));
}

inline std::vector<uint8_t> TemplateBytes(double (*value)(int))
{
    std::vector<uint8_t> bytes(800);
    for (int i = 0; i < 100; ++i)
        le::PutF64(bytes.data(), static_cast<size_t>(i) * 8, value(i));
    return bytes;
}

inline void WriteTemplate(const std::vector<uint8_t>& bytes) { testsupport::WritePulseTemplate(bytes); }

struct Echo {
    double start; // raw samples, where the pulse shape begins
    double amplitude;
};

// Raw samples: baseline, seeded noise of +-noise counts, and pulses whose
// shape is the template's, sampled once per raw sample; cut to 12 bits.
inline std::vector<uint16_t> Waveform(uint32_t n, const std::vector<Echo>& echoes, int noise, uint32_t seed = 7)
{
    Rand15 rng(seed);
    std::vector<uint16_t> s(n);
    for (uint32_t k = 0; k < n; ++k) {
        double v = 100.0;
        for (const auto& e : echoes) {
            double x = (k - e.start) * 4.0;
            if (x < 200.0)
                v += e.amplitude * PulseShape(x);
        }
        if (noise > 0)
            v += rng.Next() % (2 * noise + 1) - noise;
        s[k] = static_cast<uint16_t>(std::lround(std::min(v, 4095.0)));
    }
    return s;
}

class MatchedFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.SetEchoSink([this](int level, const char* text) { lines.push_back({level, text}); });
        WriteTemplate(TemplateBytes([](int i) { return PulseShape(i); }));
    }

    bool Ready(const MatchedFilterSettings& s) { return filter.Init() && filter.ApplySettings(s); }

    struct Line {
        int level;
        std::string text;
    };
    testsupport::ScopedRoot root;
    StatusLog log{nullptr, StatusLog::Threading::Manual};
    std::vector<Line> lines;
    MatchedFilter filter{0, &log};
};

inline MatchedFilterSettings Settings(uint32_t upsample, uint32_t samples, double n = 1.0)
{
    MatchedFilterSettings s;
    s.tqType = 4;
    s.upsample = upsample;
    s.samples = samples;
    s.refractiveIndex = n;
    return s;
}

} // namespace mftest
