#pragma once
// Runs one file's writers side by side: each task once, taken in the order
// given (so the longest writers, put first, start first), on at most the
// given number of threads, the caller's own included. Returns when every
// task has returned. A thread that cannot be started leaves its share to the
// others, so every task still runs.
//
// The tasks share the point array read-only; whatever else a task touches is
// its own.

#include <functional>
#include <vector>

void RunWriterTasks(const std::vector<std::function<void()>>& tasks, int threads);
