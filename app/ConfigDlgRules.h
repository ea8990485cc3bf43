#pragma once
// The rules of the settings dialog that need no widget: the mount selection
// value, the clutter level and position presets, the text filters of the
// number, IP address and UTM zone fields, and the factory access code check.
// The dialog calls them; the tests run them as tables.

#include "app/NumberText.h"
#include "navigation/Geodesy.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ConfigRecord;

// The row of the mount tables for a sensor model, mount direction, INS type
// and pan-tilt unit: 15 x sensor + 3 x direction + INS - 18; inversion rings
// (direction 7) are row 91 and the maker's own pan-tilt unit (3) row 92,
// which wins; anything outside 0 to 93 becomes 93.
int MountSelectionFor(int32_t tqType, int32_t directionSel, int32_t insType, int panTiltType);

// Clutter filter levels: 0 Light, 1 Medium, 2 Heavy, 3 Manual.
inline constexpr int kClutterManualLevel = 3;

struct ClutterPreset {
    int32_t clusterMinSize;
    int32_t bin;
    int32_t hood;
    int32_t next;
    int32_t pointCount;
    float rangeM;
};

// The preset of a level 0 to 2; nothing for Manual or an unknown level.
std::optional<ClutterPreset> ClutterLevelPreset(int level);
// Writes a level's preset into the record; false (record unchanged) for
// Manual or an unknown level.
bool ApplyClutterPreset(ConfigRecord& record, int level);
// The clutter range in millimetre steps, rounded half up: 0.015 m is 15.
int ClutterRangeSteps(float rangeM);
// The clutter range of a count of millimetres: the float nearest to the
// metres (15 gives 0.015f, the Medium preset's own value).
float ClutterRangeFromSteps(int steps);

// The position presets of the factory settings: the INS factory rotation
// (row by row), offset (metres) and the local origin. Entry 0 is the
// standard motion entry and changes nothing; entry 5 is navigation only,
// with a zero rotation and offset and the origin left as it is.
struct PositionPreset {
    const char* label;
    bool setsGeometry;
    bool setsOrigin;
    std::array<float, 9> rotation;
    std::array<float, 3> offset;
    double latitudeDeg;
    double longitudeDeg;
    double depthM;
};

inline constexpr int kPositionPresetCount = 7;
const std::array<PositionPreset, kPositionPresetCount>& PositionPresets();
// Writes preset 'index' into the record, with PHINS_POSITION_TYPE := index.
// False (record unchanged) for an index outside the table.
bool ApplyPositionPreset(ConfigRecord& record, int index);

// What a decimal or digit field keeps while it is typed: at most 48
// characters, cut before the first character the field refuses. True when
// the text changed.
bool FilterNumberText(std::string& text, NumberChars kind);

// What an IP address field keeps while it is typed (blanks already removed):
// at most 16 characters, digits in groups of at most three, a group's value
// at most 255, at most three single dots; a '.' follows a group's third
// digit at once. True when the text changed.
bool FilterIpText(std::string& text);

// The address a field's text stands for, as "%d.%d.%d.%d": at most the first
// 16 characters, split at '.', missing parts 0. Nothing when a part is above
// 255: such an address is refused.
std::optional<std::string> NormalizeIpText(std::string_view text);

// The zone a UTM zone text names: up to two leading digits, then the band
// letter (upper-cased). True when ValidateUtmZone takes the pair, with the
// zone as the processor uses it (32X gives 31X); false for anything else
// ("Find" included), and then no zone is made up from the text.
bool ParseUtmZoneText(std::string_view text, UtmZone& zone);
// "%d%C": 33X.
std::string FormatUtmZone(const UtmZone& zone);

// The factory access code check: byte for byte, case-sensitive, no
// trimming. An empty configured code matches nothing.
bool AccessCodeMatches(std::string_view entered, std::string_view code);

// Copies a text into a fixed field, cut to size - 1 bytes and terminated.
template <size_t N> void CopyText(char (&field)[N], std::string_view text)
{
    const size_t length = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(field, length);
    field[length] = '\0';
}
