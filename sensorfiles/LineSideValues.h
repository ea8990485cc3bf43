#pragma once
// The per-scan-line values a reader hands to the text writers' side arrays
// while it reads scan lines (index, gain, environment, attitude, pan and
// tilt, time). The side arrays belong to the CSV writer; readers see them
// only through this interface, so the sensor files do not depend on the
// export code.

#include "foundation/CalendarTime.h"

#include <cstdint>

struct LineSideValues {
    float index = 0.0f; // line index value (refractive index)
    uint8_t gain = 0;
    float environment[3] = {}; // temperature (C), salinity (psu), pressure (dbar)
    double attitude[3] = {}; // degrees
    double panTilt[2] = {}; // degrees
    CalendarTime time{};
    // The line's number as its points carry it (their line field), which a
    // SRIAT file need not make equal to the line's index.
    uint32_t lineNumber = 0;
};

class LineSideSink {
public:
    virtual ~LineSideSink() = default;
    // Entry for the scan line with index line; the sink drops entries
    // beyond its arrays.
    virtual void StoreLineValues(uint32_t line, const LineSideValues& values) = 0;
};
