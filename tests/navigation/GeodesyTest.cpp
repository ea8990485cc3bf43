/*
 * Tests the geodesy functions. UTM zone and band selection is covered, with the Norway and
 * Svalbard exceptions, the polar zones, the antimeridian edges and NaN or infinite input, along
 * with zone validation and normalisation, the UTM projection against an included table of
 * reference coordinates, the transverse Mercator core and the meridian arc. Each table-driven test
 * loops over its cases under SCOPED_TRACE, so a failure names the input that caused it.
 */
#include "navigation/Geodesy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Zones are compared as text such as "32T" so that a failure prints both the number and the band;
// {61, 'A'} becomes "61A".
std::string ZoneText(UtmZone z) { return std::to_string(z.zone) + z.band; }

TEST(UtmZoneFromLatLon, StandardZonesBandsAndExceptions)
{
    // Below 80 S the zone is 61, with band A west of longitude 0 and B east of it. Above 84 N it
    // is 62, with Y west and Z east. For example, {-85, -10} gives 61A. Longitude 180 gives zone
    // 60 and -180 gives zone 1.
    struct Case {
        double lat, lon;
        UtmZone expected;
    } cases[] = {
        {45.0, 9.0, {32, 'T'}},     {0.0, 0.0, {31, 'N'}}, // the equator starts band N
        {-0.0001, 0.0, {31, 'M'}},  {60.0, 4.0, {32, 'V'}}, // Norway: 31V east of 3 E is 32V
        {60.0, 2.999, {31, 'V'}},   {64.0, 3.0, {31, 'W'}}, // 64 N is band W: no Norway rule
        {80.5, 10.0, {33, 'X'}}, // Svalbard
        {72.0, 8.999, {31, 'X'}},   {72.0, 9.0, {33, 'X'}},          {72.0, 21.0, {35, 'X'}},
        {72.0, 33.0, {37, 'X'}},    {72.0, 41.9, {37, 'X'}},         {72.0, 42.0, {38, 'X'}}, // beyond Svalbard's zones
        {71.999, 10.0, {32, 'W'}},  {84.0, 10.0, {33, 'X'}}, // 84 N is still band X
        {82.0, -60.0, {21, 'X'}}, // 80 to 84 N stays inside the band table
        {-80.0, 0.5, {31, 'C'}},    {-85.0, -10.0, {61, 'A'}},       {-85.0, 10.0, {61, 'B'}},
        {-80.0001, 0.0, {61, 'B'}}, {84.0001, -1.0, {62, 'Y'}},      {85.0, 1.0, {62, 'Z'}},
        {10.0, -180.0, {1, 'P'}},   {10.0, -177.0, {1, 'P'}},        {10.0, 180.0, {60, 'P'}}, // not a zone 61
        {10.0, 179.999, {60, 'P'}}, {-33.8568, 151.2153, {56, 'H'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lat) + ", " + std::to_string(c.lon));
        UtmZone z = UtmZoneFromLatLon({c.lat}, {c.lon});
        EXPECT_EQ(ZoneText(z), ZoneText(c.expected));
    }
}

// The test does not fix which zone NaN gives, only that the zone lies in 1 to 60 and the band is
// one of UtmBandLetters.
TEST(UtmZoneFromLatLon, NotANumberStaysInsideTheTables)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    UtmZone z = UtmZoneFromLatLon({nan}, {nan});
    EXPECT_GE(z.zone, 1);
    EXPECT_LE(z.zone, 60);
    EXPECT_NE(UtmBandLetters.find(z.band), std::string_view::npos);
}

// Each longitude is checked twice, once through the zone finder and once through the projection
// with the automatic zone {0, '-'}, so both must clamp the same way.
TEST(UtmZoneFromLatLon, HugeLongitudesGiveTheEdgeZones)
{
    // Longitudes of damaged records: far beyond the zones' ends, or
    // infinite, they land in the first or the last zone.
    struct Case {
        double longitude;
        int zone;
    } cases[] = {{1e300, 60},
                 {std::numeric_limits<double>::infinity(), 60},
                 {2.2e10, 60},
                 {-1e300, 1},
                 {-std::numeric_limits<double>::infinity(), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.longitude);
        EXPECT_EQ(UtmZoneFromLatLon({10.0}, {c.longitude}).zone, c.zone);
        EXPECT_EQ(LatLonToUtm({10.0}, {c.longitude}, {0, '-'}).zone.zone, c.zone);
    }
}

TEST(ValidateUtmZone, ValidityAndNormalisation)
{
    struct Case {
        UtmZone in;
        bool valid;
        UtmZone out;
    } cases[] = {
        {{32, 'V'}, true, {32, 'V'}},  {{1, 'C'}, true, {1, 'C'}},    {{60, 'X'}, true, {60, 'X'}},
        {{61, 'A'}, true, {61, 'A'}},  {{62, 'Z'}, true, {62, 'Z'}},  {{0, 'I'}, false, {1, 'J'}},
        {{61, 'C'}, false, {61, 'B'}}, {{62, 'C'}, false, {62, 'Y'}}, {{0, '-'}, false, {1, 'C'}}, // the automatic zone
        {{33, 'O'}, false, {33, 'P'}}, {{33, 'Z'}, false, {33, 'X'}}, {{70, 'U'}, false, {62, 'Y'}},
        {{-5, 'U'}, false, {1, 'U'}},  {{32, 'X'}, true, {31, 'X'}}, // valid as typed, then moved to Svalbard's zones
        {{34, 'X'}, true, {35, 'X'}},  {{36, 'X'}, true, {37, 'X'}},  {{32, 'W'}, true, {32, 'W'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ZoneText(c.in));
        UtmZone z = c.in;
        // ValidateUtmZone must run before z is read on the next line, because it changes z.
        EXPECT_EQ(ValidateUtmZone(z), c.valid);
        EXPECT_EQ(ZoneText(z), ZoneText(c.out));
    }
}

// Reference coordinates from PROJ (tools/geodesy_reference.sh).
struct UtmCase {
    const char* name;
    double lat, lon;
    UtmZone requested;
    UtmZone expected;
    double tolerance;
    double easting, northing;
};
// The rows come from UtmReference.inc. The tolerance is per row and in the same units as easting
// and northing.
const UtmCase kUtmCases[] = {
#include "UtmReference.inc"
};

TEST(LatLonToUtm, AgreesWithProj)
{
    for (const auto& c : kUtmCases) {
        SCOPED_TRACE(c.name);
        // The requested zone is passed in, and the zone the projection reports is compared with
        // expected. The two can differ when the request is unusable.
        UtmPosition p = LatLonToUtm({c.lat}, {c.lon}, c.requested);
        EXPECT_EQ(ZoneText(p.zone), ZoneText(c.expected));
        EXPECT_NEAR(p.easting, c.easting, c.tolerance);
        EXPECT_NEAR(p.northing, c.northing, c.tolerance);
    }
}

// All six requests are unusable for this point, so each falls back to the point's own zone 32V.
TEST(LatLonToUtm, UnusableZonesAreReplacedByThePointsZone)
{
    struct Case {
        UtmZone requested;
    } cases[] = {{{0, '-'}}, {{61, 'A'}}, {{33, 'I'}}, {{33, 'O'}}, {{0, 'U'}}, {{61, '-'}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ZoneText(c.requested));
        UtmPosition p = LatLonToUtm({59.9139}, {10.7522}, c.requested);
        EXPECT_EQ(ZoneText(p.zone), "32V");
    }
    // A usable zone is kept with its band, even a band that does not match.
    EXPECT_EQ(ZoneText(LatLonToUtm({59.9139}, {10.7522}, {33, 'A'}).zone), "33A");
}

// Angles here are in radians, as MeridianArc(pi / 2) below shows. On the central meridian, x is
// exactly 0 and y is the meridian arc. Equal steps east and west mirror x and share y.
TEST(LatLonToTm, CentralMeridianAndSymmetry)
{
    const double phi = 0.7;
    PlaneXY onMeridian = LatLonToTm({phi}, {0.3}, {0.3});
    EXPECT_EQ(onMeridian.x, 0.0);
    EXPECT_DOUBLE_EQ(onMeridian.y, MeridianArc({phi}));
    PlaneXY east = LatLonToTm({phi}, {0.35}, {0.3});
    PlaneXY west = LatLonToTm({phi}, {0.25}, {0.3});
    EXPECT_NEAR(east.x, -west.x, 1e-6);
    EXPECT_NEAR(east.y, west.y, 1e-6);
    EXPECT_GT(east.x, 0.0);
}

TEST(MeridianArc, KnownLengths)
{
    // WGS-84 meridian quadrant 10,001,965.729 m (Rapp, Geometric Geodesy).
    EXPECT_EQ(MeridianArc({0.0}), 0.0);
    // The argument acos(-1) / 2 is pi / 2, so the arc runs from the equator to the pole.
    EXPECT_NEAR(MeridianArc({std::acos(-1.0) / 2.0}), 10001965.729, 0.001);
    EXPECT_NEAR(MeridianArc({-0.5}), -MeridianArc({0.5}), 1e-9);
}

} // namespace
