/*
 * Tests the raw scan file reader against files built by the scan file generator, and checks its
 * layout arithmetic directly. The fixture wires a notifier that records shown messages, a log
 * whose echo sink keeps each level and text, and a config record into the reader. Each test writes
 * generated bytes into a temporary directory, sometimes patching or cutting them first, and then
 * opens the file. It reads lines and compares every field with the generator's own value
 * functions. Line reads need AllocBuffers before them, while header-only reads do not, and
 * TearDown undoes the global notifier and scan size limits that tests change.
 */
#include "sensorfiles/ArchiveRaw.h"

#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"
#include "platform/Endian.h"
#include "platform/Notifier.h"
#include "sensorfiles/ReturnGeometry.h"
#include "tests/support/TestSupport.h"
#include "tools/scanfilegen/ScanFileGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace gen = scanfilegen;

// Keeps the text of every shown message in order and ignores the second argument, so tests can ask
// whether an exact message appeared and how many there were.
class CapturingNotifier : public Notifier {
public:
    void ShowMessage(const std::string& text, const std::string&) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

// Line sizes written out from the layout, independently of the reader.
int64_t NewLineSize(int version, int format, int64_t n, int64_t s)
{
    // Fixed line header bytes by version: 90 for versions up to 5, 373 for 6 and 374 for 7 and
    // above; the extra 7 bytes are counted apart from this header.
    const int64_t header = version <= 5 ? 90 : (version == 6 ? 373 : 374);
    // Format 4 adds 17 bytes plus 96 per pulse; any other format adds 4 bytes plus two bytes for
    // each of s + 8 words per pulse. Example: version 7, format 3, n = 10, s = 100 gives 7 + 374 +
    // 4 + 2*10*108 = 2545.
    return 7 + header + (format == 4 ? 17 + 96 * n : 4 + 2 * n * (s + 8));
}
// Pre-version-5 line size. For s = 100, n = 10, p = 10 this gives 2*(106*10 + 20) + 22 = 2182, the
// same value the layout test expects from the reader.
int64_t OldLineSize(int64_t s, int64_t n, int64_t p) { return 2 * ((s + 6) * n + 2 * p) + 22; }

// Every test gets a fresh temporary directory, notifier, log, config and reader, so files and
// messages do not carry over between tests.
class ArchiveRawTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The notifier is installed globally, so TearDown must clear it before m_notifier is
        // destroyed.
        SetNotifier(&m_notifier);
        // Captures every log line with its level; the tests treat level 1 as a notice and level 2
        // as an error line whose text begins with "ERROR: ".
        m_log.SetEchoSink([this](int level, const char* text) { m_lines.push_back({level, text}); });
        m_config.TQ_TYPE = 5;
        m_config.TQ_LETTER = 'N';
        m_config.DIRECTION_SEL = 6;
        m_config.MIN_RANGE_M = 0.5f;
        m_config.MAX_RANGE_M = 30.0f;
        // The reader reaches the log only through the config, so this must be set before SetConfig
        // hands the config to the reader.
        m_config.m_pLog = &m_log;
        m_reader.SetConfig(&m_config);
    }
    void TearDown() override
    {
        SetNotifier(nullptr);
        // Tests that call SetScanSizeLimits change limits shared by every reader, so they are
        // restored here even when a test fails part way.
        SetNormalScanSizeLimits();
    }

    // A failed write is only reported through EXPECT_TRUE. The path is still returned, so the
    // following Open then fails as well.
    std::string Write(const std::string& format, const gen::FileOptions& options, const std::string& name = "a.raw")
    {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(gen::WriteFile(path, gen::MakeScanFile(format, options)));
        return path;
    }
    // Builds generator options with the line count and line format set, leaving every other header
    // value at the generator's defaults.
    static gen::FileOptions Options(uint32_t lines, int lineFormat = 3)
    {
        gen::FileOptions o;
        o.lines = lines;
        o.lineFormat = static_cast<uint8_t>(lineFormat);
        return o;
    }
    // Matches by level and substring, so a test can look for the path or the message alone without
    // knowing the full line text.
    bool Logged(int level, const std::string& part) const
    {
        for (const auto& [l, text] : m_lines)
            if (l == level && text.find(part) != std::string::npos)
                return true;
        return false;
    }
    // Unlike Logged, this needs the whole message text to match exactly.
    bool Shown(const std::string& text) const
    {
        for (const std::string& m : m_notifier.messages)
            if (m == text)
                return true;
        return false;
    }

    testsupport::TempDir m_dir;
    CapturingNotifier m_notifier;
    StatusLog m_log{nullptr, StatusLog::Threading::Manual};
    std::vector<std::pair<int, std::string>> m_lines;
    ConfigRecord m_config;
    ArchiveRaw m_reader;
};

// Buffers for one line of up to 16 pulses of 16 samples.
struct LineBuffers {
    // 16 pulses of 16 samples each, so 256 sample words for the whole line.
    std::vector<uint16_t> samples = std::vector<uint16_t>(16 * 16);
    std::vector<double> refs = std::vector<double>(16);
    std::vector<uint32_t> times = std::vector<uint32_t>(16);
    std::vector<float> angles = std::vector<float>(16);
    // The returned spans view these vectors, so the LineBuffers object must outlive any read that
    // writes through them.
    RawLineBuffers Spans() { return {samples, refs, times, angles}; }
};

TEST(ArchiveRawLayoutTest, LineRecordSizes)
{
    struct Case {
        uint16_t major, format;
        uint32_t n, s;
        int64_t size;
    };
    // Versions 5 and below use the 90-byte header: 7 + 90 + 4 = 101 with no pulses. Format 2 sizes
    // like format 3, because only format 4 has the sample-free form. Version 7 format 4 with no
    // pulses gives 7 + 374 + 17 = 398.
    const Case cases[] = {
        {5, 3, 0, 8, 101},          {6, 3, 0, 8, 384},
        {7, 3, 0, 8, 385},          {7, 4, 0, 8, 398},
        {5, 2, 0, 8, 101},          {7, 3, 10, 100, 385 + 2 * 10 * 108},
        {7, 4, 10, 100, 398 + 960}, {6, 3, 1450, 1900, 384 + 2LL * 1450 * 1908},
        {4, 3, 0, 0, 101}, // versions below 5 use the short form
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.major << " format " << c.format << " n " << c.n);
        // The expected sizes are the arithmetic of NewLineSize, so a change in either the reader's
        // layout or this table shows up as a mismatch.
        EXPECT_EQ(ArchiveRaw::LineRecordSize(c.major, c.format, c.n, c.s), c.size);
    }
    // The fourth argument 0 keeps the 2*p angle term; with 1 or 6 that 40-byte term gives way to 4
    // fixed extra bytes, so the size becomes 2146.
    EXPECT_EQ(ArchiveRaw::OldLineRecordSize(100, 10, 10, 0), 2182);
    EXPECT_EQ(ArchiveRaw::OldLineRecordSize(100, 10, 10, 1), 2 * 106 * 10 + 26);
    EXPECT_EQ(ArchiveRaw::OldLineRecordSize(100, 10, 10, 6), 2 * 106 * 10 + 26);
}

TEST(ArchiveRawLayoutTest, LineTimeSecondsSince2000)
{
    struct Case {
        uint16_t year, dayOfYear, hour;
        uint8_t minute, second;
        uint32_t ns;
        double seconds;
    };
    // Years below some threshold count from 1900 (100 is 2000), while 2000 itself is taken as a
    // full year; both forms give the same result. Day 60 of 2025: 25*365 + 7 leap days + 59 = 9191
    // days, or 794102400 seconds.
    const Case cases[] = {
        {100, 1, 0, 0, 0, 0, 0.0}, // 2000-01-01 00:00:00
        {2000, 1, 0, 0, 0, 0, 0.0}, // full-year form
        {100, 2, 0, 0, 0, 0, 86400.0},
        {101, 1, 0, 0, 0, 0, 366.0 * 86400}, // 2000 is a leap year
        {125, 60, 0, 0, 0, 0, 794102400.0}, // 2025-03-01: seven leap days
        {2025, 60, 10, 20, 30, 400000000, 794102400.0 + 37230.4},
        {124, 366, 23, 59, 59, 0, 789004800.0 - 1}, // 2024-12-31 23:59:59
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "year " << c.year << " day " << c.dayOfYear);
        CalendarTime t;
        t.year = c.year;
        t.dayOfYear = c.dayOfYear;
        t.hour = c.hour;
        t.minute = c.minute;
        t.second = c.second;
        t.nanoseconds = c.ns;
        // Compared within a microsecond, because the nanoseconds become a fraction of a double.
        EXPECT_NEAR(ArchiveRaw::LineTimeSeconds(t), c.seconds, 1e-6);
    }
}

TEST_F(ArchiveRawTest, ReadsEveryVersionAndLineFormat)
{
    struct Case {
        const char* format;
        int lineFormat;
    };
    // raw3 and raw4 are the pre-version-5 layouts and only exist with line format 3. Versions 5 to
    // 7 are each tried with both formats.
    const Case cases[] = {{"raw3", 3}, {"raw4", 3}, {"raw5", 3}, {"raw6", 3},
                          {"raw7", 3}, {"raw5", 4}, {"raw6", 4}, {"raw7", 4}};
    // Line reads fail without buffers, so they are allocated once and kept across every file that
    // Open replaces.
    ASSERT_TRUE(m_reader.AllocBuffers());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " line format " << c.lineFormat);
        gen::FileOptions o = Options(4, c.lineFormat);
        const uint32_t n = o.values.pulsesPerLine, s = o.values.samplesPerSegment;
        ASSERT_TRUE(m_reader.Open(Write(c.format, o)));
        EXPECT_EQ(m_reader.LineCount(), 4u);
        EXPECT_EQ(m_reader.Header().LineCount(), 4u);
        const bool old = c.format == std::string("raw3") || c.format == std::string("raw4");
        // Lines are read out of order to show that each read seeks to its own line, not merely to
        // the next one.
        for (uint32_t l : {3u, 0u, 2u}) {
            SCOPED_TRACE(testing::Message() << "line " << l);
            LineBuffers b;
            RawLineBuffers out = b.Spans();
            ASSERT_TRUE(m_reader.ReadScanRawLine(l, out));
            ASSERT_EQ(out.pulses, n);
            // The generator dates line l at second 30 + l, which tells each line's time apart.
            EXPECT_EQ(out.lineTime.second, 30 + l);
            for (uint32_t p = 0; p < n; ++p) {
                EXPECT_EQ(out.pulseTime[p], gen::PulseTimeWord(l, p)) << "pulse " << p;
                // Format 4 lines carry no references, azimuths or samples, so only the pulse times
                // are compared for them.
                if (c.lineFormat == 4)
                    continue;
                EXPECT_EQ(out.pulseReference[p], gen::PulseReference(l, p)) << "pulse " << p;
                EXPECT_EQ(out.firstAngle[p], gen::PulseAzimuth(l, p)) << "pulse " << p;
                for (uint32_t k = 0; k < s; ++k)
                    ASSERT_EQ(out.samples[p * s + k], gen::Sample(l, p, k)) << "pulse " << p << " sample " << k;
            }
            // Only format 3 lines are checked for the second mirror angle.
            if (c.lineFormat == 3) {
                EXPECT_EQ(out.secondAngle, gen::SecondMirrorAngle(l));
            }
            const ScanLineHeader& h = m_reader.Record().lineHeader;
            // Old versions have no per-line attitude: every line reports the file header's pitch,
            // roll and heading.
            EXPECT_EQ(h.Pitch(), old ? o.values.pitch : gen::LinePitch(l));
            EXPECT_EQ(h.Roll(), old ? o.values.roll : gen::LineRoll(l));
            EXPECT_EQ(h.Heading(), old ? o.values.heading : gen::LineHeading(l));
            EXPECT_EQ(h.LineNumber(), l);
            EXPECT_EQ(m_reader.LastLineRead(), l);
        }
        // LinesRead counts the three reads since this Open, not the lines in the file.
        EXPECT_EQ(m_reader.LinesRead(), 3u);
        m_reader.Close();
    }
}

TEST_F(ArchiveRawTest, OldVersionLineHeaderComesFromTheFileHeader)
{
    gen::FileOptions o = Options(2);
    // With a refractive index of 1.0, the temperature and salinity the reader builds for
    // old-version lines stay zero.
    o.values.refractiveIndex = 1.0; // air: no environment values
    ASSERT_TRUE(m_reader.Open(Write("raw4", o)));
    const ScanLineHeader& h = m_reader.Record().lineHeader;
    EXPECT_EQ(h.Temperature(), 0.0f);
    EXPECT_EQ(h.Salinity(), 0.0f);
    EXPECT_EQ(h.Pan(), o.values.pan);
    EXPECT_EQ(h.Tilt(), o.values.tilt);
    // Range start and end match MIN_RANGE_M and MAX_RANGE_M set in SetUp, so old-version lines
    // take them from the config.
    EXPECT_EQ(h.RangeStart(), 0.5f);
    EXPECT_EQ(h.RangeEnd(), 30.0f);
    EXPECT_EQ(h.LineValue(), o.values.lineValue);
    EXPECT_EQ(h.Pulses(), o.values.pulsesPerLine);
    EXPECT_EQ(h.LineCount(), 2u);
    EXPECT_EQ(h.ReturnsPerPulse(), 5u);
    EXPECT_EQ(h.FirstGain(), o.values.gainByte & 0x0F); // the converter's single gain

    // A refractive index other than 1.0 makes the reader carry the header's temperature and
    // pressure into the line header.
    o.values.refractiveIndex = 1.34;
    ASSERT_TRUE(m_reader.Open(Write("raw4", o, "b.raw")));
    EXPECT_EQ(m_reader.Record().lineHeader.Temperature(), static_cast<float>(o.values.temperature));
    EXPECT_EQ(m_reader.Record().lineHeader.Pressure(), static_cast<float>(o.values.pressure));
}

TEST_F(ArchiveRawTest, SingleGainVersionsFillBothGainFields)
{
    for (const char* format : {"raw5", "raw6"}) {
        SCOPED_TRACE(format);
        gen::FileOptions o = Options(2);
        // Both nibbles are 5; the test expects the low nibble in both gain fields.
        o.values.gainByte = 0x55;
        ASSERT_TRUE(m_reader.Open(Write(format, o)));
        ASSERT_TRUE(m_reader.ReadScanRaw(1));
        const ScanLineHeader& h = m_reader.Record().lineHeader;
        EXPECT_EQ(h.FirstGain(), 5);
        EXPECT_EQ(h.SecondGain(), 5);
        // The fields after the gain sit one byte later than in the file.
        EXPECT_EQ(h.RefractiveIndex(), static_cast<float>(o.values.refractiveIndex));
        EXPECT_EQ(h.LineValue(), o.values.lineValue);
        EXPECT_EQ(h.LineNumber(), 1);
        EXPECT_EQ(h.Pulses(), o.values.pulsesPerLine);
        EXPECT_EQ(h.ReturnsPerPulse(), o.values.returnsPerPulse);
    }
}

TEST_F(ArchiveRawTest, RefusesUnknownVersions)
{
    for (uint16_t major : {2, 8}) {
        SCOPED_TRACE(major);
        std::vector<uint8_t> bytes = gen::MakeScanFile("raw7", Options(2));
        // The version is overwritten as two little-endian words, major at offset 0 and minor 9 at
        // offset 2, while the rest of the valid version-7 file is kept.
        le::PutU16(bytes.data(), 0, major);
        le::PutU16(bytes.data(), 2, 9);
        const std::string path = m_dir.File("v.raw");
        testsupport::WriteAll(path, bytes);
        const int32_t closes = FileCloseCount.load();
        EXPECT_FALSE(m_reader.Open(path));
        EXPECT_FALSE(m_reader.IsOpen());
        // A refused version must still close the file it opened, exactly once.
        EXPECT_EQ(FileCloseCount.load(), closes + 1);
        EXPECT_TRUE(
            Shown("ERROR: Loading file - version " + std::to_string(major) + ".9 raw file (support 3, 4 and 5 only)."));
    }
}

TEST_F(ArchiveRawTest, MissingFileAndNoFile)
{
    const std::string path = m_dir.File("none.raw");
    EXPECT_FALSE(m_reader.Open(path));
    EXPECT_TRUE(Shown("ERROR opening playback file: " + path));
    LineBuffers b;
    RawLineBuffers out = b.Spans();
    float a = 0, c = 0;
    // With no file open, each of these three calls shows its own message. Together with the open
    // error, that makes the four messages counted below.
    EXPECT_FALSE(m_reader.ReadScanRaw(0));
    EXPECT_FALSE(m_reader.ReadScanRawLine(0, out));
    EXPECT_FALSE(m_reader.ReadTrailer(a, c));
    EXPECT_EQ(m_notifier.messages.size(), 4u);
    EXPECT_TRUE(Shown("ERROR, no file open for playback!"));
}

TEST_F(ArchiveRawTest, Trailer)
{
    struct Case {
        float a, b;
        bool trailer;
        float ea, eb;
    };
    // In-range trailers come back as written. A first value of 60, a negative second value, or no
    // trailer at all make both values 42, and ReadTrailer still returns true.
    const Case cases[] = {
        {12.5f, 25.0f, true, 12.5f, 25.0f}, {0.0f, 55.0f, true, 0.0f, 55.0f},    {60.0f, 10.0f, true, 42.0f, 42.0f},
        {10.0f, -0.5f, true, 42.0f, 42.0f}, {10.0f, 20.0f, false, 42.0f, 42.0f}, // no trailer at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << (c.trailer ? "" : " none"));
        gen::FileOptions o = Options(2);
        o.trailerValues[0] = c.a;
        o.trailerValues[1] = c.b;
        o.trailer = c.trailer;
        ASSERT_TRUE(m_reader.Open(Write("raw7", o)));
        float a = -1, b = -1;
        EXPECT_TRUE(m_reader.ReadTrailer(a, b));
        EXPECT_EQ(a, c.ea);
        EXPECT_EQ(b, c.eb);
    }
}

TEST_F(ArchiveRawTest, PitchRollStatisticsAndMatrix)
{
    ASSERT_TRUE(m_reader.AllocBuffers());
    ASSERT_TRUE(m_reader.Open(Write("raw7", Options(4))));
    m_reader.FindPitchRollAverage();
    const AttitudeStatistics& s = m_reader.Statistics();
    // Pitch 1.0, 1.5, 2.0, 2.5; roll -1.0, -1.25, -1.5, -1.75.
    EXPECT_DOUBLE_EQ(s.meanPitch, 1.75);
    EXPECT_DOUBLE_EQ(s.minPitch, 1.0);
    EXPECT_DOUBLE_EQ(s.maxPitch, 2.5);
    EXPECT_NEAR(s.pitchDeviation, std::sqrt(1.25 / 4), 1e-12);
    EXPECT_DOUBLE_EQ(s.meanRoll, -1.375);
    EXPECT_DOUBLE_EQ(s.minRoll, -1.75);
    EXPECT_DOUBLE_EQ(s.maxRoll, -1.0);
    EXPECT_NEAR(s.meanRefractiveIndex, 1.34, 1e-6);
    EXPECT_NEAR(s.refractiveIndexDeviation, 0.0, 1e-9);
    ASSERT_EQ(m_reader.LineAttitudes().size(), 4u);
    EXPECT_EQ(m_reader.LineAttitudes()[3].heading, gen::LineHeading(3));
    const gen::HeaderValues v;
    // The matrix is built from the mean pitch and roll together with the header's tilt and pan, as
    // default HeaderValues gives them.
    const Matrix3 expected = GravityAlignMatrix(1.75, -1.375, v.tilt, v.pan, false);
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            EXPECT_NEAR(m_reader.AttitudeMatrix()[i][j], expected[i][j], 1e-12);
}

TEST_F(ArchiveRawTest, Tq3nSensorUsesPitchRollMatrix)
{
    ASSERT_TRUE(m_reader.AllocBuffers());
    gen::FileOptions o = Options(2);
    o.values.model = 3;
    o.values.letter = 'N';
    // DIRECTION_SEL 7 is the mount this test pairs with a model 3, letter N sensor.
    m_config.DIRECTION_SEL = 7;
    ASSERT_TRUE(m_reader.Open(Write("raw7", o)));
    EXPECT_TRUE(m_reader.IsTq3n());
    m_reader.FindPitchRollAverage();
    // Pitch 1.0 and 1.5, roll -1.0 and -1.25; negated on the inverted mount.
    const Matrix3 expected = AttitudeMatrixPitchRoll(-1.25, 1.125);
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            EXPECT_NEAR(m_reader.AttitudeMatrix()[i][j], expected[i][j], 1e-12);
}

TEST_F(ArchiveRawTest, FileCutShortKeepsItsWholeLines)
{
    ASSERT_TRUE(m_reader.AllocBuffers());
    struct Case {
        const char* format;
        int version, lineFormat;
    };
    const Case cases[] = {{"raw7", 7, 3}, {"raw5", 5, 4}, {"raw4", 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        m_lines.clear();
        gen::FileOptions o = Options(4, c.lineFormat);
        const int64_t n = o.values.pulsesPerLine, s = o.values.samplesPerSegment;
        // The header size comes from the generator for each version, so the cut lands at the same
        // spot within the lines for every layout.
        const int64_t start = static_cast<int64_t>(gen::RawHeader(c.version, o).size());
        const int64_t line = c.version >= 5 ? NewLineSize(c.version, c.lineFormat, n, s) : OldLineSize(s, n, n);
        o.truncateAt = start + 3 * line - 5; // inside line 2
        const std::string path = Write(c.format, o);
        ASSERT_TRUE(m_reader.Open(path));
        EXPECT_EQ(m_reader.LineCount(), 2u);
        EXPECT_EQ(m_reader.Header().LineCount(), 2u);
        // The shortened file is reported as a notice naming the path, not as an error, and the
        // file still opens.
        EXPECT_TRUE(Logged(1, path));
        EXPECT_TRUE(Logged(1, "2 of 4 scan lines present, 2 missing"));
        LineBuffers b;
        RawLineBuffers out = b.Spans();
        EXPECT_TRUE(m_reader.ReadScanRawLine(1, out));
        EXPECT_EQ(out.pulseTime[3], gen::PulseTimeWord(1, 3));
        // A partial line counts as beyond the end, so reading it fails like any line past
        // LineCount.
        EXPECT_FALSE(m_reader.ReadScanRawLine(2, out));
        // Statistics over the two lines read: pitch 1.0 and 1.5 (the header's
        // pitch for every line of the old versions).
        m_reader.FindPitchRollAverage();
        // For version 5 and up, the mean of 1.0 and 1.5 is 1.25. The old version gives the header
        // pitch, since every line carries it.
        EXPECT_DOUBLE_EQ(m_reader.Statistics().meanPitch, c.version >= 5 ? 1.25 : o.values.pitch);
        EXPECT_EQ(m_reader.LineAttitudes().size(), 2u);
    }
}

TEST_F(ArchiveRawTest, FileWithoutLines)
{
    gen::FileOptions o = Options(0);
    ASSERT_TRUE(m_reader.Open(Write("raw7", o)));
    EXPECT_EQ(m_reader.LineCount(), 0u);
    // With no lines, any line read fails, and the statistics below stay at zero instead of
    // dividing by a count of zero.
    EXPECT_FALSE(m_reader.ReadScanRaw(0));
    m_reader.FindPitchRollAverage();
    EXPECT_EQ(m_reader.LineAttitudes().size(), 0u);
    EXPECT_EQ(m_reader.Statistics().meanPitch, 0.0);
    float a = 0, b = 0;
    EXPECT_TRUE(m_reader.ReadTrailer(a, b));
    // These are the generator's default trailer values, the same as the first Trailer case.
    EXPECT_EQ(a, 12.5f);
    EXPECT_EQ(b, 25.0f);
}

TEST_F(ArchiveRawTest, BrokenFilesAreRefused)
{
    gen::FileOptions o = Options(4);
    // The version-7 header size; every cut below is measured from it, except the raw4 one, which
    // uses its own header.
    const int64_t start = static_cast<int64_t>(gen::RawHeader(7, o).size());
    struct Case {
        const char* format;
        int64_t truncateAt;
        std::string logged;
    };
    const int64_t newLine = NewLineSize(7, 3, o.values.pulsesPerLine, o.values.samplesPerSegment);
    const int64_t oldLine = OldLineSize(o.values.samplesPerSegment, o.values.pulsesPerLine, o.values.pulsesPerLine);
    const std::string newFits = "scan line record of " + std::to_string(newLine) + " bytes does not fit the file";
    const std::string oldFits = "scan line record of " + std::to_string(oldLine) + " bytes does not fit the file";
    const Case cases[] = {
        {"raw7", 3, "file ends inside its header"},
        {"raw7", 1000, "file ends inside its header"},
        {"raw4", 1000, "file ends inside its header"},
        {"raw7", start + 50, "no whole scan line after the header"},
        {"raw7", start + 390, newFits},
        {"raw4", static_cast<int64_t>(gen::RawHeader(4, o).size()) + 30, oldFits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " cut at " << c.truncateAt);
        m_lines.clear();
        o.truncateAt = c.truncateAt;
        const std::string path = Write(c.format, o);
        EXPECT_FALSE(m_reader.Open(path));
        EXPECT_FALSE(m_reader.IsOpen());
        // Every refusal is an error line that names the path, followed by the reason.
        EXPECT_TRUE(Logged(2, path + ": " + c.logged));
    }
}

// A header dated in a month that cannot be is refused with a line naming the
// month as a person counts it, whichever year form the header has (the
// since-1900 form counts months from 0: its 12 is the 13th month).
TEST_F(ArchiveRawTest, MonthThatCannotBeIsNamedAsCounted)
{
    struct Case {
        bool fullYear;
        int month; // as the header stores it
        const char* named;
    };
    const Case cases[] = {{false, 12, "month 13"}, {true, 13, "month 13"}, {true, 0, "month 0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.fullYear ? "full year, " : "since 1900, ") << c.month);
        m_lines.clear();
        gen::FileOptions o = Options(2);
        o.values.fullYear = c.fullYear;
        o.values.month = c.month;
        const std::string path = Write("raw7", o);
        EXPECT_FALSE(m_reader.Open(path));
        ASSERT_EQ(m_lines.size(), 1u);
        // The refusal must be the only line logged. The month is named as counted: the since-1900
        // form's stored 12 becomes 13, while full-year values stay as stored.
        EXPECT_EQ(m_lines[0].second, "ERROR: " + path + ": recorded at a time that cannot be (" + c.named + ")");
        EXPECT_EQ(m_lines[0].first, 2);
    }
}

// Lines of more pulses than the line buffers hold (8 here) deliver their
// first 8 pulses, each as the file holds it; a file is refused only when the
// pulses delivered would not fit the sample buffer (8 x 16 samples).
TEST_F(ArchiveRawTest, CountsOverTheLimitsAreCutOrRefused)
{
    // The buffers are allocated after the limits change, so their sizes follow the new limits.
    SetScanSizeLimits(5, 8, 2047, 16); // 8 pulses per line, 8 x 16 samples
    ASSERT_TRUE(m_reader.AllocBuffers());
    struct Case {
        const char* format;
        int lineFormat;
        uint16_t pulses, samples;
        bool opens;
        uint16_t delivered = 0; // the pulses when they are not all
    };
    // Refusals come from pulses delivered times samples exceeding 8 * 16 = 128: 8 * 17 = 136, 4 *
    // 40 = 160 and 4 * 33 = 132 fail, while 4 * 32 = 128 fits. Format 4 ignores samples, and more
    // than 8 pulses are cut to 8.
    const Case cases[] = {
        {"raw7", 3, 8, 16, true},
        {"raw7", 3, 9, 8, true, 8},
        {"raw7", 3, 12, 16, true, 8},
        {"raw7", 3, 9, 17, false}, // 8 x 17 samples do not fit
        {"raw7", 3, 4, 40, false},
        {"raw7", 3, 4, 32, true},
        {"raw7", 4, 8, 40, true}, // format 4 carries no samples
        {"raw7", 4, 9, 4, true, 8},
        {"raw4", 3, 8, 16, true},
        {"raw4", 3, 9, 4, true, 8},
        {"raw3", 3, 4, 33, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " format " << c.lineFormat << " " << c.pulses << " x "
                                        << c.samples);
        m_lines.clear();
        gen::FileOptions o = Options(2, c.lineFormat);
        o.values.pulsesPerLine = c.pulses;
        o.values.samplesPerSegment = c.samples;
        const std::string path = Write(c.format, o);
        EXPECT_EQ(m_reader.Open(path), c.opens);
        if (!c.opens) {
            EXPECT_TRUE(Logged(2, path + ": ")) << "no error naming the file";
            continue;
        }
        const uint16_t n = c.delivered ? c.delivered : c.pulses;
        // The notice about cut pulses must appear exactly when pulses were cut, and it must name
        // the file's own pulse count.
        EXPECT_EQ(Logged(1, path + ": " + std::to_string(c.pulses) + " pulses per line, only the first 8"),
                  c.delivered != 0);
        // The caller buffers are sized to exactly what is delivered. This shows that the reader
        // needs no room for the pulses it cuts, and none for samples in format 4.
        const size_t samplesRead = c.lineFormat == 4 ? 0 : n * c.samples;
        std::vector<uint16_t> samples(samplesRead);
        std::vector<double> refs(n);
        std::vector<uint32_t> times(n);
        std::vector<float> angles(n);
        RawLineBuffers out{samples, refs, times, angles};
        for (uint32_t l : {1u, 0u}) {
            SCOPED_TRACE(l);
            ASSERT_TRUE(m_reader.ReadScanRawLine(l, out));
            EXPECT_EQ(out.pulses, n);
            for (uint32_t p = 0; p < n; ++p) {
                EXPECT_EQ(times[p], gen::PulseTimeWord(l, p)) << p;
                if (c.lineFormat == 4)
                    continue;
                EXPECT_EQ(refs[p], gen::PulseReference(l, p)) << p;
                EXPECT_EQ(angles[p], gen::PulseAzimuth(l, p)) << p;
                for (uint32_t k = 0; k < c.samples; ++k)
                    ASSERT_EQ(samples[p * c.samples + k], gen::Sample(l, p, k)) << p << " " << k;
            }
        }
    }
}

TEST_F(ArchiveRawTest, LinesAboveTheLimitAreCut)
{
    // With these limits, the generated five-line file is expected to open as three lines.
    SetScanSizeLimits(5, 1450, 3, 1900);
    gen::FileOptions o = Options(5);
    ASSERT_TRUE(m_reader.Open(Write("raw7", o)));
    EXPECT_EQ(m_reader.LineCount(), 3u);
    EXPECT_EQ(m_reader.Header().LineCount(), 3u);
    EXPECT_FALSE(m_reader.ReadScanRaw(3));
    EXPECT_TRUE(m_reader.ReadScanRaw(2));
}

TEST_F(ArchiveRawTest, LineThatDoesNotMatchLineZeroFails)
{
    ASSERT_TRUE(m_reader.AllocBuffers());
    gen::FileOptions o = Options(4);
    std::vector<uint8_t> bytes = gen::MakeScanFile("raw7", o);
    const size_t start = gen::RawHeader(7, o).size();
    const size_t line = static_cast<size_t>(NewLineSize(7, 3, o.values.pulsesPerLine, o.values.samplesPerSegment));
    le::PutU16(bytes.data(), start + 2 * line + 7 + 371, 3); // line 2 claims 3 pulses
    le::PutU16(bytes.data(), start + 1 * line, 4); // line 1 claims line format 4
    const std::string path = m_dir.File("m.raw");
    testsupport::WriteAll(path, bytes);
    ASSERT_TRUE(m_reader.Open(path));
    LineBuffers b;
    RawLineBuffers out = b.Spans();
    EXPECT_FALSE(m_reader.ReadScanRawLine(2, out));
    EXPECT_FALSE(m_reader.ReadScanRawLine(1, out));
    EXPECT_TRUE(m_reader.ReadScanRawLine(3, out));
    EXPECT_EQ(out.pulseTime[0], gen::PulseTimeWord(3, 0));
    // The logged error names the path and the mismatched line number.
    EXPECT_TRUE(Logged(2, path + ": scan line 2"));
}

TEST_F(ArchiveRawTest, OldLineWithWrongMagicFails)
{
    ASSERT_TRUE(m_reader.AllocBuffers());
    gen::FileOptions o = Options(3);
    std::vector<uint8_t> bytes = gen::MakeScanFile("raw4", o);
    const size_t start = gen::RawHeader(4, o).size();
    const size_t n = o.values.pulsesPerLine;
    const size_t line = static_cast<size_t>(OldLineSize(o.values.samplesPerSegment, n, n));
    le::PutU16(bytes.data(), start + line, 0x1CED);
    const std::string path = m_dir.File("w.raw");
    testsupport::WriteAll(path, bytes);
    ASSERT_TRUE(m_reader.Open(path));
    LineBuffers b;
    RawLineBuffers out = b.Spans();
    EXPECT_FALSE(m_reader.ReadScanRawLine(1, out));
    ASSERT_TRUE(m_reader.ReadScanRawLine(2, out));
    EXPECT_EQ(out.samples[5], gen::Sample(2, 0, 5));
}

TEST_F(ArchiveRawTest, OldScanModeWithOneAngle)
{
    ASSERT_TRUE(m_reader.AllocBuffers());
    // For scan modes 1 and 6, the expected azimuths in the loop below are all one value.
    for (uint8_t mode : {1, 6}) {
        SCOPED_TRACE(static_cast<int>(mode));
        gen::FileOptions o = Options(3);
        o.values.scanMode = mode;
        ASSERT_TRUE(m_reader.Open(Write("raw3", o)));
        LineBuffers b;
        RawLineBuffers out = b.Spans();
        ASSERT_TRUE(m_reader.ReadScanRawLine(2, out));
        for (uint32_t p = 0; p < o.values.pulsesPerLine; ++p) {
            // Every pulse gets pulse 0's azimuth, while the references stay per pulse.
            EXPECT_EQ(out.firstAngle[p], gen::PulseAzimuth(2, 0));
            EXPECT_EQ(out.pulseReference[p], gen::PulseReference(2, p));
        }
        // Index s + 1 is sample 1 of pulse 1. This checks that samples keep their per-pulse
        // spacing when the per-pulse angles are missing.
        EXPECT_EQ(out.samples[o.values.samplesPerSegment + 1], gen::Sample(2, 1, 1));
    }
}

TEST_F(ArchiveRawTest, SmallCallerBuffersAndUnknownLinesFail)
{
    ASSERT_TRUE(m_reader.AllocBuffers());
    ASSERT_TRUE(m_reader.Open(Write("raw7", Options(2))));
    std::vector<uint16_t> samples(4);
    std::vector<double> refs(16);
    std::vector<uint32_t> times(16);
    std::vector<float> angles(2);
    RawLineBuffers small{samples, refs, times, angles};
    // Four sample words and two angles are too few for a generated line, so the read fails before
    // writing.
    EXPECT_FALSE(m_reader.ReadScanRawLine(0, small));
    // Samples may be left out, but a zero-length angle span still fails the read.
    RawLineBuffers noSamples{{}, refs, times, std::span<float>(angles.data(), 0)};
    EXPECT_FALSE(m_reader.ReadScanRawLine(0, noSamples));
    std::vector<float> enough(16);
    RawLineBuffers withoutSamples{{}, refs, times, enough};
    // An empty sample span is accepted when the other buffers are large enough; the samples are
    // simply not delivered.
    EXPECT_TRUE(m_reader.ReadScanRawLine(0, withoutSamples));
    EXPECT_FALSE(m_reader.ReadScanRawLine(2, withoutSamples));
    // 70000 is above any 16-bit value and far past the two lines; it must fail rather than wrap
    // around to a valid line.
    EXPECT_FALSE(m_reader.ReadScanRawLine(70000, withoutSamples));
}

TEST_F(ArchiveRawTest, ReadingWithoutBuffersFails)
{
    ASSERT_TRUE(m_reader.Open(Write("raw7", Options(2))));
    LineBuffers b;
    RawLineBuffers out = b.Spans();
    // Without AllocBuffers, line reads fail even though the file is open.
    EXPECT_FALSE(m_reader.ReadScanRawLine(0, out));
    EXPECT_TRUE(m_reader.ReadScanRaw(1)); // headers need no line buffers
}

TEST_F(ArchiveRawTest, ConfiguredUpsampleOverridesTheHeader)
{
    m_config.UPSAMPLE = 4;
    ASSERT_TRUE(m_reader.Open(Write("raw7", Options(2))));
    // A nonzero configured upsample replaces the header's value, and the factor follows it as a
    // double.
    EXPECT_EQ(m_reader.Header().Upsample(), 4u);
    EXPECT_EQ(m_reader.Header().UpsampleFactor(), 4.0);
    m_config.UPSAMPLE = 0;
    ASSERT_TRUE(m_reader.Open(Write("raw7", Options(2), "b.raw")));
    // With UPSAMPLE at 0, the header's own value of 2 is kept.
    EXPECT_EQ(m_reader.Header().Upsample(), 2u);
}

TEST_F(ArchiveRawTest, HeaderPartsWithoutTemperature)
{
    gen::FileOptions o = Options(2);
    o.values.temperature = -100.0;
    ASSERT_TRUE(m_reader.Open(Write("raw7", o)));
    // With temperature at -100, the copied header parts report a refractive index of 1.0, while
    // Header keeps the file's value.
    EXPECT_EQ(m_reader.CopyHeaderParts().RefractiveIndex(), 1.0);
    EXPECT_EQ(m_reader.Header().RefractiveIndex(), o.values.refractiveIndex);
    // This is the same value the time table gives for 2025, day 60, 10:20:30.4, the time the
    // generator writes by default.
    EXPECT_NEAR(m_reader.LineTimeSeconds(), 794102400.0 + 37230.4, 1e-6);
}

TEST_F(ArchiveRawTest, ReadersShareAFile)
{
    const std::string path = Write("raw7", Options(3));
    // The second reader gets the same config, and with it the same log, but its own buffers and
    // file state.
    ArchiveRaw second;
    second.SetConfig(&m_config);
    ASSERT_TRUE(m_reader.AllocBuffers());
    ASSERT_TRUE(second.AllocBuffers());
    ASSERT_TRUE(m_reader.Open(path));
    ASSERT_TRUE(second.Open(path));
    LineBuffers a, b;
    RawLineBuffers outA = a.Spans(), outB = b.Spans();
    ASSERT_TRUE(m_reader.ReadScanRawLine(2, outA));
    ASSERT_TRUE(second.ReadScanRawLine(1, outB));
    // Each reader returns the line it asked for, so reading through one does not move the other's
    // position.
    EXPECT_EQ(outA.pulseTime[1], gen::PulseTimeWord(2, 1));
    EXPECT_EQ(outB.pulseTime[1], gen::PulseTimeWord(1, 1));
}

} // namespace
