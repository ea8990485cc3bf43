/*
 * Holds the settings dialog's widget-free rules as free functions over plain values and a
 * ConfigRecord. Each function takes its inputs and either returns a value or writes named record
 * fields; the only state kept between calls is the position table, built on first use. The clutter
 * and position appliers look the level or index up first and write nothing when the lookup fails,
 * so the caller can test the bool before refreshing its fields. The text filters cut a field's
 * text in place and report a change, while NormalizeIpText and ParseUtmZoneText turn a finished
 * text into a value or refuse it.
 */
#include "app/ConfigDlgRules.h"

#include "foundation/ConfigRecord.h"

#include <cctype>
#include <cstdio>

namespace {

// Fixed rows that override the computed mount row; kLastRow also receives any result outside 0 to
// 93.
constexpr int kInversionRingsDirection = 7;
constexpr int kInversionRingsRow = 91;
constexpr int kOwnPanTilt = 3;
constexpr int kOwnPanTiltRow = 92;
constexpr int kLastRow = 93;

constexpr size_t kNumberFieldLength = 48;
constexpr size_t kIpFieldLength = 16;
constexpr int kIpGroups = 4;
constexpr int kIpGroupDigits = 3;
constexpr int kIpPartMax = 255;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// Example: sensor 2, direction 1, INS 1 gives 30 + 3 + 1 - 18 = 16.
int MountSelectionFor(int32_t tqType, int32_t directionSel, int32_t insType, int panTiltType)
{
    // Wide arithmetic: the values may come from a damaged file.
    int64_t value = 15 * int64_t{tqType} + 3 * int64_t{directionSel} + int64_t{insType} - 18;
    if (directionSel == kInversionRingsDirection)
        value = kInversionRingsRow;
    // The pan-tilt test runs after the direction test, so direction 7 with pan-tilt 3 gives 92,
    // not 91.
    if (panTiltType == kOwnPanTilt)
        value = kOwnPanTiltRow;
    // A negative sum lands here too: sensor, direction and INS all 0 give -18, which becomes 93.
    if (value < 0 || value > kLastRow)
        value = kLastRow;
    return static_cast<int>(value);
}

std::optional<ClutterPreset> ClutterLevelPreset(int level)
{
    // Only levels 0 to 2 have presets; Manual (3) and any other level get nullopt, which
    // ApplyClutterPreset turns into false without touching the record.
    switch (level) {
    case 0:
        return ClutterPreset{25, 1, 2, 3, 3, 0.02f};
    case 1:
        return ClutterPreset{50, 1, 2, 4, 6, 0.015f};
    case 2:
        return ClutterPreset{75, 1, 2, 5, 9, 0.01f};
    default:
        return std::nullopt;
    }
}

bool ApplyClutterPreset(ConfigRecord& record, int level)
{
    const auto preset = ClutterLevelPreset(level);
    if (!preset)
        return false;
    record.CLUSTER_MIN_SIZE = preset->clusterMinSize;
    record.CLUTTER_BIN = preset->bin;
    record.CLUTTER_HOOD = preset->hood;
    record.CLUTTER_NEXT = preset->next;
    record.CLUTTER_PTCNT = preset->pointCount;
    record.CLUTTER_RANGE_M = preset->rangeM;
    return true;
}

// Adding 0.5 before truncation rounds a positive range half up: 0.015 / 0.001 is about 15.0, and
// 15.5 truncates to 15.
int ClutterRangeSteps(float rangeM) { return TruncateToIntOrLowest(rangeM / 0.001f + 0.5f); }

// The division is done in double and narrowed to float once, at the end.
float ClutterRangeFromSteps(int steps) { return static_cast<float>(steps / 1000.0); }

const std::array<PositionPreset, kPositionPresetCount>& PositionPresets()
{
    // The lever arm of the standard mount plate, and the sensor's axes for
    // each way the sensor can look. The origin is left at 0: each survey
    // sets its own.
    constexpr std::array<float, 3> kPlate{0.322599f, 0.019308f, -0.204632f};
    // Built once, on the first call; an entry's position is the index ApplyPositionPreset takes
    // and stores in PHINS_POSITION_TYPE. Entry 0 sets neither part, and entry 5 sets geometry from
    // value-initialised, all-zero arrays but keeps the origin.
    static const std::array<PositionPreset, kPositionPresetCount> presets{{
        {"1: Standard Motion", false, false, {}, {}, 0.0, 0.0, 0.0},
        {"2: Down Looking", true, true, {0, 0, 1, -1, 0, 0, 0, -1, 0}, kPlate, 0.0, 0.0, 0.0},
        {"3: Forward Looking", true, true, {1, 0, 0, 0, 1, 0, 0, 0, 1}, kPlate, 0.0, 0.0, 0.0},
        {"4: Port Looking", true, true, {0, 1, 0, -1, 0, 0, 0, 0, 1}, kPlate, 0.0, 0.0, 0.0},
        {"5: Starboard Looking", true, true, {0, -1, 0, 1, 0, 0, 0, 0, 1}, kPlate, 0.0, 0.0, 0.0},
        {"6: Navigation Only", true, false, {}, {}, 0.0, 0.0, 0.0},
        {"7: Up Looking", true, true, {0, 0, -1, -1, 0, 0, 0, 1, 0}, kPlate, 0.0, 0.0, 0.0},
    }};
    return presets;
}

bool ApplyPositionPreset(ConfigRecord& record, int index)
{
    if (index < 0 || index >= kPositionPresetCount)
        return false;
    // Written only after the range check, so a refused index leaves the record as it was.
    record.PHINS_POSITION_TYPE = index;
    const PositionPreset& preset = PositionPresets()[static_cast<size_t>(index)];
    if (preset.setsGeometry) {
        // Pointers to the nine fields let one loop copy the row-major rotation; their order X1X to
        // X3Z must match preset.rotation's.
        float* rotation[9] = {&record.INS_FACTORY_R_X1X, &record.INS_FACTORY_R_X1Y, &record.INS_FACTORY_R_X1Z,
                              &record.INS_FACTORY_R_X2X, &record.INS_FACTORY_R_X2Y, &record.INS_FACTORY_R_X2Z,
                              &record.INS_FACTORY_R_X3X, &record.INS_FACTORY_R_X3Y, &record.INS_FACTORY_R_X3Z};
        for (size_t i = 0; i < 9; ++i)
            *rotation[i] = preset.rotation[i];
        record.INS_FACTORY_OFFSET_X1 = preset.offset[0];
        record.INS_FACTORY_OFFSET_X2 = preset.offset[1];
        record.INS_FACTORY_OFFSET_X3 = preset.offset[2];
    }
    if (preset.setsOrigin) {
        // Every preset with setsOrigin writes its 0.0 values here, replacing the record's origin.
        record.ORIGIN_LATITUDE_DEG = preset.latitudeDeg;
        record.ORIGIN_LONGITUDE_DEG = preset.longitudeDeg;
        record.ORIGIN_DEPTH_M = preset.depthM;
    }
    return true;
}

bool FilterNumberText(std::string& text, NumberChars kind)
{
    bool changed = false;
    // The length cut comes first, so the refused-character scan only covers the kept 48
    // characters, and the text ends at whichever limit comes first.
    if (text.size() > kNumberFieldLength) {
        text.resize(kNumberFieldLength);
        changed = true;
    }
    const size_t refused = RefusedCharIndex(text, kind);
    if (refused != std::string::npos) {
        text.resize(refused);
        changed = true;
    }
    return changed;
}

bool FilterIpText(std::string& text)
{
    bool changed = false;
    if (text.size() > kIpFieldLength) {
        text.resize(kIpFieldLength);
        changed = true;
    }
    int digits = 0;
    int dots = 0;
    int group = 0;
    // Walks the text while tracking the current group's digit count and value and the dots seen so
    // far, and stops at the first refused character.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dot = c == '.';
        // Refused: any character other than a digit or '.'; a fourth dot or a dot right after a
        // dot; a fourth digit in a group; or a digit that lifts the group above 255, as in "256",
        // which is cut to "25".
        const bool refused = (!IsDigit(c) && !dot) || (dot && (dots == kIpGroups - 1 || (i > 0 && text[i - 1] == '.')))
            || (!dot && (digits == kIpGroupDigits || group * 10 + (c - '0') > kIpPartMax));
        if (refused) {
            text.resize(i);
            return true;
        }
        if (dot) {
            ++dots;
            digits = 0;
            group = 0;
            continue;
        }
        ++digits;
        group = group * 10 + (c - '0');
        if (i + 1 == text.size() && digits == kIpGroupDigits && dots < kIpGroups - 1) {
            text += '.';
            return true;
        }
    }
    return changed;
}

std::optional<std::string> NormalizeIpText(std::string_view text)
{
    text = text.substr(0, kIpFieldLength);
    int parts[kIpGroups] = {0, 0, 0, 0};
    for (int i = 0; i < kIpGroups && !text.empty(); ++i) {
        const size_t dot = text.find('.');
        parts[i] = ParseLeadingInt(text.substr(0, dot));
        if (parts[i] < 0 || parts[i] > kIpPartMax)
            return std::nullopt;
        // Without a further dot the rest of the text is used up, so the remaining parts keep their
        // 0.
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    }
    // Each part is 0 to 255 here, so the text is at most 15 characters plus the terminator.
    char out[32];
    std::snprintf(out, sizeof out, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
    return std::string(out);
}

bool ParseUtmZoneText(std::string_view text, UtmZone& zone)
{
    size_t digits = 0;
    int number = 0;
    // At most two digits are read, so "123" gives zone 12 with band '3', and ValidateUtmZone then
    // judges that pair; empty text gives zone 0 and band '\0'.
    while (digits < 2 && digits < text.size() && IsDigit(text[digits]))
        number = number * 10 + (text[digits++] - '0');
    const char band = digits < text.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[digits])))
                                           : '\0';
    UtmZone candidate{number, band};
    // The check normalises the pair in place either way; a refused pair
    // must not turn into some other zone.
    if (!ValidateUtmZone(candidate))
        return false;
    zone = candidate;
    return true;
}

std::string FormatUtmZone(const UtmZone& zone)
{
    // A zone of 33 and band 'X' give "33X"; 16 bytes hold any int and one character.
    char out[16];
    std::snprintf(out, sizeof out, "%d%c", zone.zone, zone.band);
    return out;
}

bool AccessCodeMatches(std::string_view entered, std::string_view code) { return !code.empty() && entered == code; }
