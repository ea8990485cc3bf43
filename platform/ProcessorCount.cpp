/*
 * Returns the override when it is positive, and otherwise the hardware count, never below 1.
 */
#include "platform/ProcessorCount.h"

#include <atomic>
#include <thread>

namespace {
std::atomic<int> g_override{0};
}

int ProcessorCount()
{
    if (int n = g_override.load(); n > 0)
        return n;
    unsigned n = std::thread::hardware_concurrency();
    return n ? static_cast<int>(n) : 1;
}

// A negative count also clears the override.
void SetProcessorCountOverride(int count) { g_override.store(count > 0 ? count : 0); }
