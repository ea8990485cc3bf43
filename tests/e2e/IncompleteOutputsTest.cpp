// End-to-end runs of the headless driver where files fail part-way or are
// still being written: a preloaded failing file system (tests/support
// FaultFs.cpp) fails the writes of one output kind, or the reads of the
// inputs, part-way through each file; a scan is copied into the source
// folder slowly while the driver runs. No cut file stays under a final name,
// a rerun completes every failed file, and a file is taken only whole.

#include "tests/e2e/FaultEnvironment.h"
#include "tests/e2e/SurveyRun.h"

#include <fnmatch.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <thread>

namespace {

using namespace e2e;

constexpr size_t kIncompletePulses = 6 * 24; // of each sample scan: 6 lines of 24 pulses
// An intensity window inside the sample scans' intensities.
constexpr int32_t kLowIntensity = 487;
constexpr int32_t kHighIntensity = 491;

void EveryOutputWithRiaat(ConfigRecord& c)
{
    c.ENABLE_CRIAAT = c.ENABLE_SRIAT = c.ENABLE_LAS = c.ENABLE_E57 = 1;
    c.ENABLE_CSV = c.ENABLE_NAVIEDIT = c.ENABLE_PCP = 1;
    c.ENABLE_RIAAT = 1;
    c.DATA_TYPE = 3;
}

class IncompleteOutputsTest : public SurveyRun {
protected:
    using Files = FileBytes;

    Files Outputs() const { return ReadFilesBelow(Target()); }

    // Every file under a final name is one of the complete run's, whole (an
    // E57 file differs from it only in its GUIDs, so in size they agree),
    // RIAAT archives included.
    void ExpectOnlyCompleteFiles(const Files& complete, const std::string& what)
    {
        SCOPED_TRACE(what);
        for (const auto& [name, bytes] : Outputs()) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(name.ends_with(".part")) << "a temporary file stayed";
            auto it = complete.find(name);
            ASSERT_NE(it, complete.end()) << "not an output of the complete run";
            if (name.ends_with(".e57"))
                EXPECT_EQ(bytes.size(), it->second.size());
            else
                EXPECT_TRUE(bytes == it->second) << "cut or changed";
        }
    }
};

TEST_F(IncompleteOutputsTest, FailedWritesOfEachOutputLeaveNoCutFileAndTheRerunCompletes)
{
    MakeSurvey("raw", 3, EveryOutputWithRiaat);
    ProgramRun clean = Run();
    ASSERT_TRUE(clean.Succeeded()) << clean.Describe() << "\n" << clean.output;
    const Files complete = Outputs();
    fs::remove_all(Target());

    // One output kind's writes fail for each scan of a run (all three for
    // the last kind), so that every kind fails in some file while each run
    // fails all three; then the reads of the scans fail.
    struct Fault {
        const char* pattern; // of the paths that fail
        const char* taken; // the outputs removed first, so that the file is taken again
    };
    struct Case {
        const char* what;
        const char* variable;
        std::vector<Fault> faults;
    } cases[] = {
        {"LAS, E57, NaviEdit CSV",
         "BRINEMAP_FAULT_WRITE",
         {{"*/survey_01*.las.part", "survey_01*.las"},
          {"*/survey_02*.e57.part", "survey_02*.e57"},
          {"*/survey_03_NaviEdit.csv.part", "*survey_03_NaviEdit.csv"}}},
        {"PCP, SRIAT, CRIAAT",
         "BRINEMAP_FAULT_WRITE",
         {{"*/survey_01*.PCP.part", "survey_01*.PCP"},
          {"*/survey_02*.sriat.part", "survey_02*.sriat"},
          {"*/survey_03*.criaat.part", "*survey_03*.criaat"}}},
        {"CSV", "BRINEMAP_FAULT_WRITE", {{"*[!t].csv.part", "*[!t].csv"}}},
        {"reading the scans", "BRINEMAP_FAULT_READ", {{"*/source/*.raw", "*.las"}}},
    };
    // Each run takes up every file again, and so also completes the output
    // the run before failed; the other outputs of a failed file stay as they
    // were written, whole.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string patterns;
        for (const Fault& f : c.faults) {
            patterns += (patterns.empty() ? "" : "\n") + std::string(f.pattern);
            for (const std::string& name : FilesBelow(Target()))
                if (fnmatch(f.taken, name.c_str(), 0) == 0)
                    fs::remove(Target() + "/" + name);
        }
        ProgramRun run;
        {
            ScopedEnvironment env;
            // Past the first bytes of every output and past every header the
            // processor reads, inside the scan lines.
            PreloadFaults(env, c.variable, patterns, std::string(c.variable).ends_with("READ") ? 20000 : 64);
            run = Run();
        }
        EXPECT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(run.exitStatus, 1) << run.output;
        EXPECT_NE(run.output.find("Batch finished: 0 files done, 3 failed"), std::string::npos) << run.output;
        ExpectOnlyCompleteFiles(complete, c.what);
    }
    ProgramRun rerun = Run();
    EXPECT_TRUE(rerun.Succeeded()) << rerun.Describe() << "\n" << rerun.output;
    EXPECT_NE(rerun.output.find("Batch finished: 3 files done, 0 failed"), std::string::npos) << rerun.output;
    ExpectOnlyCompleteFiles(complete, "rerun");
    EXPECT_EQ(FilesBelow(Target()).size(), complete.size());
}

// E57 writes that fail (a full disk, an I/O error, a write that takes
// nothing) at the start, in the middle and at the very end of each E57 file
// (unsaturated, filtered, saturated and the merged file), each kind of
// failure at each place once over the first three: the driver ends
// normally, the file fails with the cause in its failure line, nothing of
// the failed E57 file stays (neither its ".part" nor its final name), and a
// run without the fault completes the file as a clean run writes it. The
// scans are large enough that each file goes to disk in several writes.
TEST_F(IncompleteOutputsTest, E57WriteFailuresAnywhereFailTheFileAndTheRerunCompletesIt)
{
    auto e57Only = [](int dataType) {
        return [dataType](ConfigRecord& c) {
            c.ENABLE_E57 = 1;
            c.DATA_TYPE = dataType;
            // The intensity window splits the points between the three
            // variants: below it removed (filtered), above it saturated.
            c.ENABLE_SNR = 1;
            c.SNR = kLowIntensity;
            c.SNR_MAX = kHighIntensity;
        };
    };
    MakeSurvey("raw", 1, e57Only(1), {"--lines", "100", "--pulses", "120"});
    const std::string base = Target() + "/survey_01";

    struct Error {
        const char* kind;
        const char* cause;
    } const errors[] = {{"ENOSPC", "No space left on device"}, {"EIO", "Input/output error"}, {"SHORT", "short write"}};
    enum class At { Start, Middle, End }; // the header page, a write of pages in the middle, the last page
    struct Case {
        const char* ending; // of the file that fails
        const char* pattern; // of its temporary
        const char* failure; // the failure line, up to its cause
        int error;
        At at;
    };
    const char* notWritten = "ERROR: E57 output not written (";
    const char* notMerged = "ERROR: E57 output not merged (";
    struct Setting {
        int dataType;
        std::vector<Case> cases;
    } const settings[] = {
        {1,
         {
             {"_u.e57", "*_u.e57.part", notWritten, 0, At::Start},
             {"_u.e57", "*_u.e57.part", notWritten, 1, At::Middle},
             {"_u.e57", "*_u.e57.part", notWritten, 2, At::End},
             {"_f.e57", "*_f.e57.part", notWritten, 1, At::Start},
             {"_f.e57", "*_f.e57.part", notWritten, 2, At::Middle},
             {"_f.e57", "*_f.e57.part", notWritten, 0, At::End},
             {"_s.e57", "*_s.e57.part", notWritten, 2, At::Start},
             {"_s.e57", "*_s.e57.part", notWritten, 0, At::Middle},
             {"_s.e57", "*_s.e57.part", notWritten, 1, At::End},
         }},
        {3,
         {
             {".e57", "*/survey_01.e57.part", notMerged, 0, At::Start},
             {".e57", "*/survey_01.e57.part", notMerged, 0, At::Middle},
             {".e57", "*/survey_01.e57.part", notMerged, 1, At::Middle},
             {".e57", "*/survey_01.e57.part", notMerged, 2, At::End},
         }},
    };

    for (const Setting& setting : settings) {
        SCOPED_TRACE(::testing::Message() << "DATA_TYPE " << setting.dataType);
        EditConfig(e57Only(setting.dataType));
        fs::remove_all(Target());
        ProgramRun clean = Run();
        ASSERT_TRUE(clean.Succeeded()) << clean.Describe() << "\n" << clean.output;
        const Files complete = Outputs();
        for (const Case& c : setting.cases) {
            const Error& e = errors[c.error];
            const std::string failing = std::string("survey_01") + c.ending;
            ASSERT_EQ(complete.count(failing), 1u) << failing;
            const int64_t size = static_cast<int64_t>(complete.at(failing).size());
            ASSERT_GT(size, 2 * 65536) << failing << ": the file must take several writes";
            const int64_t after = c.at == At::Start ? 0 : c.at == At::Middle ? size / 2 : size;
            SCOPED_TRACE(::testing::Message() << failing << ", " << e.kind << " after " << after << " of " << size
                                              << " bytes");
            fs::remove(Target() + "/" + failing); // so that the file is taken again
            ProgramRun run;
            {
                ScopedEnvironment env;
                PreloadFaults(env, "BRINEMAP_FAULT_WRITE", c.pattern, static_cast<int>(after));
                env.Set("BRINEMAP_FAULT_WRITE_ERROR", e.kind);
                run = Run();
            }
            ASSERT_TRUE(run.exited) << run.Describe() << "\n" << run.output;
            EXPECT_EQ(run.exitStatus, 1) << run.output;
            EXPECT_NE(run.output.find("Batch finished: 0 files done, 1 failed"), std::string::npos) << run.output;
            EXPECT_NE(run.output.find(std::string(c.failure) + e.cause + "): " + base + c.ending), std::string::npos)
                << run.output;
            for (const auto& [name, bytes] : Outputs()) {
                SCOPED_TRACE(name);
                EXPECT_NE(name, failing) << "the failed file stayed under its name";
                EXPECT_FALSE(name.ends_with(".part")) << "a temporary file stayed";
                auto it = complete.find(name);
                EXPECT_TRUE(it != complete.end()) << "not an output of the complete run";
                if (it != complete.end()) {
                    EXPECT_EQ(bytes.size(), it->second.size());
                }
            }
        }
        ProgramRun rerun = Run();
        EXPECT_TRUE(rerun.Succeeded()) << rerun.Describe() << "\n" << rerun.output;
        EXPECT_NE(rerun.output.find("Batch finished: 1 files done, 0 failed"), std::string::npos) << rerun.output;
        const Files after = Outputs();
        EXPECT_EQ(after.size(), complete.size());
        for (const auto& [name, bytes] : complete) {
            SCOPED_TRACE(name);
            ASSERT_EQ(after.count(name), 1u);
            EXPECT_EQ(after.at(name).size(), bytes.size()); // E57 files differ only in their GUIDs
        }
    }
}

// A scan copied into the source folder while the driver runs is taken once
// the copy is over, whole: its points are those of the same scan processed
// on its own.
TEST_F(IncompleteOutputsTest, ScanCopiedInSlowlyIsProcessedWhole)
{
    MakeSurvey("raw", 1, [](ConfigRecord& c) {
        c.ENABLE_LAS = 1;
        c.DATA_TYPE = 0;
    });
    const std::string scan = Source() + "/survey_01.raw";
    const std::vector<uint8_t> whole = testsupport::ReadAll(scan);
    ProgramRun reference = Run();
    ASSERT_TRUE(reference.Succeeded()) << reference.output;
    const size_t points = LasPoints(Target() + "/survey_01.las").size();
    ASSERT_EQ(points, kIncompletePulses);
    fs::remove_all(Target());
    fs::remove(scan);

    // The copy writes 4 KiB every 20 ms: well inside the driver's own 2 s
    // wait for a file to hold still, however slowly the machine runs.
    const std::string copy = Source() + "/copied.raw";
    testsupport::WriteAll(copy, std::vector<uint8_t>(whole.begin(), whole.begin() + 4096));
    ScopedEnvironment ownWait;
    ownWait.Unset("BRINEMAP_SETTLE_MS");
    auto run = std::async(std::launch::async, [this] { return Run(); });
    {
        std::ofstream out(copy, std::ios::binary | std::ios::app);
        for (size_t at = 4096; at < whole.size(); at += 4096) {
            out.write(reinterpret_cast<const char*>(whole.data() + at),
                      static_cast<std::streamsize>(std::min<size_t>(4096, whole.size() - at)));
            out.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ProgramRun done = run.get();
    EXPECT_TRUE(done.Succeeded()) << done.Describe() << "\n" << done.output;
    EXPECT_NE(done.output.find("Batch finished: 1 files done, 0 failed"), std::string::npos) << done.output;
    EXPECT_EQ(done.output.find("scan lines"), std::string::npos) << "taken cut short:\n" << done.output;
    EXPECT_EQ(LasPoints(Target() + "/copied.las").size(), points);
}

} // namespace
