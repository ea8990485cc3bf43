#pragma once
// Worker threads. Every worker is described by a ThreadRecord embedded in its
// owner and started through ThreadTrampoline, which calls the owner's thread
// function with the owner as argument.
//
// A thread is never killed: its owner clears its run flag, wakes it and joins
// it within a fixed wait; a thread that has not returned by then is logged and
// detached.

#include <pthread.h>

#include <chrono>
#include <cstdint>

// Standard priority numbers as stored in the records: 0 normal, 1 above
// normal, 2 highest. Other values are kept and otherwise ignored.
struct ThreadRecord {
    pthread_t handle{};
    bool started = false;
    char name[32] = {};
    int32_t priority = 0;
    uint32_t stackSize = 0;
    void (*function)(void*) = nullptr;
    void* argument = nullptr;
};

// Fills name (bounded to 31 characters), priority, stack size, function and
// argument of a record.
void SetupThreadRecord(ThreadRecord& record, const char* name, int32_t priority, uint32_t stackSize,
                       void (*function)(void*), void* argument);

// The start routine of every worker thread: calls record->function(record->argument).
void* ThreadTrampoline(void* record);

// Starts the record's thread at once. The OS thread name is the record's name
// cut to 15 characters. Returns false (and logs) when creation fails; the
// record then stays not started.
bool StartThread(ThreadRecord& record);

// Joins the thread within timeout. On timeout logs the thread's name and
// detaches it. Returns true when the thread had returned. A record that was
// never started counts as joined.
bool JoinThread(ThreadRecord& record, std::chrono::milliseconds timeout);
