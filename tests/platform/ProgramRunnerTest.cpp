/*
 * Checks RunProgramAndWait, which runs a program named by absolute path with a list of arguments
 * and returns a ProgramRun. That result says whether the program started, how it ended, and what
 * output was kept. The tests cover arguments passed without a shell, exit status and signal
 * reporting, refusals before any start, empty standard input, stopping through an atomic flag, a
 * bound on kept output, and ending the program when its caller is killed. The stop tests read
 * /proc to tell whether a process is gone.
 */
#include "platform/ProgramRunner.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::TempDir;

TEST(ProgramRunnerTest, ArgumentsReachTheProgramVerbatimAndRunNothing)
{
    TempDir dir;
    const std::string marker = dir.File("ran");
    struct Case {
        const char* name;
        std::string argument;
    };
    // Each argument holds characters a shell would split on, expand or run; the marker file
    // appears only if some shell interpreted one of them.
    const Case cases[] = {
        {"blanks", "a b  c.criaat"},
        {"semicolon", "a;touch " + marker},
        {"command substitution", "$(touch " + marker + ")"},
        {"backquotes", "`touch " + marker + "`"},
        {"leading dash", "-rf"},
        {"quotes and pipe", "'\"|& >" + marker},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // printf wraps its one argument in brackets, so any splitting, expansion or dropped empty
        // argument shows up in the output.
        ProgramRun run = RunProgramAndWait("/usr/bin/printf", {"[%s]", c.argument});
        ASSERT_TRUE(run.Succeeded()) << run.Describe();
        EXPECT_EQ(run.output, "[" + c.argument + "]");
        EXPECT_FALSE(std::ifstream(marker).good());
    }
}

TEST(ProgramRunnerTest, ExitStatusAndSignalAreReported)
{
    ProgramRun ok = RunProgramAndWait("/bin/true", {});
    EXPECT_TRUE(ok.Succeeded());
    EXPECT_EQ(ok.Describe(), "exit status 0");

    // The shell writes only to standard error here, so output equal to "oops\n" shows that the
    // captured output includes standard error.
    ProgramRun failed = RunProgramAndWait("/bin/sh", {"-c", "echo oops >&2; exit 3"});
    EXPECT_TRUE(failed.started);
    EXPECT_FALSE(failed.Succeeded());
    EXPECT_TRUE(failed.exited);
    EXPECT_EQ(failed.exitStatus, 3);
    EXPECT_EQ(failed.output, "oops\n");
    EXPECT_EQ(failed.Describe(), "exit status 3");

    // The shell kills itself with SIGKILL, so exited stays false and signal holds 9.
    ProgramRun killed = RunProgramAndWait("/bin/sh", {"-c", "kill -9 $$"});
    EXPECT_FALSE(killed.Succeeded());
    EXPECT_FALSE(killed.exited);
    EXPECT_EQ(killed.signal, 9);
    EXPECT_EQ(killed.Describe(), "killed by signal 9");
}

TEST(ProgramRunnerTest, RefusesWhatItCannotOrMustNotRun)
{
    struct Case {
        const char* name;
        std::string program;
    };
    // Each path is refused before any run: a relative name, an empty name, and an absolute path
    // that does not exist.
    const Case cases[] = {
        {"relative path", "printf"},
        {"empty path", ""},
        {"missing program", "/nonexistent/brinemap-no-such-program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = RunProgramAndWait(c.program, {"x"});
        EXPECT_FALSE(run.started);
        EXPECT_FALSE(run.Succeeded());
        // rfind starting at position 0 is a prefix test: it returns 0 only when Describe begins
        // with "could not start".
        EXPECT_EQ(run.Describe().rfind("could not start", 0), 0u);
    }
    // A stop flag already set before the call means the program is never started.
    std::atomic<bool> stop{true};
    ProgramRun stopped = RunProgramAndWait("/bin/true", {}, &stop);
    EXPECT_FALSE(stopped.started);
}

TEST(ProgramRunnerTest, StandardInputIsEmpty)
{
    // cat copies standard input until end of file, so it ends at once with no output only if its
    // input is empty and closed.
    ProgramRun run = RunProgramAndWait("/bin/cat", {});
    ASSERT_TRUE(run.Succeeded());
    EXPECT_EQ(run.output, "");
}

// True once the process is gone (or only a zombie waiting to be reaped).
bool ProcessGone(const std::string& pid)
{
    // The state is the field after the parenthesised command name; the last ')' is used because
    // the name itself may hold parentheses. A missing file gives empty text and npos, so a reaped
    // process counts as gone, and state Z means only a zombie is left.
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close == std::string::npos || text.compare(close, 4, ") Z ") == 0;
}

TEST(ProgramRunnerTest, StopEndsTheProgramAndItsChildren)
{
    TempDir dir;
    const std::string childFile = dir.File("child");
    std::atomic<bool> stop{false};
    // The stop comes once the shell has started its child, however late
    // that is on a busy machine.
    std::thread stopper([&] {
        // Waits up to 60 s for the child's pid file and then sets stop in any case, so the run
        // cannot hang the test.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::ifstream(childFile).good() && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop = true;
    });
    // The shell ignores SIGTERM and its child would run for ten minutes:
    // the stop must still end both.
    ProgramRun run = RunProgramAndWait(
        "/bin/sh", {"-c", "trap '' TERM; sleep 600 & echo $! > '" + childFile + ".new'; mv '" + childFile + ".new' '" +
                              childFile + "'; wait"},
        &stop);
    stopper.join();
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.stopped);
    EXPECT_FALSE(run.Succeeded());
    EXPECT_EQ(run.Describe(), "stopped");
    std::string child;
    ASSERT_TRUE(std::getline(std::ifstream(childFile), child));
    // The child may take a moment to go after the stop, so this polls for up to 20 s.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ProcessGone(child) && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ProcessGone(child)) << "the child " << child << " outlived the stop";
}

TEST(ProgramRunnerTest, LongOutputKeepsItsTail)
{
    ProgramRun run =
        RunProgramAndWait("/bin/sh", {"-c", "i=0; while [ $i -lt 2000 ]; do echo line$i; i=$((i+1)); done"});
    ASSERT_TRUE(run.Succeeded());
    EXPECT_EQ(run.output.size(), 4096u);
    EXPECT_EQ(run.output.substr(run.output.size() - 9), "line1999\n");
}

} // namespace

namespace {

// True once the process is gone (or only its exit status is left).
bool ProcessEnded(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    // close + 2 skips ") " to reach the state letter; an unreadable file, a missing ')' or a line
    // too short counts as ended.
    return !stat.good() || close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

// A caller killed outright (kill -9) leaves no program running on: the
// program is ended with it.
TEST(ProgramRunnerTest, AProgramEndsWithItsKilledCaller)
{
    TempDir dir;
    const std::string pidFile = dir.File("pid");
    // The forked child plays the caller; its shell writes its pid and then execs sleep, so that
    // same pid is the program left running.
    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        RunProgramAndWait("/bin/sh", {"-c", "echo $$ > " + pidFile + ".tmp && mv " + pidFile + ".tmp " + pidFile +
                                                " && exec sleep 60"});
        ::_exit(0);
    }
    pid_t program = 0;
    // Polls up to 500 times at 10 ms; the rename in the shell means each read sees either no file
    // or the whole pid.
    for (int i = 0; i < 500 && program == 0; ++i) {
        std::ifstream(pidFile) >> program;
        if (program == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(caller, SIGKILL);
    // The killed caller is reaped so it does not stay on as a zombie.
    int status = 0;
    ::waitpid(caller, &status, 0);
    ASSERT_GT(program, 0) << "the program did not start";
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = ProcessEnded(program);
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A program that outlived its caller is killed here so the failing test leaves no sleep
    // running.
    if (!ended)
        ::kill(program, SIGKILL);
    EXPECT_TRUE(ended);
}

} // namespace
