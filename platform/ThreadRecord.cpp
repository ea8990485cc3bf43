/*
 * Sets up, starts and joins worker threads described by a ThreadRecord. StartThread hands
 * pthread_create the record's own address, so the record must stay in place until JoinThread ends.
 * ThreadTrampoline names the new thread from the record, then runs its function. JoinThread waits
 * up to a deadline, then without bound, and clears started.
 */
#include "platform/ThreadRecord.h"

#include "platform/PlatformLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

void SetupThreadRecord(ThreadRecord& record, const char* name, int32_t priority, uint32_t stackSize,
                       void (*function)(void*), void* argument)
{
    // Zeroing first and copying at most 31 bytes keeps the name terminated; a 40-character name
    // keeps its first 31.
    std::memset(record.name, 0, sizeof record.name);
    if (name)
        std::memcpy(record.name, name, strnlen(name, sizeof record.name - 1));
    record.priority = priority;
    record.stackSize = stackSize;
    record.function = function;
    record.argument = argument;
}

void* ThreadTrampoline(void* arg)
{
    auto* record = static_cast<ThreadRecord*>(arg);
    // Linux thread names hold at most 15 characters plus the terminator, so the name is cut here.
    char shortName[16] = {};
    std::memcpy(shortName, record->name, strnlen(record->name, sizeof shortName - 1));
    pthread_setname_np(pthread_self(), shortName);
    record->function(record->argument);
    return nullptr;
}

bool StartThread(ThreadRecord& record)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A stack size of 0, or any size below PTHREAD_STACK_MIN, keeps the default stack.
    if (record.stackSize >= PTHREAD_STACK_MIN)
        pthread_attr_setstacksize(&attr, record.stackSize);
    int rc = pthread_create(&record.handle, &attr, ThreadTrampoline, &record);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        PlatformLog(std::string("Thread creation failed: ") + record.name + ": " + std::strerror(rc));
        record.started = false;
        return false;
    }
    // Priorities are stored for the record only: ordinary processes may not
    // raise theirs here, and the workers do not depend on it.
    record.started = true;
    return true;
}

bool JoinThread(ThreadRecord& record, std::chrono::milliseconds timeout)
{
    if (!record.started)
        return true;
    timespec deadline{};
    // pthread_timedjoin_np takes an absolute CLOCK_REALTIME deadline: at 5.9 s plus 250 ms,
    // tv_nsec reaches 1.15e9 and carries to 6.15 s.
    clock_gettime(CLOCK_REALTIME, &deadline);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    deadline.tv_sec += static_cast<time_t>(ns / 1000000000);
    deadline.tv_nsec += static_cast<long>(ns % 1000000000);
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    int rc = pthread_timedjoin_np(record.handle, nullptr, &deadline);
    const bool inTime = rc == 0;
    if (rc == ETIMEDOUT) {
        // Its owner frees what it uses once this returns: wait it out.
        char text[128];
        std::snprintf(text, sizeof text, "Thread %s still busy after %lld ms, waiting for it to end", record.name,
                      static_cast<long long>(timeout.count()));
        PlatformLog(text);
        rc = pthread_join(record.handle, nullptr);
    }
    // Cleared whatever the outcome, so a second JoinThread returns true at once.
    record.started = false;
    if (rc != 0) {
        PlatformLog(std::string("Thread could not be joined, detached: ") + record.name + ": " + std::strerror(rc));
        pthread_detach(record.handle);
    }
    return inTime;
}
