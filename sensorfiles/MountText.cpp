/*
 * Turns mount codes into and out of the comma-separated mount text. The text holds six two-letter
 * codes, one per group in the order motion, pan-tilt, sensor, direction, INS, collar, then an
 * optional collar height. MountCodeTable keeps the groups in that order. MountCode maps an index
 * to its code, ParseMountText maps codes back to indices, and BuildMountText writes the text for a
 * CriaatMount.
 */
#include "sensorfiles/MountText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kMotion[] = {"ST", "MO", "ZZ"};
constexpr const char* kPanTilt[] = {"PT", "PA", "KW", "KY", "ZZ"};
constexpr const char* kSensor[] = {"Q1", "Q2", "Q3", "Q4", "Q5", "Q6", "ZZ"};
constexpr const char* kDirection[] = {"PO", "PD", "DO", "SD", "ST", "ZZ", "IR"};
constexpr const char* kIns[] = {"PH", "RO", "SP", "ZZ"};
constexpr const char* kCollar[] = {"CO", "ZZ"};

// Entries a field is matched against: all of each group except the sensor
// group's closing "ZZ".
constexpr size_t kMatchCount[kMountGroupCount] = {3, 5, 6, 7, 4, 2};

// A null data pointer marks the end of the text, as distinct from an empty field. After the last
// field, rest becomes a default view, so "ST,PT" yields "ST", then "PT", then false, while "ST,"
// yields "ST" and then an empty field.
bool TakeField(std::string_view& rest, std::string_view& field)
{
    if (rest.data() == nullptr)
        return false;
    size_t comma = rest.find(',');
    field = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    return true;
}

// from_chars skips no whitespace, so leading blanks are dropped first. Unparsable or non-finite
// text gives 0, and any text after the number is ignored.
double ParseHeight(std::string_view field)
{
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t'))
        field.remove_prefix(1);
    double value = 0.0;
    auto result = std::from_chars(field.data(), field.data() + field.size(), value);
    return result.ec == std::errc() && std::isfinite(value) ? value : 0.0;
}

} // namespace

const std::array<std::span<const char* const>, kMountGroupCount> MountCodeTable{
    std::span<const char* const>(kMotion), std::span<const char* const>(kPanTilt),
    std::span<const char* const>(kSensor), std::span<const char* const>(kDirection),
    std::span<const char* const>(kIns),    std::span<const char* const>(kCollar),
};

// An index outside the group, negative ones included, gives "ZZ", the same code as each group's
// closing entry.
const char* MountCode(MountGroup group, int index)
{
    auto entries = MountCodeTable[static_cast<size_t>(group)];
    if (index < 0 || static_cast<size_t>(index) >= entries.size())
        return "ZZ";
    return entries[static_cast<size_t>(index)];
}

int ParseMountText(std::string_view text, MountCodes& codes, double& collarHeight)
{
    codes = MountCodes();
    int* slots[kMountGroupCount] = {&codes.motion,    &codes.panTilt, &codes.sensor,
                                    &codes.direction, &codes.ins,     &codes.collar};
    // A null text becomes an empty view with data, so the first field is empty, matches nothing
    // and the call returns 0.
    std::string_view rest = text.data() ? text : std::string_view("", 0);
    std::string_view field;
    for (int g = 0; g < kMountGroupCount; ++g) {
        if (!TakeField(rest, field))
            return g;
        auto entries = MountCodeTable[static_cast<size_t>(g)];
        for (size_t i = 0; i < kMatchCount[g]; ++i)
            if (field == entries[i])
                *slots[g] = static_cast<int>(i);
        // Returns how many groups matched before this one. The check relies on MountCodes()
        // starting each slot below 0.
        if (*slots[g] < 0)
            return g;
    }
    // Reached only when all six groups match; otherwise collarHeight keeps the caller's value. A
    // missing seventh field gives 0.
    collarHeight = TakeField(rest, field) ? ParseHeight(field) : 0.0;
    return kMountGroupCount;
}

std::string BuildMountText(const CriaatMount& mount)
{
    // With a collar the height is 0.003 m: lround(30.0) is 30, printed as 0.0030. Without one the
    // text ends in 0.0000.
    double height = mount.collar ? kCriaatCollarHeight : 0.0;
    char text[64];
    // Integer formatting keeps the decimal point whatever the locale says.
    std::snprintf(text, sizeof text, "%s,%s,%s,%s,%s,%s,0.%04ld",
                  MountCode(MountGroup::Motion, mount.staticProcessing ? 0 : 1),
                  MountCode(MountGroup::PanTilt, mount.panTilt), MountCode(MountGroup::Sensor, mount.sensor),
                  MountCode(MountGroup::Direction, mount.direction), MountCode(MountGroup::Ins, mount.ins),
                  MountCode(MountGroup::Collar, mount.collarCode ? 0 : 1), std::lround(height * 10000.0));
    return text;
}

std::string BuildMountText(const CriaatHeader& header) { return BuildMountText(DecodeCriaatMount(header)); }
