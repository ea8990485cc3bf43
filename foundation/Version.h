#pragma once
// The program version 7.01.02.009. The title, the status log's first line,
// the configuration dump and the LAS generating-software text print all four
// numbers ("%d.%02d.%02d.%03d"); the manual's name and the E57 version text
// print the first three.

inline constexpr int kVersionMajor = 7;
inline constexpr int kVersionMinor = 1;
inline constexpr int kVersionRevision = 2;
inline constexpr int kVersionBuild = 9;
