/*
 * Names the fixed numeric ids of the main window's controls, its menu entries and its two timers,
 * grouped by the part of the window they belong to. Only constants are declared. Code that finds a
 * control by its object name relies on each id matching the template. All control ids listed here
 * are distinct, and the menu ids lie in a separate range far above them.
 */
#pragma once
// Control, menu, message and timer ids of the main window. The ids are the
// dialog template's own numbers, so that each control can be found by its
// object name "IDC_<id>".

#include "app/WindowMessages.h"

namespace MainWindowId {

// Buttons.
inline constexpr int kStartProcessing = 1000;
// The button ids are not consecutive. Each constant must keep the template's number exactly, or
// the lookup by object name finds another control or none.
inline constexpr int kSourceFolderButton = 1002;
inline constexpr int kRemoteStartProcessing = 1004;
inline constexpr int kRemoteSettings = 1005;
inline constexpr int kTargetFolderButton = 1019;
inline constexpr int kXpfFolderButton = 1023;

// Display-only controls.
inline constexpr int kStatusList = 1001;
// These controls are only written by the window, for progress, counters, times, rates and labels;
// the operator never types into them.
inline constexpr int kProcessingProgress = 1003;
inline constexpr int kTransferProgress = 1006;
inline constexpr int kOverallStatus = 1007;
inline constexpr int kFileInProgress = 1008;
inline constexpr int kNavigationFile = 1009;
inline constexpr int kFileCounters = 1010;
inline constexpr int kTransferDirectory = 1011;
inline constexpr int kFileCount = 1013;
inline constexpr int kTotalTime = 1020;
inline constexpr int kRemainingTime = 1021;
inline constexpr int kRemainingAllFiles = 1022;
inline constexpr int kTlmRate = 1200;
inline constexpr int kCmdRate = 1201;
inline constexpr int kLinkLed = 1217;
inline constexpr int kSensorLabel = 1223;
inline constexpr int kCsvLabel = 1049;
inline constexpr int kCriaatLabel = 1044;
inline constexpr int kRiaatLabel = 1053;
inline constexpr int kUnitLabelMin = 1098;
inline constexpr int kUnitLabelMax = 1103;
inline constexpr int kUnitLabelGhost = 1101;

// Folder and suffix edits.
inline constexpr int kSourceEdit = 1039;
// The source and target edits are the texts checked against the refused path characters of the
// text rules.
inline constexpr int kTargetEdit = 1040;
inline constexpr int kSuffixEdit = 1061;
inline constexpr int kXpfEdit = 1126;

// Output checks.
inline constexpr int kLasCheck = 1045;
// Each output check has its own id that does not follow its neighbour, so a check cannot be
// reached by adding to another's id.
inline constexpr int kE57Check = 1051;
inline constexpr int kCsvCheck = 1055;
inline constexpr int kNaviEditCheck = 1062;
inline constexpr int kPcpCheck = 1076;
inline constexpr int kRiaatCheck = 1060;
inline constexpr int kCriaatCheck = 1050;
inline constexpr int kSriatCheck = 1095;
inline constexpr int kCombinedCheck = 1205;
inline constexpr int kOutFoldersCheck = 1206;
inline constexpr int kForceSettingsCheck = 1210;

// Range and angle edits with their spins.
inline constexpr int kMinRangeEdit = 1067;
// A spin's id is not always its edit's id plus one (start angle edit 1097, spin 1072), so pair
// edits and spins by name, not by arithmetic.
inline constexpr int kMinRangeSpin = 1068;
inline constexpr int kMaxRangeEdit = 1069;
inline constexpr int kMaxRangeSpin = 1070;
inline constexpr int kStartAngleEdit = 1097;
inline constexpr int kStartAngleSpin = 1072;
inline constexpr int kEndAngleEdit = 1106;
inline constexpr int kEndAngleSpin = 1105;

// Clutter filter.
inline constexpr int kClutterEnable = 1038;
// The four level radios follow, in order, the clutter preset levels 0 Light to 3 Manual.
inline constexpr int kClutterLight = 1166;
inline constexpr int kClutterMedium = 1167;
inline constexpr int kClutterHeavy = 1168;
inline constexpr int kClutterManual = 1169;
inline constexpr int kAutoRange = 1041;
inline constexpr int kAutoIntensity = 1052;

// Intensity filter and units.
inline constexpr int kUnitsCombo = 1222;
inline constexpr int kIntensityEnable = 1043;
// The minimum and maximum edits show values in the chosen unit, while the record holds them in
// counts.
inline constexpr int kSnrMinEdit = 1073;
inline constexpr int kSnrMinSpin = 1074;
inline constexpr int kSnrMaxEdit = 1082;
inline constexpr int kSnrMaxSpin = 1084;
inline constexpr int kPointsPerPulseEdit = 1094;
inline constexpr int kPointsPerPulseSpin = 1075;

// Ghost, wall and average filters.
inline constexpr int kGhostEnable = 1063;
inline constexpr int kGhostRangeEdit = 1096;
inline constexpr int kGhostRangeSpin = 1093;
inline constexpr int kGhostIntensityEdit = 1087;
inline constexpr int kGhostIntensitySpin = 1083;
inline constexpr int kWallEnable = 1065;
inline constexpr int kWallRangeEdit = 1089;
inline constexpr int kWallRangeSpin = 1085;
inline constexpr int kAverageEnable = 1071;
inline constexpr int kAverageEdit = 1090;
inline constexpr int kAverageSpin = 1086;

// Role, input kind and link.
inline constexpr int kMasterCheck = 1078;
// The four input-kind radios are not consecutive ids either: 1056, 1057, 1064 and 1059.
inline constexpr int kRawRadio = 1056;
inline constexpr int kRiaatRadio = 1057;
inline constexpr int kCriaatRadio = 1064;
inline constexpr int kSriatRadio = 1059;
inline constexpr int kMillisPerPacketEdit = 1219;
inline constexpr int kExpectedRateEdit = 1220;
inline constexpr int kTransferSpeedEdit = 1221;

// Menu 146.
inline constexpr int kMenuSettings = 32771;
inline constexpr int kMenuParseNavFile = 32772;
inline constexpr int kMenuHelp = 32773;

} // namespace MainWindowId

// Timers: progress and status every second, the link's state every 5 s.
inline constexpr int IDT_STATUS = 1;
// IDT_REMOTE differs from IDT_STATUS so the one-second refresh and the link refresh can be told
// apart.
inline constexpr int IDT_REMOTE = 2;
