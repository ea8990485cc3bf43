#pragma once
// The main window's text rules, free of any widget: the filters applied to
// typed text, the checks of the folder texts, the intensity units and their
// display, the automatic output-name suffix and the fixed texts of the
// window. Numbers are printed under the C numeric locale the desktop keeps.

#include "foundation/ConfigRecord.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace MainWindowText {

// The four intensity units, in the order of the units combo.
inline constexpr int kUnitCount = 4;
inline constexpr int kUnitCyclone = 2;
inline constexpr std::array<const char*, kUnitCount> kUnitNames = {"Cnts", "mVolts", "Cyclone", "CC"};
// Characters refused in the source and target folders, tested in this order.
// Asked at every save of the controls while PCP output and gravity
// alignment are both on: PCP files are wanted as the scanner saw them.
inline constexpr const char* kGravityForPcpQuestion =
    "Gravity Alignment is selected, recommend disabling for PCP. Disable now?";
inline constexpr const char* kInvalidPathChars = "!@#$%^&*(){}[]<>?';~`.=+";
// The longest suffix a operator may type.
inline constexpr size_t kSuffixLength = 48;
// The parts of the automatic suffix and the suffix itself hold fewer
// characters than this.
inline constexpr size_t kAutoSuffixSize = 50;

// Count-to-unit factors for a full scale fs: {1, 1000/fs, 1/fs, 65535/fs},
// in single precision.
std::array<float, kUnitCount> UnitFactors(int fullScale);

// One pass of the numeric edits' filter: the text is cut to maxLength, then
// at the first character a decimal number refuses (digits, one '.', '-' only
// first). True when it removed anything.
bool CutNumericText(std::string& text, size_t maxLength);

// One pass of the suffix edit's filter: cut to 48 characters; then every
// occurrence of the first character that is not a letter, a digit, '_' or
// '-' is removed. badPosition is that character's position, npos when the
// text had none. True when it removed anything.
bool FilterSuffixText(std::string& text, size_t& badPosition);

// The clutter level presets: 0 Light, 1 Medium and 2 Heavy set the cluster
// size, bin, neighbourhood, next-line reach, point count and range; 3 Manual
// keeps them. CLUTTER_LVL takes the level (0 to 3; others change nothing).
void ApplyClutterPreset(ConfigRecord& record, int level);
// The Light preset without its range, and the automatic choices off: what a
// puppet's clutter filter starts from.
void ApplyLightPresetKeepingRange(ConfigRecord& record);

// The first character of the refused list that the text holds, '\0' when
// none.
char FirstInvalidPathChar(std::string_view text);

// The intensity display of a count value: "%.4f" of value x factor in
// Cyclone units, else "%d" of the rounded product.
std::string IntensityText(double counts, float factor, int unit);
// Counts from a shown value: trunc(value / factor + 0.5), saturated.
int32_t IntensityCounts(double shown, float factor);

// "Brinemap MASTER version 7.01.02.009" (or PUPPET).
std::string WindowTitle(const std::string& appName, bool puppet);
// "TQ<n>" of the sensor model: n = model - 1 from model 3 on.
std::string SensorLabelText(int32_t tqType);
// "Transfer Directory: <folder>/Zip7/<types>" with this host's separator.
std::string TransferDirectoryText(std::string_view folder, std::string_view fileTypes);

// The suffix handed to the supervisor: the range window and returns, then a
// part for each filter that is switched on. Only whole parts that still fit
// are appended, so the suffix stays below 50 characters.
struct SuffixFilters {
    bool clutter = false;
    bool intensity = false;
    bool ghost = false;
    bool wall = false;
    bool average = false;
};
std::string BuildAutoSuffix(const ConfigRecord& config, const SuffixFilters& filters);

// A text of a record: up to its terminator or the field's end.
template <size_t N> std::string FieldText(const char (&field)[N]) { return std::string(field, strnlen(field, N)); }
// Stores a text in a record field: at most N - 1 bytes and a terminator; the
// bytes after the terminator are left as they are.
template <size_t N> void StoreFieldText(char (&field)[N], std::string_view text)
{
    const size_t length = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace MainWindowText
