// RAW and RIAAT files damaged in ways that once made a reader misbehave:
// each is refused or read as far as it is sound, with a logged error naming
// the file, and nothing crashes or runs on without end.

#include "sensorfiles/ArchiveRiaat.h"

#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"
#include "tests/support/TestSupport.h"
#include "tools/scanfilegen/ScanFileGen.h"

#include <gtest/gtest.h>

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
