#include "navigation/Geodesy.h"

#include "platform/Saturate.h"

#include <algorithm>
#include <cmath>

namespace {

// WGS-84 semi-axes as the projection uses them.
constexpr double kA = 6378137.0;
constexpr double kB = 6356752.3142;
constexpr double kScale = 0.9996; // UTM central scale factor
constexpr double kFalseEasting = 500000.0;
constexpr double kFalseNorthingSouth = 10000000.0;
// The projection's own degree-to-radian factor (pi to 15 figures).
constexpr double kUtmPi = 3.14159265358979;

bool IsUsableBand(char band) { return band >= 'A' && band <= 'Z' && band != 'I' && band != 'O'; }

// Bands 'C' to 'M' lie south of the equator, as do the south polar 'A' and
// 'B'; 'N' to 'X' and the north polar 'Y' and 'Z' north of it.
bool IsSouthernBand(char band) { return band < 'N'; }

// Index of the 8-degree band; 72 to 84 N all fall in the last band ('X').
int BandIndex(double latitude)
{
    int index = SaturatingCast<int>(std::floor((latitude + 80.0) / 8.0));
    return std::clamp(index, 0, static_cast<int>(UtmBandLetters.size()) - 1);
}

// Standard 6-degree zone; longitude 180 belongs to zone 60, not to a zone 61.
int ZoneNumber(double longitude)
{
    // The 1 is added before the conversion: a damaged record's longitude
    // (1e300) saturates there, and one more would overflow.
    int zone = SaturatingCast<int>(std::floor((longitude + 180.0) / 6.0) + 1.0);
    return std::clamp(zone, 1, 60);
}

} // namespace

UtmZone UtmZoneFromLatLon(Degrees latitude, Degrees longitude)
{
    const double lat = latitude.value;
    const double lon = longitude.value;
    if (lat < -80.0)
        return {61, lon < 0.0 ? 'A' : 'B'};
    if (lat > 84.0)
        return {62, lon < 0.0 ? 'Y' : 'Z'};

    UtmZone result{ZoneNumber(lon), UtmBandLetters[static_cast<size_t>(BandIndex(lat))]};
    if (result.band == 'V' && result.zone == 31 && lon >= 3.0)
        result.zone = 32; // south-west Norway
    if (result.band == 'X' && result.zone >= 31 && result.zone <= 37) {
        // Svalbard: the odd zones are widened over the even ones.
        if (lon < 9.0)
            result.zone = 31;
        else if (lon < 21.0)
            result.zone = 33;
        else if (lon < 33.0)
            result.zone = 35;
        else
            result.zone = 37;
    }
    return result;
}

bool ValidateUtmZone(UtmZone& z)
{
    bool valid = false;
    if (z.zone == 61)
        valid = z.band == 'A' || z.band == 'B';
    else if (z.zone == 62)
        valid = z.band == 'Y' || z.band == 'Z';
    else if (z.zone >= 1 && z.zone <= 60)
        valid = z.band >= 'C' && z.band <= 'X' && z.band != 'I' && z.band != 'O';

    if (z.band == 'X') {
        // Zones 32, 34 and 36 do not exist in band X (Svalbard).
        if (z.zone == 32)
            z.zone = 31;
        else if (z.zone == 34)
            z.zone = 35;
        else if (z.zone == 36)
            z.zone = 37;
    }
    z.zone = std::clamp(z.zone, 1, 62);
    if (z.zone == 61)
        z.band = std::clamp(z.band, 'A', 'B');
    else if (z.zone == 62)
        z.band = std::clamp(z.band, 'Y', 'Z');
    else
        z.band = std::clamp(z.band, 'C', 'X');
    if (z.band == 'I')
        z.band = 'J';
    else if (z.band == 'O')
        z.band = 'P';
    return valid;
}

UtmPosition LatLonToUtm(Degrees latitude, Degrees longitude, UtmZone requested)
{
    UtmPosition result;
    const bool usable = requested.zone >= 1 && requested.zone <= 60 && IsUsableBand(requested.band);
    result.zone = usable ? requested : UtmZoneFromLatLon(latitude, longitude);

    const double toRadians = kUtmPi / 180.0;
    const double centralMeridian = 6.0 * result.zone.zone - 183.0;
    // A zone kept for a whole file meets points across the antimeridian
    // (zone 60 and -179.9 degrees): the longitude is taken the short way
    // round from the central meridian, so the projection stays continuous.
    double lon = longitude.value;
    const double fromCentral = lon - centralMeridian;
    if (std::isfinite(fromCentral) && std::fabs(fromCentral) > 180.0)
        lon -= 360.0 * std::round(fromCentral / 360.0);
    const double lambda0 = centralMeridian * toRadians;
    PlaneXY tm = LatLonToTm({latitude.value * toRadians}, {lon * toRadians}, {lambda0});
    result.easting = kScale * tm.x + kFalseEasting;
    result.northing = kScale * tm.y;
    // The false northing belongs to the zone's hemisphere (its band letter),
    // not to each point: a file that keeps its zone across the equator
    // keeps one northing origin, so the track stays continuous.
    if (IsSouthernBand(result.zone.band))
        result.northing += kFalseNorthingSouth;
    return result;
}

PlaneXY LatLonToTm(Radians phi, Radians lambda, Radians lambda0)
{
    const double c = std::cos(phi.value);
    const double t = std::tan(phi.value);
    const double T = t * t;
    const double eta2 = ((kA * kA - kB * kB) / (kB * kB)) * c * c;
    const double N = kA * kA / (kB * std::sqrt(1.0 + eta2));
    const double l = lambda.value - lambda0.value;

    const double c2 = c * c;
    const double l2 = l * l;
    const double c3l3 = c * c2 * l * l2;
    const double c5l5 = c3l3 * c2 * l2;
    const double c7l7 = c5l5 * c2 * l2;
    PlaneXY p;
    p.x = N * c * l + (N / 6.0) * c3l3 * (1.0 - T + eta2) +
          (N / 120.0) * c5l5 * (5.0 - 18.0 * T + T * T + 14.0 * eta2 - 58.0 * T * eta2) +
          (N / 5040.0) * c7l7 * (61.0 - 479.0 * T + 179.0 * T * T - T * T * T);

    const double c2l2 = c2 * l2;
    const double c4l4 = c2l2 * c2l2;
    const double c6l6 = c4l4 * c2l2;
    const double c8l8 = c4l4 * c4l4;
    p.y = MeridianArc(phi) + (t / 2.0) * N * c2l2 + (t / 24.0) * N * c4l4 * (5.0 - T + 9.0 * eta2 + 4.0 * eta2 * eta2) +
          (t / 720.0) * N * c6l6 * (61.0 - 58.0 * T + T * T + 270.0 * eta2 - 330.0 * T * eta2) +
          (t / 40320.0) * N * c8l8 * (1385.0 - 3111.0 * T + 543.0 * T * T - T * T * T);
    return p;
}

double MeridianArc(Radians phi)
{
    constexpr double n = 0.0016792203899373642; // (a - b) / (a + b)
    constexpr double meanRadius = 6367444.6571; // (a + b) / 2
    constexpr double n2 = n * n;
    constexpr double n3 = n2 * n;
    constexpr double n4 = n2 * n2;
    constexpr double n5 = n4 * n;
    constexpr double alpha = meanRadius * (1.0 + n2 / 4.0 + n4 / 64.0);
    constexpr double beta = -3.0 * n / 2.0 + 9.0 * n3 / 16.0 - 3.0 * n5 / 32.0;
    constexpr double gamma = 15.0 * n2 / 16.0 - 15.0 * n4 / 32.0;
    constexpr double delta = -35.0 * n3 / 48.0 + 105.0 * n5 / 256.0;
    constexpr double epsilon = 315.0 * n4 / 512.0;
    const double f = phi.value;
    return alpha * (f + beta * std::sin(2.0 * f) + gamma * std::sin(4.0 * f) + delta * std::sin(6.0 * f) +
                    epsilon * std::sin(8.0 * f));
}
