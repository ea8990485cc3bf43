#include "sensorfiles/CriaatHeader.h"

namespace {

// Group sizes of the mount codes (MountText.h), without including it here.
constexpr int kPanTiltNone = 4;
constexpr int kSensorNone = 6;
constexpr int kDirectionNone = 5;
constexpr int kDirectionEntries = 7;
constexpr int kInsNone = 3;
constexpr int kDirectionInversionRing = 6;

} // namespace

int CriaatModelDigit(const CriaatHeader& header)
{
    int digit = static_cast<int>(header.ModelNibble());
    if (header.Version() < 3)
        digit = header.ModelDigitIsThree() ? 3 : 1;
    return digit < 2 ? 3 : digit;
}

CriaatMount DecodeCriaatMount(const CriaatHeader& header)
{
    CriaatMount mount;
    mount.modelDigit = CriaatModelDigit(header);
    mount.sensor = mount.modelDigit < kSensorNone ? mount.modelDigit : kSensorNone;
    if (header.Version() < 2)
        return mount; // static, gravity aligned, PT, no direction, INS or collar

    mount.staticProcessing = header.StaticBit();
    mount.gravityAlign = header.GravityBit();
    // Versions 2 and 3 had no fourth unit: their "none" is index 3.
    int none = header.Version() < 4 ? 3 : kPanTiltNone;
    int panTilt = static_cast<int>(header.PanTiltIndex());
    mount.panTilt = panTilt < none ? panTilt : kPanTiltNone;
    int direction = static_cast<int>(header.DirectionIndex());
    mount.direction = direction < kDirectionEntries ? direction : kDirectionNone;
    int ins = static_cast<int>(header.InsIndex());
    mount.ins = ins < kInsNone ? ins : kInsNone;
    mount.collar = header.CollarBit();
    mount.collarCode = mount.collar || mount.direction == kDirectionInversionRing;
    return mount;
}
