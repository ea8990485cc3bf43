#pragma once
// Local metric frames around an origin on the WGS-84 ellipsoid.
//
// Flat earth: a tangent-plane approximation scaled by the radii of curvature
// at the origin, each raised by the origin height h0:
//   N0 = a / sqrt(1 - e^2 sin^2 phi0) + h0          (prime vertical)
//   M0 = a (1 - e^2) / (1 - e^2 sin^2 phi0)^1.5 + h0 (meridian)
//   x = cos phi0 N0 (lambda - lambda0),  y = M0 (phi - phi0)
// with lambda - lambda0 taken within +-pi (across the antimeridian).
// East-north-up: both points go to earth-centred coordinates
//   X = (N + h) cos phi cos lambda, Y = (N + h) cos phi sin lambda,
//   Z = (N (1 - e^2) + h) sin phi
// and the difference is rotated into the origin's east, north and up axes.

#include "navigation/Geodesy.h"

struct GeodeticPosition {
    Degrees latitude;
    Degrees longitude;
    double altitude = 0.0; // metres, up positive
};

struct LocalXYZ {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

class LocalFrame {
public:
    LocalFrame() : LocalFrame(Degrees{}, Degrees{}, 0.0) {}
    // depth: the origin's depth in metres (down positive); its height is -depth.
    LocalFrame(Degrees latitude, Degrees longitude, double depth);

    // Tangent plane; the altitude passes through as z.
    LocalXYZ FlatEarth(const GeodeticPosition& p) const;
    // Exact east, north and up offsets from the origin.
    LocalXYZ EastNorthUp(const GeodeticPosition& p) const;

    Degrees Latitude() const { return m_latitude; }
    Degrees Longitude() const { return m_longitude; }
    double Height() const { return m_height; }

private:
    Degrees m_latitude;
    Degrees m_longitude;
    Radians m_phi0;
    Radians m_lambda0;
    double m_height = 0.0;
    double m_n0 = 0.0; // prime-vertical radius at the origin plus h0
    double m_m0 = 0.0; // meridian radius at the origin plus h0
    LocalXYZ m_originEcef;
};
