#pragma once
// The mount text of the scan file headers: seven comma-separated fields, six
// two-letter codes and a collar height in metres, e.g.
// "ST,PT,Q3,DO,PH,ZZ,0.000". The codes come from MountCodeTable, six groups
// each closed by "ZZ":
//
//   group      entries by index              setting
//   motion     ST MO ZZ                      STATIC_PROCESSING (ST static)
//   pan-tilt   PT PA KW KY ZZ                PAN_TILT_TYPE = index + 1, ZZ 0
//   sensor     Q1 Q2 Q3 Q4 Q5 Q6 ZZ          TQ_TYPE = index + 1
//   direction  PO PD DO SD ST ZZ IR          DIRECTION_SEL = index + 1
//   INS        PH RO SP ZZ                   INS_TYPE = index + 1
//   collar     CO ZZ                         collar fitted; height in field 7

#include "sensorfiles/CriaatHeader.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

enum class MountGroup { Motion = 0, PanTilt, Sensor, Direction, Ins, Collar };
inline constexpr int kMountGroupCount = 6;

// The table's groups; every entry is a two-letter text.
extern const std::array<std::span<const char* const>, kMountGroupCount> MountCodeTable;

// The entry at an index of a group; "ZZ" for an index outside the group.
const char* MountCode(MountGroup group, int index);

// Group indices of a parsed mount text; -1 where a field matched nothing.
struct MountCodes {
    int motion = -1;
    int panTilt = -1;
    int sensor = -1;
    int direction = -1;
    int ins = -1;
    int collar = -1;
};

// Splits the text at "," and matches each of the first six fields exactly
// against its group (the sensor field against Q1 to Q6 only). The first field
// that matches nothing ends the parse, leaving it and every later code -1.
// After six matches the seventh field is the collar height (0 when it is
// missing or not a number). Returns the number of codes matched.
int ParseMountText(std::string_view text, MountCodes& codes, double& collarHeight);

// The mount text that a CRIAAT header records (DecodeCriaatMount): motion,
// pan-tilt, sensor, direction, INS and collar codes and the collar height
// with four decimals ("0.0030" with a collar, "0.0000" without).
std::string BuildMountText(const CriaatHeader& header);
std::string BuildMountText(const CriaatMount& mount);
