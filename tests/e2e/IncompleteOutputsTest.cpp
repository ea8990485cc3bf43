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

constexpr size_t kPulses = 6 * 24; // of each sample scan: 6 lines of 24 pulses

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

    struct Case {
        const char* what;
        const char* variable;
        const char* pattern; // of the paths that fail
        const char* taken; // the outputs removed first, so that every file is taken again
    } cases[] = {
        {"LAS", "BRINEMAP_FAULT_WRITE", "*.las.part", "*.las"},
        {"E57", "BRINEMAP_FAULT_WRITE", "*.e57.part", "*.e57"},
        {"CSV", "BRINEMAP_FAULT_WRITE", "*[!t].csv.part", "*[!t].csv"},
        {"NaviEdit CSV", "BRINEMAP_FAULT_WRITE", "*_NaviEdit.csv.part", "*_NaviEdit.csv"},
        {"PCP", "BRINEMAP_FAULT_WRITE", "*.PCP.part", "*.PCP"},
        {"SRIAT", "BRINEMAP_FAULT_WRITE", "*.sriat.part", "*.sriat"},
        {"CRIAAT", "BRINEMAP_FAULT_WRITE", "*.criaat.part", "*.criaat"},
        {"reading the scans", "BRINEMAP_FAULT_READ", "*/source/*.raw", "*.las"},
    };
    // Each run takes up every file again, and so also completes the output
    // the run before failed; the other outputs of a failed file stay as they
    // were written, whole.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : FilesBelow(Target()))
            if (fnmatch(c.taken, name.c_str(), 0) == 0)
                fs::remove(Target() + "/" + name);
        ProgramRun run;
        {
            ScopedEnvironment env;
            // Past the first bytes of every output and past every header the
            // processor reads, inside the scan lines.
            PreloadFaults(env, c.variable, c.pattern, std::string(c.variable).ends_with("READ") ? 20000 : 64);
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
    ASSERT_EQ(points, kPulses);
    fs::remove_all(Target());
    fs::remove(scan);

    // The copy writes 4 KiB every 20 ms: well inside the driver's 2 s wait
    // for a file to hold still, however slowly the machine runs.
    const std::string copy = Source() + "/copied.raw";
    testsupport::WriteAll(copy, std::vector<uint8_t>(whole.begin(), whole.begin() + 4096));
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
