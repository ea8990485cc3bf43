/*
 * Gives each control of the settings dialog a fixed integer id, grouped by the dialog's panels.
 * The dialog's handlers wire notifications and read or write texts by these ids, and the field
 * code keys both its set of operator edits and its switches of stored record keys on them.
 */
#pragma once
// Control ids of the settings dialog (the "IDC_<id>" object names).

namespace ConfigDlgId {

// Buttons.
inline constexpr int kAccept = 1;
inline constexpr int kDiscard = 2;
inline constexpr int kDefaults = 3;

// Processing type.
inline constexpr int kStatic = 1147;
inline constexpr int kFactoryMode = 1150;
inline constexpr int kGravityAlign = 1157;
inline constexpr int kTZero = 1144;
inline constexpr int kByScanLine = 1209;
inline constexpr int kScanLineFilter = 1126;
inline constexpr int kUpsampleDefault = 1156;
inline constexpr int kUpsample1 = 1152;
inline constexpr int kUpsample2 = 1153;
inline constexpr int kUpsample4 = 1154;

// Pan-tilt unit.
inline constexpr int kPanTiltNone = 1172;
inline constexpr int kPanTiltSidus = 1173;
inline constexpr int kPanTiltKw = 1174;
inline constexpr int kPanTiltKyst = 1177;

// Mount selection: sensor, direction, INS, collar.
inline constexpr int kTq1 = 1109;
inline constexpr int kTq2 = 1110;
inline constexpr int kTq2_3km = 1146;
inline constexpr int kTq3 = 1151;
inline constexpr int kTq4 = 1170;
inline constexpr int kSpinner = 1171;
inline constexpr int kPort = 1112;
inline constexpr int kPortDown = 1117;
inline constexpr int kDown = 1111;
inline constexpr int kStarboardDown = 1149;
inline constexpr int kStarboard = 1113;
inline constexpr int kInversionRings = 1145;
inline constexpr int kPhins = 1114;
inline constexpr int kRovins = 1097;
inline constexpr int kSprint = 1100;
inline constexpr int kNoCollar = 1104;
inline constexpr int kCollar = 1115;
inline constexpr int kInsulatingRing = 1116;
inline constexpr int kCollarHeight = 1148;
inline constexpr int kMountPicture = 1160;

// Origin.
inline constexpr int kUtmEnable = 1143;
inline constexpr int kUtmZone = 1215;
// Latitude is clamped to ±90 and longitude to ±360 when stored; a negative depth is stored as 0
// whenever MOUNT_SELECTION is nonzero.
inline constexpr int kLatitude = 1124;
inline constexpr int kLongitude = 1125;
inline constexpr int kDepth = 1123;
// Changing this selection applies a position preset and then reshows the rotation, offsets and
// origin.
inline constexpr int kPositionType = 1122;
inline constexpr int kPositionTypeLabel = 1026;

// INS factory offset and rotation (factory mode only).
inline constexpr int kOffsetGroup = 1141;
inline constexpr int kRotationGroup = 1142;
// All edits of one vector are read together when any of them loses the focus, but only the entries
// the operator changed are stored.
inline constexpr int kOffsetFirst = 1129;  // 1129 to 1131
inline constexpr int kRotationFirst = 1132; // 1132 to 1140

// Navigation options and constant motion.
inline constexpr int kXpfChannel = 1041;
inline constexpr int kXpfChannelSpin = 1118;
inline constexpr int kTimeShift = 1127;
inline constexpr int kTimeShiftSpin = 1119;
inline constexpr int kConstMotionEnable = 1121;
inline constexpr int kConstMotion = 1128;
inline constexpr int kConstMotionSpin = 1120;

// Remote operations.
inline constexpr int kRemoteGroup = 1022;
// Master ports and address go to the CLIENT_ keys, puppet ones to the SERVER_ keys.
inline constexpr int kMasterTlmPort = 1155;
inline constexpr int kMasterCmdPort = 1159;
inline constexpr int kPuppetTlmPort = 1161;
inline constexpr int kPuppetCmdPort = 1158;
inline constexpr int kMasterIp = 1165;
inline constexpr int kPuppetIp = 1164;
inline constexpr int kPacketSize = 1162;
inline constexpr int kFileTypes = 1163;
inline constexpr int kAutoReset = 1206;
inline constexpr int kZipFiles = 1207;
inline constexpr int kUnzipFiles = 1208;
// Scales are clamped to 0.5 to 1.5 and stored in single precision.
inline constexpr int kScaleAz = 1175;
inline constexpr int kScaleEl = 1176;

// Clutter filter.
inline constexpr int kClutterLight = 1166;
inline constexpr int kClutterMedium = 1167;
inline constexpr int kClutterHeavy = 1168;
inline constexpr int kClutterManual = 1169;
// These counts are enabled only while no preset applies.
inline constexpr int kClusterSize = 1103;
inline constexpr int kClutterBin = 1071;
inline constexpr int kNeighborhood = 1084;
inline constexpr int kRangeMm = 1102;
inline constexpr int kPointScore = 1099;
inline constexpr int kRequiredNeighbors = 1088;

} // namespace ConfigDlgId
