#include "platform/ProgramRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr size_t kOutputKeep = 4096;
constexpr int kPollMs = 20;
constexpr auto kTermGrace = std::chrono::seconds(2);

void KeepTail(std::string& output, const char* data, size_t size)
{
    output.append(data, size);
    if (output.size() > kOutputKeep)
        output.erase(0, output.size() - kOutputKeep);
}

// Reads what is waiting on the pipe; false at end of file or on an error.
bool DrainPipe(int fd, std::string& output)
{
    char buffer[1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            KeepTail(output, buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool Reap(pid_t pid, int flags, int& status)
{
    for (;;) {
        pid_t r = ::waitpid(pid, &status, flags);
        if (r == pid)
            return true;
        if (r < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// Ends the program's process group: SIGTERM, then SIGKILL after the grace.
void EndProgram(pid_t pid, int& status)
{
    ::kill(-pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + kTermGrace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Reap(pid, WNOHANG, status))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    ::kill(-pid, SIGKILL);
    Reap(pid, 0, status);
}

// Starts the program: standard input /dev/null, output and error to
// outputFd, a process group of its own (so that a stop reaches any helper it
// starts), default signal handling and an empty mask whatever the caller
// set. It is killed when the thread that started it ends, so a caller that
// is killed itself (kill -9) leaves no program running on. posix_spawn
// cannot ask for that last part; between fork and exec only
// async-signal-safe calls are made. -1 with error set when it cannot start.
pid_t Spawn(const std::string& program, char* const* argv, int outputFd, int& error)
{
    const pid_t parent = ::getpid();
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int report[2];
    if (input < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        error = errno;
        if (input >= 0)
            ::close(input);
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        int failure = 0;
        if (::getppid() != parent)
            ::_exit(127); // the caller ended before the line above
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int each : {SIGPIPE, SIGTERM, SIGINT})
            ::sigaction(each, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        if (::setpgid(0, 0) != 0 || ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0 || ::dup2(input, 0) < 0 ||
            ::dup2(outputFd, 1) < 0 || ::dup2(outputFd, 2) < 0)
            failure = errno;
        else
            ::execve(program.c_str(), argv, environ);
        failure = failure != 0 ? failure : errno;
        (void)!::write(report[1], &failure, sizeof failure);
        ::_exit(127);
    }
    error = pid < 0 ? errno : 0;
    ::close(input);
    ::close(report[1]);
    int failure = 0;
    ssize_t got;
    do
        got = pid > 0 ? ::read(report[0], &failure, sizeof failure) : 0;
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        Reap(pid, 0, status);
        error = failure;
        return -1;
    }
    return pid;
}

} // namespace

std::string ProgramRun::Describe() const
{
    if (!started)
        return "could not start" + (output.empty() ? std::string() : ": " + output);
    if (stopped)
        return "stopped";
    if (exited)
        return "exit status " + std::to_string(exitStatus);
    return "killed by signal " + std::to_string(signal);
}

ProgramRun RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                             const std::atomic<bool>* stop)
{
    ProgramRun run;
    if (program.empty() || program[0] != '/') {
        run.output = "the program path is not absolute: " + program;
        return run;
    }
    if (stop != nullptr && stop->load()) {
        run.output = "stop requested";
        return run;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        run.output = std::string("pipe: ") + std::strerror(errno);
        return run;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int rc = 0;
    const pid_t pid = Spawn(program, argv.data(), fds[1], rc);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        run.output = std::strerror(rc);
        return run;
    }
    run.started = true;
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);

    int status = 0;
    bool pipeOpen = true;
    for (;;) {
        if (pipeOpen) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, kPollMs) > 0)
                pipeOpen = DrainPipe(fds[0], run.output);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        if (Reap(pid, WNOHANG, status))
            break;
        if (stop != nullptr && stop->load()) {
            run.stopped = true;
            EndProgram(pid, status);
            break;
        }
    }
    if (pipeOpen)
        DrainPipe(fds[0], run.output);
    ::close(fds[0]);
    run.exited = WIFEXITED(status);
    run.exitStatus = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}
