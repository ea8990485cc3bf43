#pragma once
// UTM zones, latitude bands and the transverse Mercator projection on the
// WGS-84 ellipsoid. Pure functions on value types: angles in degrees or
// radians are distinct types from plane coordinates in metres.
//
// The projection is the classic series in the longitude difference l
// (terms up to l^7 in x and l^8 in y, as in Snyder, "Map Projections - A
// Working Manual", USGS PP 1395, ch. 8) on a meridian arc from the series in
// n = (a - b) / (a + b) (Helmert's form). Near the central meridian it agrees
// with an exact projection to well under a millimetre.

#include <cstdint>
#include <string_view>

struct Degrees {
    double value = 0.0;
};

struct Radians {
    double value = 0.0;
};

// Plane coordinates in metres.
struct PlaneXY {
    double x = 0.0;
    double y = 0.0;
};

// A zone number and latitude band letter. Zone 0 with band '-' means "not
// chosen yet": the projection takes the zone from each point. Zones 61 and 62
// (bands 'A'/'B' and 'Y'/'Z') are this system's own names for the two polar
// caps south of 80 S and north of 84 N.
struct UtmZone {
    int32_t zone = 0;
    char band = '-';
    friend bool operator==(const UtmZone&, const UtmZone&) = default;
};

struct UtmPosition {
    double easting = 0.0; // metres, 500 km false easting
    double northing = 0.0; // metres, 10,000 km false northing south of the equator
    UtmZone zone; // the zone the point was projected in
};

// One letter per 8 degrees of latitude from 80 S; 'X' also covers 80 to 84 N.
inline constexpr std::string_view UtmBandLetters = "CDEFGHJKLMNPQRSTUVWX";

// The standard zone and band of a point, with the Norway (32V) and Svalbard
// (31X, 33X, 35X, 37X) exceptions and the polar zones 61 and 62.
UtmZone UtmZoneFromLatLon(Degrees latitude, Degrees longitude);

// True when the pair is a valid zone and band. Either way the pair is
// normalised in place to the nearest valid one.
bool ValidateUtmZone(UtmZone& zone);

// Projects a point in the requested zone when that is a usable zone (1 to 60
// with a band letter other than 'I' and 'O'); otherwise in the point's own
// zone. The result names the zone used. The longitude is taken within 180
// degrees of the zone's central meridian, and the false northing follows the
// zone's band (south of 'N'), so a zone kept for a file stays continuous
// across the antimeridian and the equator.
UtmPosition LatLonToUtm(Degrees latitude, Degrees longitude, UtmZone requested);

// Unscaled transverse Mercator about the central meridian lambda0.
PlaneXY LatLonToTm(Radians phi, Radians lambda, Radians lambda0);

// Length of the meridian from the equator to latitude phi, metres.
double MeridianArc(Radians phi);
