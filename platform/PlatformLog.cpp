/*
 * Writes each line to the set sink, or else to standard error. One mutex serializes setting the
 * sink and logging.
 */
#include "platform/PlatformLog.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_mutex;
PlatformLogSink g_sink;
} // namespace

void SetPlatformLogSink(PlatformLogSink sink)
{
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
}

void PlatformLog(const std::string& line)
{
    std::lock_guard lock(g_mutex);
    // The sink runs under the lock, so it must not call PlatformLog itself.
    if (g_sink)
        g_sink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}
