#pragma once
// Where the platform layer reports its own failures (a thread that would not
// stop, a failed spawn). Defaults to standard error; the application points it
// at its status log once that exists.

#include <functional>
#include <string>

using PlatformLogSink = std::function<void(const std::string&)>;

void SetPlatformLogSink(PlatformLogSink sink);
void PlatformLog(const std::string& line);
