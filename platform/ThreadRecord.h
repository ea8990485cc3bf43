#pragma once
// Worker threads. Every worker is described by a ThreadRecord embedded in its
// owner and started through ThreadTrampoline, which calls the owner's thread
// function with the owner as argument.
//
// A thread is never killed or cancelled, nor left running behind its owner:
// the owner clears its run flag, wakes it and joins it. A thread that has not
// returned within the owner's fixed wait is logged once and then waited out,
// so that nothing it uses is freed under it; every wait a stop must cut short
// is interruptible, so in the normal case the join ends well inside the bound.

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

// Joins the thread. When it has not returned within timeout, logs its name
// once ("Thread <name> still busy after <n> ms, waiting for it to end") and
// waits until it does. Returns true when it returned within timeout; either
// way it has ended when this returns. A record that was never started counts
// as joined. A thread joining itself (its owner destroyed on its own thread)
// cannot wait for itself: it is logged and detached.
bool JoinThread(ThreadRecord& record, std::chrono::milliseconds timeout);
