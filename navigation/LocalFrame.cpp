/*
 * Turns geodetic positions into metric offsets from one origin in two ways. The constructor
 * computes everything both methods need, once: the origin in radians, its height as minus the
 * depth, the two radii of curvature raised by that height, and the origin's earth-centred
 * position. FlatEarth uses only the radii. EastNorthUp uses only the earth-centred origin. No
 * method changes the frame after construction.
 */
#include "navigation/LocalFrame.h"

#include "foundation/Globals.h"

#include <cmath>

namespace {

constexpr double kSemiMajor = 6378137.0;
// Flat earth: WGS-84's eccentricity; the numerator of M0 is a (1 - e^2).
constexpr double kFlatE2 = 0.006694379990141316;
constexpr double kFlatMeridianNumerator = 6335439.3272928195;
// East-north-up: the eccentricity of the ellipsoid with b = 6356752.3142.
constexpr double kEnuE2 = 0.006694380004260835;
// Equals 1 - kEnuE2. It is the factor on N in the earth-centred Z coordinate.
constexpr double kEnuOneMinusE2 = 0.9933056199957392;

LocalXYZ ToEarthCentred(double phi, double lambda, double h)
{
    const double s = std::sin(phi);
    // The prime-vertical radius N at this latitude, taken on the east-north-up ellipsoid rather
    // than the flat-earth one.
    const double n = kSemiMajor / std::sqrt(1.0 - kEnuE2 * s * s);
    return {(n + h) * std::cos(phi) * std::cos(lambda), (n + h) * std::cos(phi) * std::sin(lambda),
            (n * kEnuOneMinusE2 + h) * s};
}

} // namespace

LocalFrame::LocalFrame(Degrees latitude, Degrees longitude, double depth)
    : m_latitude(latitude),
      m_longitude(longitude), m_phi0{latitude.value * DEG2RAD}, m_lambda0{longitude.value * DEG2RAD}, m_height(-depth)
{
    const double s = std::sin(m_phi0.value);
    // The common term 1 - e^2 sin^2 phi0, shared by both radii.
    const double w = 1.0 - kFlatE2 * s * s;
    m_n0 = kSemiMajor / std::sqrt(w) + m_height;
    m_m0 = kFlatMeridianNumerator / std::pow(w, 1.5) + m_height;
    m_originEcef = ToEarthCentred(m_phi0.value, m_lambda0.value, m_height);
}

LocalXYZ LocalFrame::FlatEarth(const GeodeticPosition& p) const
{
    const double phi = p.latitude.value * DEG2RAD;
    const double lambda = p.longitude.value * DEG2RAD;
    // The short way round: an origin at 179.998 E and a point at 179.999 W
    // are 0.003 degrees apart, not 359.997.
    double dLambda = lambda - m_lambda0.value;
    // Whole turns are removed, so dLambda lies within plus or minus pi.
    if (std::fabs(dLambda) > PI)
        dLambda -= TWO_PI * std::round(dLambda / TWO_PI);
    // x scales by the origin's cos phi0, not the point's. z is the raw altitude, not an offset
    // from the origin height.
    return {std::cos(m_phi0.value) * m_n0 * dLambda, (phi - m_phi0.value) * m_m0, p.altitude};
}

LocalXYZ LocalFrame::EastNorthUp(const GeodeticPosition& p) const
{
    const LocalXYZ e = ToEarthCentred(p.latitude.value * DEG2RAD, p.longitude.value * DEG2RAD, p.altitude);
    const double dx = e.x - m_originEcef.x;
    const double dy = e.y - m_originEcef.y;
    const double dz = e.z - m_originEcef.z;
    const double sp = std::sin(m_phi0.value);
    const double cp = std::cos(m_phi0.value);
    const double sl = std::sin(m_lambda0.value);
    const double cl = std::cos(m_lambda0.value);
    // The rows are the origin's east, north and up unit vectors, applied to the earth-centred
    // difference.
    return {-sl * dx + cl * dy, -sp * cl * dx - sp * sl * dy + cp * dz, cp * cl * dx + cp * sl * dy + sp * dz};
}
