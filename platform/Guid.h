#pragma once
// New GUID texts from the operating system's generator (libuuid), in the
// registry form: 38 characters, "{", five groups of upper-case hexadecimal
// digits (8-4-4-4-12) joined by "-", "}".

#include <string>

std::string NewGuidText();
