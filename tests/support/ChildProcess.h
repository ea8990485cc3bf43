#pragma once
// Programs the tests run beside themselves (link stations, the relay), and
// the loopback ports they talk on.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// A UDP port on the loopback interface that nothing holds right now (taken
// from the system and let go).
int FreeUdpPort();

// True while a socket holds this UDP port (a station listening on it): a
// bind to it on the loopback address, without address reuse, is refused.
// Any socket the system gives that number holds it too, for a moment: to
// know that a station listens, wait for its log to say so.
bool UdpPortHeld(int port);

// A program running beside the test, its standard output and error in a
// file, with its own BRINEMAP_ROOT when one is given. Stopped with SIGTERM
// when the object goes.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile, const std::string& root = "");
    ~ChildProcess() { Terminate(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // How long a program may take to end after SIGTERM before it counts as
    // hung. Only a hang should reach it: under the address sanitizer a
    // station spends about 2 s of processor time on its exit (freeing its
    // engines' buffers poisons their shadow), which took up to 18 s on two
    // cores shared with a load of 15-20. A hang never ends; the bound stays
    // well below the test timeout so that the test still reports it.
    static constexpr std::chrono::seconds kExitLimit{120};

    bool Started() const { return m_started; }
    // SIGTERM, then the exit status once the program has ended (SIGKILL and
    // -1 when it runs past the limit).
    int Terminate(std::chrono::seconds limit = kExitLimit);
    // The exit status once the program has ended by itself within the limit
    // (-1 when a signal ended it); kStillRunning when it runs on.
    static constexpr int kStillRunning = -2;
    int WaitForExit(std::chrono::seconds limit);
    // SIGKILL, as a crash or a power cut ends the program (nothing of its
    // own clean-up runs); returns once it has ended.
    void Kill();

private:
    pid_t m_pid = -1;
    bool m_started = false;
    bool m_done = false;
    int m_status = -1;
};

} // namespace testsupport
