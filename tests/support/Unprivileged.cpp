#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr auto kCopyLimit = std::chrono::minutes(2);

// The exit status of a child within the limit; -1 (the child killed) past it.
int WaitBounded(pid_t pid)
{
    const auto end = std::chrono::steady_clock::now() + kCopyLimit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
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
    if (::geteuid() != 0)
        return true;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char program[PATH_MAX] = {};
    int report[2];
    if (::readlink("/proc/self/exe", program, sizeof program - 1) <= 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot find this test program: " << std::strerror(errno);
        return false;
    }
    char* argv[] = {program, filter.data(), nullptr};

    // Between fork and exec only calls that are safe in a copy of a process
    // with threads; the copy reports why it could not start through the pipe.
    const pid_t pid = ::fork();
    const int forkError = errno;
    if (pid == 0) {
        ::close(report[0]);
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobodyId) == 0 && ::setuid(kNobodyId) == 0)
            ::execv(program, argv);
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got = 0;
    if (pid > 0) {
        do {
            got = ::read(report[0], &error, sizeof error);
        } while (got < 0 && errno == EINTR);
    } else {
        error = forkError;
        got = sizeof error;
    }
    ::close(report[0]);
    const int status = pid > 0 ? WaitBounded(pid) : -1;
    if (got == static_cast<ssize_t>(sizeof error)) {
        GTEST_MESSAGE_("", testing::TestPartResult::kSkip)
            << "cannot run this test as the user nobody (" << kNobodyId << "): " << std::strerror(error);
        return false;
    }
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the copy of " << test->test_suite_name() << "." << test->name() << " run as nobody "
        << (status == -1 ? "did not end within two minutes" : "failed; its output is above");
    return false;
}

} // namespace testsupport
