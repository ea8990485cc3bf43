#pragma once
// Full-scale intensity of the sensor models, handed with the configuration to
// the E57 interfaces, the text writers and the LAS writer (whose intensity
// scale is 65535 divided by it).

#include "foundation/ConfigRecord.h"

// 780 up to model 3, 1800 for model 4, 2040 from model 5 on.
constexpr int SensorFullScale(int tqType) { return tqType == 4 ? 1800 : tqType >= 5 ? 2040 : 780; }

// The LAS writer's: 1126 for the 'M' letter, else 1800 for model 4, 2040 from
// model 5 on, and 1126 below.
constexpr int LasFullScale(int tqType, char tqLetter)
{
    if (tqLetter == 'M')
        return 1126;
    return tqType == 4 ? 1800 : tqType >= 5 ? 2040 : 1126;
}

inline int SensorFullScale(const ConfigRecord& config) { return SensorFullScale(config.TQ_TYPE); }
inline int LasFullScale(const ConfigRecord& config)
{
    return LasFullScale(config.TQ_TYPE, static_cast<char>(config.TQ_LETTER));
}
