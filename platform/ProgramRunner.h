#pragma once
// Runs an outside program (the 7-Zip archiver) and waits for it. The program
// gets an argument vector (fork and execve), never a command interpreter,
// so no file name can turn into a command; it is killed when the thread
// that started it ends, so a killed caller leaves none running. Its standard input is /dev/null;
// its standard output and error are collected (the last few kilobytes) for
// the log. A set stop flag ends the wait at once: the program's process group
// is sent SIGTERM, then SIGKILL when it has not ended after a grace period.

#include <atomic>
#include <string>
#include <vector>

struct ProgramRun {
    bool started = false; // the program was spawned
    bool stopped = false; // ended because the stop flag was set
    bool exited = false; // ended by exit(), not by a signal
    int exitStatus = -1;
    int signal = 0; // the signal that ended it, when not exited
    std::string output; // the tail of its standard output and error

    bool Succeeded() const { return started && !stopped && exited && exitStatus == 0; }
    // "exit status 2", "killed by signal 9", "stopped", "could not start: ..."
    std::string Describe() const;
};

// Runs program (an absolute path) with the arguments. A program path that is
// not absolute is refused without running anything. With a stop flag that is
// already set nothing is run either.
ProgramRun RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                             const std::atomic<bool>* stop = nullptr);
