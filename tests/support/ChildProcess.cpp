/*
 * Starts a helper program with posix_spawn and reaps it by polling waitpid every 50 ms. Its
 * standard input comes from /dev/null, and its standard output and error both go into one
 * truncated file. The object keeps the pid, whether the spawn worked, and the status once the
 * child is reaped. After that, WaitForExit, Terminate and Kill only return the kept status, so the
 * pid is waited on once. Two free functions deal with loopback UDP ports: one asks the system for
 * an unused port, the other probes whether a bind to a given port is refused.
 */
#include "tests/support/ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace testsupport {

using namespace std::chrono_literals;

// Binding to port 0 lets the system pick a free port, and getsockname reads which one it picked.
// The result is 0 when the socket, bind or lookup fails. The socket is closed before returning, so
// the port is free again.
int FreeUdpPort()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0)
        ::close(s);
    return port;
}

bool UdpPortHeld(int port)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // Only EADDRINUSE counts as held; any other bind failure returns false. A successful bind
    // means nothing held the port, and the close lets it go again.
    const bool held = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
    ::close(s);
    return held;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile,
                           const std::string& root)
{
    std::vector<std::string> env;
    // With a root given, every inherited BRINEMAP_ROOT= entry is dropped and one with the new
    // value is appended, so the child sees exactly one. With no root, the environment passes
    // unchanged.
    for (char** e = environ; *e != nullptr; ++e)
        if (root.empty() || std::strncmp(*e, "BRINEMAP_ROOT=", 14) != 0)
            env.emplace_back(*e);
    if (!root.empty())
        env.push_back("BRINEMAP_ROOT=" + root);
    // The char* arrays point into argv and env, which outlive the posix_spawn call. Both arrays
    // end with a null pointer, as exec requires.
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child applies these actions in order: stdin from /dev/null, stdout opened on the output
    // file (created 0644, truncated), then stderr duplicated from descriptor 1, so both streams
    // share one file.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // args[0] is taken as a path with no PATH search. A failed spawn leaves m_started false, so
    // every later call returns m_status, which is still -1.
    m_started = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
}

int ChildProcess::WaitForExit(std::chrono::seconds limit)
{
    if (!m_started || m_done)
        return m_status;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end)
            return kStillRunning;
        std::this_thread::sleep_for(50ms);
    }
    m_done = true;
    // A child ended by a signal reports -1, while a normal exit gives 0..255. This is why
    // kStillRunning, -2, cannot be mistaken for a status.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_status;
}

void ChildProcess::Kill()
{
    if (!m_started || m_done)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_done = true;
    m_status = -1;
}

int ChildProcess::Terminate(std::chrono::seconds limit)
{
    if (!m_started || m_done)
        return m_status;
    ::kill(m_pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            // Setting status to -1 makes the status line below report -1 for a hang, whatever the
            // wait filled in.
            status = -1;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    m_done = true;
    m_status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_status;
}

} // namespace testsupport
