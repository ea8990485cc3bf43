#include "platform/ProgramRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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

struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};

    SpawnSetup(int outputFd)
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
        posix_spawnattr_init(&attributes);
        // Its own process group, so that a stop reaches any helper it starts;
        // default signal handling and an empty mask whatever the caller set.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGTERM);
        sigaddset(&defaults, SIGINT);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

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

    pid_t pid = -1;
    int rc;
    {
        SpawnSetup setup(fds[1]);
        rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    }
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
