/*
 * Reruns the current gtest case as the user nobody when this program runs as root, and names the
 * folder that keeps nobody out of a test's folder. RunsUnprivileged forks a copy that drops its
 * groups, gid and uid, picks the first temporary folder nobody may write to, and execs this
 * program filtered to the one test. A close-on-exec pipe carries a CopyReport back only when the
 * copy fails before exec, so an empty read means the exec happened. The parent then waits for the
 * copy, for up to two minutes, and turns the result into a skip or an expectation.
 */
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

// The bound used by WaitBounded. The failure text at the end of RunsUnprivileged spells it out as
// two minutes.
constexpr auto kCopyLimit = std::chrono::minutes(2);

// Why the copy could not run its test, as it reports it through its pipe.
enum class CopyFailure : int { SwitchUser = 1, NoTemporaryFolder = 2, Start = 3 };
// Sent raw through the pipe between two copies of the same binary, so both sides share its layout.
struct CopyReport {
    CopyFailure failure;
    int error;
};

// The temporary folders the copy may make its own in, first the one this
// test program uses (TMPDIR), then /tmp; each with the environment that
// names it as TMPDIR. The copy takes the first it may write to.
struct TemporaryChoice {
    std::string folder;
    std::vector<std::string> environment;
    // Filled only after environment is complete, because growing that vector could move short
    // strings' bytes and leave these pointers dangling.
    std::vector<char*> pointers;
};

std::vector<TemporaryChoice> TemporaryChoices()
{
    std::vector<std::string> folders{std::filesystem::temp_directory_path().string()};
    // When the program's own temporary folder already is /tmp, it is listed once.
    if (folders.front() != "/tmp")
        folders.push_back("/tmp");
    std::vector<TemporaryChoice> choices(folders.size());
    for (size_t i = 0; i < folders.size(); ++i) {
        TemporaryChoice& c = choices[i];
        c.folder = folders[i];
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "TMPDIR=", 7) != 0)
                c.environment.emplace_back(*e);
        // Any inherited TMPDIR was dropped above, so the copy's environment holds exactly one,
        // naming this choice.
        c.environment.push_back("TMPDIR=" + c.folder);
        for (std::string& e : c.environment)
            c.pointers.push_back(e.data());
        c.pointers.push_back(nullptr);
    }
    return choices;
}

// The exit status of a child within the limit; -1 (the child killed) past it.
int WaitBounded(pid_t pid)
{
    const auto end = std::chrono::steady_clock::now() + kCopyLimit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        // WNOHANG returns 0 while the child still runs, which lets the loop poll every 10 ms and
        // enforce the limit; EINTR only retries.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        if (done < 0 && errno != EINTR)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

} // namespace

bool RunsUnprivileged()
{
    // Any other effective user is already bound by permissions, so the caller runs its cases here.
    if (::geteuid() != 0)
        return true;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char program[PATH_MAX] = {};
    int report[2];
    // readlink writes no terminating NUL, so the buffer starts zeroed and one byte is kept back.
    // O_CLOEXEC closes the write end in the copy on a successful exec.
    if (::readlink("/proc/self/exe", program, sizeof program - 1) <= 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot find this test program: " << std::strerror(errno);
        return false;
    }
    char* argv[] = {program, filter.data(), nullptr};
    // Built before fork, because allocating between fork and exec is not safe in a copy of a
    // process with threads.
    std::vector<TemporaryChoice> temporaries = TemporaryChoices();

    // Between fork and exec only calls that are safe in a copy of a process
    // with threads; the copy reports why it could not start through the pipe.
    const pid_t pid = ::fork();
    // Captured at once, because later calls in the parent may overwrite errno.
    const int forkError = errno;
    if (pid == 0) {
        ::close(report[0]);
        CopyReport failed{CopyFailure::SwitchUser, 0};
        // This order is required: once the uid is nobody, the groups and gid can no longer be
        // changed. Each call must succeed, or the report stays SwitchUser.
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobodyId) == 0 && ::setuid(kNobodyId) == 0) {
            failed = {CopyFailure::NoTemporaryFolder, EACCES};
            for (TemporaryChoice& t : temporaries)
                if (::access(t.folder.c_str(), W_OK | X_OK) == 0) {
                    ::execve(program, argv, t.pointers.data());
                    // execve returns only on failure.
                    failed.failure = CopyFailure::Start;
                    break;
                }
        }
        // NoTemporaryFolder keeps the EACCES set above; any other failure carries the errno of the
        // call that failed.
        if (failed.failure != CopyFailure::NoTemporaryFolder)
            failed.error = errno;
        (void)!::write(report[1], &failed, sizeof failed);
        ::_exit(127);
    }
    ::close(report[1]);
    // If fork failed, got stays at full size and the fork's errno is reported as Start, which
    // leads to a skip.
    CopyReport failed{CopyFailure::Start, forkError};
    ssize_t got = sizeof failed;
    if (pid > 0) {
        do {
            // This blocks until the copy writes a report or exec closes its write end (got 0). It
            // returns only because the parent closed its own write end just above.
            got = ::read(report[0], &failed, sizeof failed);
        } while (got < 0 && errno == EINTR);
    }
    ::close(report[0]);
    // The wait comes after the read, so a copy that ended with _exit(127) is reaped as well.
    const int status = pid > 0 ? WaitBounded(pid) : -1;
    // A full report means the copy never reached the test, so the test is skipped rather than
    // failed.
    if (got == static_cast<ssize_t>(sizeof failed)) {
        std::string why = std::strerror(failed.error);
        if (failed.failure == CopyFailure::NoTemporaryFolder) {
            why = "it may write to no temporary folder (";
            for (size_t i = 0; i < temporaries.size(); ++i)
                why += (i > 0 ? ", " : "") + temporaries[i].folder;
            why += ")";
        }
        GTEST_MESSAGE_("", testing::TestPartResult::kSkip)
            << "cannot run this test as the user nobody (" << kNobodyId << "): " << why;
        return false;
    }
    // The copy ran the test and wrote to the same output. False is returned either way, so the
    // caller does not run its cases as root as well.
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the copy of " << test->test_suite_name() << "." << test->name() << " run as nobody "
        << (status == -1 ? "did not end within two minutes" : "failed; its output is above");
    return false;
}

std::optional<std::string> WhyNobodyCannotReach(const std::string& folder)
{
    const std::filesystem::path start = std::filesystem::absolute(folder);
    // Only the folders above are checked, not the folder itself. stat follows links on the way.
    for (std::filesystem::path p = start.parent_path();; p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0)
            return p.string() + " above " + folder + " cannot be looked at: " + std::strerror(errno);
        // This picks the bits the kernel applies to nobody: owner bits, then group bits, then
        // other bits. For example, a root-owned TMPDIR with mode 0700 is checked against S_IXOTH,
        // which it lacks.
        const mode_t search = st.st_uid == kNobodyId ? S_IXUSR : st.st_gid == kNobodyId ? S_IXGRP : S_IXOTH;
        if ((st.st_mode & search) == 0)
            return "the user nobody (" + std::to_string(kNobodyId) + ") may not enter " + p.string() + " above " +
                   folder + " (set TMPDIR to a folder every user may enter)";
        // The root is its own parent, so the walk stops after checking it.
        if (p == p.root_path())
            return std::nullopt;
    }
}

} // namespace testsupport
