// End-to-end stops and failed writes over a three-file RAW survey with every
// output on, RIAAT archives and 7-Zip packing included: the batch driver is
// interrupted (SIGINT) at seeded random moments while it processes, or its
// writes of one output kind fail (the preloaded failing file system,
// tests/support/FaultFs.cpp), or its 7-Zip program fails. No cut file and no
// ".part" stays under the target, a file whose output failed is failed, and
// a rerun completes every file as a clean run writes it.

#include "tests/e2e/FaultEnvironment.h"
#include "tests/e2e/SurveyRun.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <thread>

extern char** environ;

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void EveryOutputWithRiaatPacked(ConfigRecord& c)
{
    c.ENABLE_CRIAAT = c.ENABLE_SRIAT = c.ENABLE_LAS = c.ENABLE_E57 = 1;
    c.ENABLE_CSV = c.ENABLE_NAVIEDIT = c.ENABLE_PCP = 1;
    c.ENABLE_RIAAT = 1;
    c.ZIP_FILES = 1;
    c.DATA_TYPE = 3;
}

// Log lines that mark where the driver is: a file taken, its RIAAT archive
// opened as its scan lines are read, its outputs begun.
constexpr const char* kFileTaken = "Processing File";
constexpr const char* kArchiveOpened = "Archiving file";
constexpr const char* kOutputsBegun = "Saving E57 file";

// When to interrupt a run: `delay` after the `occurrence`-th line with `mark`.
struct StopAt {
    const char* mark;
    size_t occurrence;
    std::chrono::microseconds delay;
};

// A run of the batch driver that may be interrupted.
struct BatchRun {
    bool exited = false;
    int exitStatus = -1;
    std::string output;
    bool interrupted = false; // SIGINT was sent before it ended
    // Seconds from the start of the run to each line with a mark, and to its end.
    std::map<std::string, std::vector<double>> marks;
    double end = 0.0;
};

size_t Occurrences(const std::string& text, const std::string& mark)
{
    size_t count = 0;
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
        ++count;
    return count;
}

class StopAndFaultTest : public SurveyRun {
protected:
    using Files = FileBytes;

    Files Outputs() const { return ReadFilesBelow(Target()); }

    // Bytes that differ between two clean runs: an E57 file's GUIDs and the
    // time a 7-Zip archive keeps of its member. Their sizes agree.
    static bool SizeOnly(const std::string& name) { return name.ends_with(".e57") || name.ends_with(".7z"); }

    // Every file under the target is one of the complete run's, whole: no
    // cut file and no temporary stays under any name.
    void ExpectOnlyCompleteFiles(const Files& complete)
    {
        for (const auto& [name, bytes] : Outputs()) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(name.ends_with(".part")) << "a temporary file stayed";
            auto it = complete.find(name);
            ASSERT_NE(it, complete.end()) << "not an output of the complete run";
            if (SizeOnly(name))
                EXPECT_EQ(bytes.size(), it->second.size());
            else
                EXPECT_TRUE(bytes == it->second) << "cut or changed";
        }
    }

    void ExpectComplete(const Files& complete)
    {
        ExpectOnlyCompleteFiles(complete);
        EXPECT_EQ(FilesBelow(Target()).size(), complete.size());
    }

    // Looks at a running driver (its process and output so far) on every
    // poll; may interrupt it (and says so in the run).
    using Watch = std::function<void(pid_t pid, const std::string& output, BatchRun& run)>;

    // Runs the batch driver on the survey, its output in a file, noting when
    // each marked line appeared; with a stop, sends SIGINT then.
    BatchRun RunBatch(std::optional<StopAt> stop = std::nullopt, const Watch& watch = {})
    {
        const std::string log = m_root.Path() + "/batch.log";
        const std::string program = testsupport::ToolPath("brinemap-batch");
        const std::string config = Config();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(config.c_str()), nullptr};
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        BatchRun run;
        EXPECT_EQ(spawned, 0) << program;
        if (spawned != 0)
            return run;

        int status = 0;
        const Clock::time_point start = Clock::now();
        auto seconds = [&start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
        const Clock::time_point bound = start + 300s; // ends a hung run, not a timing
        while (::waitpid(pid, &status, WNOHANG) != pid) {
            const std::string text = testsupport::ReadText(log);
            for (const char* mark : {kFileTaken, kArchiveOpened, kOutputsBegun}) {
                std::vector<double>& at = run.marks[mark];
                for (size_t n = Occurrences(text, mark); at.size() < n;)
                    at.push_back(seconds());
            }
            const std::vector<double>& at = stop ? run.marks[stop->mark] : run.marks[kFileTaken];
            if (stop && !run.interrupted && at.size() >= stop->occurrence &&
                seconds() >= at[stop->occurrence - 1] + std::chrono::duration<double>(stop->delay).count()) {
                ::kill(pid, SIGINT);
                run.interrupted = true;
            }
            if (watch)
                watch(pid, text, run);
            if (Clock::now() > bound) {
                ADD_FAILURE() << "the batch driver did not end";
                ::kill(pid, SIGKILL);
            }
            std::this_thread::sleep_for(1ms);
        }
        run.end = seconds();
        run.exited = WIFEXITED(status);
        run.exitStatus = run.exited ? WEXITSTATUS(status) : -1;
        run.output = testsupport::ReadText(log);
        return run;
    }

    // The outputs of a clean run, the target then emptied.
    Files CleanRun(BatchRun* run = nullptr)
    {
        BatchRun clean = RunBatch();
        EXPECT_TRUE(clean.exited && clean.exitStatus == 0) << clean.output;
        if (run != nullptr)
            *run = clean;
        const Files complete = Outputs();
        size_t archives = 0;
        for (const auto& [name, bytes] : complete)
            archives += name.ends_with("_BRINEMAP.riaat") ? 1 : 0;
        EXPECT_EQ(archives, 3u) << "one RIAAT archive a scan";
        fs::remove_all(Target());
        return complete;
    }

    void ExpectRerunCompletes(const Files& complete)
    {
        BatchRun rerun = RunBatch();
        EXPECT_TRUE(rerun.exited && rerun.exitStatus == 0) << rerun.output;
        ExpectComplete(complete);
    }
};

// SIGINT at seeded random moments: once over the whole processing, then
// while a file's scan lines are read into its open RIAAT archive (of each
// file in turn). Whatever the moment, the target holds only whole files of the
// clean run, and the rerun completes every file. The scans are larger than
// the other tests' so that their reading takes a while.
TEST_F(StopAndFaultTest, StopsAtRandomMomentsLeaveNoCutFileAndTheRerunCompletes)
{
    MakeSurvey("raw", 3, EveryOutputWithRiaatPacked, {"--lines", "60", "--pulses", "120"});
    BatchRun clean;
    const Files complete = CleanRun(&clean);
    const std::vector<double>& taken = clean.marks[kFileTaken];
    const std::vector<double>& opened = clean.marks[kArchiveOpened];
    const std::vector<double>& begun = clean.marks[kOutputsBegun];
    ASSERT_EQ(taken.size(), 3u);
    ASSERT_EQ(opened.size(), 3u);
    ASSERT_EQ(begun.size(), 3u);
    std::mt19937 random(40);
    auto within = [&random](double seconds) {
        return std::chrono::microseconds(
            static_cast<int64_t>(std::uniform_real_distribution<double>(0.0, seconds)(random) * 1e6));
    };
    for (size_t k = 0; k < 4; ++k) {
        const size_t file = k - 1;
        const StopAt stop = k == 0 ? StopAt{kFileTaken, 1, within(clean.end - taken[0])}
                                   : StopAt{kArchiveOpened, file + 1, within(begun[file] - opened[file])};
        SCOPED_TRACE(::testing::Message() << "SIGINT " << stop.delay.count() << " us after \"" << stop.mark << "\" "
                                          << stop.occurrence);
        fs::remove_all(Target());
        BatchRun stopped = RunBatch(stop);
        ASSERT_TRUE(stopped.exited) << stopped.output;
        // This run may be quicker than the clean one it was timed from: a
        // SIGINT that lands once every file is done finds a finished batch.
        const bool finished = stopped.output.find("Batch finished: 3 files done, 0 failed\n") != std::string::npos;
        EXPECT_EQ(stopped.exitStatus, stopped.interrupted && !finished ? 1 : 0) << stopped.output;
        ExpectOnlyCompleteFiles(complete);
    }
    ExpectRerunCompletes(complete);
}

// SIGINT once files were done: the summary counts them. The third file's
// first output is held as it is opened (the failing file system's hold), so
// the stop comes after two files were done, while the third is written; the
// hold ends once the driver says it stops. Whichever of the stop and the end
// of that writing comes first, the files counted done are those whose
// outputs were kept, and none failed.
TEST_F(StopAndFaultTest, StopAfterDoneFilesCountsThemInTheSummary)
{
    MakeSurvey("riaat", 3, [](ConfigRecord& c) { c.ENABLE_LAS = 1; });
    const std::string hold = m_root.Path() + "/hold";
    testsupport::WriteAll(hold, {});
    BatchRun stopped;
    {
        ScopedEnvironment env;
        env.Set("LD_PRELOAD", BRINEMAP_FAULTFS_PATH);
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.Set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
        env.Set("BRINEMAP_FAULT_HOLD", Target() + "/survey_03*");
        env.Set("BRINEMAP_FAULT_HOLD_FILE", hold);
        stopped = RunBatch(std::nullopt, [&hold](pid_t pid, const std::string& output, BatchRun& run) {
            if (!run.interrupted && fs::exists(hold + ".held")) {
                ::kill(pid, SIGINT);
                run.interrupted = true;
            }
            if (run.interrupted && output.find("Stopping Processing Engines!") != std::string::npos)
                fs::remove(hold);
        });
    }
    fs::remove(hold);
    ASSERT_TRUE(stopped.interrupted) << stopped.output;
    EXPECT_TRUE(stopped.exited && stopped.exitStatus == 1) << stopped.output;
    size_t kept = 0;
    for (const std::string& name : FilesBelow(Target())) {
        EXPECT_TRUE(name.ends_with(".las")) << name;
        ++kept;
    }
    EXPECT_GE(kept, 2u);
    const std::string summary = "Batch finished: " + std::to_string(kept) + " files done, 0 failed, interrupted\n";
    EXPECT_NE(stopped.output.find(summary), std::string::npos) << stopped.output;
}

// A failed output fails its file and leaves nothing under that output's
// final name; a failed RIAAT archive leaves the file no output at all, and
// a failed 7-Zip packing neither the CRIAAT file nor its archive. Each run
// takes up every file again (an output is missing from the run before), so
// it also writes what the run before failed to; the last run, without a
// fault, writes what a clean run writes. (The failures of every other output
// kind are IncompleteOutputsTest's.)
TEST_F(StopAndFaultTest, FailedWritesFailTheFileAndTheNextRunCompletesIt)
{
    MakeSurvey("raw", 3, EveryOutputWithRiaatPacked);
    const Files complete = CleanRun();
    const std::string failing7z = m_root.Path() + "/failing7z";
    testsupport::WriteText(failing7z, "#!/bin/sh\nexit 2\n");
    ::chmod(failing7z.c_str(), 0755);

    struct Case {
        const char* what;
        const char* pattern; // of the written paths that fail; empty: none
        int after; // bytes written before they fail
        bool failing7z;
        std::vector<const char*> missing; // the clean run's files the failed run leaves out
        const char* removedFirst; // files of the run before that the failed run would leave in place
    } cases[] = {
        {"RIAAT archive, its header", "*.riaat.part", 0, false, {"*"}, ""},
        {"RIAAT archive, inside its lines", "*.riaat.part", 6000, false, {"*"}, ""},
        {"LAS", "*.las.part", 64, false, {"*.las"}, ""},
        {"7-Zip packing", "", 0, true, {"*.criaat", "*.7z"}, "*.7z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : FilesBelow(Target()))
            if (fnmatch(c.removedFirst, name.c_str(), 0) == 0)
                fs::remove(Target() + "/" + name);
        BatchRun failed;
        {
            ScopedEnvironment env;
            if (*c.pattern != '\0')
                PreloadFaults(env, "BRINEMAP_FAULT_WRITE", c.pattern, c.after);
            if (c.failing7z)
                env.Set("BRINEMAP_7Z", failing7z);
            failed = RunBatch();
        }
        ASSERT_TRUE(failed.exited) << failed.output;
        EXPECT_EQ(failed.exitStatus, 1) << failed.output;
        EXPECT_NE(failed.output.find("Batch finished: 0 files done, 3 failed"), std::string::npos) << failed.output;
        ExpectOnlyCompleteFiles(complete);
        std::set<std::string> kept;
        for (const auto& [name, bytes] : complete)
            if (std::none_of(c.missing.begin(), c.missing.end(),
                             [&](const char* gone) { return fnmatch(gone, name.c_str(), 0) == 0; }))
                kept.insert(name);
        EXPECT_EQ(FilesBelow(Target()), kept);
    }
    ExpectRerunCompletes(complete);
}

} // namespace
