#include "sensorfiles/RiaatArchiveWriter.h"
#include "sensorfiles/ArchiveRiaat.h"

#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"
#include "platform/BinaryFile.h"
#include "platform/Endian.h"
#include "platform/HostPath.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kPulses = 6;
// A quick poll, and waits for a slot and for the close that only a fault
// outlasts, however busy the machine (a test of the timeouts sets its own).
const RiaatArchiveTimings kFast{10000ms, 10000ms, 1ms};

ScanFileHeader SourceHeader(uint32_t lineCount, const char* nameText = "A1")
{
    ScanFileHeader h;
    h.SetMajorVersion(7);
    h.SetMinorVersion(0);
    h.SetLineCount(lineCount);
    CalendarTime t;
    t.year = 123;
    t.month = 5;
    t.day = 1;
    t.dayOfYear = 152;
    t.hour = 12;
    t.minute = 34;
    t.second = 56;
    h.SetTime(t);
    h.SetPulsesPerLine(kPulses);
    h.SetPatternLines(static_cast<uint16_t>(lineCount));
    h.SetGainByte(0x33);
    h.SetRefractiveIndex(1.34);
    h.SetLineValue(42.0f);
    h.SetFileNameText(nameText);
    h.SetSensorName(4, 'N', 12);
    h.SetSerialName("TQ4N-012");
    h.SetConfigFolder("C:\\KW\\CFG");
    h.SetReturnsPerPulse(5);
    return h;
}

float Range(uint32_t l, uint32_t p, uint32_t j) { return 1.5f + 0.25f * j + 0.125f * p + l; }
uint16_t Intensity(uint32_t l, uint32_t p, uint32_t j) { return static_cast<uint16_t>(200 + 7 * l + 3 * p + j); }

// A producer's line l with `pulses` pulses.
RiaatLineRecord MakeLine(const ScanFileHeader& h, uint32_t l, uint32_t pulses)
{
    RiaatLineRecord r;
    RiaatLineRecord::FillHeader(r, h);
    EXPECT_TRUE(r.AllocData());
    r.lineHeader.SetTag(ScanLineHeader::kTagValue);
    r.lineHeader.SetLineNumber(static_cast<uint16_t>(l));
    r.lineHeader.SetPulses(static_cast<uint16_t>(pulses));
    for (uint32_t p = 0; p < pulses; ++p) {
        riaat::Pulse pulse;
        pulse.azimuth = -20.0f + p;
        pulse.elevation = 2.0f;
        pulse.timeWord = 1000 * l + p;
        for (uint32_t j = 0; j < 5; ++j) {
            pulse.ranges[j] = Range(l, p, j);
            pulse.intensities[j] = Intensity(l, p, j);
        }
        EXPECT_TRUE(r.SetPulse(p, pulse));
    }
    r.dataSize = pulses * 50; // what this producer filled
    return r;
}

struct Writer {
    testsupport::TempDir dir;
    std::unique_ptr<ConfigRecord> config = std::make_unique<ConfigRecord>();
    StatusLog log{nullptr, StatusLog::Threading::Manual};
    std::vector<std::string> lines;
    std::unique_ptr<RiaatArchiveWriter> writer;

    explicit Writer(RiaatArchiveTimings t = kFast)
    {
        config->ENABLE_RIAAT = 1;
        log.SetEchoSink([this](int, const char* text) { lines.push_back(text); });
        writer = std::make_unique<RiaatArchiveWriter>(config.get(), &log, t);
        EXPECT_TRUE(writer->AllocRing());
        writer->SetFolders("S", dir.Path());
    }
    bool Logged(const std::string& text) const
    {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string Archive() const { return dir.File("20230601_123456_A1_BRINEMAP.riaat"); }
};

TEST(RiaatArchiveWriter, RoundTripReadsBackEveryLine)
{
    Writer w;
    ASSERT_TRUE(w.writer->StartArchiveThread());
    const uint32_t kLines = 7;
    ScanFileHeader h = SourceHeader(24); // the source planned more lines than it gave
    for (uint32_t l = 0; l < kLines; ++l)
        ASSERT_TRUE(w.writer->QueueScanLine(MakeLine(h, l, l == 4 ? 3 : kPulses))) << l;
    ASSERT_TRUE(w.writer->EndOfFile(h));
    EXPECT_FALSE(w.writer->IsFileOpen());
    EXPECT_TRUE(w.Logged("RIAAT File Archive Complete."));
    EXPECT_EQ(w.writer->CompletedArchive(), w.Archive());

    std::vector<uint8_t> bytes = testsupport::ReadAll(w.Archive());
    ASSERT_EQ(bytes.size(), 2310u + kLines * (381u + kPulses * 50u) + 10u); // every line padded to 6 pulses
    EXPECT_EQ(le::GetU16(bytes.data(), 0), 3);
    EXPECT_EQ(le::GetU16(bytes.data(), 2), 2);
    EXPECT_EQ(le::GetU32(bytes.data(), 4), kLines);
    EXPECT_FLOAT_EQ(le::GetF32(bytes.data(), bytes.size() - 10), 42.0f);
    EXPECT_EQ(le::GetU16(bytes.data(), bytes.size() - 2), 0x0F0F);
    EXPECT_FALSE(testsupport::ReadAll(w.Archive() + ".part").size());

    ConfigRecord readConfig{};
    readConfig.TQ_TYPE = 5;
    readConfig.STATIC_PROCESSING = 1;
    readConfig.SCALE_AZ = readConfig.SCALE_EL = 1.0f;
    ArchiveRiaat reader(&readConfig, &w.log);
    ASSERT_TRUE(reader.Open(w.Archive()));
    EXPECT_EQ(reader.LineCount(), kLines);
    reader.SetupRangeHistogram(&readConfig);
    PointArray points;
    points.Resize(1000);
    for (uint32_t l = 0; l < kLines; ++l) {
        SCOPED_TRACE(l);
        points.SetCount(0);
        bool grew = false;
        ASSERT_TRUE(reader.ReadScanRiaat(l, points, 5, 0.0f, 100.0f, grew, 0.0f, false));
        uint32_t pulses = l == 4 ? 3 : kPulses;
        ASSERT_EQ(points.Count(), pulses * 5);
        for (uint32_t p = 0; p < pulses; ++p)
            for (uint32_t j = 0; j < 5; ++j) {
                const PointRecord& r = points[p * 5 + j];
                EXPECT_FLOAT_EQ(static_cast<float>(r.range), Range(l, p, j));
                EXPECT_EQ(r.intensity, Intensity(l, p, j));
                EXPECT_EQ(r.sample, 1000 * l + p);
                EXPECT_EQ(r.line, l);
            }
    }
}

TEST(RiaatArchiveWriter, ArchiveNames)
{
    struct Case {
        uint16_t year;
        uint8_t month;
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {123, 5, "A1", "T/20230601_123456_A1_BRINEMAP.riaat"},
        {123, 5, "", "T/20230601_123456_BRINEMAP.riaat"},
        {2023, 6, "A1", "T/20230601_123456_A1_BRINEMAP.riaat"},
        {123, 5, "../x", "T/20230601_123456_.__x_BRINEMAP.riaat"},
        {123, 5, "a/b\\c d", "T/20230601_123456_a_b_c_d_BRINEMAP.riaat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanFileHeader h = SourceHeader(1, c.text);
        CalendarTime t = h.Time();
        t.year = c.year;
        t.month = c.month;
        h.SetTime(t);
        EXPECT_EQ(RiaatArchiveWriter::ArchiveName("T", h), c.name);
    }
}

TEST(RiaatArchiveWriter, SanitisedNameText)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"harbour-2.b_c", "harbour-2.b_c"},
                          {"..", "._"},
                          {"a...b", "a._.b"},
                          {"/etc/passwd", "_etc_passwd"},
                          {"C:\\x", "C__x"},
                          {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwx"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(RiaatArchiveWriter::SanitisedNameText(c.in), c.out);
    }
}

TEST(RiaatArchiveWriter, DisabledQueueingDoesNothing)
{
    Writer w;
    w.config->ENABLE_RIAAT = 0;
    ASSERT_TRUE(w.writer->StartArchiveThread());
    ScanFileHeader h = SourceHeader(2);
    EXPECT_TRUE(w.writer->QueueScanLine(MakeLine(h, 0, kPulses)));
    EXPECT_TRUE(w.writer->EndOfFile(h));
    EXPECT_FALSE(testsupport::ReadAll(w.Archive()).size());
}

TEST(RiaatArchiveWriter, FullRingThatNeverDrainsTimesOut)
{
    Writer w(RiaatArchiveTimings{30ms, 30ms, 1ms});
    ScanFileHeader h = SourceHeader(20);
    RiaatLineRecord line = MakeLine(h, 0, kPulses);
    for (int i = 0; i < RiaatArchiveWriter::kRingSize; ++i)
        ASSERT_TRUE(w.writer->QueueScanLine(line)) << i;
    EXPECT_FALSE(w.writer->QueueScanLine(line));
    EXPECT_TRUE(w.Logged("Error, Timeout waiting for Archive RIAAT record available"));
}

TEST(RiaatArchiveWriter, ManyProducersOneArchive)
{
    Writer w;
    ASSERT_TRUE(w.writer->StartArchiveThread());
    ScanFileHeader h = SourceHeader(40);
    std::vector<std::thread> producers;
    for (uint32_t t = 0; t < 4; ++t)
        producers.emplace_back([&, t] {
            for (uint32_t l = t; l < 40; l += 4)
                EXPECT_TRUE(w.writer->QueueScanLine(MakeLine(h, l, kPulses)));
        });
    for (std::thread& p : producers)
        p.join();
    ASSERT_TRUE(w.writer->EndOfFile(h));
    std::vector<uint8_t> bytes = testsupport::ReadAll(w.Archive());
    ASSERT_EQ(bytes.size(), 2310u + 40 * 681u + 10u);
    EXPECT_EQ(le::GetU32(bytes.data(), 4), 40u);
    // Every line arrived whole: each line number once.
    std::vector<int> seen(40, 0);
    for (uint32_t n = 0; n < 40; ++n) {
        const uint8_t* line = bytes.data() + 2310 + n * 681;
        EXPECT_EQ(le::GetU16(line, 0), 3);
        EXPECT_EQ(le::GetU32(line, 2), 681u);
        EXPECT_EQ(line[6], 3);
        uint16_t number = le::GetU16(line, 7 + 367);
        ASSERT_LT(number, 40);
        ++seen[number];
        EXPECT_FLOAT_EQ(le::GetF32(line, 381 + 20), Range(number, 0, 0));
    }
    for (int s : seen)
        EXPECT_EQ(s, 1);
}

// Holds the archive thread before a slot once `passes` slots went by: a
// stalled disk, without relying on how long anything takes.
class SlotGate {
public:
    explicit SlotGate(int passes) : m_passes(passes) {}
    void BeforeSlot()
    {
        std::unique_lock lock(m_mutex);
        if (!m_open && m_passes == 0) {
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        }
        if (m_passes > 0)
            --m_passes;
    }
    // The bound only ends a failing test.
    bool WaitHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [this] { return m_held; });
    }
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_passes;
    bool m_held = false;
    bool m_open = false;
};

// Line numbers of an archive's lines, in file order.
std::vector<uint16_t> ArchivedLineNumbers(const std::vector<uint8_t>& bytes)
{
    std::vector<uint16_t> numbers;
    const size_t lineSize = 381 + kPulses * 50;
    for (size_t at = 2310; at + lineSize <= bytes.size() - 10; at += lineSize)
        numbers.push_back(le::GetU16(bytes.data(), at + 7 + 367));
    return numbers;
}

std::set<std::string> FolderEntries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// A forced close (a stop, or a close that timed out) and a stop of the
// thread leave no archive cut short under its final name, nor its ".part";
// the thread, started again, archives the next file whole.
TEST(RiaatArchiveWriter, ArchiveClosedByForceLeavesNothingAndTheNextFileIsArchived)
{
    struct Case {
        const char* what;
        bool stopThread;
    } cases[] = {{"forced close", false}, {"thread stopped", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Writer w;
        ASSERT_TRUE(w.writer->StartArchiveThread());
        ScanFileHeader h = SourceHeader(20);
        for (uint32_t l = 0; l < 3; ++l)
            ASSERT_TRUE(w.writer->QueueScanLine(MakeLine(h, l, kPulses)));
        for (int i = 0; i < 2000 && w.writer->LinesWritten() < 3; ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(w.writer->LinesWritten(), 3u);
        if (c.stopThread)
            w.writer->Stop();
        else
            w.writer->ForceClose();
        EXPECT_FALSE(w.writer->IsFileOpen());
        EXPECT_TRUE(w.Logged("RIAAT archive not completed, removed: " + w.Archive()));
        EXPECT_TRUE(FolderEntries(w.dir.Path()).empty());
        EXPECT_TRUE(w.writer->CompletedArchive().empty());

        ASSERT_TRUE(w.writer->StartArchiveThread());
        ScanFileHeader b = SourceHeader(2, "B2");
        for (uint32_t l = 0; l < 2; ++l)
            ASSERT_TRUE(w.writer->QueueScanLine(MakeLine(b, l, kPulses)));
        ASSERT_TRUE(w.writer->EndOfFile(b));
        const std::string nameB = "20230601_123456_B2_BRINEMAP.riaat";
        EXPECT_EQ(FolderEntries(w.dir.Path()), std::set<std::string>{nameB});
        EXPECT_EQ(testsupport::ReadAll(w.dir.File(nameB)).size(), 2310u + 2 * 681u + 10u);
    }
}

// An archive that cannot be opened or written is not completed: the end of
// its file reports the failure and nothing is under the final name.
TEST(RiaatArchiveWriter, ArchiveThatCannotBeWrittenReportsItsFailure)
{
    struct Case {
        const char* what;
        const char* logged;
        bool diskFull;
    } cases[] = {
        // A folder with something in it at the temporary name is not the
        // writer's to remove.
        {"cannot be opened", "ERROR opening RIAAT archive (Directory not empty): ", false},
        {"disk full", "ERROR writing RIAAT archive (No space left on device): ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Writer w;
        if (!c.diskFull) {
            std::filesystem::create_directory(w.Archive() + ".part");
            testsupport::WriteAll(w.Archive() + ".part/kept", {1});
        }
        struct FullDisk {
            explicit FullDisk(bool on)
            {
                if (on)
                    SetBinaryFileWriteFault([](const std::string&) { return ENOSPC; });
            }
            ~FullDisk() { SetBinaryFileWriteFault(nullptr); }
        } fullDisk(c.diskFull);
        ASSERT_TRUE(w.writer->StartArchiveThread());
        ScanFileHeader h = SourceHeader(3);
        for (uint32_t l = 0; l < 3; ++l)
            ASSERT_TRUE(w.writer->QueueScanLine(MakeLine(h, l, kPulses)));
        EXPECT_FALSE(w.writer->EndOfFile(h));
        EXPECT_TRUE(w.Logged(c.logged));
        EXPECT_FALSE(w.Logged("RIAAT File Archive Complete."));
        EXPECT_FALSE(std::filesystem::exists(w.Archive()));
        EXPECT_TRUE(w.writer->CompletedArchive().empty());
    }
}

// A line that found no free slot in time is lost: the archive would have a
// gap, so the end of its file reports the failure and drops it; the next
// file is archived whole.
TEST(RiaatArchiveWriter, LostLineFailsTheArchive)
{
    SlotGate gate(0);
    Writer w(RiaatArchiveTimings{30ms, 2000ms, 1ms});
    w.writer->SetBeforeSlotHook([&gate] { gate.BeforeSlot(); });
    ASSERT_TRUE(w.writer->StartArchiveThread());
    struct Release {
        SlotGate& gate;
        ~Release() { gate.Open(); }
    } release{gate};
    ScanFileHeader h = SourceHeader(20);
    RiaatLineRecord line = MakeLine(h, 0, kPulses);
    for (int i = 0; i < RiaatArchiveWriter::kRingSize; ++i)
        ASSERT_TRUE(w.writer->QueueScanLine(line)) << i;
    ASSERT_TRUE(gate.WaitHeld());
    EXPECT_FALSE(w.writer->QueueScanLine(line));
    gate.Open();
    EXPECT_FALSE(w.writer->EndOfFile(h));
    EXPECT_TRUE(w.Logged("ERROR: RIAAT archive lost a scan line (no slot came free in time)"));
    EXPECT_FALSE(std::filesystem::exists(w.Archive()));
    EXPECT_FALSE(std::filesystem::exists(w.Archive() + ".part"));

    // The next file waits for its slots as long as only a fault outlasts:
    // the thread has the lost file's lines to drop first.
    w.writer->SetProducerTimeouts(kFast.queueTimeout, kFast.handshakeTimeout);
    ScanFileHeader b = SourceHeader(2, "B2");
    for (uint32_t l = 0; l < 2; ++l)
        ASSERT_TRUE(w.writer->QueueScanLine(MakeLine(b, l, kPulses)));
    ASSERT_TRUE(w.writer->EndOfFile(b));
    EXPECT_EQ(FolderEntries(w.dir.Path()), std::set<std::string>{"20230601_123456_B2_BRINEMAP.riaat"});
}

TEST(RiaatArchiveWriter, HandshakeTimeoutDropsTheArchiveAndTheNextFileGetsItsOwn)
{
    struct Case {
        const char* what;
        int passes; // slots the thread writes before it stalls
        uint32_t linesA; // lines queued for the first file
        bool queueBWhileStalled; // room left in the ring for the next file
    };
    const Case cases[] = {
        {"end record queued, the close never came", 3, 5, true},
        {"ring full, no room for the end record", 1, 11, false},
        {"stalled before the archive was opened", 0, 2, true},
    };
    const std::string nameB = "20230601_123456_B2_BRINEMAP.riaat";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlotGate gate(c.passes);
        Writer w(RiaatArchiveTimings{5000ms, 20ms, 1ms});
        w.writer->SetBeforeSlotHook([&gate] { gate.BeforeSlot(); });
        ASSERT_TRUE(w.writer->StartArchiveThread());
        struct Release { // the thread must not stay held past the test
            SlotGate& gate;
            ~Release() { gate.Open(); }
        } release{gate};

        ScanFileHeader a = SourceHeader(20);
        for (uint32_t l = 0; l < c.linesA; ++l)
            ASSERT_TRUE(w.writer->QueueScanLine(MakeLine(a, l, kPulses))) << l;
        ASSERT_TRUE(gate.WaitHeld());
        ASSERT_EQ(w.writer->LinesWritten(), static_cast<uint32_t>(c.passes));

        EXPECT_FALSE(w.writer->EndOfFile(a));
        EXPECT_FALSE(w.writer->IsFileOpen());
        EXPECT_TRUE(w.Logged("RIAAT archive did not close in time"));
        if (c.passes > 0) {
            EXPECT_TRUE(w.Logged("RIAAT archive not completed, removed: " + w.Archive()));
        }
        EXPECT_TRUE(FolderEntries(w.dir.Path()).empty()); // neither the cut archive nor its part

        // The next file: its lines stand behind what is left of the first.
        // Its waits are as long as only a fault outlasts (the thread has the
        // first file's leftovers to drop and the archive to open).
        w.writer->SetProducerTimeouts(kFast.queueTimeout, kFast.handshakeTimeout);
        ScanFileHeader b = SourceHeader(20, "B2");
        auto queueB = [&] {
            for (uint32_t l = 100; l < 102; ++l)
                EXPECT_TRUE(w.writer->QueueScanLine(MakeLine(b, l, kPulses))) << l;
        };
        if (c.queueBWhileStalled)
            queueB();
        gate.Open();
        if (!c.queueBWhileStalled)
            queueB();
        ASSERT_TRUE(w.writer->EndOfFile(b));

        std::vector<uint8_t> archiveB = testsupport::ReadAll(w.dir.File(nameB));
        ASSERT_EQ(archiveB.size(), 2310u + 2 * 681u + 10u);
        EXPECT_EQ(le::GetU32(archiveB.data(), 4), 2u);
        EXPECT_EQ(ArchivedLineNumbers(archiveB), (std::vector<uint16_t>{100, 101}));
        // None of the first file's stalled lines or its end record reached
        // an archive; the first file has none.
        EXPECT_EQ(FolderEntries(w.dir.Path()), std::set<std::string>{nameB});
    }
}

// A disk that stalls the archive thread inside a write of the archive until
// the test opens it (the bound only ends a failing test).
struct DiskStall {
    std::string path; // host path of the stalled file
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool open = false;
    int writes = 0; // write calls to the file, stalled or not

    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool WaitHeld()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [this] { return held; });
    }
};

DiskStall* g_stall = nullptr;

void StallWrites(const std::string& hostPath)
{
    DiskStall* s = g_stall;
    if (s == nullptr || hostPath != s->path)
        return;
    std::unique_lock lock(s->mutex);
    ++s->writes;
    s->held = true;
    s->changed.notify_all();
    s->changed.wait_for(lock, 60s, [s] { return s->open; });
}

// A stop while the archive thread is held in a write (a stalled disk): the
// forced close says once, after the stop wait, that the thread is still
// busy, waits for the write to end and then drops the archive.
TEST(RiaatArchiveWriter, ForcedCloseDuringAStalledWriteSaysSoAndWaitsForIt)
{
    Writer w(RiaatArchiveTimings{5000ms, 2000ms, 1ms, 50ms});
    DiskStall stall;
    stall.path = HostPath(w.Archive() + ".part");
    std::mutex linesMutex;
    std::vector<std::string> lines;
    w.log.SetEchoSink([&](int, const char* text) {
        {
            std::lock_guard lock(linesMutex);
            lines.push_back(text);
        }
        if (std::strstr(text, "still busy") != nullptr)
            stall.Open();
    });
    g_stall = &stall;
    SetBinaryFileWriteHook(&StallWrites);
    struct Restore {
        DiskStall& stall;
        ~Restore()
        {
            stall.Open();
            SetBinaryFileWriteHook(nullptr);
        }
    } restore{stall};

    ASSERT_TRUE(w.writer->StartArchiveThread());
    ScanFileHeader h = SourceHeader(4);
    ASSERT_TRUE(w.writer->QueueScanLine(MakeLine(h, 0, kPulses)));
    ASSERT_TRUE(stall.WaitHeld());
    w.writer->ForceClose();
    EXPECT_FALSE(w.writer->IsFileOpen());
    EXPECT_TRUE(FolderEntries(w.dir.Path()).empty()); // neither the archive nor its part
    w.writer->Stop();
    std::lock_guard lock(linesMutex);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Stop: ArchiveRiaat still busy after 50 ms, waiting for it to end"),
              1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "RIAAT archive not completed, removed: " + w.Archive()), 1);
}

// A stop on a slow disk waits for the write under way only: the lines
// still queued for the archive are dropped unwritten, not written out one
// slow write after another before the archive is removed.
TEST(RiaatArchiveWriter, StopOnASlowDiskWritesNoMoreLines)
{
    Writer w(RiaatArchiveTimings{5000ms, 2000ms, 1ms, 1ms});
    DiskStall stall;
    stall.path = HostPath(w.Archive() + ".part");
    w.log.SetEchoSink([&](int, const char* text) {
        if (std::strstr(text, "still busy") != nullptr)
            stall.Open(); // the stop has been asked: the disk goes on
    });
    g_stall = &stall;
    SetBinaryFileWriteHook(&StallWrites);
    struct Restore {
        DiskStall& stall;
        ~Restore()
        {
            stall.Open();
            SetBinaryFileWriteHook(nullptr);
        }
    } restore{stall};

    ASSERT_TRUE(w.writer->StartArchiveThread());
    ScanFileHeader h = SourceHeader(8);
    for (uint32_t l = 0; l < 8; ++l)
        ASSERT_TRUE(w.writer->QueueScanLine(MakeLine(h, l, kPulses))) << l;
    ASSERT_TRUE(stall.WaitHeld()); // in the header's write
    w.writer->ForceClose();
    w.writer->Stop();
    EXPECT_TRUE(FolderEntries(w.dir.Path()).empty());
    std::lock_guard lock(stall.mutex);
    EXPECT_EQ(stall.writes, 1); // the header's, under way when the stop came
}

} // namespace
