#pragma once
// A program run that a watchdog ends when it outlives its limit, so a test
// of a run that must end by itself cannot hang.

#include "platform/ProgramRunner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline ProgramRun RunBounded(const std::string& program, const std::vector<std::string>& arguments,
                             std::chrono::seconds limit)
{
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!ended.wait_for(lock, limit, [&] { return done; }))
            stop = true;
    });
    ProgramRun run = RunProgramAndWait(program, arguments, &stop);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ended.notify_all();
    watchdog.join();
    return run;
}
