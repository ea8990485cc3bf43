#pragma once
// Intervals the headless stations wait out (how long an input must hold
// still, how long the puppet's supervisor rests between looks at its
// folders, the link's status tick, how long a refused file waits before it
// is offered again) keep their defaults unless an environment variable gives
// another in milliseconds: tests set short ones and wait for states, not out
// the intervals. One reading serves them all: unset or empty keeps the
// default; a value that is not a whole number within the variable's range
// is refused with a line naming the variable, and the tool ends with 2
// before it does anything. 0 is out of range but for the settle time: a rest
// of 0 would make the puppet's supervisor spin, and a status tick or an
// offer at every turn of the link's loop serves nothing.

#include "tools/ToolUsage.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace headless {

struct IntervalVariable {
    const char* name;
    long minimum;
    long maximum;
};

// The settle time of the inputs (brinemap-batch, brinemap-link).
inline constexpr IntervalVariable kSettleVariable{"BRINEMAP_SETTLE_MS", 0, 3600000};
// The rest and the longest time between rebuilds of the file list of the
// puppet's supervisor (brinemap-link).
inline constexpr IntervalVariable kRescanVariable{"BRINEMAP_RESCAN_MS", 1, 3600000};
// The link's status tick: the master's status request and the puppet's
// pacing update (brinemap-link).
inline constexpr IntervalVariable kLinkTickVariable{"BRINEMAP_LINK_TICK_MS", 1, 3600000};
// How long a file the master refused waits before the puppet offers it
// again (brinemap-link).
inline constexpr IntervalVariable kReofferVariable{"BRINEMAP_LINK_REOFFER_MS", 1, 3600000};

// The variable's interval into `value` (left as it is when the variable is
// unset or empty). False, with the line said on standard error, when its
// value is refused.
inline bool ReadInterval(const char* program, const IntervalVariable& variable, std::chrono::milliseconds& value)
{
    const char* text = std::getenv(variable.name);
    if (text == nullptr || *text == '\0')
        return true;
    long ms = 0;
    if (!ToolUsage::ParseWholeNumber(text, variable.minimum, variable.maximum, ms)) {
        std::fprintf(stderr, "%s: %s is '%s', not a whole number of ms from %ld to %ld\n", program, variable.name, text,
                     variable.minimum, variable.maximum);
        return false;
    }
    value = std::chrono::milliseconds(ms);
    return true;
}

} // namespace headless
