// OutputWriter: output names and folders, writer order, stops, packing and
// transfer queueing, over a small array of points on a plane.

#include "output/OutputWriter.h"

#include "export/E57FileManager.h"
#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"
#include "output/InputOutputs.h"
#include "platform/FileMark.h"
#include "platform/Folder.h"
#include "platform/HostPath.h"
#include "platform/OutputFile.h"
#include "platform/SevenZip.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

class RecordingQueue : public TransferQueue {
public:
    void QueueFile(const std::string& path) override { queued.push_back(path); }
    std::vector<std::string> queued;
};

void SetRecordText(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Files below a folder, as paths relative to it.
std::set<std::string> FilesBelow(const std::string& folder)
{
    std::set<std::string> files;
    if (!fs::exists(folder))
        return files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files.insert(fs::relative(e.path(), folder).string());
    return files;
}

class OutputWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_config.TQ_TYPE = 4;
        SetRecordText(m_config.SOURCE, sizeof m_config.SOURCE, "C:\\src");
        SetRecordText(m_config.TARGET, sizeof m_config.TARGET, "C:\\out");
        m_config.MIN_RANGE_M = 0.5f;
        m_config.MAX_RANGE_M = 50.0f;
        m_log.SetEchoSink([this](int level, const char* text) {
            std::lock_guard lock(m_linesMutex);
            m_lines.push_back(std::to_string(level) + " " + text);
        });
        m_e57.AllocateBuffers();
        m_e57.SetConfiguration(&m_config);
        // Two lines of 20 pulses on the plane y = 5, one return each; every
        // fourth point saturated, the last point of each line filtered out.
        ASSERT_TRUE(m_points.Resize(40));
        for (uint32_t i = 0; i < 40; ++i) {
            PointRecord p{};
            p.line = static_cast<uint16_t>(i / 20);
            p.sample = 100 + 10 * (i % 20);
            p.x = -1.0 + 0.1 * (i % 20);
            p.y = 5.0;
            p.z = 0.2 * p.line;
            p.range = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            p.azimuth = static_cast<float>(std::atan2(p.x, p.y) * 57.29577951308232);
            p.elevation = static_cast<float>(p.z);
            p.intensity = static_cast<uint16_t>(100 + i);
            p.saturated = i % 4 == 0;
            p.valid = 1;
            p.time = 10'000'000LL * 3600 * 24 * 400 + p.line * 10'000'000LL;
            p.sequence = 777;
            if (i % 20 == 19)
                p.MarkFiltered();
            m_points.Append(&p, 1);
        }
        m_header.SetPulsesPerLine(20);
        m_header.SetAzimuthStart(-20.0f);
        m_header.SetAzimuthEnd(20.0f);
    }

    FileOutputJob Job(const std::string& input = "C:\\src\\sub\\a.raw")
    {
        FileOutputJob job;
        job.config = &m_config;
        job.mode = 0;
        job.inputPath = input;
        job.switches = OutputSwitches::FromConfig(m_config);
        job.points = &m_points;
        job.header = &m_header;
        job.stop = &m_stop;
        job.link = &m_queue;
        job.e57 = &m_e57;
        job.fileTime = 100.0;
        job.threads = 4; // side by side, as the processor runs them
        return job;
    }

    std::string Out() const { return HostPath("C:\\out"); }
    bool Logged(const std::string& part)
    {
        m_log.DrainOnce();
        std::lock_guard lock(m_linesMutex);
        for (const auto& l : m_lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

    testsupport::ScopedRoot m_root;
    ConfigRecord m_config{};
    StatusLog m_log{nullptr, StatusLog::Threading::Manual};
    std::mutex m_linesMutex;
    std::vector<std::string> m_lines;
    E57FileManager m_e57{"7.1.2"};
    PointArray m_points;
    ScanFileHeader m_header{};
    std::atomic<bool> m_stop{false};
    RecordingQueue m_queue;
};

TEST(OutputWriterNames, BaseNameCarriesSuffixAndNamePart)
{
    struct Case {
        const char* name;
        const char* input;
        int mode;
        const char* suffix;
        const char* part;
        const char* expected; // empty: no outputs
    } cases[] = {
        {"gravity aligned", "C:\\src\\a.raw", 0, "", "_aL", "C:\\src\\a_aL.raw"},
        {"UTM zone 31 U", "C:\\src\\a.raw", 0, "", "_UTM31U", "C:\\src\\a_UTM31U.raw"},
        {"suffix", "C:\\src\\s\\a.riaat", 1, "x", "", "C:\\src\\s\\a_x.riaat"},
        {"wrong case", "C:\\src\\a.RAW", 0, "", "", ""},
        {"extension in a folder only", "C:\\src\\b.raw\\a.dat", 0, "", "", ""},
        {"other kind", "C:\\src\\a.raw", 2, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRecord config{};
        SetRecordText(config.SUFFIX, sizeof config.SUFFIX, c.suffix);
        auto base = OutputWriter::BaseName(config, c.mode, c.input, c.part);
        if (*c.expected == '\0')
            EXPECT_FALSE(base.has_value());
        else
            EXPECT_EQ(base.value_or("none"), c.expected);
    }
}

TEST(OutputWriterNames, ScanNamesAndNumbering)
{
    EXPECT_EQ(OutputWriter::ScanNameOf("C:\\out\\UnSat\\name_u.e57"), "u_name");
    EXPECT_EQ(OutputWriter::ScanNameOf("/out/a_UTM31U_s.e57"), "s_a_UTM31U");
    EXPECT_EQ(OutputWriter::ScanNameOf("C:\\out\\Filt\\x_f.e57"), "f_x");

    PointArray points;
    ASSERT_TRUE(points.Resize(5));
    const uint8_t valid[5] = {0, 1, 1, 0, 1};
    for (uint8_t v : valid) {
        PointRecord p{};
        p.valid = v;
        p.sequence = 99;
        points.Append(&p, 1);
    }
    OutputWriter::NumberValidPoints(points);
    const uint32_t expected[5] = {0, 0, 1, 0, 2};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(points[i].sequence, expected[i]) << i;
}

TEST_F(OutputWriterTest, EveryOutputAtItsMirroredNameAndFolder)
{
    m_config.ENABLE_CRIAAT = m_config.ENABLE_SRIAT = m_config.ENABLE_LAS = m_config.ENABLE_E57 = 1;
    m_config.ENABLE_CSV = m_config.ENABLE_NAVIEDIT = m_config.ENABLE_PCP = 1;
    m_config.DATA_TYPE = 3;
    m_config.OUT_FOLDERS = 1;
    m_config.GRAVITY_ALIGN = 1;
    OutputWriter writer(&m_log);
    FileOutputJob job = Job();
    ASSERT_TRUE(writer.SaveOutputs(job));
    EXPECT_FALSE(writer.OutputsListed());
    const std::set<std::string> expected = {
        "sub/a_aL.criaat",     "sub/a_aL.sriat", "sub/a_aL_s.las",        "sub/a_aL_u.las",     "Comb/sub/a_aL.e57",
        "Filt/sub/a_aL_f.e57", "sub/a_aL.csv",   "sub/a_aL_NaviEdit.csv", "UnSat/sub/a_aL.PCP",
    };
    EXPECT_EQ(FilesBelow(Out()), expected);
    EXPECT_EQ(m_queue.queued, (std::vector<std::string>{"C:\\out\\sub\\a_aL.criaat", "C:\\out\\sub\\a_aL.sriat"}));
    // The valid points are numbered in order; the others carry 0.
    EXPECT_EQ(m_points[1].sequence, 1u);
    EXPECT_EQ(m_points[19].sequence, 0u);
    EXPECT_EQ(m_points[20].sequence, 19u);
    EXPECT_EQ(writer.OutputList().front(), "C:\\out\\sub\\a_aL.criaat");
    EXPECT_LE(writer.OutputList().size(), 11u);
}

TEST_F(OutputWriterTest, DataTypeChoosesTheVariants)
{
    struct Case {
        int dataType;
        std::set<std::string> expected;
    } cases[] = {
        {0, {"a.las", "a.e57", "a_f.e57"}},
        {1, {"a_s.las", "a_u.las", "a_s.e57", "a_u.e57", "a_f.e57"}},
        {2, {"a_u.las", "a_u.e57"}},
    };
    m_config.ENABLE_LAS = m_config.ENABLE_E57 = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataType);
        fs::remove_all(Out());
        m_config.DATA_TYPE = c.dataType;
        OutputWriter writer(&m_log);
        FileOutputJob job = Job("C:\\src\\a.raw");
        ASSERT_TRUE(writer.SaveOutputs(job));
        EXPECT_EQ(FilesBelow(Out()), c.expected);
    }
}

// The LAS file's X and Y are the points' x and y (east and north of a UTM
// survey), not exchanged: the header bounds of the plane y = 5 and the
// first record.
TEST_F(OutputWriterTest, LasXAndYAreThePointsXAndY)
{
    m_config.ENABLE_LAS = 1;
    m_config.DATA_TYPE = 2;
    OutputWriter writer(&m_log);
    ASSERT_TRUE(writer.SaveOutputs(Job("C:\\src\\a.raw")));
    const std::vector<uint8_t> b = testsupport::ReadAll(Out() + "/a_u.las");
    ASSERT_GT(b.size(), 227u + 28u);
    auto f64 = [&](size_t at) {
        double v;
        std::memcpy(&v, &b[at], 8);
        return v;
    };
    auto i32 = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, &b[at], 4);
        return v;
    };
    // Unsaturated valid points: x from -0.9 to 0.8 (every fourth saturated,
    // the last of each line filtered), y = 5.
    EXPECT_NEAR(f64(179), 0.8, 1e-6); // max X
    EXPECT_NEAR(f64(187), -0.9, 1e-6); // min X
    EXPECT_DOUBLE_EQ(f64(195), 5.0); // max Y
    EXPECT_DOUBLE_EQ(f64(203), 5.0); // min Y
    uint32_t start;
    std::memcpy(&start, &b[96], 4);
    EXPECT_NEAR(i32(start) * f64(131) + f64(155), -0.9, 1e-3);
    EXPECT_NEAR(i32(start + 4) * f64(139) + f64(163), 5.0, 1e-3);
}

TEST_F(OutputWriterTest, NoSaturatedPointStillGivesASaturatedFile)
{
    for (uint32_t i = 0; i < m_points.Count(); ++i)
        m_points[i].saturated = 0;
    m_config.ENABLE_E57 = 1;
    m_config.DATA_TYPE = 1;
    OutputWriter writer(&m_log);
    FileOutputJob job = Job("C:\\src\\a.raw");
    ASSERT_TRUE(writer.SaveOutputs(job));
    EXPECT_GT(fs::file_size(Out() + "/a_s.e57"), 0u);
}

// The saturated and unsaturated scans are merge parts under temporary
// names: a failed merge leaves neither them nor anything under the names
// "_s.e57" and "_u.e57", which are other inputs' names ("a_s.raw").
TEST_F(OutputWriterTest, FailedMergeLeavesNoPart)
{
    m_config.ENABLE_E57 = 1;
    m_config.DATA_TYPE = 0;
    // A folder where the merged file should go: the merge cannot write it.
    fs::create_directories(Out() + "/a.e57");
    OutputWriter writer(&m_log);
    FileOutputJob job = Job("C:\\src\\a.raw");
    EXPECT_FALSE(writer.SaveOutputs(job));
    EXPECT_EQ(FilesBelow(Out()), (std::set<std::string>{"a_f.e57"}));
    EXPECT_TRUE(Logged("ERROR: E57 output not merged ("));
}

// CRIAAT and SRIAT input: its outputs carry no "_aL", whatever the gravity
// bit its file set in the configuration.
TEST_F(OutputWriterTest, CriaatAndSriatInputOutputsCarryNoGravityPart)
{
    m_config.ENABLE_LAS = m_config.ENABLE_CRIAAT = 1;
    m_config.DATA_TYPE = 2;
    m_config.GRAVITY_ALIGN = 1;
    struct Case {
        int mode;
        const char* input;
    } cases[] = {{2, "C:\\src\\a.criaat"}, {3, "C:\\src\\a.sriat"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        fs::remove_all(Out());
        OutputWriter writer(&m_log);
        FileOutputJob job = Job(c.input);
        job.mode = c.mode;
        ASSERT_TRUE(writer.SaveOutputs(job));
        EXPECT_EQ(FilesBelow(Out()), (std::set<std::string>{"a_u.las", "a.criaat"}));
    }
}

// With the target folder equal to the source folder the output of the
// input's own kind would be written over the input: it is refused, the
// input keeps its bytes, and the other outputs are written.
TEST_F(OutputWriterTest, OutputNeverReplacesItsInput)
{
    SetRecordText(m_config.TARGET, sizeof m_config.TARGET, "C:/src/");
    m_config.ENABLE_LAS = m_config.ENABLE_CRIAAT = m_config.ENABLE_SRIAT = 1;
    m_config.DATA_TYPE = 2;
    struct Case {
        int mode;
        const char* input;
        const char* ending;
    } cases[] = {{2, "C:\\src\\a.criaat", ".criaat"}, {3, "C:\\src\\a.sriat", ".sriat"}};
    const std::vector<uint8_t> bytes = {'I', 'N', 'P', 'U', 'T'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        fs::remove_all(HostPath("C:\\src"));
        fs::create_directories(HostPath("C:\\src"));
        testsupport::WriteAll(HostPath(c.input), bytes);
        OutputWriter writer(&m_log);
        FileOutputJob job = Job(c.input);
        job.mode = c.mode;
        EXPECT_FALSE(writer.SaveOutputs(job));
        EXPECT_EQ(testsupport::ReadAll(HostPath(c.input)), bytes);
        EXPECT_TRUE(Logged(std::string("its ") + c.ending + " output would replace the input itself"));
        EXPECT_EQ(FilesBelow(HostPath("C:\\src")).count("a_u.las"), 1u);
    }
}

TEST_F(OutputWriterTest, SuffixThatLeavesTheTargetGivesNoOutputs)
{
    m_config.ENABLE_LAS = m_config.ENABLE_CRIAAT = 1;
    const char* suffixes[] = {"..\\..\\x", "a/b", ".."};
    for (const char* s : suffixes) {
        SCOPED_TRACE(s);
        SetRecordText(m_config.SUFFIX, sizeof m_config.SUFFIX, s);
        OutputWriter writer(&m_log);
        FileOutputJob job = Job("C:\\src\\a.raw");
        EXPECT_FALSE(writer.SaveOutputs(job));
        EXPECT_TRUE(FilesBelow(m_root.Path()).empty());
        EXPECT_TRUE(Logged("output names cannot be built"));
    }
}

TEST_F(OutputWriterTest, StopBeforeTheWritersLeavesNothing)
{
    m_config.ENABLE_LAS = m_config.ENABLE_E57 = m_config.ENABLE_CRIAAT = 1;
    m_stop = true;
    OutputWriter writer(&m_log);
    FileOutputJob job = Job();
    EXPECT_FALSE(writer.SaveOutputs(job));
    EXPECT_TRUE(FilesBelow(m_root.Path()).empty());
    EXPECT_TRUE(m_queue.queued.empty());
}

TEST_F(OutputWriterTest, PackedCriaatGoesToZip7AndIsQueued)
{
    if (!fs::exists(kDefaultSevenZipProgram))
        GTEST_SKIP() << "7z is not installed";
    SetSevenZipProgram("");
    m_config.ENABLE_CRIAAT = 1;
    m_config.ZIP_FILES = 1;
    OutputWriter writer(&m_log);
    FileOutputJob job = Job("C:\\src\\sub\\a b;$(x).raw");
    ASSERT_TRUE(writer.SaveOutputs(job));
    EXPECT_EQ(FilesBelow(Out()), (std::set<std::string>{"sub/a b;$(x).criaat", "Zip7/sub/a b;$(x).7z"}));
    EXPECT_EQ(m_queue.queued, std::vector<std::string>{"C:\\out\\Zip7\\sub\\a b;$(x).7z"});
}

// A CRIAAT output that is to be packed is not complete without its archive:
// it fails like any other output, leaves neither file and queues nothing, so
// the next run takes the file again and packs it.
TEST_F(OutputWriterTest, FailedPackFailsTheCriaatOutput)
{
    const std::string fake = m_root.Path() + "/fake7z";
    testsupport::WriteText(fake, "#!/bin/sh\nprintf partial > \"$8\"\nexit 2\n");
    ::chmod(fake.c_str(), 0755);
    SetSevenZipProgram(fake);
    m_config.ENABLE_CRIAAT = 1;
    m_config.ZIP_FILES = 1;
    OutputWriter writer(&m_log);
    FileOutputJob job = Job("C:\\src\\a.raw");
    EXPECT_FALSE(writer.SaveOutputs(job));
    SetSevenZipProgram("");
    EXPECT_TRUE(FilesBelow(Out()).empty());
    EXPECT_TRUE(m_queue.queued.empty());
    EXPECT_TRUE(Logged("ERROR: CRIAAT output not kept, 7-Zip packing failed (7-Zip exit status 2); a later run packs it: "));
}

// The LAS writer runs beside the packing and may finish before the stop; its
// file goes too, and the list names what was under way.
TEST_F(OutputWriterTest, StopDuringPackingRemovesTheFilesOutputs)
{
    const std::string slow = m_root.Path() + "/slow7z";
    const std::string packing = m_root.Path() + "/packing";
    testsupport::WriteText(slow, "#!/bin/sh\n: > '" + packing + "'\nsleep 20\n");
    ::chmod(slow.c_str(), 0755);
    SetSevenZipProgram(slow);
    m_config.ENABLE_CRIAAT = m_config.ENABLE_LAS = 1;
    m_config.ZIP_FILES = 1;
    // The stop comes once the packing is under way, however late that is.
    std::thread stopper([this, packing] {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(packing) && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_stop = true;
    });
    OutputWriter writer(&m_log);
    FileOutputJob job = Job("C:\\src\\a.raw");
    EXPECT_FALSE(writer.SaveOutputs(job));
    stopper.join();
    SetSevenZipProgram("");
    EXPECT_TRUE(writer.OutputsListed());
    const std::vector<std::string>& listed = writer.OutputList();
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front(), "C:\\out\\a.criaat");
    for (const auto& name : listed)
        EXPECT_TRUE(name == "C:\\out\\a.criaat" || name == "C:\\out\\a.las") << name;
    EXPECT_TRUE(FilesBelow(Out()).empty());
    EXPECT_TRUE(m_queue.queued.empty());
}

// Side by side or one after another, the writers leave the same files with
// the same bytes (E57 files differ only in their GUIDs, so in size they
// agree), list the same names and queue the same files, in the same order.
TEST_F(OutputWriterTest, WritersSideBySideWriteWhatTheyWriteAlone)
{
    m_config.ENABLE_CRIAAT = m_config.ENABLE_SRIAT = m_config.ENABLE_LAS = m_config.ENABLE_E57 = 1;
    m_config.ENABLE_CSV = m_config.ENABLE_NAVIEDIT = m_config.ENABLE_PCP = 1;
    m_config.DATA_TYPE = 3;
    struct Run {
        std::map<std::string, std::vector<uint8_t>> files;
        std::vector<std::string> listed, queued;
    };
    auto run = [&](int threads) {
        fs::remove_all(Out());
        m_queue.queued.clear();
        OutputWriter writer(&m_log);
        FileOutputJob job = Job();
        job.threads = threads;
        EXPECT_TRUE(writer.SaveOutputs(job));
        Run r;
        for (const auto& name : FilesBelow(Out()))
            r.files[name] = testsupport::ReadAll(Out() + "/" + name);
        r.listed = writer.OutputList();
        r.queued = m_queue.queued;
        return r;
    };
    const Run alone = run(1);
    const Run sideBySide = run(8);
    EXPECT_EQ(alone.files.size(), 9u);
    ASSERT_EQ(sideBySide.files.size(), alone.files.size());
    for (const auto& [name, bytes] : alone.files) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(sideBySide.files.count(name));
        if (name.ends_with(".e57"))
            EXPECT_EQ(sideBySide.files.at(name).size(), bytes.size());
        else
            EXPECT_TRUE(sideBySide.files.at(name) == bytes);
    }
    EXPECT_EQ(sideBySide.listed, alone.listed);
    EXPECT_EQ(sideBySide.queued, alone.queued);
}

// One writer failing fails the file; the writers beside it still finish.
TEST_F(OutputWriterTest, OneFailedWriterFailsTheFileAndTheOthersFinish)
{
    m_config.ENABLE_LAS = m_config.ENABLE_E57 = m_config.ENABLE_CSV = 1;
    m_config.DATA_TYPE = 0;
    fs::create_directories(Out() + "/a.e57"); // the merged file cannot be written
    OutputWriter writer(&m_log);
    EXPECT_FALSE(writer.SaveOutputs(Job("C:\\src\\a.raw")));
    const std::set<std::string> files = FilesBelow(Out());
    EXPECT_TRUE(files.count("a.las"));
    EXPECT_TRUE(files.count("a.csv"));
    EXPECT_TRUE(Logged("ERROR: E57 output not merged ("));
}

// A valid point the LAS file cannot store fails the file with its one line:
// one 300 km from the offset (the first point: beyond the file's 32-bit
// coordinates), or a first point without a finite position (x not a number;
// the offsets come from the next one). The LAS file is not put in place, the
// other outputs are.
TEST_F(OutputWriterTest, LasPointTheFileCannotStoreFailsTheFileWithItsLine)
{
    struct Case {
        uint32_t point;
        double x;
        const char* said;
    };
    const Case cases[] = {{5, 300000.0, "point at (300000.000, 5.000, 0.000) m"},
                          {0, std::numeric_limits<double>::quiet_NaN(), "point at (nan, 5.000, 0.000) m"}};
    m_config.ENABLE_LAS = m_config.ENABLE_CSV = 1;
    m_config.DATA_TYPE = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        fs::remove_all(Out());
        m_lines.clear();
        const double x = m_points[c.point].x;
        m_points[c.point].x = c.x;
        OutputWriter writer(&m_log);
        EXPECT_FALSE(writer.SaveOutputs(Job("C:\\src\\a.raw")));
        m_points[c.point].x = x;
        EXPECT_EQ(FilesBelow(Out()), std::set<std::string>{"a.csv"});
        m_log.DrainOnce();
        std::vector<std::string> errors;
        for (const std::string& line : m_lines)
            if (line.starts_with("2 "))
                errors.push_back(line);
        EXPECT_EQ(errors, std::vector<std::string>{"2 C:\\out\\a.las: " + std::string(c.said) +
                                                   " lies beyond the 32-bit LAS coordinates from the offset; not "
                                                   "written"});
    }
}

TEST_F(OutputWriterTest, UnwritableTargetFailsTheFile)
{
    m_config.ENABLE_LAS = 1;
    fs::create_directories(m_root.Path() + "/C");
    testsupport::WriteText(Out(), "a file where the target folder should be");
    OutputWriter writer(&m_log);
    FileOutputJob job = Job("C:\\src\\a.raw");
    EXPECT_FALSE(writer.SaveOutputs(job));
}

// A text output split into parts is placed only whole: when a part fails,
// no part stays under a final name (nothing to take the output for present),
// and the next write puts every part in place.
TEST_F(OutputWriterTest, SplitTextOutputIsWholeOrAbsent)
{
    struct Case {
        const char* what;
        uint32_t points; // one line, then one more point on a second line
        void (*enable)(ConfigRecord&);
        const char* first;
        const char* second;
    } cases[] = {
        {"CSV", 250001, [](ConfigRecord& c) { c.ENABLE_CSV = 1; }, "a.csv", "b.csv"},
        {"NaviEdit", 500001, [](ConfigRecord& c) { c.ENABLE_NAVIEDIT = 1; }, "a_NaviEdit.csv", "b_NaviEdit.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Out());
        m_config.ENABLE_CSV = m_config.ENABLE_NAVIEDIT = 0;
        c.enable(m_config);
        PointArray points;
        ASSERT_TRUE(points.Resize(c.points));
        for (uint32_t i = 0; i < c.points; ++i) {
            PointRecord p = m_points[0];
            p.line = i + 1 < c.points ? 0 : 1;
            points.Append(&p, 1);
        }
        const std::string first = Out() + "/a" + c.first;
        const std::string second = Out() + "/a" + c.second;
        // The second part cannot be written: a folder that is not the
        // writer's to remove (it holds another) where it would go.
        fs::create_directories(OutputFile::TempPathFor(second) + "/kept");
        OutputWriter writer(&m_log);
        FileOutputJob job = Job("C:\\src\\a.raw");
        job.points = &points;
        EXPECT_FALSE(writer.SaveOutputs(job));
        EXPECT_TRUE(FilesBelow(Out()).empty()) << *FilesBelow(Out()).begin();

        fs::remove_all(OutputFile::TempPathFor(second));
        OutputWriter again(&m_log);
        ASSERT_TRUE(again.SaveOutputs(job));
        EXPECT_EQ(FilesBelow(Out()), (std::set<std::string>{std::string("a") + c.first, std::string("a") + c.second}));
        EXPECT_GT(fs::file_size(first), fs::file_size(second));
    }
}

// Every output whose final name fits a file name (255 bytes) is written,
// though ".part" behind it would not fit.
TEST_F(OutputWriterTest, LongestFileNamesAreWritten)
{
    m_config.ENABLE_CRIAAT = m_config.ENABLE_SRIAT = m_config.ENABLE_LAS = m_config.ENABLE_E57 = 1;
    m_config.ENABLE_CSV = m_config.ENABLE_NAVIEDIT = m_config.ENABLE_PCP = 1;
    m_config.DATA_TYPE = 1;
    const std::string stem(247, 'x');
    OutputWriter writer(&m_log);
    FileOutputJob job = Job("C:\\src\\" + stem + ".riaat");
    job.mode = 1;
    // Only the NaviEdit output fails: its own name is 260 bytes.
    EXPECT_FALSE(writer.SaveOutputs(job));
    std::set<std::string> expected;
    for (const char* ending :
         {".criaat", ".sriat", "_s.las", "_u.las", "_s.e57", "_u.e57", "_f.e57", ".csv", ".PCP"})
        expected.insert(stem + ending);
    EXPECT_EQ(FilesBelow(Out()), expected);
}

} // namespace

namespace {

// What another run does to one output once every writer has returned.
std::string g_touchedOutput;
bool g_replaceOutput = false;

void TouchOutputWhenWritersAreDone(const char* where)
{
    if (std::string(where) != "writers done")
        return;
    fs::remove(g_touchedOutput);
    if (g_replaceOutput)
        testsupport::WriteText(g_touchedOutput, "another run's file");
}

} // namespace

// The input is done only while every output is there as its writer left
// it: one removed or replaced meanwhile (another run writing the same names)
// fails the file.
TEST_F(OutputWriterTest, OutputGoneOrReplacedAfterItWasWrittenFailsTheFile)
{
    m_config.ENABLE_CRIAAT = m_config.ENABLE_LAS = m_config.ENABLE_CSV = 1;
    m_config.DATA_TYPE = 0;
    struct Case {
        const char* output;
        bool replace;
    };
    for (const Case& c : {Case{"a.criaat", false}, Case{"a.csv", true}, Case{"a.las", true}}) {
        SCOPED_TRACE(c.output);
        fs::remove_all(Out());
        g_touchedOutput = Out() + "/" + c.output;
        g_replaceOutput = c.replace;
        SetHandOverHook(&TouchOutputWhenWritersAreDone);
        OutputWriter writer(&m_log);
        const bool saved = writer.SaveOutputs(Job("C:\\src\\a.raw"));
        SetHandOverHook(nullptr);
        EXPECT_FALSE(saved);
        EXPECT_TRUE(Logged("ERROR: output gone or changed after it was written (another run on the same target?), "
                           "the input is not done: C:\\out\\" +
                           std::string(c.output)));
    }
    // Untouched, the same outputs are done.
    fs::remove_all(Out());
    OutputWriter writer(&m_log);
    EXPECT_TRUE(writer.SaveOutputs(Job("C:\\src\\a.raw")));
}

namespace {

// A stop that comes once every writer has returned, with one file changed
// under the target first.
std::atomic<bool>* g_stopFlag = nullptr;
std::string g_replacedOutput;

void ReplaceOutputAndStop(const char* where)
{
    if (std::string(where) != "writers done")
        return;
    if (!g_replacedOutput.empty()) {
        fs::remove(g_replacedOutput);
        testsupport::WriteText(g_replacedOutput, "put here by another run");
    }
    *g_stopFlag = true;
}

} // namespace

// A stop removes the files this writing put in place and nothing else: not
// another input's file whose name extends this input's ("a" + "a.PCP" is
// input "aa"'s PCP file), nor one of its own names that another run has
// replaced since.
TEST_F(OutputWriterTest, StopRemovesOnlyTheFilesThisWritingPutInPlace)
{
    m_config.ENABLE_CSV = m_config.ENABLE_PCP = m_config.ENABLE_LAS = 1;
    m_config.DATA_TYPE = 0;
    struct Case {
        const char* name;
        const char* replaced; // an output replaced before the stop, or empty
        std::set<std::string> left;
    } cases[] = {
        {"another input's file", "", {"aa.PCP", "aa.csv"}},
        {"own file replaced", "a.csv", {"aa.PCP", "aa.csv", "a.csv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Out());
        fs::create_directories(Out());
        testsupport::WriteText(Out() + "/aa.PCP", "input aa's PCP file");
        testsupport::WriteText(Out() + "/aa.csv", "input aa's CSV file");
        m_stop = false;
        g_stopFlag = &m_stop;
        g_replacedOutput = *c.replaced != '\0' ? Out() + "/" + c.replaced : "";
        SetHandOverHook(&ReplaceOutputAndStop);
        OutputWriter writer(&m_log);
        const bool saved = writer.SaveOutputs(Job("C:\\src\\a.raw"));
        SetHandOverHook(nullptr);
        EXPECT_FALSE(saved);
        EXPECT_TRUE(writer.LastStopped());
        EXPECT_EQ(FilesBelow(Out()), c.left);
        EXPECT_EQ(testsupport::ReadText(Out() + "/aa.PCP"), "input aa's PCP file");
        EXPECT_EQ(testsupport::ReadText(Out() + "/aa.csv"), "input aa's CSV file");
    }
    m_stop = false;
}

namespace {

// One output replaced by another file as the writer after its own begins
// (its own writer has returned, the others are still to come), then a stop
// once every writer has returned.
struct ReplaceWhileOthersWrite {
    std::string output;
    int writer = 0; // the writer (from 1, in the writers' order) at whose start it is replaced
    int seen = 0;
    std::atomic<bool>* stop = nullptr;
};
ReplaceWhileOthersWrite* g_replaceWhileOthersWrite = nullptr;

void ReplaceOutputWhileOthersWrite(const char* where)
{
    ReplaceWhileOthersWrite* r = g_replaceWhileOthersWrite;
    if (r == nullptr)
        return;
    if (std::string(where) == "writer" && ++r->seen == r->writer) {
        fs::remove(r->output);
        testsupport::WriteText(r->output, "put here by another run");
    }
    if (std::string(where) == "writers done")
        *r->stop = true;
}

} // namespace

// The files a stop removes are known by their identity at their rename, not
// as they stand once every writer has returned: an output replaced while the
// other writers were still at work is another run's file, and stays; the
// rest of this writing goes.
TEST_F(OutputWriterTest, StopLeavesAnOutputReplacedWhileTheOtherWritersWrote)
{
    m_config.ENABLE_LAS = m_config.ENABLE_E57 = m_config.ENABLE_PCP = 1;
    m_config.DATA_TYPE = 0; // LAS: a.las; E57: a.e57 merged from its parts; PCP: a.PCP
    struct Case {
        const char* output;
        int writer;
    } cases[] = {{"a.las", 2}, {"a.e57", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        fs::remove_all(Out());
        m_stop = false;
        ReplaceWhileOthersWrite replace{Out() + "/" + c.output, c.writer, 0, &m_stop};
        g_replaceWhileOthersWrite = &replace;
        SetHandOverHook(&ReplaceOutputWhileOthersWrite);
        OutputWriter writer(&m_log);
        FileOutputJob job = Job("C:\\src\\a.raw");
        job.threads = 1; // one after another, in the writers' order
        const bool saved = writer.SaveOutputs(job);
        SetHandOverHook(nullptr);
        g_replaceWhileOthersWrite = nullptr;
        EXPECT_FALSE(saved);
        EXPECT_TRUE(writer.LastStopped());
        EXPECT_EQ(FilesBelow(Out()), std::set<std::string>{c.output});
        EXPECT_EQ(testsupport::ReadText(Out() + "/" + c.output), "put here by another run");
    }
    m_stop = false;
}

// A split output whose lettered part is another input's output in the same
// folder ("a" + "a.csv" is input "aa"'s CSV file) fails with one line naming
// both inputs before any part is written; the other input's file stays.
TEST_F(OutputWriterTest, SplitPartThatAnotherInputNamesFailsTheOutput)
{
    m_config.ENABLE_CSV = 1;
    fs::create_directories(HostPath("C:\\src"));
    testsupport::WriteText(HostPath("C:\\src\\a.raw"), "scan a");
    testsupport::WriteText(HostPath("C:\\src\\aa.raw"), "scan aa");
    fs::create_directories(Out());
    testsupport::WriteText(Out() + "/aa.csv", "input aa's CSV file");
    PointArray points;
    ASSERT_TRUE(points.Resize(250001));
    for (uint32_t i = 0; i < 250001; ++i) {
        PointRecord p = m_points[0];
        p.line = i < 250000 ? 0 : 1;
        points.Append(&p, 1);
    }
    OutputWriter writer(&m_log);
    FileOutputJob job = Job("C:\\src\\a.raw");
    job.points = &points;
    EXPECT_FALSE(writer.SaveOutputs(job));
    EXPECT_TRUE(Logged("ERROR: C:\\src\\a.raw: CSV output not written, its part aa.csv is also the output of "
                       "aa.raw: rename one of the two inputs"));
    EXPECT_EQ(FilesBelow(Out()), std::set<std::string>{"aa.csv"});
    EXPECT_EQ(testsupport::ReadText(Out() + "/aa.csv"), "input aa's CSV file");

    // Without the other input the same output is written in two parts.
    fs::remove(HostPath("C:\\src\\aa.raw"));
    fs::remove(Out() + "/aa.csv");
    OutputWriter again(&m_log);
    EXPECT_TRUE(again.SaveOutputs(job));
    EXPECT_EQ(FilesBelow(Out()), (std::set<std::string>{"aa.csv", "ab.csv"}));
}

namespace {

// Every file a writing puts in place carries the mark of its input, the
// 7-Zip pack included; a file under one of the input's names that belongs
// to another input still present is never written over: that output fails
// with a line naming both inputs and the name, and the others are written.
TEST_F(OutputWriterTest, OutputsCarryTheirInputAndNeverReplaceAnotherInputsFile)
{
    const bool packs = fs::exists(kDefaultSevenZipProgram);
    SetSevenZipProgram("");
    m_config.ENABLE_CRIAAT = m_config.ENABLE_LAS = m_config.ENABLE_E57 = m_config.ENABLE_CSV = 1;
    m_config.ZIP_FILES = packs;
    m_config.DATA_TYPE = 3;
    fs::create_directories(HostPath("C:\\src"));
    fs::create_directories(HostPath("C:\\out"));
    const std::string input = "C:\\src\\s.raw", other = "C:\\src\\s_f.raw";
    testsupport::WriteText(HostPath(input), "RAW");
    testsupport::WriteText(HostPath(other), "another RAW");
    // s_f's E57 file is s's filtered cloud's name; s_f was there first.
    const std::string kept = HostPath("C:\\out\\s_f.e57");
    testsupport::WriteText(kept, "s_f's E57 file");
    const KnownInput keeper = KnownInput::Of("C:\\src", other, InputStamp::Of(other));
    ASSERT_TRUE(SetFileMark(kept, kept, OwnerMark::For(keeper, kept).Text()));

    OutputWriter writer(&m_log);
    FileOutputJob job = Job(input);
    job.owner = KnownInput::Of("C:\\src", input, InputStamp::Of(input));
    EXPECT_FALSE(writer.SaveOutputs(job));
    EXPECT_TRUE(Logged("ERROR: C:\\src\\s.raw: E57 output not written, its file s_f.e57 is also the output of "
                       "s_f.raw"));
    EXPECT_EQ(testsupport::ReadText(kept), "s_f's E57 file");
    std::set<std::string> written{"s.criaat", "s_s.las", "s_u.las", "s.csv", "s_f.e57"};
    if (packs)
        written.insert("Zip7/s.7z");
    EXPECT_EQ(FilesBelow(Out()), written);
    for (const std::string& name : written) {
        if (name == "s_f.e57")
            continue;
        SCOPED_TRACE(name);
        const std::optional<OwnerMark> mark = MarkOf(Out() + "/" + name);
        ASSERT_TRUE(mark.has_value());
        EXPECT_EQ(mark->name, "s.raw");
        EXPECT_EQ(mark->stamp.size, 3);
        EXPECT_EQ(mark->stamp.modified, InputStamp::Of(input).modified);
        EXPECT_EQ(mark->inputPlace, ResolvedPath(HostPath("C:\\src")));
        EXPECT_EQ(mark->outputPlace, ResolvedPath(Out()) + "/" + name);
    }
}

} // namespace
