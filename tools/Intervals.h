#pragma once
// Intervals the headless stations wait out (how long an input must hold
// still, how long the puppet's supervisor rests between looks at its
// folders, the link's status tick) keep their defaults unless an environment
// variable gives another in milliseconds: tests set short ones and wait for
// states, not out the intervals. A value that is not a whole number from 0
// to 3,600,000 is ignored.

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace headless {

// The settle time of the inputs (brinemap-batch, brinemap-link).
inline constexpr const char* kSettleVariable = "BRINEMAP_SETTLE_MS";
// The rest and the longest time between rebuilds of the file list of the
// puppet's supervisor (brinemap-link).
inline constexpr const char* kRescanVariable = "BRINEMAP_RESCAN_MS";
// The link's status tick: the master's status request and the puppet's
// pacing update (brinemap-link).
inline constexpr const char* kLinkTickVariable = "BRINEMAP_LINK_TICK_MS";

inline std::chrono::milliseconds IntervalFromEnvironment(const char* variable, std::chrono::milliseconds fallback)
{
    const char* text = std::getenv(variable);
    if (text == nullptr || *text < '0' || *text > '9')
        return fallback;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 3600000)
        return fallback;
    return std::chrono::milliseconds(value);
}

} // namespace headless
