#pragma once
// The beam of one pulse: two mirror angles (degrees) become the direction of
// the beam in the medium and its offsets in the sensor frame, after a flat
// window of thickness w and refractive index nw. Angles are scaled per sign
// by the processing block's four angle scales (single-precision products):
//
//   X = a2 x scale2(sign a2),  Y = -(a1 x scale1(sign a1)),  r = Y/2, t = X/2
//   v = tan(r + 45 deg), B = 1/sqrt(v^2 + 1), Cv = -2 v B^2
//   D = tan(t + 45 deg), E = 1/sqrt(D^2 + 1), F = -D E
//   I = 1 - 2 B^2, J = I/nw, G = (1 - 2 F^2) Cv, H = G/nw
//   L = 0.026 / (2 F E Cv)
//   Kg = sqrt(1 - H^2 - J^2), Pw = w / Kg           (path inside the window)
//   M = H nw/n, N = J nw/n, Qz = sqrt(1 - M^2 - N^2) (direction in the medium)
//   K = 0.01934 tan(2r) + L I + Pw J,  S = Pw H + L G (offsets)
//   Rc = 0.01934 / cos(2r) + L + Pw - (w + 0.04534)  (range correction)
//
// With both angles 0 the beam leaves straight ahead: M = N = K = S = Rc = 0.

#include "sensorfiles/ScanFileHeader.h"

struct BeamAngleScales {
    float firstNegative = 1.0f;
    float firstPositive = 1.0f;
    float secondNegative = 1.0f;
    float secondPositive = 1.0f;
};

struct Beam {
    double m = 0.0; // direction component along z
    double n = 0.0; // direction component along x
    double qz = 1.0; // direction component along y
    double k = 0.0; // offset along x
    double s = 0.0; // offset along z
    double rc = 0.0; // range correction, metres
};

inline constexpr double kWindowRefractiveIndex = 1.7717632554;
inline constexpr double kWindowThickness = 0.016;
inline constexpr double kWindowThicknessD = 0.01895; // sensors with letter 'D'

BeamAngleScales AngleScalesOf(const ScanFileHeader& header);

// a1, a2 in degrees; windowThickness in metres; mediumIndex the medium's
// refractive index.
Beam ComputeBeam(float a1, float a2, const BeamAngleScales& scales, double windowThickness, double mediumIndex);
