#include "processing/ProcessFileMultiCore.h"
#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/StatusLog.h"
#include "output/OutputWriter.h"
#include "platform/HostPath.h"
#include "platform/ProcessorCount.h"
#include "sensorfiles/ArchiveRiaat.h"
#include "tests/support/TestSupport.h"
#include "tools/scanfilegen/WallScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using scanfilegen::WallScan;

// Line blocks of the split: every line in exactly one block, blocks in order.
TEST(SplitScanLinesTest, EveryLineIsCoveredOnce)
{
    struct Case {
        uint32_t lines;
        int32_t engines;
    } cases[] = {{10, 4}, {7, 2}, {0, 1}, {0, 4}, {0, 10}, {2047, 7}, {1, 10}, {3810, 10}, {5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lines << " lines on " << c.engines << " engines");
        std::vector<LineBlock> blocks = SplitScanLines(c.lines, c.engines);
        ASSERT_EQ(blocks.size(), static_cast<size_t>(c.engines));
        std::vector<int> seen(c.lines, 0);
        int32_t next = 0;
        for (const LineBlock& b : blocks) {
            if (b.first > b.last)
                continue;
            EXPECT_EQ(b.first, next);
            for (int32_t l = b.first; l <= b.last; ++l) {
                ASSERT_GE(l, 0);
                ASSERT_LT(l, static_cast<int32_t>(c.lines));
                ++seen[static_cast<size_t>(l)];
            }
            next = b.last + 1;
        }
        for (uint32_t l = 0; l < c.lines; ++l)
            EXPECT_EQ(seen[l], 1) << "line " << l;
    }
}

TEST(SplitScanLinesTest, BlocksOfTheWorkedExamples)
{
    struct Case {
        uint32_t lines;
        int32_t engines;
        std::vector<std::pair<int32_t, int32_t>> blocks; // non-empty blocks; the rest empty
    } cases[] = {
        {10, 4, {{0, 3}, {4, 7}, {8, 9}}},
        {7, 2, {{0, 4}, {5, 6}}},
        {2047, 7, {{0, 292}, {293, 585}, {586, 878}, {879, 1171}, {1172, 1464}, {1465, 1757}, {1758, 2046}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lines << " lines on " << c.engines << " engines");
        std::vector<LineBlock> blocks = SplitScanLines(c.lines, c.engines);
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (i < c.blocks.size()) {
                EXPECT_EQ(blocks[i].first, c.blocks[i].first) << i;
                EXPECT_EQ(blocks[i].last, c.blocks[i].second) << i;
            } else {
                EXPECT_GT(blocks[i].first, blocks[i].last) << i;
            }
        }
    }
}

struct Point {
    uint16_t line;
    uint32_t sample;
    double x, y, z, range;
    uint16_t intensity;
    bool operator<(const Point& o) const { return std::tie(line, sample) < std::tie(o.line, o.sample); }
};

class ProcessFileMultiCoreTest : public ::testing::Test {
protected:
    static constexpr uint32_t kLines = 12;
    static constexpr uint32_t kPulses = 40;
    static constexpr uint32_t kSamples = 400;
    static constexpr double kWall = 5.0;

    void SetUp() override
    {
        SetScanSizeLimits(5, 64, 64, 600);
        testsupport::WritePulseTemplate(WallScan::TemplateBytes());
        log.SetEchoSink([this](int level, const char* text) {
            std::lock_guard lock(linesMutex);
            lines.push_back({level, text});
        });
        config.INPUT_FILE_MODE = ProcessFileMultiCore::kRaw;
        config.STATIC_PROCESSING = 1;
        config.POINTS_PER_PULSE = 1;
        config.MIN_RANGE_M = 0.5f;
        config.MAX_RANGE_M = 40.0f;
        // A mount rotation (all zeros would mean no rotation: one point a line).
        config.INS_FACTORY_R_X1X = config.INS_FACTORY_R_X2Y = config.INS_FACTORY_R_X3Z = 1.0f;
        // The record's default angle scales: RIAAT readers multiply every
        // pulse's angles by them, so a zero record would aim every beam
        // straight ahead.
        config.SCALE_AZ = config.SCALE_EL = 1.0f;
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::lock_guard lock(linesMutex);
            for (const auto& l : lines)
                std::printf("log %d: %s\n", l.first, l.second.c_str());
        }
        SetProcessorCountOverride(0);
        SetNormalScanSizeLimits();
    }

    std::string WallFile(const std::string& name, uint32_t lines = kLines)
    {
        WallScan scene(kWall, lines, kPulses);
        std::string path = dir.File(name);
        EXPECT_TRUE(scanfilegen::WriteFile(path, scene.MakeFile(kSamples)));
        return path;
    }

    // A SRIAT file of an S-model sensor (model 3) from the generator.
    static void WriteSriat(const std::string& path, uint32_t lines, uint32_t pulses)
    {
        ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("sriatgen"), path, "--lines", std::to_string(lines),
                                           "--pulses", std::to_string(pulses), "--letter", "S", "--model", "3"}),
                  0);
    }

    std::unique_ptr<ProcessFileMultiCore> MakeProcessor(int processors)
    {
        SetProcessorCountOverride(processors);
        auto p = std::make_unique<ProcessFileMultiCore>(&config, &log);
        {
            std::lock_guard lock(idleMutex);
            ended.clear(); // each processor numbers its files from 1
        }
        p->SetIdleNotice([this](uint64_t file) {
            std::lock_guard lock(idleMutex);
            ended.push_back(file);
            idleCv.notify_all();
        });
        return p;
    }

    // Waits for the idle notice of the given file (a generous bound, not a
    // timing): a notice of another file does not end the wait.
    bool WaitEnded(uint64_t file)
    {
        std::unique_lock lock(idleMutex);
        return idleCv.wait_for(lock, std::chrono::seconds(120),
                               [&] { return std::find(ended.begin(), ended.end(), file) != ended.end(); });
    }

    std::vector<uint64_t> Ended()
    {
        std::lock_guard lock(idleMutex);
        return ended;
    }

    std::vector<Point> Run(ProcessFileMultiCore& p, const std::string& path)
    {
        EXPECT_TRUE(p.ProcessFile(path, &config, 3, "", false));
        EXPECT_TRUE(WaitEnded(p.FileNumber()));
        EXPECT_FALSE(p.IsBusy());
        EXPECT_FALSE(p.LastFileFailed());
        std::vector<Point> out;
        PointArray& a = *p.MainPoints();
        for (uint32_t i = 0; i < a.Count(); ++i) {
            const PointRecord& r = a[i];
            out.push_back({r.line, r.sample, r.x, r.y, r.z, r.range, r.intensity});
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The points of a RIAAT archive, one return a pulse, as the reader builds
    // them with the run's settings.
    std::vector<Point> ReadArchive(const std::string& path)
    {
        ConfigRecord settings = config;
        settings.ENABLE_RIAAT = 0;
        ArchiveRiaat reader(&settings, &log);
        std::vector<Point> out;
        EXPECT_TRUE(reader.Open(path));
        EXPECT_EQ(reader.LineCount(), kLines);
        reader.FindPitchRollAverage();
        PointArray points;
        EXPECT_TRUE(points.Resize(kLines * kPulses * 5));
        for (uint32_t l = 0; l < kLines; ++l) {
            bool grew = false;
            reader.SetupRangeHistogram(&settings);
            EXPECT_TRUE(reader.ReadScanRiaat(l, points, 1, 0.5f, 40.0f, grew, 0.0f, false)) << l;
        }
        reader.Close();
        for (uint32_t i = 0; i < points.Count(); ++i) {
            const PointRecord& r = points[i];
            out.push_back({r.line, r.sample, r.x, r.y, r.z, r.range, r.intensity});
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // A RIAAT 3.2 file of 16 pulses a line, two returns a pulse, from the
    // generator's formulas (azimuth -30 + 0.5 p + 0.001 l degrees).
    std::string RiaatFile(char letter)
    {
        scanfilegen::FileOptions o;
        o.lines = kLines;
        o.values.pulsesPerLine = 16;
        o.values.model = 3;
        o.values.letter = letter;
        o.values.returnsPerPulse = 2;
        std::string path = dir.File(std::string("scan") + letter + ".riaat");
        EXPECT_TRUE(scanfilegen::WriteFile(path, scanfilegen::MakeScanFile("riaat3.2", o)));
        return path;
    }

    // RIAAT input over the engines of a processor count (constant motion
    // asks for one engine only when the engines are made, so it is set after).
    // Pipeline scans keep the sector from -45 to 45 degrees, which holds the
    // fixture's azimuths.
    std::vector<Point> RunRiaat(const std::string& path, int processors, uint8_t constantMotion)
    {
        config.INPUT_FILE_MODE = ProcessFileMultiCore::kRiaat;
        config.START_ANGLE_DEG = -45.0f;
        config.END_ANGLE_DEG = 45.0f;
        config.CONST_MOTION_ENABLE = 0;
        auto p = MakeProcessor(processors);
        EXPECT_TRUE(p->InitEngines());
        config.CONST_MOTION_ENABLE = constantMotion;
        std::vector<Point> points = Run(*p, path);
        EXPECT_EQ(p->ActiveEngineCount(), processors == 2 ? 1 : 4);
        return points;
    }

    bool Logged(const std::string& text)
    {
        std::lock_guard lock(linesMutex);
        return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.second == text; });
    }

    testsupport::ScopedRoot root;
    testsupport::TempDir dir;
    ConfigRecord config{};
    StatusLog log{nullptr, StatusLog::Threading::Manual};
    std::mutex linesMutex;
    std::vector<std::pair<int, std::string>> lines;
    std::mutex idleMutex;
    std::condition_variable idleCv;
    std::vector<uint64_t> ended; // the numbers of the idle notices, in order
};

TEST_F(ProcessFileMultiCoreTest, EngineCountFollowsTheProcessors)
{
    struct Case {
        int processors;
        uint8_t constantMotion;
        int engines;
    } cases[] = {{1, 0, 1}, {2, 0, 1}, {5, 0, 4}, {12, 0, 10}, {16, 0, 10}, {12, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.processors << " processors");
        config.CONST_MOTION_ENABLE = c.constantMotion;
        auto p = MakeProcessor(c.processors);
        ASSERT_TRUE(p->InitEngines());
        EXPECT_EQ(p->EngineCount(), c.engines);
        EXPECT_TRUE(Logged("Initialized " + std::to_string(c.engines) + " processing Engines"));
    }
}

// Every pulse of a scan of a flat wall 5 m ahead gives one point on the wall.
TEST_F(ProcessFileMultiCoreTest, WallScanPutsEveryPointOnTheWallPlane)
{
    auto p = MakeProcessor(5);
    ASSERT_TRUE(p->InitEngines());
    std::vector<Point> points = Run(*p, WallFile("wall.raw"));
    EXPECT_EQ(p->ActiveEngineCount(), 4);
    EXPECT_EQ(config.TQ_TYPE, 4); // model digit 3
    EXPECT_EQ(config.TZERO_PROCESSING, 1);
    ASSERT_EQ(points.size(), kLines * kPulses);
    WallScan scene(kWall, kLines, kPulses);
    size_t i = 0;
    for (uint32_t l = 0; l < kLines; ++l) {
        for (uint32_t q = 0; q < kPulses; ++q, ++i) {
            SCOPED_TRACE(::testing::Message() << "line " << l << " pulse " << q);
            EXPECT_EQ(points[i].line, l);
            EXPECT_EQ(points[i].sample, 1000u * q + l); // the pulse's time word
            EXPECT_NEAR(points[i].y, kWall, 0.01);
        }
    }
    // The scan spans the wall: points 1 m and more apart across the lines.
    auto [lo, hi] = std::minmax_element(points.begin(), points.end(),
                                        [](const Point& a, const Point& b) { return a.x < b.x; });
    EXPECT_GT(hi->x - lo->x, 1.0);
}

// A RAW file whose lines hold more pulses (80) than MaxPointsPerLine (64,
// the fixture's sizing) is processed with 64 pulses a line, each of them
// giving its point on the wall as in a file of 64 pulses. With 580 samples a
// pulse the header is too large for the waveform buffers ((600 + 20) x 64 <
// 580 x 80): the engine cuts it with its warnings, the samples per segment
// staying the file's 580 (a cut never raises them); with 400 samples it is
// not, and only the reader says that it reads 64. With RIAAT output the
// archive holds the 64 pulses of each line and reads back as the points the
// engine made.
TEST_F(ProcessFileMultiCoreTest, LinesOfMorePulsesThanTheLimitAreProcessedCut)
{
    constexpr uint32_t kWide = 80, kLimit = 64;
    struct Case {
        uint32_t samples;
        bool engineCut;
    } cases[] = {{580, true}, {400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        lines.clear();
        WallScan scene(kWall, kLines, kWide);
        const std::string path = dir.File("wide" + std::to_string(c.samples) + ".raw");
        ASSERT_TRUE(scanfilegen::WriteFile(path, scene.MakeFile(c.samples)));
        const std::string target = dir.File("target" + std::to_string(c.samples));
        std::filesystem::create_directories(target);
        std::snprintf(config.TARGET, sizeof config.TARGET, "%s", target.c_str());
        for (uint8_t archive : {0, 1}) {
            SCOPED_TRACE(archive ? "with RIAAT output" : "without RIAAT output");
            config.ENABLE_RIAAT = archive;
            auto p = MakeProcessor(5);
            ASSERT_TRUE(p->InitEngines());
            std::vector<Point> points = Run(*p, path);
            EXPECT_EQ(Logged("Warning: Max Pts per line too large for Processing!"), c.engineCut);
            EXPECT_EQ(Logged("Adjusted number of AZ steps to 64"), c.engineCut);
            EXPECT_EQ(Logged("New number of Samples Per Segment = 580"), c.engineCut);
            ASSERT_EQ(points.size(), kLines * kLimit);
            size_t i = 0;
            for (uint32_t l = 0; l < kLines; ++l) {
                for (uint32_t q = 0; q < kLimit; ++q, ++i) {
                    SCOPED_TRACE(::testing::Message() << "line " << l << " pulse " << q);
                    EXPECT_EQ(points[i].line, l);
                    EXPECT_EQ(points[i].sample, 1000u * q + l);
                    EXPECT_NEAR(points[i].y, kWall, 0.01);
                }
            }
            if (!archive)
                continue;
            std::vector<std::string> archives;
            for (const auto& e : std::filesystem::directory_iterator(target))
                archives.push_back(e.path().string());
            ASSERT_EQ(archives.size(), 1u);
            {
                ArchiveRiaat reader(&config, &log);
                ASSERT_TRUE(reader.Open(archives[0]));
                EXPECT_EQ(reader.Header().PulsesPerLine(), kLimit); // no padded pulses
            }
            std::vector<Point> archived = ReadArchive(archives[0]);
            ASSERT_EQ(archived.size(), points.size());
            for (size_t k = 0; k < points.size(); ++k) {
                SCOPED_TRACE(::testing::Message() << "archived line " << points[k].line << " pulse "
                                                  << points[k].sample / 1000);
                EXPECT_EQ(archived[k].line, points[k].line);
                EXPECT_EQ(archived[k].sample, points[k].sample);
                EXPECT_NEAR(archived[k].y, kWall, 0.01);
            }
        }
    }
}

TEST_F(ProcessFileMultiCoreTest, OneEngineAndFourEnginesGiveTheSamePoints)
{
    std::string path = WallFile("wall.raw");
    std::vector<Point> runs[2];
    const int processors[2] = {2, 5};
    for (int k = 0; k < 2; ++k) {
        auto p = MakeProcessor(processors[k]);
        ASSERT_TRUE(p->InitEngines());
        runs[k] = Run(*p, path);
        EXPECT_EQ(p->ActiveEngineCount(), k == 0 ? 1 : 4);
    }
    ASSERT_EQ(runs[0].size(), kLines * kPulses);
    ASSERT_EQ(runs[1].size(), runs[0].size());
    for (size_t i = 0; i < runs[0].size(); ++i) {
        SCOPED_TRACE(i);
        const Point& a = runs[0][i];
        const Point& b = runs[1][i];
        EXPECT_EQ(a.line, b.line);
        EXPECT_EQ(a.sample, b.sample);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
        EXPECT_EQ(a.range, b.range);
        EXPECT_EQ(a.intensity, b.intensity);
    }
}

// A second file must not keep the first file's points: counts and cursors of
// every engine's array start again.
// With CSV output on, each engine fills the CSV writer's entries of its own
// lines from the line headers (the generator's line formulas).
TEST_F(ProcessFileMultiCoreTest, EnginesFillTheCsvLineEntriesOfTheirLines)
{
    std::string target = dir.File("target");
    std::filesystem::create_directories(target);
    std::snprintf(config.TARGET, sizeof config.TARGET, "%s", target.c_str());
    config.ENABLE_CSV = 1;
    auto p = MakeProcessor(5);
    ASSERT_TRUE(p->InitEngines());
    EXPECT_EQ(Run(*p, WallFile("wall.raw")).size(), kLines * kPulses);
    for (uint32_t l = 0; l < kLines; ++l) {
        SCOPED_TRACE(l);
        const CsvLineEntry* e = p->Outputs().Csv().LineEntry(l);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->index, 1.34f);
        EXPECT_EQ(e->attitude[0], 1.0 + 0.5 * l); // pitch
        EXPECT_EQ(e->attitude[1], -1.0 - 0.25 * l); // roll
        EXPECT_EQ(e->attitude[2], 90.0 + l); // heading
        EXPECT_EQ(e->panTilt[0], 10.5);
        EXPECT_EQ(e->panTilt[1], -20.25);
        EXPECT_EQ(e->environment[0], 8.5f);
        EXPECT_EQ(e->environment[1], 35.25f);
        EXPECT_EQ(e->environment[2], 101.5f);
        EXPECT_EQ(e->time.second, (30 + l) % 60);
    }
}

// The main array keeps the header of every scan line beside the points,
// whichever engine read the line (the SRIAT output takes its line records
// from them): RAW and RIAAT input on four engines.
TEST_F(ProcessFileMultiCoreTest, MainArrayHoldsTheHeaderOfEveryLine)
{
    scanfilegen::FileOptions riaat;
    riaat.lines = kLines;
    riaat.values.pulsesPerLine = 16;
    riaat.values.model = 3;
    riaat.values.letter = 'S';
    const std::string riaatPath = dir.File("scan.riaat");
    ASSERT_TRUE(scanfilegen::WriteFile(riaatPath, scanfilegen::MakeScanFile("riaat3.2", riaat)));
    struct Case {
        int mode;
        std::string path;
    } cases[] = {{ProcessFileMultiCore::kRaw, WallFile("wall.raw")}, {ProcessFileMultiCore::kRiaat, riaatPath}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        config.INPUT_FILE_MODE = c.mode;
        auto p = MakeProcessor(5);
        ASSERT_TRUE(p->InitEngines());
        EXPECT_FALSE(Run(*p, c.path).empty());
        EXPECT_EQ(p->ActiveEngineCount(), 4);
        for (uint32_t l = 0; l < kLines; ++l) {
            SCOPED_TRACE(l);
            const ScanLineHeader* h = p->MainPoints()->LineHeader(l);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(h->LineNumber(), l);
            EXPECT_EQ(h->RefractiveIndex(), 1.34f);
            EXPECT_EQ(h->Time().second, (30 + l) % 60);
            EXPECT_EQ(h->Pitch(), 1.0 + 0.5 * l);
        }
    }
}

TEST_F(ProcessFileMultiCoreTest, EachFileStartsWithEmptyArrays)
{
    auto p = MakeProcessor(5);
    ASSERT_TRUE(p->InitEngines());
    std::string path = WallFile("wall.raw");
    EXPECT_EQ(Run(*p, path).size(), kLines * kPulses);
    EXPECT_EQ(Run(*p, path).size(), kLines * kPulses);
}

// RIAAT lines hold their returns: the engines only read them into points,
// each engine its own block, with or without constant motion, for the
// tangent optics and for the pipeline optics (letters P and M).
TEST_F(ProcessFileMultiCoreTest, RiaatInputGivesTheSamePointsOnOneAndOnFourEngines)
{
    struct Case {
        char letter;
        uint8_t constantMotion;
    } cases[] = {{'S', 0}, {'S', 1}, {'P', 0}, {'P', 1}, {'M', 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.letter << int(c.constantMotion));
        std::string path = RiaatFile(c.letter);
        config.CONST_MOTION_M_SCANLINE = 0.5f;
        std::vector<Point> runs[2];
        const int processors[2] = {2, 5};
        for (int k = 0; k < 2; ++k) {
            runs[k] = RunRiaat(path, processors[k], c.constantMotion);
            ASSERT_FALSE(HasFatalFailure());
        }
        ASSERT_EQ(runs[0].size(), kLines * 16);
        ASSERT_EQ(runs[1].size(), runs[0].size());
        std::set<uint16_t> linesSeen;
        for (size_t i = 0; i < runs[0].size(); ++i) {
            SCOPED_TRACE(i);
            const Point& a = runs[0][i];
            const Point& b = runs[1][i];
            linesSeen.insert(a.line);
            EXPECT_EQ(a.line, b.line);
            EXPECT_EQ(a.sample, b.sample);
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.y, b.y);
            EXPECT_EQ(a.z, b.z);
            EXPECT_EQ(a.range, b.range);
        }
        EXPECT_EQ(linesSeen.size(), kLines);
    }
}

// A pipeline sensor moving at constant speed: line l lies (l + 1) steps along
// the track (z) whichever engine reads it, so every engine's block starts at
// its first line times the step. Pipeline points are polar about the
// spinner axis: x, y = R (cos az, sin az), z = R sin(el) + position, with the
// fixture's elevation el = -10 + 0.25 l degrees.
TEST_F(ProcessFileMultiCoreTest, PipelineRiaatInputPlacesEachLineItsStepsAlongTheTrack)
{
    const double step = 0.5;
    config.CONST_MOTION_M_SCANLINE = static_cast<float>(step);
    for (char letter : {'P', 'M'}) {
        std::string path = RiaatFile(letter);
        for (int processors : {2, 5}) {
            SCOPED_TRACE(::testing::Message() << letter << " with " << processors << " processors");
            std::vector<Point> points = RunRiaat(path, processors, 1);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(points.size(), kLines * 16);
            for (const Point& q : points) {
                SCOPED_TRACE(::testing::Message() << "line " << q.line << " pulse " << q.sample / 1000);
                const double el = (-10.0 + 0.25 * q.line) * PI / 180.0;
                const double along = q.z - std::sin(el) * std::hypot(q.x, q.y);
                EXPECT_NEAR(along, (q.line + 1) * step, 1e-4);
            }
        }
    }
}

// CRIAAT and SRIAT files hold points already: they are read whole into the
// main array, without engines; a damaged file is a failure.
TEST_F(ProcessFileMultiCoreTest, SriatInputIsReadWholeIntoTheMainArray)
{
    auto p = MakeProcessor(5);
    ASSERT_TRUE(p->InitEngines());
    std::string path = dir.File("scan.sriat");
    WriteSriat(path, 6, 10);
    std::string cut = dir.File("cut.sriat");
    std::vector<uint8_t> bytes = testsupport::ReadAll(path);
    bytes.resize(20);
    testsupport::WriteAll(cut, bytes);
    config.INPUT_FILE_MODE = ProcessFileMultiCore::kSriat;
    config.MIN_RANGE_M = 0.0f;
    config.MAX_RANGE_M = 100.0f;

    EXPECT_FALSE(p->ProcessFile(cut, &config, 3, "", false));
    EXPECT_TRUE(Logged("ERROR: " + cut + ": cannot read the scan file"));
    EXPECT_FALSE(p->IsBusy());
    EXPECT_FALSE(log.Processing().IsOpen());

    std::vector<Point> points = Run(*p, path);
    EXPECT_EQ(p->ActiveEngineCount(), 1);
    EXPECT_EQ(p->ScanLines(), 6u);
    EXPECT_EQ(points.size(), 6u * 10u); // one return kept of each pulse
    std::set<uint16_t> linesSeen;
    for (const Point& q : points)
        linesSeen.insert(q.line);
    EXPECT_EQ(linesSeen.size(), 6u);

    // Engine 0 reports the file's statistics record. The generator's lines
    // have attitude values 100 + l (roll) and -200 - l (pitch), l = 0 to 5:
    // means 102.5 and -202.5 kept as trunc(mean + 0.5), deviation
    // sqrt(3.5) = 1.8708 codes kept as 187 hundredths; 32767 codes = 10 deg.
    constexpr double kDeg = 10.0 / 32767.0;
    const double deviation = static_cast<double>(187 * 0.01f) * kDeg;
    const AttitudeStatistics& s = p->Engine(0)->AttitudeStats();
    EXPECT_DOUBLE_EQ(s.meanPitch, -202 * kDeg);
    EXPECT_DOUBLE_EQ(s.meanRoll, 103 * kDeg);
    EXPECT_DOUBLE_EQ(s.pitchDeviation, deviation);
    EXPECT_DOUBLE_EQ(s.rollDeviation, deviation);
    EXPECT_DOUBLE_EQ(s.minPitch, -202 * kDeg - 3 * deviation);
    EXPECT_DOUBLE_EQ(s.maxPitch, -202 * kDeg + 3 * deviation);
    EXPECT_DOUBLE_EQ(s.minRoll, 103 * kDeg - 3 * deviation);
    EXPECT_DOUBLE_EQ(s.maxRoll, 103 * kDeg + 3 * deviation);
    EXPECT_DOUBLE_EQ(s.meanRefractiveIndex, 43908 * 2.0 / 65535.0);
}

// The CSV output of a SRIAT file shows the statistics record's attitude in
// its header lines (values as above, printed with %f and %7.5f).
TEST_F(ProcessFileMultiCoreTest, SriatAttitudeReachesTheCsvHeader)
{
    std::string target = dir.File("target");
    std::filesystem::create_directories(target);
    std::snprintf(config.TARGET, sizeof config.TARGET, "%s", target.c_str());
    config.ENABLE_CSV = 1;
    config.INPUT_FILE_MODE = ProcessFileMultiCore::kSriat;
    config.MIN_RANGE_M = 0.0f;
    config.MAX_RANGE_M = 100.0f;
    std::string path = dir.File("scan.sriat");
    WriteSriat(path, 6, 10);
    auto p = MakeProcessor(5);
    ASSERT_TRUE(p->InitEngines());
    EXPECT_EQ(Run(*p, path).size(), 60u);

    std::vector<std::string> outputs;
    for (const auto& e : std::filesystem::recursive_directory_iterator(target))
        if (e.path().string().ends_with(".csv"))
            outputs.push_back(e.path().string());
    ASSERT_EQ(outputs.size(), 1u);
    const std::string text = testsupport::ReadText(outputs[0]);
    // -202 and 103 codes, deviation 1.87 codes, of 10 / 32767 degrees.
    EXPECT_NE(text.find("Pitch Header,0.000000,Av,-0.061647,dev,0.00057,min,  -0.0634,max,  -0.0599,Degrees,"),
              std::string::npos)
        << text.substr(0, 1200);
    EXPECT_NE(text.find("Roll  Header,0.000000,Av,0.031434,dev,0.00057,min,   0.0297,max,   0.0331,Degrees,"),
              std::string::npos);
}

// A constant-motion step that is not a number leaves no point with a
// position: all are tossed out, and the outputs hold the five default points
// (finite), not records brought back with a position of "nan".
TEST_F(ProcessFileMultiCoreTest, PointsWithoutAPositionNeverReachTheOutputs)
{
    std::string target = dir.File("target");
    std::filesystem::create_directories(target);
    std::snprintf(config.TARGET, sizeof config.TARGET, "%s", target.c_str());
    config.ENABLE_CSV = 1;
    config.STATIC_PROCESSING = 0;
    config.CONST_MOTION_ENABLE = 1;
    config.CONST_MOTION_M_SCANLINE = std::numeric_limits<float>::quiet_NaN();
    auto p = MakeProcessor(2);
    ASSERT_TRUE(p->InitEngines());
    Run(*p, WallFile("wall.raw"));
    {
        std::lock_guard lock(linesMutex);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
            return l.second.find("points have no finite position, tossing these out") != std::string::npos;
        }));
    }
    EXPECT_TRUE(Logged("Warning, No valid points. Creating default intensity Range 5 points"));
    std::vector<std::string> outputs;
    for (const auto& e : std::filesystem::recursive_directory_iterator(target))
        if (e.path().string().ends_with(".csv"))
            outputs.push_back(e.path().string());
    ASSERT_EQ(outputs.size(), 1u);
    std::istringstream text(testsupport::ReadText(outputs[0]));
    int rows = 0;
    bool columns = false;
    for (std::string line; std::getline(text, line);) {
        if (columns) {
            ++rows;
            EXPECT_EQ(line.find("nan"), std::string::npos) << line;
            EXPECT_EQ(line.find("inf"), std::string::npos) << line;
        }
        columns = columns || line.starts_with("Count, Gain,");
    }
    EXPECT_EQ(rows, 5);
}

// A SRIAT file written from SRIAT input carries the input's times and line
// numbers: the generator's 100 lines start 2023-11-14 22:13:20.25 (1700000000
// s and 250000000 ns since 1970) and lie 3.25 s apart, numbered 5 to 104.
// The SRIAT output is read here from its byte layout: the 177-byte file
// record (start seconds at 8, nanoseconds at 12), then per line a main
// section (tag 0x3F0101, size at 4, time at 8 and 12, line number at 36) and
// a thermal section (tag 0x260102, size at 4).
TEST_F(ProcessFileMultiCoreTest, SriatWrittenFromSriatInputCarriesItsTimesAndLineNumbers)
{
    constexpr uint32_t kSriatLines = 100;
    std::string target = dir.File("target");
    std::filesystem::create_directories(target);
    std::snprintf(config.TARGET, sizeof config.TARGET, "%s", target.c_str());
    config.ENABLE_SRIAT = 1;
    config.INPUT_FILE_MODE = ProcessFileMultiCore::kSriat;
    config.MIN_RANGE_M = 0.0f;
    config.MAX_RANGE_M = 100.0f;
    std::string path = dir.File("scan.sriat");
    WriteSriat(path, kSriatLines, 10);
    auto p = MakeProcessor(5);
    ASSERT_TRUE(p->InitEngines());
    EXPECT_EQ(Run(*p, path).size(), kSriatLines * 10);

    std::vector<std::string> outputs;
    for (const auto& e : std::filesystem::recursive_directory_iterator(target))
        if (e.path().string().ends_with(".sriat"))
            outputs.push_back(e.path().string());
    ASSERT_EQ(outputs.size(), 1u);
    const std::vector<uint8_t> b = testsupport::ReadAll(outputs[0]);
    auto u16 = [&](size_t o) { return static_cast<uint32_t>(b[o] | b[o + 1] << 8); };
    auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    ASSERT_GT(b.size(), 177u);
    EXPECT_EQ(u32(8), 1700000000u);
    EXPECT_EQ(u32(12), 250000000u);
    size_t at = 177;
    for (uint32_t l = 0; l < kSriatLines; ++l) {
        SCOPED_TRACE(l);
        ASSERT_LE(at + 63, b.size());
        ASSERT_EQ(u32(at), 0x3F0101u);
        const uint64_t ns = 250000000ull + 3250000000ull * l;
        EXPECT_EQ(u32(at + 8), 1700000000u + ns / 1000000000);
        EXPECT_EQ(u32(at + 12), ns % 1000000000);
        EXPECT_EQ(u16(at + 36), l + 5);
        at += u32(at + 4);
        ASSERT_LE(at + 38, b.size());
        ASSERT_EQ(u32(at), 0x260102u);
        at += u32(at + 4);
    }
    std::lock_guard lock(linesMutex);
    for (const auto& line : lines)
        EXPECT_EQ(line.second.find("taken as 1"), std::string::npos) << line.second;
}

// The lines of a SRIAT file, from its byte layout: the 177-byte file record
// (start seconds at 8, nanoseconds at 12, scan lines in bits 18-29 of 106),
// then per line a main section (tag 0x3F0101, size at 4, time at 8 and 12,
// pulses stored at 18, line number at 36) and a thermal section (tag
// 0x260102, size at 4).
struct SriatLayout {
    uint32_t startSeconds = 0, startNanoseconds = 0, scanLines = 0;
    struct Line {
        uint32_t seconds, nanoseconds, pulses, number;
    };
    std::vector<Line> lines;
};

SriatLayout ReadSriatLayout(const std::string& path)
{
    const std::vector<uint8_t> b = testsupport::ReadAll(path);
    auto u16 = [&](size_t o) { return static_cast<uint32_t>(b[o] | b[o + 1] << 8); };
    auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    SriatLayout f;
    if (b.size() < 177)
        return f;
    f.startSeconds = u32(8);
    f.startNanoseconds = u32(12);
    f.scanLines = u32(106) >> 18 & 0xFFF;
    size_t at = 177;
    while (at + 63 <= b.size() && u32(at) == 0x3F0101u && u32(at + 4) >= 63) {
        f.lines.push_back({u32(at + 8), u32(at + 12), u16(at + 18), u16(at + 36)});
        at += u32(at + 4);
        if (at + 38 > b.size() || u32(at) != 0x260102u || u32(at + 4) < 38)
            break;
        at += u32(at + 4);
    }
    return f;
}

std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& ending)
{
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.path().string().ends_with(ending))
            found.push_back(e.path().string());
    return found;
}

// The cells of a CSV output's point rows (the rows after the column names).
std::vector<std::vector<std::string>> CsvRows(const std::string& path)
{
    std::istringstream text(testsupport::ReadText(path));
    std::vector<std::vector<std::string>> rows;
    bool columns = false;
    for (std::string line; std::getline(text, line);) {
        if (columns) {
            std::vector<std::string> cells;
            std::istringstream row(line);
            for (std::string cell; std::getline(row, cell, ',');)
                cells.push_back(cell);
            rows.push_back(cells);
        }
        columns = columns || line.starts_with("Count, Gain,");
    }
    return rows;
}

// The CSV time of SRIAT generator line l, that of its last of 10 pulses:
// 22:13:20.25 + 3.25 l s + 9 x 50 us.
std::string SriatLineCsvTime(uint32_t l)
{
    const uint64_t ns = 250450000ull + 3250000000ull * l;
    char text[32];
    std::snprintf(text, sizeof text, "'22:13:%f", static_cast<float>(20 + ns / 1000000000 + (ns % 1000000000) / 1e9));
    return text;
}

// A SRIAT file written from any input kind holds every pulse of every line,
// each line at the input line's time (to the microsecond the file keeps):
// RAW and RIAAT lines at 2025-03-01 10:20:(30 + l).4, that is 1740824430 + l
// s since 1970 (2025-03-01 is day 20148) and 400000000 ns, every pulse with
// a return (RAW: 40 a line; RIAAT: 16); SRIAT lines at 1700000000 s +
// 250000000 ns + 3.25 l s, 10 pulses each.
TEST_F(ProcessFileMultiCoreTest, SriatOutputKeepsEveryPulseAtItsLinesTime)
{
    struct Case {
        const char* name;
        int32_t mode;
        uint32_t lines, pulses;
        uint64_t startSeconds;
        uint64_t startNanoseconds, lineStepNanoseconds;
    } cases[] = {
        {"raw", ProcessFileMultiCore::kRaw, kLines, kPulses, 1740824430u, 400000000u, 1000000000u},
        {"riaat", ProcessFileMultiCore::kRiaat, kLines, 16, 1740824430u, 400000000u, 1000000000u},
        {"sriat", ProcessFileMultiCore::kSriat, 5, 10, 1700000000u, 250000000u, 3250000000u},
    };
    const ConfigRecord base = config;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config = base;
        std::string target = dir.File(std::string("target-") + c.name);
        std::filesystem::create_directories(target);
        std::snprintf(config.TARGET, sizeof config.TARGET, "%s", target.c_str());
        config.ENABLE_SRIAT = 1;
        config.INPUT_FILE_MODE = c.mode;
        std::string path;
        if (c.mode == ProcessFileMultiCore::kRaw) {
            path = WallFile("wall.raw");
        } else if (c.mode == ProcessFileMultiCore::kRiaat) {
            path = RiaatFile('S');
        } else {
            path = dir.File("scan.sriat");
            WriteSriat(path, c.lines, c.pulses);
            config.MIN_RANGE_M = 0.0f;
            config.MAX_RANGE_M = 100.0f;
        }
        auto p = MakeProcessor(5);
        ASSERT_TRUE(p->InitEngines());
        EXPECT_EQ(Run(*p, path).size(), c.lines * c.pulses);

        const std::vector<std::string> outputs = FilesEndingIn(target, ".sriat");
        ASSERT_EQ(outputs.size(), 1u);
        const SriatLayout f = ReadSriatLayout(outputs[0]);
        EXPECT_EQ(f.startSeconds, c.startSeconds);
        EXPECT_EQ(f.startNanoseconds, c.startNanoseconds);
        EXPECT_EQ(f.scanLines, c.lines);
        ASSERT_EQ(f.lines.size(), c.lines);
        for (uint32_t l = 0; l < c.lines; ++l) {
            SCOPED_TRACE(l);
            const uint64_t ns = c.startNanoseconds + c.lineStepNanoseconds * l;
            EXPECT_EQ(f.lines[l].seconds, c.startSeconds + ns / 1000000000);
            EXPECT_EQ(f.lines[l].nanoseconds, ns % 1000000000);
            EXPECT_EQ(f.lines[l].pulses, c.pulses);
        }
    }
}

// SRIAT input whose line numbers cannot index the line table (from 3805 on,
// past its 3810 entries, or all one number) is read with its lines by
// their order: the SRIAT output holds every line at its own time, with the
// input's numbers, and a header that counts them; the start is the first
// line's time (1700000000 s + 250000000 ns, lines 3.25 s apart). The CSV
// rows of each line show that line's order and time.
TEST_F(ProcessFileMultiCoreTest, SriatInputWithUnusableLineNumbersIsWrittenWhole)
{
    struct Case {
        const char* name;
        long first, step;
    } cases[] = {{"past the table", 3805, 1}, {"one number", 7, 0}};
    constexpr uint32_t kSriatLines = 6, kPulsesPerLine = 10;
    const ConfigRecord base = config;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config = base;
        std::string target = dir.File(std::string("target-") + std::to_string(c.first));
        std::filesystem::create_directories(target);
        std::snprintf(config.TARGET, sizeof config.TARGET, "%s", target.c_str());
        config.ENABLE_SRIAT = config.ENABLE_CSV = 1;
        config.INPUT_FILE_MODE = ProcessFileMultiCore::kSriat;
        config.MIN_RANGE_M = 0.0f;
        config.MAX_RANGE_M = 100.0f;
        const std::string path = dir.File("scan.sriat");
        ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("sriatgen"), path, "--lines",
                                           std::to_string(kSriatLines), "--pulses", std::to_string(kPulsesPerLine),
                                           "--letter", "S", "--model", "3", "--first-number",
                                           std::to_string(c.first), "--number-step", std::to_string(c.step)}),
                  0);
        auto p = MakeProcessor(5);
        ASSERT_TRUE(p->InitEngines());
        EXPECT_EQ(Run(*p, path).size(), kSriatLines * kPulsesPerLine);
        {
            std::lock_guard lock(linesMutex);
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
                return l.second.find("the lines are numbered by their order") != std::string::npos;
            }));
        }

        const std::vector<std::string> outputs = FilesEndingIn(target, ".sriat");
        ASSERT_EQ(outputs.size(), 1u);
        const SriatLayout f = ReadSriatLayout(outputs[0]);
        EXPECT_EQ(f.startSeconds, 1700000000u);
        EXPECT_EQ(f.startNanoseconds, 250000000u);
        EXPECT_EQ(f.scanLines, kSriatLines);
        ASSERT_EQ(f.lines.size(), kSriatLines);
        for (uint32_t l = 0; l < kSriatLines; ++l) {
            SCOPED_TRACE(l);
            const uint64_t ns = 250000000ull + 3250000000ull * l;
            EXPECT_EQ(f.lines[l].seconds, 1700000000u + ns / 1000000000);
            EXPECT_EQ(f.lines[l].nanoseconds, ns % 1000000000);
            EXPECT_EQ(f.lines[l].pulses, kPulsesPerLine);
            EXPECT_EQ(f.lines[l].number, static_cast<uint32_t>(c.first + c.step * l));
        }
        const std::vector<std::string> csv = FilesEndingIn(target, ".csv");
        ASSERT_EQ(csv.size(), 1u);
        const auto rows = CsvRows(csv[0]);
        ASSERT_EQ(rows.size(), kSriatLines * kPulsesPerLine);
        for (uint32_t r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE(r);
            ASSERT_GT(rows[r].size(), 11u);
            EXPECT_EQ(rows[r][10], std::to_string(r / kPulsesPerLine));
            EXPECT_EQ(rows[r][11], SriatLineCsvTime(r / kPulsesPerLine));
        }
    }
}

// The CSV rows of SRIAT input show their own line's values: the reader fills
// the side entry of each line's index (0 to 7) while the points carry the
// file's line numbers (5 to 12). A line's time is that of its last pulse:
// start 22:13:20.25 + 3.25 l s + 9 x 50 us; sliceNo is the entry's index.
TEST_F(ProcessFileMultiCoreTest, SriatCsvRowsShowTheirOwnLinesTime)
{
    constexpr uint32_t kSriatLines = 8, kPulsesPerLine = 10;
    std::string target = dir.File("target");
    std::filesystem::create_directories(target);
    std::snprintf(config.TARGET, sizeof config.TARGET, "%s", target.c_str());
    config.ENABLE_CSV = 1;
    config.INPUT_FILE_MODE = ProcessFileMultiCore::kSriat;
    config.MIN_RANGE_M = 0.0f;
    config.MAX_RANGE_M = 100.0f;
    std::string path = dir.File("scan.sriat");
    WriteSriat(path, kSriatLines, kPulsesPerLine);
    auto p = MakeProcessor(5);
    ASSERT_TRUE(p->InitEngines());
    EXPECT_EQ(Run(*p, path).size(), kSriatLines * kPulsesPerLine);

    std::vector<std::string> outputs;
    for (const auto& e : std::filesystem::recursive_directory_iterator(target))
        if (e.path().string().ends_with(".csv"))
            outputs.push_back(e.path().string());
    ASSERT_EQ(outputs.size(), 1u);
    const auto rows = CsvRows(outputs[0]);
    ASSERT_EQ(rows.size(), kSriatLines * kPulsesPerLine);
    for (uint32_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        ASSERT_GT(rows[r].size(), 11u);
        const uint32_t l = r / kPulsesPerLine;
        EXPECT_EQ(rows[r][10], std::to_string(l));
        EXPECT_EQ(rows[r][11], SriatLineCsvTime(l));
    }
}

// With PCP output on (and CSV off), every input kind leaves each line's time
// in the PCP writer: engines from their line headers (RAW, RIAAT: 2025-03-01
// 10:20:(30 + l).4), CRIAAT from its file header (2021-03-14 09:26:53.5 for
// every line), SRIAT the time of each line's last pulse (start 22:13:20.25,
// lines 3.25 s apart, last of 10 pulses at 20 kHz 450 us after the line).
TEST_F(ProcessFileMultiCoreTest, EveryInputKindFillsThePcpLineTimes)
{
    struct LineTime {
        int hour, minute, second;
        uint32_t nanoseconds;
    };
    struct Case {
        const char* name;
        int32_t mode;
        uint32_t lines;
        std::function<LineTime(uint32_t)> expected;
    } cases[] = {
        {"raw", ProcessFileMultiCore::kRaw, kLines,
         [](uint32_t l) { return LineTime{10, 20, static_cast<int>(30 + l), 400000000u}; }},
        {"riaat", ProcessFileMultiCore::kRiaat, kLines,
         [](uint32_t l) { return LineTime{10, 20, static_cast<int>(30 + l), 400000000u}; }},
        {"criaat", ProcessFileMultiCore::kCriaat, 2, [](uint32_t) { return LineTime{9, 26, 53, 500000000u}; }},
        {"sriat", ProcessFileMultiCore::kSriat, 3,
         [](uint32_t l) {
             const uint64_t ns = 250450000ull + 3250000000ull * l;
             return LineTime{22, 13, static_cast<int>(20 + ns / 1000000000), static_cast<uint32_t>(ns % 1000000000)};
         }},
    };
    const ConfigRecord base = config;
    std::string target = dir.File("target");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config = base;
        std::filesystem::create_directories(target);
        std::snprintf(config.TARGET, sizeof config.TARGET, "%s", target.c_str());
        config.ENABLE_PCP = 1;
        config.INPUT_FILE_MODE = c.mode;
        std::string path = dir.File(std::string("scan.") + c.name);
        if (c.mode == ProcessFileMultiCore::kRaw) {
            path = WallFile("wall.raw");
        } else if (c.mode == ProcessFileMultiCore::kRiaat) {
            scanfilegen::FileOptions o;
            o.lines = kLines;
            o.values.pulsesPerLine = 16;
            o.values.model = 3;
            o.values.letter = 'S';
            o.values.returnsPerPulse = 2;
            ASSERT_TRUE(scanfilegen::WriteFile(path, scanfilegen::MakeScanFile("riaat3.2", o)));
        } else if (c.mode == ProcessFileMultiCore::kCriaat) {
            ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("criaatgen"), path}), 0);
        } else {
            WriteSriat(path, 3, 10);
            config.MIN_RANGE_M = 0.0f;
            config.MAX_RANGE_M = 100.0f;
        }
        auto p = MakeProcessor(5);
        ASSERT_TRUE(p->InitEngines());
        EXPECT_FALSE(Run(*p, path).empty());
        ASSERT_EQ(p->ScanLines(), c.lines);
        for (uint32_t l = 0; l < c.lines; ++l) {
            SCOPED_TRACE(l);
            const CalendarTime* t = p->Outputs().Pcp().LineTime(l);
            ASSERT_NE(t, nullptr);
            const LineTime want = c.expected(l);
            EXPECT_EQ(t->hour, want.hour);
            EXPECT_EQ(t->minute, want.minute);
            EXPECT_EQ(t->second, want.second);
            EXPECT_EQ(t->nanoseconds, want.nanoseconds);
        }
        std::filesystem::remove_all(target);
    }
}

// The PCP output of a processed scan: one time line per scan line, showing
// the instant of the line's first point. RAW: the line's time 2025-03-01
// 10:20:(30 + l).4 plus the first pulse's time word of l us. SRIAT: the
// line's time, 2023-11-14 22:13:20.25 + 3.25 l s (the file start plus the
// line's offset, counted once).
TEST_F(ProcessFileMultiCoreTest, PcpOutputShowsTheTimesOfTheLines)
{
    struct Case {
        const char* name;
        int32_t mode;
        uint32_t lines;
        int hour, minute, year, month, day;
        std::function<double(uint32_t)> seconds;
    } cases[] = {
        {"raw", ProcessFileMultiCore::kRaw, kLines, 10, 20, 2025, 3, 1,
         [](uint32_t l) { return 30 + l + 0.4 + l * 1e-6; }},
        {"sriat", ProcessFileMultiCore::kSriat, 3, 22, 13, 2023, 11, 14, [](uint32_t l) { return 20.25 + 3.25 * l; }},
    };
    const ConfigRecord base = config;
    std::string target = dir.File("target");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config = base;
        std::filesystem::create_directories(target);
        std::snprintf(config.TARGET, sizeof config.TARGET, "%s", target.c_str());
        config.ENABLE_PCP = 1;
        config.INPUT_FILE_MODE = c.mode;
        std::string path = dir.File("scan.sriat");
        if (c.mode == ProcessFileMultiCore::kRaw) {
            path = WallFile("wall.raw");
        } else {
            WriteSriat(path, 3, 10);
            config.MIN_RANGE_M = 0.0f;
            config.MAX_RANGE_M = 100.0f;
        }
        auto p = MakeProcessor(5);
        ASSERT_TRUE(p->InitEngines());
        EXPECT_FALSE(Run(*p, path).empty());

        std::vector<std::string> outputs;
        for (const auto& e : std::filesystem::recursive_directory_iterator(target))
            if (e.path().string().ends_with(".PCP"))
                outputs.push_back(e.path().string());
        ASSERT_EQ(outputs.size(), 1u);
        std::vector<std::string> timeLines;
        std::istringstream text(testsupport::ReadText(outputs[0]));
        for (std::string line; std::getline(text, line);)
            if (line.size() > 1 && line[0] == '#' && line[1] != ' ')
                timeLines.push_back(line);
        ASSERT_EQ(timeLines.size(), c.lines);
        for (uint32_t l = 0; l < c.lines; ++l) {
            SCOPED_TRACE(timeLines[l]);
            int hour = 0, minute = 0, year = 0, month = 0, day = 0;
            double seconds = 0.0;
            ASSERT_EQ(std::sscanf(timeLines[l].c_str(), "#%d:%d:%lf %d.%d.%d", &hour, &minute, &seconds, &year,
                                  &month, &day),
                      6);
            EXPECT_EQ(hour, c.hour);
            EXPECT_EQ(minute, c.minute);
            EXPECT_NEAR(seconds, c.seconds(l), 1e-5); // printed in single precision
            EXPECT_EQ(year, c.year);
            EXPECT_EQ(month, c.month);
            EXPECT_EQ(day, c.day);
        }
        std::filesystem::remove_all(target);
    }
}

TEST_F(ProcessFileMultiCoreTest, CriaatInputIsReadWholeAndBringsItsAttitude)
{
    auto p = MakeProcessor(5);
    ASSERT_TRUE(p->InitEngines());
    std::string path = dir.File("scan.criaat");
    ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("criaatgen"), path, "--count", "10"}), 0);
    std::string cut = dir.File("cut.criaat");
    std::vector<uint8_t> bytes = testsupport::ReadAll(path);
    bytes.resize(bytes.size() - 3);
    testsupport::WriteAll(cut, bytes);
    config.INPUT_FILE_MODE = ProcessFileMultiCore::kCriaat;

    EXPECT_FALSE(p->ProcessFile(cut, &config, 3, "", false));
    EXPECT_TRUE(Logged("ERROR: " + cut + ": cannot read the scan file"));
    EXPECT_FALSE(p->IsBusy());

    EXPECT_EQ(Run(*p, path).size(), 10u);
    EXPECT_EQ(p->ActiveEngineCount(), 1);
    const AttitudeStatistics& s = p->Engine(0)->AttitudeStats();
    const ScanFileHeader& h = p->CurrentHeader();
    EXPECT_EQ(s.meanPitch, h.Pitch());
    EXPECT_EQ(s.meanRoll, h.Roll());
    EXPECT_DOUBLE_EQ(s.pitchDeviation, 0.034); // the generator's deviation byte 34
    EXPECT_DOUBLE_EQ(s.rollDeviation, 0.034);
    EXPECT_DOUBLE_EQ(s.minPitch, h.Pitch() - 0.102);
    EXPECT_DOUBLE_EQ(s.maxRoll, h.Roll() + 0.102);
}

// The stop comes while engine 0 is inside its block: its first point waits
// for the point array's lock, held here until the stop has begun. The
// stopped file's end is announced once, before Stop returns, so it cannot be
// taken for the end of the next file; until StopDone no file starts.
TEST_F(ProcessFileMultiCoreTest, StopInTheMiddleReturnsToIdleAndTheNextFileProcesses)
{
    auto p = MakeProcessor(5);
    ASSERT_TRUE(p->InitEngines());
    const std::string big = WallFile("big.raw", 60);
    const std::string wall = WallFile("wall.raw");
    ProcessFileCore& engine0 = *p->Engine(0);
    ASSERT_TRUE(engine0.JobGate().Hold()); // engine 0 cannot begin its job yet
    ASSERT_TRUE(p->ProcessFile(big, &config, 3, "", false));
    const uint64_t stopped = p->FileNumber();
    ASSERT_TRUE(engine0.Points().Lock().Take());
    engine0.JobGate().Release();

    std::thread stopper([&] { p->Stop(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool stopping = false;
    while (!(stopping = p->Stopping()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(stopping);
    engine0.Points().Lock().Release();
    stopper.join();

    EXPECT_EQ(Ended(), std::vector<uint64_t>{stopped});
    EXPECT_TRUE(p->LastFileFailed()); // a stopped file gets no outputs
    EXPECT_FALSE(p->IsBusy());
    EXPECT_FALSE(p->FileRunning());
    EXPECT_FALSE(p->AnyEngineBusy());
    EXPECT_FALSE(p->ProcessFile(wall, &config, 3, "", false));
    EXPECT_TRUE(Logged("Unable to start, Processing Cores are busy!"));
    p->Stop(); // a second stop finds everything parked already

    p->StopDone();
    std::vector<Point> points = Run(*p, wall);
    EXPECT_EQ(points.size(), kLines * kPulses);
    EXPECT_EQ(Ended(), (std::vector<uint64_t>{stopped, stopped + 1}));
}

// The exit clears the run flags while a file runs: the coordinator and the
// engines leave their loops with the file unfinished, and the stop that
// follows must not wait for them. The bound below detects a hang (the waits'
// own bounds are 10 s each, after which they are logged and waited out);
// it measures nothing.
TEST_F(ProcessFileMultiCoreTest, StopAfterTheRunFlagsWereClearedDoesNotWaitForTheThreads)
{
    auto p = MakeProcessor(3);
    ASSERT_TRUE(p->InitEngines());
    ProcessFileCore& engine0 = *p->Engine(0);
    ASSERT_TRUE(engine0.JobGate().Hold()); // the file cannot end
    ASSERT_TRUE(p->ProcessFile(WallFile("wall.raw"), &config, 3, "", false));
    p->ClearRunFlags();
    engine0.JobGate().Release(); // engine 0 leaves its loop, its job untouched
    auto stop = std::async(std::launch::async, [&] { p->Stop(); });
    EXPECT_EQ(stop.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    stop.wait();
    EXPECT_TRUE(Ended().empty()); // the unfinished file announced no end
}

TEST_F(ProcessFileMultiCoreTest, BusyEnginesRefuseTheNextFile)
{
    auto p = MakeProcessor(3);
    ASSERT_TRUE(p->InitEngines());
    std::string path = WallFile("wall.raw");
    ASSERT_TRUE(p->Engine(0)->JobGate().Hold()); // engine 0 stays on its job
    ASSERT_TRUE(p->ProcessFile(path, &config, 3, "", false));
    const uint64_t file = p->FileNumber();
    EXPECT_TRUE(p->IsBusy());
    const int active = p->ActiveEngineCount();
    ConfigRecord other = config;
    other.ENABLE_RIAAT = 1; // would make the next file single-engine
    EXPECT_FALSE(p->ProcessFile(path, &other, 3, "", false));
    EXPECT_TRUE(Logged("Unable to start, Processing Cores are busy!"));
    EXPECT_EQ(p->ActiveEngineCount(), active);
    p->Engine(0)->JobGate().Release();
    EXPECT_TRUE(WaitEnded(file));
    EXPECT_EQ(p->MainPoints()->Count(), kLines * kPulses);
}

// With RIAAT output on, the one engine queues every line to the archive
// writer. Read back with the RIAAT reader, each pulse carries the range of the
// point made from it (the return's range less the beam's range correction),
// and the reader's geometry puts it where the engine put it: on the wall in
// the sensor frame, and turned alike by a pan-tilt unit and by levelling.
TEST_F(ProcessFileMultiCoreTest, RawWithRiaatOutputArchivesTheWallWhereTheEngineSeesIt)
{
    struct Case {
        const char* name;
        uint8_t panTilt;
        uint8_t gravityAlign;
        bool onWall;
    } cases[] = {
        {"sensor frame", 0, 0, true},
        {"pan-tilt unit", 1, 0, false},
        {"pan-tilt unit, levelled", 2, 1, false},
    };
    std::string path = WallFile("wall.raw");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = dir.File(std::string("target-") + std::to_string(c.panTilt) + std::to_string(c.gravityAlign));
        std::filesystem::create_directories(target);
        std::snprintf(config.TARGET, sizeof config.TARGET, "%s", target.c_str());
        config.ENABLE_RIAAT = 1;
        config.PAN_TILT_TYPE = c.panTilt;
        config.GRAVITY_ALIGN = c.gravityAlign;
        auto p = MakeProcessor(5);
        ASSERT_TRUE(p->InitEngines());
        std::vector<Point> made = Run(*p, path);
        ASSERT_EQ(made.size(), kLines * kPulses);
        EXPECT_EQ(p->ActiveEngineCount(), 1);

        std::vector<std::string> archives;
        for (const auto& e : std::filesystem::directory_iterator(target))
            archives.push_back(e.path().string());
        ASSERT_EQ(archives.size(), 1u);
        EXPECT_TRUE(archives[0].ends_with("_BRINEMAP.riaat")) << archives[0];

        std::vector<Point> archived = ReadArchive(archives[0]);
        ASSERT_EQ(archived.size(), made.size());
        for (size_t i = 0; i < made.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "line " << made[i].line << " pulse " << made[i].sample / 1000);
            EXPECT_EQ(archived[i].line, made[i].line);
            EXPECT_EQ(archived[i].sample, made[i].sample);
            EXPECT_NEAR(archived[i].range, made[i].range, 1e-5);
            if (c.onWall) {
                EXPECT_NEAR(archived[i].y, kWall, 0.01);
            }
            EXPECT_NEAR(archived[i].x, made[i].x, 1e-3);
            EXPECT_NEAR(archived[i].y, made[i].y, 1e-3);
            EXPECT_NEAR(archived[i].z, made[i].z, 1e-3);
        }
    }
}

// Stands for a stalled disk under the archive thread: from its slot `at`
// on the thread waits until the stall is opened (the bound only ends a
// failing test).
class ArchiveStall {
public:
    explicit ArchiveStall(uint32_t at) : m_at(at) {}
    void BeforeSlot()
    {
        std::unique_lock lock(m_mutex);
        if (m_passes++ >= m_at)
            m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_open; });
    }
    void Open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint32_t m_at;
    uint32_t m_passes = 0;
    bool m_open = false;
};

// The RIAAT archive of a RAW file is completed before its other outputs: a
// file whose archive is not complete fails with no outputs at all (so the
// next run, finding them missing, takes it again), and a stop after the
// archive was completed removes it with the rest. The same processor then
// archives the next file whole.
TEST_F(ProcessFileMultiCoreTest, FileWhoseArchiveIsNotCompleteFailsWithNoOutputs)
{
    std::snprintf(config.SOURCE, sizeof config.SOURCE, "%s", dir.Path().c_str());
    config.ENABLE_RIAAT = 1;
    config.ENABLE_LAS = 1;
    const std::string path = WallFile("wall.raw");
    auto regularFiles = [](const std::string& folder) {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.is_regular_file())
                names.insert(e.path().filename().string());
        return names;
    };
    // The archive's name, from a clean run.
    std::string archiveName;
    {
        std::filesystem::create_directories(dir.File("clean"));
        std::snprintf(config.TARGET, sizeof config.TARGET, "%s", dir.File("clean").c_str());
        auto p = MakeProcessor(3);
        ASSERT_TRUE(p->InitEngines());
        Run(*p, path);
        for (const std::string& name : regularFiles(dir.File("clean")))
            if (name.ends_with("_BRINEMAP.riaat"))
                archiveName = name;
        ASSERT_FALSE(archiveName.empty());
        ASSERT_EQ(regularFiles(dir.File("clean")), (std::set<std::string>{archiveName, "wall.las"}));
    }

    enum class Fault { EndNotAcknowledged, LineLost, CannotOpen, StopOnceComplete };
    struct Case {
        const char* what;
        Fault fault;
    } cases[] = {
        {"end of file not acknowledged in time", Fault::EndNotAcknowledged},
        {"a line lost, no slot came free in time", Fault::LineLost},
        {"archive cannot be opened", Fault::CannotOpen},
        {"stopped once the archive was complete", Fault::StopOnceComplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = dir.File(std::string("target-") + std::to_string(static_cast<int>(c.fault)));
        std::filesystem::create_directories(target);
        std::snprintf(config.TARGET, sizeof config.TARGET, "%s", target.c_str());
        const std::string archive = target + "/" + archiveName;
        if (c.fault == Fault::CannotOpen) { // a folder that is not the writer's to remove
            std::filesystem::create_directory(archive + ".part");
            testsupport::WriteAll(archive + ".part/kept", {1});
        }

        auto p = MakeProcessor(3);
        ArchiveStall stall(c.fault == Fault::LineLost ? 0 : kLines); // at the first line or the end record
        std::future<void> stopping;
        std::atomic<uint32_t> slots{0};
        ProcessFileMultiCore* processor = p.get();
        p->RiaatArchive().SetBeforeSlotHook([&] {
            if (c.fault == Fault::EndNotAcknowledged || c.fault == Fault::LineLost)
                stall.BeforeSlot();
            if (c.fault == Fault::StopOnceComplete && slots++ == kLines) {
                // The stop comes as the end record is written.
                stopping = std::async(std::launch::async, [processor] { processor->Stop(); });
                while (!processor->Stopping())
                    std::this_thread::yield();
            }
        });
        struct Release {
            ArchiveStall& stall;
            ~Release() { stall.Open(); }
        } release{stall};
        ASSERT_TRUE(p->InitEngines());
        ASSERT_TRUE(p->ProcessFile(path, &config, 3, "", false));
        if (c.fault == Fault::LineLost) {
            for (int i = 0; i < 6000 && !Logged("Error, Timeout waiting for Archive RIAAT record available"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            stall.Open();
        }
        ASSERT_TRUE(WaitEnded(p->FileNumber()));
        stall.Open();
        EXPECT_TRUE(p->LastFileFailed());
        EXPECT_TRUE(regularFiles(target).empty()) << "no archive, no part, no other output";
        if (c.fault == Fault::StopOnceComplete) {
            stopping.get();
            EXPECT_TRUE(Logged("   removed " + archive + ", its file was stopped"));
            p->StopDone();
        } else {
            EXPECT_TRUE(Logged("ERROR: RIAAT archive not complete, no outputs are written: " + path));
        }

        std::filesystem::remove_all(archive + ".part");
        Run(*p, path);
        EXPECT_EQ(regularFiles(target), (std::set<std::string>{archiveName, "wall.las"}));
        EXPECT_EQ(testsupport::ReadAll(archive), testsupport::ReadAll(dir.File("clean") + "/" + archiveName));
    }
}

// Where the hand-over hook stops the processor: at the `occurrence`-th
// hand-over named `where` (the hook stands for a debugger holding the
// coordinator there while the stop comes).
struct HandOverStop {
    std::string where;
    int occurrence = 1;
    std::function<void()> stop;
    std::atomic<int> seen{0};
};

HandOverStop* g_handOverStop = nullptr;

void StopAtHandOver(const char* where)
{
    HandOverStop* s = g_handOverStop;
    if (s != nullptr && s->where == where && ++s->seen == s->occurrence)
        s->stop();
}

// A stop at any hand-over of the filter pass and the output writing leaves
// the file all of its outputs, its RIAAT archive included (it is then done),
// or none of them (it is then failed, and the next run makes them all).
TEST_F(ProcessFileMultiCoreTest, StopAtEveryHandOverLeavesAllOutputsOrNone)
{
    std::snprintf(config.SOURCE, sizeof config.SOURCE, "%s", dir.Path().c_str());
    config.ENABLE_RIAAT = 1;
    config.ENABLE_LAS = 1;
    config.ENABLE_CSV = 1;
    config.ENABLE_CRIAAT = 1;
    config.DATA_TYPE = 0;
    const std::string path = WallFile("wall.raw");
    auto outputs = [](const std::string& folder) {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            if (e.is_regular_file())
                files[e.path().lexically_relative(folder).string()] = testsupport::ReadAll(e.path().string());
        return files;
    };
    const std::string cleanTarget = dir.File("clean");
    std::filesystem::create_directories(cleanTarget);
    std::snprintf(config.TARGET, sizeof config.TARGET, "%s", cleanTarget.c_str());
    {
        auto p = MakeProcessor(3);
        ASSERT_TRUE(p->InitEngines());
        Run(*p, path);
    }
    const auto complete = outputs(cleanTarget);
    ASSERT_EQ(complete.size(), 4u); // archive, CRIAAT, LAS, CSV

    struct Case {
        const char* where;
        int occurrence;
        bool outputsStay;
    } cases[] = {
        {"pass begins", 1, false},  {"archive closed", 1, false}, {"filters begin", 1, false},
        {"filters done", 1, false}, {"writers begin", 1, false},  {"writer", 1, false},
        {"writer", 2, false},       {"writer", 3, false},         {"writers done", 1, false},
        {"outputs kept", 1, true},  {"outputs saved", 1, true},   {"pass ends", 1, true},
    };
    SetHandOverHook(&StopAtHandOver);
    struct Unhook {
        ~Unhook()
        {
            SetHandOverHook(nullptr);
            g_handOverStop = nullptr;
        }
    } unhook;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "stop at \"" << c.where << "\" " << c.occurrence);
        const std::string target = dir.File("target-" + std::to_string(n++));
        std::filesystem::create_directories(target);
        std::snprintf(config.TARGET, sizeof config.TARGET, "%s", target.c_str());
        auto p = MakeProcessor(3);
        ProcessFileMultiCore* processor = p.get();
        std::future<void> stopping;
        HandOverStop stop;
        stop.where = c.where;
        stop.occurrence = c.occurrence;
        stop.stop = [&] {
            stopping = std::async(std::launch::async, [processor] { processor->Stop(); });
            while (!processor->Stopping())
                std::this_thread::yield();
        };
        g_handOverStop = &stop;
        ASSERT_TRUE(p->InitEngines());
        ASSERT_TRUE(p->ProcessFile(path, &config, 3, "", false));
        ASSERT_TRUE(WaitEnded(p->FileNumber()));
        ASSERT_GE(stop.seen.load(), c.occurrence) << "the hand-over was never reached";
        g_handOverStop = nullptr;
        stopping.get();
        const auto left = outputs(target);
        EXPECT_EQ(p->LastFileFailed(), !c.outputsStay);
        if (c.outputsStay) {
            EXPECT_EQ(left, complete) << "every output, whole";
        } else {
            EXPECT_TRUE(left.empty()) << "no output at all, archive included; left: " << left.size();
        }
        p->StopDone();
        if (!c.outputsStay) {
            Run(*p, path);
            EXPECT_EQ(outputs(target), complete) << "the next run completes the file";
        }
    }
}

// A stop removes the RIAAT archive of its file only while it is the file the
// archive writer put in place: one that replaced it after its rename (a copy
// put there, another run's archive of the same recording) stays.
TEST_F(ProcessFileMultiCoreTest, StopLeavesAnArchiveThatReplacedTheFilesOwn)
{
    std::snprintf(config.SOURCE, sizeof config.SOURCE, "%s", dir.Path().c_str());
    config.ENABLE_RIAAT = 1;
    config.ENABLE_LAS = 1;
    const std::string path = WallFile("wall.raw");
    const std::string target = dir.File("target");
    std::filesystem::create_directories(target);
    std::snprintf(config.TARGET, sizeof config.TARGET, "%s", target.c_str());
    auto p = MakeProcessor(3);
    ProcessFileMultiCore* processor = p.get();
    std::future<void> stopping;
    std::string archive;
    HandOverStop stop;
    stop.where = "archive closed";
    stop.stop = [&] {
        for (const auto& e : std::filesystem::directory_iterator(target))
            if (e.path().filename().string().ends_with("_BRINEMAP.riaat"))
                archive = e.path().string();
        if (!archive.empty()) {
            std::filesystem::remove(archive);
            testsupport::WriteText(archive, "another recording's archive");
        }
        stopping = std::async(std::launch::async, [processor] { processor->Stop(); });
        while (!processor->Stopping())
            std::this_thread::yield();
    };
    g_handOverStop = &stop;
    SetHandOverHook(&StopAtHandOver);
    struct Unhook {
        ~Unhook()
        {
            SetHandOverHook(nullptr);
            g_handOverStop = nullptr;
        }
    } unhook;
    ASSERT_TRUE(p->InitEngines());
    ASSERT_TRUE(p->ProcessFile(path, &config, 3, "", false));
    ASSERT_TRUE(WaitEnded(p->FileNumber()));
    ASSERT_EQ(stop.seen.load(), 1) << "the hand-over was never reached";
    stopping.get();
    p->StopDone();
    EXPECT_TRUE(p->LastFileFailed());
    ASSERT_FALSE(archive.empty()) << "no archive was completed";
    std::set<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(target))
        if (e.is_regular_file())
            left.insert(e.path().string());
    EXPECT_EQ(left, std::set<std::string>{archive});
    EXPECT_EQ(testsupport::ReadText(archive), "another recording's archive");
    EXPECT_FALSE(Logged("   removed " + archive));
}

TEST_F(ProcessFileMultiCoreTest, UnreadableInputIsRefusedAsAFailure)
{
    auto p = MakeProcessor(3);
    ASSERT_TRUE(p->InitEngines());
    std::vector<uint8_t> bytes = WallScan(kWall, kLines, kPulses).MakeFile(kSamples);
    bytes.resize(1000); // inside the header
    std::string cut = dir.File("cut.raw");
    testsupport::WriteAll(cut, bytes);
    struct Case {
        std::string path;
    } cases[] = {{dir.File("missing.raw")}, {cut}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(p->ProcessFile(c.path, &config, 3, "", false));
        EXPECT_FALSE(p->IsBusy());
        EXPECT_FALSE(p->FileRunning());
        EXPECT_TRUE(Logged("ERROR: " + c.path + ": cannot read the scan file"));
    }
    EXPECT_EQ(Run(*p, WallFile("wall.raw")).size(), kLines * kPulses);
}

// The input goes after the processor read its header and before an engine
// opens it: the file fails with no outputs (not the other engines' lines,
// nor default points), and the next file is processed.
TEST_F(ProcessFileMultiCoreTest, InputGoneBeforeAnEngineOpensItFailsWithNoOutputs)
{
    std::snprintf(config.SOURCE, sizeof config.SOURCE, "%s", dir.Path().c_str());
    std::snprintf(config.TARGET, sizeof config.TARGET, "%s", dir.File("out").c_str());
    config.ENABLE_LAS = config.ENABLE_CSV = config.ENABLE_PCP = 1;
    auto p = MakeProcessor(3);
    ASSERT_TRUE(p->InitEngines());
    p->Outputs().Csv().AllocLineArrays();
    const std::string path = WallFile("gone.raw");
    ProcessFileCore& engine0 = *p->Engine(0);
    ASSERT_TRUE(engine0.JobGate().Hold()); // engine 0 cannot open the file yet
    ASSERT_TRUE(p->ProcessFile(path, &config, 3, "", false));
    std::filesystem::remove(path);
    engine0.JobGate().Release();
    ASSERT_TRUE(WaitEnded(p->FileNumber()));
    EXPECT_TRUE(p->LastFileFailed());
    EXPECT_TRUE(engine0.InputFailed());
    EXPECT_TRUE(Logged("ERROR: " + path + ": the scan file could not be read, no outputs are written"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("out")) && !std::filesystem::is_empty(dir.File("out")));

    EXPECT_EQ(Run(*p, WallFile("wall.raw")).size(), kLines * kPulses);
    EXPECT_FALSE(engine0.InputFailed());
    EXPECT_TRUE(std::filesystem::exists(dir.File("out/wall.las")));
}

TEST_F(ProcessFileMultiCoreTest, UnknownModelDigitTakesTheNewestPipeline)
{
    auto p = MakeProcessor(2);
    ASSERT_TRUE(p->InitEngines());
    WallScan scene(kWall, 2, kPulses);
    scanfilegen::FileOptions o = scene.Options(kSamples);
    o.values.model = 7;
    std::string path = dir.File("model7.raw");
    ASSERT_TRUE(scanfilegen::WriteFile(path, scanfilegen::MakeScanFile("raw7", o)));
    ASSERT_TRUE(p->ProcessFile(path, &config, 3, "", false));
    EXPECT_TRUE(WaitEnded(p->FileNumber()));
    EXPECT_TRUE(Logged("   Sensor name invalid, Using default TQ4 Pipeline with TZero"));
    EXPECT_EQ(config.TQ_TYPE, 5);
    EXPECT_EQ(config.TZERO_PROCESSING, 1);
    EXPECT_EQ(config.SPINNER, 1); // the P-flag is forced
}

// A moving survey needs the navigation file that holds the scan's start
// (2025-03-01 10:20:30): without one the file fails and its log entry is
// closed; with one it is processed.
TEST_F(ProcessFileMultiCoreTest, MovingSurveyNeedsNavigationAtTheScanTime)
{
    auto p = MakeProcessor(2);
    ASSERT_TRUE(p->InitEngines());
    std::string nav = dir.File("nav");
    std::filesystem::create_directories(nav);
    std::snprintf(config.XPF, sizeof config.XPF, "%s", nav.c_str());
    config.STATIC_PROCESSING = 0;
    config.CONST_MOTION_ENABLE = 0;
    std::string path = WallFile("wall.raw");

    EXPECT_FALSE(p->ProcessFile(path, &config, 3, "", false));
    EXPECT_FALSE(log.Processing().IsOpen());
    EXPECT_FALSE(p->IsBusy());
    EXPECT_TRUE(Logged("Parsing XPF File, stand by ..."));

    struct Case {
        std::string start;
        bool found;
    } cases[] = {{"2025-03-01T11:00:00.000", false}, {"2025-03-01T10:20:00.000", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        std::filesystem::remove_all(nav);
        std::filesystem::create_directories(nav);
        ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("make_nav_files"), "xpf", nav + "/survey.xpf",
                                           "utc=" + c.start, "count=300", "step=0.5"}),
                  0);
        p->CloseNavigationFile();
        if (c.found) {
            EXPECT_EQ(Run(*p, path).size(), kLines * kPulses);
            // A time shift that is not a number (a damaged configuration
            // file) shifts nothing: the same navigation still holds the scan.
            config.TIME_SHIFT_SEC = std::numeric_limits<double>::quiet_NaN();
            p->CloseNavigationFile();
            EXPECT_EQ(Run(*p, path).size(), kLines * kPulses);
            config.TIME_SHIFT_SEC = 0.0;
        } else {
            EXPECT_FALSE(p->ProcessFile(path, &config, 3, "", false));
            EXPECT_FALSE(p->IsBusy());
        }
    }
}

} // namespace
