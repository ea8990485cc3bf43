/*
 * Implements the main window's widget-free text rules: one-pass filters for the numeric and suffix
 * edits, clutter presets written into the configuration record, the path-character check, and
 * conversion between intensity counts and shown text. It also builds the fixed texts, such as the
 * title, the sensor label, the transfer folder and the automatic suffix. The functions share no
 * state and work only on their arguments. IntensityText and IntensityCounts are used as a pair,
 * and because of rounding a round trip may not give back the same counts.
 */
#include "app/MainWindowText.h"

#include "app/NumberText.h"
#include "foundation/Version.h"
#include "platform/HostPath.h"
#include "platform/Saturate.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace MainWindowText {

namespace {

// Appends one formatted part when it fits whole.
void AppendPart(std::string& suffix, const char* part)
{
    const size_t length = std::strlen(part);
    // The test is strict, so the suffix holds at most 49 characters. A part that does not fit is
    // skipped, and a later, shorter part may still be appended.
    if (suffix.size() + length < kAutoSuffixSize)
        suffix += part;
}

bool IsSuffixChar(char c)
{
    // The cast keeps isalnum defined for bytes with the high bit set.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

} // namespace

std::array<float, kUnitCount> UnitFactors(int fullScale)
{
    const float fs = static_cast<float>(fullScale);
    // With full scale 1800 the factors are 1, about 0.5556, about 0.000556 and about 36.41.
    return {1.0f, 1000.0f / fs, 1.0f / fs, 65535.0f / fs};
}

bool CutNumericText(std::string& text, size_t maxLength)
{
    bool cut = false;
    if (text.size() > maxLength) {
        text.resize(maxLength);
        cut = true;
    }
    // Everything from the first refused character on is dropped, even valid characters after it,
    // so "12a4" becomes "12".
    const size_t refused = RefusedCharIndex(text, NumberChars::Decimal);
    if (refused != std::string::npos) {
        text.resize(refused);
        cut = true;
    }
    return cut;
}

bool FilterSuffixText(std::string& text, size_t& badPosition)
{
    bool cut = false;
    if (text.size() > kSuffixLength) {
        text.resize(kSuffixLength);
        cut = true;
    }
    badPosition = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsSuffixChar(text[i])) {
            badPosition = i;
            break;
        }
    }
    if (badPosition == std::string::npos)
        return cut;
    // Only the occurrences of the first bad character go in this pass: "a b.c" becomes "ab.c", and
    // the '.' goes in the next pass.
    const char bad = text[badPosition];
    std::string kept;
    for (char c : text)
        if (c != bad)
            kept += c;
    text = kept;
    return true;
}

void ApplyClutterPreset(ConfigRecord& record, int level)
{
    struct Preset {
        int32_t minSize, bin, hood, next, count;
        float range;
    };
    static constexpr Preset kPresets[] = {
        {25, 1, 2, 3, 3, 0.02f}, {50, 1, 2, 4, 6, 0.015f}, {75, 1, 2, 5, 9, 0.01f}};
    // A level out of range leaves the record as it is, CLUTTER_LVL included; level 3 (Manual)
    // stores only the level.
    if (level < 0 || level > 3)
        return;
    record.CLUTTER_LVL = static_cast<uint8_t>(level);
    if (level == 3)
        return;
    const Preset& p = kPresets[level];
    record.CLUSTER_MIN_SIZE = p.minSize;
    record.CLUTTER_BIN = p.bin;
    record.CLUTTER_HOOD = p.hood;
    record.CLUTTER_NEXT = p.next;
    record.CLUTTER_PTCNT = p.count;
    record.CLUTTER_RANGE_M = p.range;
}

void ApplyLightPresetKeepingRange(ConfigRecord& record)
{
    // The range is saved before the preset and written back after it, so only the Light preset's
    // other fields and level 0 remain.
    const float range = record.CLUTTER_RANGE_M;
    ApplyClutterPreset(record, 0);
    record.CLUTTER_RANGE_M = range;
    record.AUTO_RANGE = 0;
    record.AUTO_INTENSITY = 0;
}

char FirstInvalidPathChar(std::string_view text)
{
    // The list's order decides which character is reported: "a.b!" reports '!', which comes before
    // '.' in the list.
    for (const char* c = kInvalidPathChars; *c != '\0'; ++c)
        if (text.find(*c) != std::string_view::npos)
            return *c;
    return '\0';
}

std::string IntensityText(double counts, float factor, int unit)
{
    char text[64];
    const double shown = counts * factor;
    // Example: 100 counts at factor 1000/1800 show as "56" in mVolts, and at factor 1/1800 as
    // "0.0556" in Cyclone.
    if (unit == kUnitCyclone)
        std::snprintf(text, sizeof text, "%.4f", shown);
    else
        std::snprintf(text, sizeof text, "%d", SaturatingCast<int32_t>(shown + 0.5));
    return text;
}

int32_t IntensityCounts(double shown, float factor)
{
    if (factor == 0.0f)
        return 0;
    // Example: 56 shown at factor 1000/1800 gives 56 / 0.5556 + 0.5, about 101.3, which is stored
    // as 101.
    return SaturatingCast<int32_t>(shown / factor + 0.5);
}

std::string WindowTitle(const std::string& appName, bool puppet)
{
    char text[96];
    std::snprintf(text, sizeof text, puppet ? " PUPPET version %d.%02d.%02d.%03d" : " MASTER version %d.%02d.%02d.%03d",
                  kVersionMajor, kVersionMinor, kVersionRevision, kVersionBuild);
    return appName + text;
}

std::string SensorLabelText(int32_t tqType)
{
    // Types above 2 are shown one lower: types 2 and 3 both read "TQ2", and type 5 reads "TQ4".
    const long long model = tqType > 2 ? static_cast<long long>(tqType) - 1 : tqType;
    return "TQ" + std::to_string(model);
}

std::string TransferDirectoryText(std::string_view folder, std::string_view fileTypes)
{
    return "Transfer Directory: " + JoinPath(JoinPath(folder, "Zip7"), fileTypes);
}

std::string BuildAutoSuffix(const ConfigRecord& config, const SuffixFilters& filters)
{
    char part[kAutoSuffixSize];
    std::string suffix;
    // The range-and-returns part is always tried first: ranges 0.5 and 120 with 3 returns give
    // "_r0.5-120.0_rtn3".
    std::snprintf(part, sizeof part, "_r%.1f-%.1f_rtn%d", static_cast<double>(config.MIN_RANGE_M),
                  static_cast<double>(config.MAX_RANGE_M), static_cast<int>(config.POINTS_PER_PULSE));
    AppendPart(suffix, part);
    if (filters.clutter) {
        std::snprintf(part, sizeof part, "_clutterB%dH%dN%dP%d%.3f", config.CLUTTER_BIN, config.CLUTTER_HOOD,
                      config.CLUTTER_NEXT, config.CLUTTER_PTCNT, static_cast<double>(config.CLUTTER_RANGE_M));
        AppendPart(suffix, part);
    }
    if (filters.intensity) {
        // The SNR is printed rounded, with no decimals.
        std::snprintf(part, sizeof part, "_snr%1.0f", static_cast<double>(config.SNR));
        AppendPart(suffix, part);
    }
    if (filters.ghost) {
        std::snprintf(part, sizeof part, "_ghost%d_%1.1fm", config.GHOST_INTENSITY,
                      static_cast<double>(config.GHOST_RANGE_M));
        AppendPart(suffix, part);
    }
    if (filters.wall) {
        std::snprintf(part, sizeof part, "_wall%1.1f", static_cast<double>(config.WALL_RANGE_M));
        AppendPart(suffix, part);
    }
    if (filters.average) {
        std::snprintf(part, sizeof part, "_av%d", config.NUM_AVERAGED);
        AppendPart(suffix, part);
    }
    return suffix;
}

} // namespace MainWindowText
