#include "navigation/LocalFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Origin 59.91 N, 10.75 E at 100 m depth (height -100 m).
const LocalFrame kFrame({59.91}, {10.75}, 100.0);

TEST(LocalFrame, EastNorthUpAgreesWithProjTopocentric)
{
    // Reference: PROJ 9.1 cct, +proj=cart then +proj=topocentric on the
    // ellipsoid a = 6378137, b = 6356752.3142, origin as above.
    struct Case {
        double lat, lon, alt;
        double east, north, up;
    } cases[] = {
        {59.91, 10.75, 0.0, 0.0, 0.0, 100.0},
        {59.95, 10.80, -50.0, 2794.1868, 4457.4635, 47.8332},
        {59.90, 10.70, -1000.0, -2797.9777, -1112.8758, -900.7093},
        {60.91, 11.75, 0.0, 54257.7425, 111823.2463, -1109.7098},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lat) + ", " + std::to_string(c.lon));
        LocalXYZ p = kFrame.EastNorthUp({{c.lat}, {c.lon}, c.alt});
        EXPECT_NEAR(p.x, c.east, 0.001);
        EXPECT_NEAR(p.y, c.north, 0.001);
        EXPECT_NEAR(p.z, c.up, 0.001);
    }
}

TEST(LocalFrame, FlatEarthPutsTheOriginAtZeroAndKeepsAltitude)
{
    LocalXYZ p = kFrame.FlatEarth({{59.91}, {10.75}, -37.5});
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 0.0);
    EXPECT_EQ(p.z, -37.5);
}

TEST(LocalFrame, FlatEarthMatchesTheExactFrameNearTheOrigin)
{
    // Within a few hundred metres the tangent plane and the exact frame agree
    // to a few parts in 10^4 of the distance (the flat frame takes cos(phi0)
    // for cos(phi): a relative error of tan(phi0) * dphi in x).
    struct Case {
        double dLat, dLon;
    } cases[] = {{0.001, 0.0}, {0.0, 0.002}, {-0.002, -0.003}, {0.003, 0.001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dLat) + ", " + std::to_string(c.dLon));
        GeodeticPosition g{{59.91 + c.dLat}, {10.75 + c.dLon}, -100.0};
        LocalXYZ flat = kFrame.FlatEarth(g);
        LocalXYZ enu = kFrame.EastNorthUp(g);
        const double tolerance = 2e-4 * std::hypot(enu.x, enu.y);
        EXPECT_NEAR(flat.x, enu.x, tolerance);
        EXPECT_NEAR(flat.y, enu.y, tolerance);
    }
}

TEST(LocalFrame, FlatEarthScalesWithTheOriginHeight)
{
    // One degree of latitude: the meridian radius M0 = a(1 - e^2) / W^3 + h0
    // shrinks by the 100 m depth, so the offset shrinks by 100 m per radian.
    const LocalFrame surface({59.91}, {10.75}, 0.0);
    const double atSurface = surface.FlatEarth({{60.91}, {10.75}, 0.0}).y;
    const double deep = kFrame.FlatEarth({{60.91}, {10.75}, 0.0}).y;
    EXPECT_NEAR(atSurface - deep, 100.0 * std::acos(-1.0) / 180.0, 1e-6);
}

} // namespace
