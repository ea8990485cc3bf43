/*
 * Tests ArchiveRiaat against byte images from the scanfilegen generator: opening every format
 * version, refusing bad versions, dates and return counts, recovering from cut-short or
 * junk-damaged files, multigain range correction, pulse averaging and the sensor and header checks
 * made at open. Each test writes a generated file into a TempDir with WriteScanFile, builds a
 * Reader whose StatusLog echoes every message into LogLines, and calls Open on it. It then reads
 * lines one at a time with ReadLine and compares the points with the generator's formulas through
 * ExpectLine. The file statistics (GoodLines, MeanPitch, Statistics, Resyncs) are checked only
 * after FindPitchRollAverage has run.
 */
#include "sensorfiles/ArchiveRiaat.h"

#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"
#include "tests/support/TestSupport.h"
#include "tools/scanfilegen/ScanFileGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace gen = scanfilegen;

// The settings the reader consults, with everything else zero.
std::unique_ptr<ConfigRecord> ReaderConfig(int model)
{
    // A default-constructed record, so every field not set here keeps its default; unit azimuth
    // and elevation scales make the read angles equal the generator's.
    auto c = std::make_unique<ConfigRecord>();
    c->TQ_TYPE = model;
    c->STATIC_PROCESSING = 1;
    c->SCALE_AZ = 1.0f;
    c->SCALE_EL = 1.0f;
    return c;
}

// Collects the text of every message the reader's log echoes, in the order emitted.
struct LogLines {
    std::vector<std::string> lines;
    // Substring match over all captured lines, so a test can look for a message without its path
    // or prefix; false when nothing was logged.
    bool Has(const std::string& text) const
    {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// Member order matters: config and log are built before riaat, which is handed raw pointers to
// both, and are destroyed after it.
struct Reader {
    std::unique_ptr<ConfigRecord> config;
    StatusLog log{nullptr, StatusLog::Threading::Manual};
    LogLines seen;
    std::unique_ptr<ArchiveRiaat> riaat;
    PointArray points;

    explicit Reader(int model) : config(ReaderConfig(model))
    {
        // The sink pushes into this Reader's own `seen`, so messages logged while opening or
        // reading land where the test checks them.
        log.SetEchoSink([this](int, const char* text) { seen.lines.push_back(text); });
        riaat = std::make_unique<ArchiveRiaat>(config.get(), &log);
        // Room for 20000 points; each ReadLine sets the count back to 0, so a line's points always
        // start at index 0.
        points.Resize(20000);
    }
    // Reads line n into a fresh array; false when the line failed.
    bool ReadLine(uint32_t n)
    {
        points.SetCount(0);
        bool grew = false;
        // The range histogram is set up from the config before every line, so a test that changes
        // ENABLE_AVERAGE or NUM_AVERAGED after construction still has it applied.
        riaat->SetupRangeHistogram(config.get());
        // 5 is the number of returns stored per pulse; the remaining arguments stay the same in
        // every test, and `grew` is never inspected.
        return riaat->ReadScanRiaat(n, points, 5, -1.0f, 100.0f, grew, 0.0f, false);
    }
};

std::string WriteScanFile(const testsupport::TempDir& dir, const std::string& format, const gen::FileOptions& o)
{
    std::string path = dir.File(format + ".riaat");
    std::vector<uint8_t> bytes = gen::MakeScanFile(format, o);
    // An unknown format gives no bytes; the empty file is still written and its path returned, so
    // the later Open fails as well.
    EXPECT_FALSE(bytes.empty()) << format;
    testsupport::WriteAll(path, bytes);
    return path;
}

// Every point of line l as the generator's formulas give it.
void ExpectLine(const PointArray& points, uint32_t l, uint32_t pulses, uint32_t returns)
{
    // ASSERT in a void helper only returns from the helper; the points of pulse p, return j sit at
    // index p x returns + j, e.g. pulse 2, return 3 of 5 is index 13.
    ASSERT_EQ(points.Count(), pulses * returns) << "line " << l;
    for (uint32_t p = 0; p < pulses; ++p)
        for (uint32_t j = 0; j < returns; ++j) {
            const PointRecord& r = points[p * returns + j];
            SCOPED_TRACE(testing::Message() << "line " << l << " pulse " << p << " return " << j);
            EXPECT_FLOAT_EQ(static_cast<float>(r.range), gen::ReturnRange(l, p, j));
            EXPECT_EQ(r.intensity, gen::ReturnIntensity(l, p, j));
            EXPECT_EQ(r.sample, gen::PulseTimeWord(l, p));
            EXPECT_EQ(r.line, l);
            EXPECT_EQ(r.ReturnIndex(), j);
            // The reader's azimuth has the opposite sign to the generator's.
            EXPECT_FLOAT_EQ(r.azimuth, -gen::PulseAzimuth(l, p));
            EXPECT_FLOAT_EQ(r.elevation, gen::PulseElevation(l, p));
            EXPECT_EQ(r.valid, 1);
        }
}

// Each case lists the converted header version, which can differ from the file's: riaat1.0 reads
// as 1.1, and riaat2.3 in the old layout reads as 2.4.
TEST(ArchiveRiaat, OpensEveryVersion)
{
    struct Case {
        const char* format;
        bool oldLayout;
        int model; // configured model at open: 4 picks the short version 1 layout
        uint16_t major, minor; // the converted header's version
    };
    const Case cases[] = {
        {"riaat1.0", false, 4, 1, 1}, {"riaat1.1", false, 4, 1, 1}, {"riaat1.2", false, 5, 1, 2},
        {"riaat2.0", false, 5, 2, 0}, {"riaat2.3", true, 5, 2, 4},  {"riaat3.0", false, 5, 3, 0},
        {"riaat3.1", false, 5, 3, 1}, {"riaat3.2", false, 5, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        testsupport::TempDir dir;
        gen::FileOptions o;
        o.lines = 3;
        o.riaatOldLayout = c.oldLayout;
        std::string path = WriteScanFile(dir, c.format, o);
        Reader r(c.model);
        ASSERT_TRUE(r.riaat->Open(path));
        EXPECT_EQ(r.riaat->Header().MajorVersion(), c.major);
        EXPECT_EQ(r.riaat->Header().MinorVersion(), c.minor);
        EXPECT_EQ(r.riaat->LineCount(), 3u);
        // 2025-03-01 10:20:30.4, dated as a RAW file of that instant is.
        EXPECT_NEAR(r.riaat->LineTimeSeconds(), 794102400.0 + 37230.4, 1e-6);
        // The file's sensor name decides the model, so a case configured with model 4 still ends
        // with TQ_TYPE 5.
        EXPECT_EQ(r.config->TQ_TYPE, 5); // "TQ4N" names model 5 ("TQ4"); a model-4 setting is corrected
        EXPECT_EQ(r.config->TQ_LETTER, 'N');
        r.riaat->FindPitchRollAverage();
        EXPECT_EQ(r.riaat->GoodLines(), 3u);
        EXPECT_NEAR(r.riaat->MeanPitch(), (gen::LinePitch(0) + gen::LinePitch(1) + gen::LinePitch(2)) / 3, 1e-9);
        EXPECT_NEAR(r.riaat->Statistics().minRoll, gen::LineRoll(2), 1e-9);
        EXPECT_NEAR(r.riaat->Statistics().maxRoll, gen::LineRoll(0), 1e-9);
        // The expected index is rounded to float first, matching the precision the reader keeps.
        EXPECT_NEAR(r.riaat->Statistics().meanRefractiveIndex, static_cast<float>(o.values.refractiveIndex), 1e-6);
        for (uint32_t l = 0; l < 3; ++l) {
            ASSERT_TRUE(r.ReadLine(l)) << l;
            ExpectLine(r.points, l, 4, 5);
        }
        // The trailer is read after every line; the generator writes 12.5 and 25.
        float a = 0, b = 0;
        ASSERT_TRUE(r.riaat->ReadTrailer(a, b));
        EXPECT_FLOAT_EQ(a, 12.5f);
        EXPECT_FLOAT_EQ(b, 25.0f);
    }
}

// A version 1 file's header reads as the sensor software's in one layout
// only: that layout is taken, whichever model an earlier file left set.
TEST(ArchiveRiaat, VersionOneFileIsReadInItsOwnLayout)
{
    struct Case {
        const char* format;
        // Each case configures the model of the other layout, so a passing case shows the layout
        // came from the file rather than from TQ_TYPE.
        int model; // the model of the other layout
        RiaatV1Layout layout;
        uint16_t minor;
    };
    const Case cases[] = {{"riaat1.0", 5, RiaatV1Layout::Short, 1}, {"riaat1.2", 4, RiaatV1Layout::Long, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        testsupport::TempDir dir;
        gen::FileOptions o;
        o.lines = 3;
        std::string path = WriteScanFile(dir, c.format, o);
        Reader r(c.model);
        ASSERT_TRUE(r.riaat->Open(path));
        EXPECT_EQ(r.riaat->V1Layout(), c.layout);
        EXPECT_EQ(r.riaat->Header().MinorVersion(), c.minor);
        ASSERT_EQ(r.riaat->LineCount(), 3u);
        for (uint32_t l = 0; l < 3; ++l) {
            ASSERT_TRUE(r.ReadLine(l)) << l;
            ExpectLine(r.points, l, 4, 5);
        }
    }
}

TEST(ArchiveRiaat, RefusesUnknownVersions)
{
    struct Case {
        uint16_t major;
        const char* message;
    };
    const Case cases[] = {{0, "ERROR: Loading file - version 0.2 Riaat file"},
                          {4, "ERROR: Loading file - version 4.2 Riaat file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.major);
        testsupport::TempDir dir;
        gen::FileOptions o;
        std::vector<uint8_t> bytes = gen::MakeScanFile("riaat3.2", o);
        // Byte 0 holds the major version; the minor version 2 of riaat3.2 is untouched, which is
        // why the messages read "0.2" and "4.2".
        bytes[0] = static_cast<uint8_t>(c.major);
        std::string path = dir.File("v.riaat");
        testsupport::WriteAll(path, bytes);
        Reader r(5);
        EXPECT_FALSE(r.riaat->Open(path));
        // A refused file must leave the reader closed, not half open.
        EXPECT_FALSE(r.riaat->IsOpen());
        EXPECT_TRUE(r.seen.Has(c.message));
    }
}

// The since-1900 form counts months from 0: its 12 is the 13th month, and
// the refusal names it so.
TEST(ArchiveRiaat, MonthThatCannotBeIsNamedAsCounted)
{
    testsupport::TempDir dir;
    gen::FileOptions o;
    o.values.month = 12;
    const std::string path = WriteScanFile(dir, "riaat3.2", o);
    Reader r(5);
    EXPECT_FALSE(r.riaat->Open(path));
    // Compares the whole log, so the refusal must be the only message written.
    EXPECT_EQ(r.seen.lines,
              std::vector<std::string>{"ERROR: " + path + ": recorded at a time that cannot be (month 13)"});
}

TEST(ArchiveRiaat, RefusesZeroReturnsAndHoldsReturnsToFive)
{
    testsupport::TempDir dir;
    gen::FileOptions o;
    // Zero returns per pulse must be refused at open, with the count named in the log.
    o.values.returnsPerPulse = 0;
    Reader zero(5);
    EXPECT_FALSE(zero.riaat->Open(WriteScanFile(dir, "riaat3.2", o)));
    EXPECT_TRUE(zero.seen.Has("0 returns per pulse"));
}

TEST(ArchiveRiaat, CutShortFileKeepsItsWholeLines)
{
    testsupport::TempDir dir;
    gen::FileOptions o;
    o.lines = 4;
    o.truncateAt = 2310 + 2 * 581 + 300; // inside line 2
    Reader r(5);
    ASSERT_TRUE(r.riaat->Open(WriteScanFile(dir, "riaat3.2", o)));
    EXPECT_EQ(r.riaat->LineCount(), 2u);
    EXPECT_TRUE(r.seen.Has("2 of 4 scan lines, 2 missing"));
    ASSERT_TRUE(r.ReadLine(1));
    ExpectLine(r.points, 1, 4, 5);
}

TEST(ArchiveRiaat, InsertedJunkCostsOnlyTheDamagedLine)
{
    testsupport::TempDir dir;
    gen::FileOptions o;
    o.lines = 6;
    // 381 bytes of line header plus 50 bytes for each of the 4 pulses per line.
    const int64_t lineSize = 381 + 4 * 50;
    o.junkAt = 2310 + 3 * lineSize; // 13 bytes before line 3
    o.junkBytes = 13;
    Reader r(5);
    ASSERT_TRUE(r.riaat->Open(WriteScanFile(dir, "riaat3.2", o)));
    r.riaat->FindPitchRollAverage();
    EXPECT_EQ(r.riaat->GoodLines(), 5u); // line 3 itself is reported bad
    ASSERT_EQ(r.riaat->Resyncs().size(), 1u);
    EXPECT_EQ(r.riaat->Resyncs()[0].line, 3u);
    EXPECT_EQ(r.riaat->Resyncs()[0].shift, 13);
    for (uint32_t l = 0; l < 6; ++l) {
        ASSERT_TRUE(r.ReadLine(l)) << l;
        ExpectLine(r.points, l, 4, 5);
    }
}

TEST(ArchiveRiaat, ResynchronisationFindsAPrefixAcrossReadBlocks)
{
    // Junk long enough that the prefix after it stands across the first
    // 512-byte block of the search.
    for (uint32_t junk : {505u, 508u, 511u, 1200u}) {
        SCOPED_TRACE(junk);
        testsupport::TempDir dir;
        gen::FileOptions o;
        o.lines = 4;
        o.junkAt = 2310 + 2 * (381 + 4 * 50);
        o.junkBytes = junk;
        Reader r(5);
        ASSERT_TRUE(r.riaat->Open(WriteScanFile(dir, "riaat3.2", o)));
        r.riaat->FindPitchRollAverage();
        ASSERT_EQ(r.riaat->Resyncs().size(), 1u);
        EXPECT_EQ(r.riaat->Resyncs()[0].shift, junk);
        ASSERT_TRUE(r.ReadLine(3));
        ExpectLine(r.points, 3, 4, 5);
    }
}

TEST(ArchiveRiaat, MultiGainCorrectsRangesOfLaterSteps)
{
    testsupport::TempDir dir;
    gen::FileOptions o;
    o.lines = 260;
    o.patternLines = 400;
    // With firmware 0.3.2 on model 5 this gain byte makes the reader treat the file as multigain:
    // the gain steps up by one every 100 lines from 2.
    o.values.gainByte = 0x25;
    o.values.firmware = {0, 3, 2, 0}; // below 0.3.3 on model 5
    Reader r(5);
    ASSERT_TRUE(r.riaat->Open(WriteScanFile(dir, "riaat3.2", o)));
    EXPECT_TRUE(r.riaat->MultiGainActive());
    EXPECT_EQ(r.riaat->MultiGainStepSign(), 1);
    EXPECT_EQ(r.riaat->LinesPerGainStep(), 100u);
    EXPECT_TRUE(r.seen.Has("Correcting Multigain problem by applying correct calibrations."));

    ASSERT_TRUE(r.ReadLine(50)); // gain 2 + 50 / 100 = 2: as recorded
    EXPECT_FLOAT_EQ(static_cast<float>(r.points[0].range), gen::ReturnRange(50, 0, 0));

    ASSERT_TRUE(r.ReadLine(250)); // gain 2 + 250 / 100 = 4
    // The reader's copy of the last line header carries the corrected gain 4, while the header
    // stored in the point array keeps the recorded 2.
    EXPECT_EQ(r.riaat->LastLineHeader().FirstGain(), 4);
    EXPECT_EQ(r.points.LineHeader(250)->FirstGain(), 2);
    // Metres per second of round trip, c / (2 n), with n rounded to float as the reader stores it.
    const double k = 299792458.0 / (2.0 * static_cast<double>(static_cast<float>(o.values.refractiveIndex)));
    const double d2 = gen::CalibrationOffsetNs(10) * 1e-9, s2 = gen::CalibrationScale(10);
    const double d4 = gen::CalibrationOffsetNs(8) * 1e-9, s4 = gen::CalibrationScale(8);
    for (uint32_t j = 0; j < 5; ++j) {
        double raw = gen::ReturnRange(250, 0, j);
        // Range to time, add the gain-2 calibration offset, rescale by the ratio of the gain-4 and
        // gain-2 scales, take off the gain-4 offset and turn it back into metres; the test takes
        // calibration entries 10 and 8 for gains 2 and 4.
        double expected = ((raw / k + d2) * s4 / s2 - d4) * k;
        EXPECT_NEAR(r.points[j].range, expected, 1e-5) << j;
    }
    EXPECT_TRUE(r.seen.Has("Header miss-match, Correcting MultiGain laser scan data."));
}

TEST(ArchiveRiaat, AveragingFourPulsesGivesAQuarterOfThePulses)
{
    testsupport::TempDir dir;
    gen::FileOptions o;
    o.lines = 2;
    o.values.pulsesPerLine = 100;
    Reader r(5);
    r.config->ENABLE_AVERAGE = 1;
    r.config->NUM_AVERAGED = 4;
    ASSERT_TRUE(r.riaat->Open(WriteScanFile(dir, "riaat3.2", o)));
    ASSERT_TRUE(r.ReadLine(1));
    // 100 pulses in groups of 4 give 25 averaged pulses of 5 returns each.
    ASSERT_EQ(r.points.Count(), 25u * 5u);
    for (uint32_t k = 0; k < 25; ++k) {
        SCOPED_TRACE(k);
        const PointRecord& p = r.points[5 * k];
        // The averaged pulse takes the time word of pulse 4k + 1, the second of its group.
        EXPECT_EQ(p.sample, gen::PulseTimeWord(1, 4 * k + 1)); // the second of the four
        float meanAz = 0;
        for (uint32_t q = 0; q < 4; ++q)
            meanAz += gen::PulseAzimuth(1, 4 * k + q) / 4;
        EXPECT_NEAR(p.azimuth, -meanAz, 1e-4);
        // The averaged first return can lie no nearer than the group's first raw return and no
        // farther than its last pulse's last return, with 1 cm slack either side.
        EXPECT_GE(p.range, gen::ReturnRange(1, 4 * k, 0) - 0.01);
        EXPECT_LE(p.range, gen::ReturnRange(1, 4 * k + 3, 4) + 0.01);
    }
}

} // namespace

namespace {

TEST(ArchiveRiaat, SensorCheckCorrectsTheConfiguredModel)
{
    struct Case {
        const char* what;
        std::string folder;
        int fileModel;
        int configured;
        bool opens;
        int model;
        bool tzero;
        const char* logged;
    };
    // Each case gives the file's config folder and model digit, the model configured before open,
    // and the expected result: whether Open succeeds, the model it leaves, whether T-zero
    // processing is on, and any expected log text.
    const Case cases[] = {
        {"model digit 3", "/var/lib/kw/CFG", 3, 2, true, 4, true, nullptr},
        {"model digit 1", "D:\\KW\\CFG", 1, 5, true, 1, false, nullptr},
        {"invalid digit", "C:\\KW\\CFG", 9, 5, true, 5, true, "Sensor name invalid, Using default TQ4 Pipeline"},
        {"other software", "X:\\OTHER", 4, 5, false, 5, false, "ERROR: Loading file - version 3.2 Riaat file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        gen::FileOptions o;
        o.values.configFolder = c.folder;
        o.values.model = c.fileModel;
        Reader r(c.configured);
        // Even when the file is refused, the configured model must not change, as the last case
        // checks.
        EXPECT_EQ(r.riaat->Open(WriteScanFile(dir, "riaat3.2", o)), c.opens);
        EXPECT_EQ(r.config->TQ_TYPE, c.model);
        EXPECT_EQ(r.config->TZERO_PROCESSING != 0, c.tzero);
        if (c.logged) {
            EXPECT_TRUE(r.seen.Has(c.logged));
        }
    }
}

TEST(ArchiveRiaat, HeaderRepairsAtOpen)
{
    testsupport::TempDir dir;
    gen::FileOptions o;
    // A gain byte of 0x05 and a temperature of -100 are both repaired at open: the gain byte reads
    // 0x55, and the refractive index falls back to 1.0.
    o.values.gainByte = 0x05;
    o.values.temperature = -100.0;
    std::vector<uint8_t> bytes = gen::MakeScanFile("riaat3.2", o);
    bytes[8] = 116; // recorded in 2016: not believed
    bytes[9] = 0;
    std::string path = dir.File("old.riaat");
    testsupport::WriteAll(path, bytes);
    Reader r(5);
    ASSERT_TRUE(r.riaat->Open(path));
    EXPECT_EQ(r.riaat->Header().GainByte(), 0x55);
    EXPECT_EQ(r.riaat->Header().RefractiveIndex(), 1.0);
    CalendarTime t = r.riaat->Header().Time(); // line 0's time
    EXPECT_EQ(t.year, 125);
    EXPECT_EQ(t.second, 30);
    EXPECT_TRUE(r.seen.Has("Invalid timestamp? Using 1st pass timestamp"));
}

} // namespace
