// RAW and RIAAT files damaged in ways that once made a reader misbehave:
// each is refused or read as far as it is sound, with a logged error naming
// the file, and nothing crashes or runs on without end.

#include "sensorfiles/ArchiveRiaat.h"

#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/StatusLog.h"
#include "tests/support/TestSupport.h"
#include "tools/scanfilegen/ScanFileGen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace gen = scanfilegen;

constexpr size_t kRiaatHeaderSize = 2310;
constexpr size_t kRiaatLineHeaderPart = 381;
constexpr size_t kPrefixKindAt = 6;

struct RiaatReader {
    ConfigRecord config;
    StatusLog log{nullptr, StatusLog::Threading::Manual};
    std::vector<std::string> lines;
    std::unique_ptr<ArchiveRiaat> riaat;

    explicit RiaatReader(int model)
    {
        config.TQ_TYPE = model;
        config.STATIC_PROCESSING = 1;
        config.SCALE_AZ = 1.0f;
        config.SCALE_EL = 1.0f;
        log.SetEchoSink([this](int, const char* text) { lines.push_back(text); });
        riaat = std::make_unique<ArchiveRiaat>(&config, &log);
    }
    bool Has(const std::string& text) const
    {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// The large sizing for one test; the start-up limits again afterwards.
struct LargeSizing {
    LargeSizing() { SetScanSizeLimits(5, 10000, 3810, 800); }
    ~LargeSizing() { SetNormalScanSizeLimits(); }
};

void PutF32(std::vector<uint8_t>& b, size_t at, float v) { std::memcpy(b.data() + at, &v, sizeof v); }
void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

// Line 0 sets the prefix that later lines must show. When its kind byte is
// damaged, no later line matches and no matching prefix stands anywhere after
// line 1: the search for one reaches the end of the file once, and the
// statistics pass ends there instead of searching the rest of the file again
// for each of the 2046 lines (which took minutes on a file of this size).
TEST(ScanFileDamage, RiaatFirstLineKindFoundNowhereElseEndsTheStatisticsPass)
{
    testsupport::TempDir dir;
    gen::FileOptions o;
    o.lines = 2047;
    o.values.pulsesPerLine = 200;
    std::vector<uint8_t> bytes = gen::MakeScanFile("riaat3.2", o);
    ASSERT_FALSE(bytes.empty());
    bytes[kRiaatHeaderSize + kPrefixKindAt] = 0xFF; // a kind that stands after no format code in this file
    const std::string path = dir.File("kind.riaat");
    testsupport::WriteAll(path, bytes);

    RiaatReader r(5);
    r.riaat->RearmFirstLine();
    ASSERT_TRUE(r.riaat->Open(path));
    ASSERT_EQ(r.riaat->LineCount(), 2047u);
    r.riaat->FindPitchRollAverage();

    const size_t lineSize = kRiaatLineHeaderPart + 200 * 50;
    const size_t searchFrom = kRiaatHeaderSize + lineSize + 1; // just after line 1's start
    EXPECT_EQ(r.riaat->GoodLines(), 1u);
    EXPECT_TRUE(r.riaat->Resyncs().empty());
    EXPECT_TRUE(r.Has("FindPitchRollAverage, ReadNextScanLineHeader failed"));
    EXPECT_TRUE(r.Has("ERROR: Riaat file " + path + ": no scan line prefix after byte " + std::to_string(searchFrom) +
                      ", lines 1 to 2046 skipped"));
}

// Averaging 6600 pulses (the large sizing allows up to 10000) whose five
// returns all lie at 10 m with intensity 65535: one histogram bin sums 33000
// intensities of 65535, more than 32 bits hold. The average is exact.
TEST(ScanFileDamage, RiaatAveragingOfManyFullScaleReturnsInOneBin)
{
    LargeSizing sizing;
    constexpr uint32_t kPulses = 6600;
    testsupport::TempDir dir;
    gen::FileOptions o;
    o.lines = 1;
    o.values.pulsesPerLine = kPulses;
    std::vector<uint8_t> bytes = gen::MakeScanFile("riaat3.2", o);
    ASSERT_FALSE(bytes.empty());
    const size_t pulsesAt = kRiaatHeaderSize + kRiaatLineHeaderPart;
    for (size_t p = 0; p < kPulses; ++p)
        for (size_t j = 0; j < 5; ++j) {
            PutF32(bytes, pulsesAt + 50 * p + 20 + 4 * j, 10.0f);
            PutU16(bytes, pulsesAt + 50 * p + 40 + 2 * j, 65535);
        }
    const std::string path = dir.File("bright.riaat");
    testsupport::WriteAll(path, bytes);

    RiaatReader r(5);
    r.config.ENABLE_AVERAGE = 1;
    r.config.NUM_AVERAGED = static_cast<int32_t>(kPulses);
    r.riaat->RearmFirstLine();
    ASSERT_TRUE(r.riaat->Open(path));
    PointArray points;
    ASSERT_TRUE(points.Resize(100));
    r.riaat->SetupRangeHistogram(&r.config);
    bool grew = false;
    ASSERT_TRUE(r.riaat->ReadScanRiaat(0, points, 5, 0.5f, 50.0f, grew, 0.0f, false));
    ASSERT_EQ(points.Count(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i].intensity, 65535);
        EXPECT_FLOAT_EQ(static_cast<float>(points[i].range), 10.0f);
    }
}
