#!/usr/bin/env python3
"""Writes the golden configuration dumps used by ConfigDumpTest.cpp.

Written from the dump's line table (key order, line formats, value renderings)
with Python's own printf-style formatting, independently of the C++ dump, so
that a fault in the C++ widths, order or renderings shows. Floats are rounded
to single precision first, as the record stores them.

    python3 make_config_dumps.py   # rewrites the two .txt files beside it
"""
import os
import struct

def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]

# (line format, field, rendering); renderings: s text, d number, f decimal
# (float), F decimal (double), b true/false, c character, and the tables.
LINES = [
    ("   CFG_FILE_NAME          = %s \n", "CFG_FILE_NAME", "s"),
    ("   SOURCE                 = %s \n", "SOURCE", "s"),
    ("   TARGET                 = %s \n", "TARGET", "s"),
    ("   SUFFIX                 = %s \n", "SUFFIX", "s"),
    ("   XPF                    = %s \n", "XPF", "s"),
    ("   ENABLE_LAS             = %d \n", "ENABLE_LAS", "d"),
    ("   ENABLE_BRM             = %d \n", "ENABLE_BRM", "d"),
    ("   ENABLE_E57             = %d \n", "ENABLE_E57", "d"),
    ("   ENABLE_CSV             = %d \n", "ENABLE_CSV", "d"),
    ("   ENABLE_RIAAT           = %d \n", "ENABLE_RIAAT", "d"),
    ("   DATA_TYPE              = %d \n", "DATA_TYPE", "d"),
    ("   MIN_RANGE_M            = %f \n", "MIN_RANGE_M", "f"),
    ("   MAX_RANGE_M            = %f \n", "MAX_RANGE_M", "f"),
    ("   ENABLE_CLUTTER         = %d \n", "ENABLE_CLUTTER", "d"),
    ("   AUTO_RANGE             = %d \n", "AUTO_RANGE", "d"),
    ("   CLUTTER_LVL            = %d \n", "CLUTTER_LVL", "d"),
    ("   AUTO_INTENSITY         = %d \n", "AUTO_INTENSITY", "d"),
    ("   CLUSTER_MIN_SIZE       = %d \n", "CLUSTER_MIN_SIZE", "d"),
    ("   CLUTTER_BIN            = %d \n", "CLUTTER_BIN", "d"),
    ("   CLUTTER_HOOD           = %d \n", "CLUTTER_HOOD", "d"),
    ("   CLUTTER_NEXT           = %d \n", "CLUTTER_NEXT", "d"),
    ("   CLUTTER_PTCNT          = %d \n", "CLUTTER_PTCNT", "d"),
    ("   CLUTTER_RANGE_M        = %f \n", "CLUTTER_RANGE_M", "f"),
    ("   ENABLE_SNR             = %d \n", "ENABLE_SNR", "d"),
    ("   SNR                    = %d \n", "SNR", "d"),
    ("   SNR_MAX                = %d \n", "SNR_MAX", "d"),
    ("   POINTS_PER_PULSE       = %d \n", "POINTS_PER_PULSE", "d"),
    ("   INS_FACTORY_OFFSET_X1  = %f \n", "INS_FACTORY_OFFSET_X1", "f"),
    ("   INS_FACTORY_OFFSET_X2  = %f \n", "INS_FACTORY_OFFSET_X2", "f"),
    ("   INS_FACTORY_OFFSET_X3  = %f \n", "INS_FACTORY_OFFSET_X3", "f"),
    ("   INS_FACTORY_R_X1X      = %f \n", "INS_FACTORY_R_X1X", "f"),
    ("   INS_FACTORY_R_X1Y      = %f \n", "INS_FACTORY_R_X1Y", "f"),
    ("   INS_FACTORY_R_X1Z      = %f \n", "INS_FACTORY_R_X1Z", "f"),
    ("   INS_FACTORY_R_X2X      = %f \n", "INS_FACTORY_R_X2X", "f"),
    ("   INS_FACTORY_R_X2Y      = %f \n", "INS_FACTORY_R_X2Y", "f"),
    ("   INS_FACTORY_R_X2Z      = %f \n", "INS_FACTORY_R_X2Z", "f"),
    ("   INS_FACTORY_R_X3X      = %f \n", "INS_FACTORY_R_X3X", "f"),
    ("   INS_FACTORY_R_X3Y      = %f \n", "INS_FACTORY_R_X3Y", "f"),
    ("   INS_FACTORY_R_X3Z      = %f \n", "INS_FACTORY_R_X3Z", "f"),
    ("   MOUNT_SELECTION        = %d \n", "MOUNT_SELECTION", "d"),
    ("   ORIGIN_LATITUDE_DEG    = %f \n", "ORIGIN_LATITUDE_DEG", "F"),
    ("   ORIGIN_LONGITUDE_DEG   = %f \n", "ORIGIN_LONGITUDE_DEG", "F"),
    ("   ORIGIN_DEPTH_M         = %f \n", "ORIGIN_DEPTH_M", "F"),
    ("   PHINS_POSITION_TYPE    = %d \n", "PHINS_POSITION_TYPE", "d"),
    ("   XPF_CHANNEL            = %d \n", "XPF_CHANNEL", "d"),
    ("   TIME_SHIFT_SEC         = %f \n", "TIME_SHIFT_SEC", "F"),
    ("   CONST_MOTION_ENABLE    = %s \n", "CONST_MOTION_ENABLE", "b"),
    ("   CONST_MOTION_M_SCANLINE= %f \n", "CONST_MOTION_M_SCANLINE", "f"),
    ("   UTM_ZONE_ENABLE        = %s \n", "UTM_ZONE_ENABLE", "b"),
    ("   STATIC_PROCESSING      = %s \n", "STATIC_PROCESSING", "b"),
    ("   TZERO_PROCESSING       = %s \n", "TZERO_PROCESSING", "b"),
    ("   GRAVITY_ALIGN          = %s \n", "GRAVITY_ALIGN", "b"),
    ("   PAN_TILT_TYPE          = %s \n", "PAN_TILT_TYPE", "pan"),
    ("   COLLAR_M               = %f \n", "COLLAR_M", "F"),
    ("   TQ_TYPE                = %s \n", "TQ_TYPE", "model"),
    ("   DIRECTION_SEL          = %d \n", "DIRECTION_SEL", "d"),
    ("   INS_TYPE               = %d \n", "INS_TYPE", "d"),
    ("   UPSAMPLE               = %d \n", "UPSAMPLE", "d"),
    ("   UTM_ZONE               = %d \n", "UTM_ZONE", "d"),
    ("   UTM_BAND               = %d \n", "UTM_BAND", "d"),
    ("   SCALE_AZ               = %f \n", "SCALE_AZ", "f"),
    ("   SCALE_EL               = %f \n", "SCALE_EL", "f"),
    ("   TQ_LETTER              = %c \n", "TQ_LETTER", "c"),
    ("   SPINNER                = %s \n", "SPINNER", "b"),
    ("   INPUT_FILE_MODE        = %d \n", "INPUT_FILE_MODE", "d"),
    ("   ENABLE_GHOST           = %s \n", "ENABLE_GHOST", "b"),
    ("   GHOST_RANGE_M          = %f \n", "GHOST_RANGE_M", "f"),
    ("   GHOST_INTENSITY        = %d \n", "GHOST_INTENSITY", "d"),
    ("   ENABLE_WALL            = %s \n", "ENABLE_WALL", "b"),
    ("   WALL_RANGE_M           = %f \n", "WALL_RANGE_M", "f"),
    ("   ENABLE_AVERAGE         = %s \n", "ENABLE_AVERAGE", "b"),
    ("   NUM AVERAGED           = %d \n", "NUM_AVERAGED", "d"),
    ("   COMBINED               = %s \n", "COMBINED", "b"),
    ("   OUT_FOLDERS            = %s \n", "OUT_FOLDERS", "b"),
    ("   FILTER_UNITS           = %s \n", "FILTER_UNITS", "units"),
    ("   FILE_TX_CLIENT         = %s \n", "FILE_TX_CLIENT", "b"),
    ("   SERVER_IP_ADDRESS      = %s \n", "SERVER_IP_ADDRESS", "s"),
    ("   CLIENT_IP_ADDRESS      = %s \n", "CLIENT_IP_ADDRESS", "s"),
    ("   CLIENT_UDP_TLM_PORT    = %d \n", "CLIENT_UDP_TLM_PORT", "d"),
    ("   CLIENT_UDP_CMD_PORT    = %d \n", "CLIENT_UDP_CMD_PORT", "d"),
    ("   SERVER_UDP_TLM_PORT    = %d \n", "SERVER_UDP_TLM_PORT", "d"),
    ("   SERVER_UDP_CMD_PORT    = %d \n", "SERVER_UDP_CMD_PORT", "d"),
    ("   PACKET_SIZE_BYTES      = %d \n", "PACKET_SIZE_BYTES", "d"),
    ("   MILLIS_PER_PACKET      = %d \n", "MILLIS_PER_PACKET", "d"),
    ("   AUTO_RESET             = %s \n", "AUTO_RESET", "b"),
    ("   ZIP_FILES              = %s \n", "ZIP_FILES", "b"),
    ("   UNZIP_FILES            = %s \n", "UNZIP_FILES", "b"),
    ("   FILE_TYPES             = %s \n", "FILE_TYPES", "s"),
    ("   BY_SCAN_LINE           = %s \n", "BY_SCAN_LINE", "b"),
    ("   SCAN_LINE_IIR_FILTER   = %d \n", "SCAN_LINE_IIR_FILTER", "d"),
    ("   ENABLE_SRIAT        = %d \n", "ENABLE_SRIAT", "d"),
    ("   START_ANGLE_DEG     = %f \n", "START_ANGLE_DEG", "f"),
    ("   END_ANGLE_DEG       = %f \n", "END_ANGLE_DEG", "f"),
    ("   THERMAL_START_DEG   = %f \n", "THERMAL_START_DEG", "f"),
    ("   THERMAL_STOP_DEG    = %f \n", "THERMAL_STOP_DEG", "f"),
    ("   THERM_SNR_MIN       = %d \n", "THERM_SNR_MIN", "d"),
    ("   THERM_SNR_MAX       = %d \n", "THERM_SNR_MAX", "d"),
    ("   THERM_R0_MIN        = %d \n", "THERM_R0_MIN", "d"),
    ("   THERM_R0_MAX        = %d \n", "THERM_R0_MAX", "d"),
    ("   THERM_RATIO_MIN     = %f \n", "THERM_RATIO_MIN", "f"),
    ("   THERM_RATIO_MAX     = %f \n", "THERM_RATIO_MAX", "f"),
]

PAN_TILT = ["    None", "Sidus_PT", " Sidus_P", "   KW_PT"]
UNITS = ["Cnts", "mVolts", "Cyclone", "CC"]
MODELS = ["", "TQ1", "TQ2", "TQ2_3K", "TQ3", "TQ4", "TQ5"]

# The normal defaults. ENABLE_CRIAAT, SNR_MAX, INPUT_FILE_MODE, OUT_FOLDERS and
# FILTER_UNITS are never set by the defaults: 0 in a fresh record.
DEFAULTS = dict(
    CFG_FILE_NAME="C:\\KW\\CFG\\Brinemap.bin", SOURCE="", TARGET="", SUFFIX="", XPF="",
    ENABLE_LAS=0, ENABLE_BRM=0, ENABLE_E57=0, ENABLE_CSV=0, ENABLE_RIAAT=0, DATA_TYPE=3,
    MIN_RANGE_M=0.0, MAX_RANGE_M=0.0, ENABLE_CLUTTER=0, AUTO_RANGE=0, CLUTTER_LVL=0,
    AUTO_INTENSITY=0, CLUSTER_MIN_SIZE=25, CLUTTER_BIN=1, CLUTTER_HOOD=2, CLUTTER_NEXT=3,
    CLUTTER_PTCNT=3, CLUTTER_RANGE_M=0.02, ENABLE_SNR=0, SNR=0, SNR_MAX=0, POINTS_PER_PULSE=5,
    INS_FACTORY_OFFSET_X1=0.322599, INS_FACTORY_OFFSET_X2=0.019308, INS_FACTORY_OFFSET_X3=-0.204632,
    INS_FACTORY_R_X1X=0.0, INS_FACTORY_R_X1Y=0.0, INS_FACTORY_R_X1Z=1.0,
    INS_FACTORY_R_X2X=-1.0, INS_FACTORY_R_X2Y=0.0, INS_FACTORY_R_X2Z=0.0,
    INS_FACTORY_R_X3X=0.0, INS_FACTORY_R_X3Y=-1.0, INS_FACTORY_R_X3Z=0.0,
    MOUNT_SELECTION=93, ORIGIN_LATITUDE_DEG=0.0, ORIGIN_LONGITUDE_DEG=0.0, ORIGIN_DEPTH_M=0.0,
    PHINS_POSITION_TYPE=0, XPF_CHANNEL=0, TIME_SHIFT_SEC=0.0, CONST_MOTION_ENABLE=0,
    CONST_MOTION_M_SCANLINE=0.0, UTM_ZONE_ENABLE=0, STATIC_PROCESSING=1, TZERO_PROCESSING=1,
    GRAVITY_ALIGN=1, PAN_TILT_TYPE=0, COLLAR_M=0.0, TQ_TYPE=4, DIRECTION_SEL=6, INS_TYPE=4,
    UPSAMPLE=0, UTM_ZONE=0, UTM_BAND=ord('-'), SCALE_AZ=1.0, SCALE_EL=1.0, TQ_LETTER=ord('-'),
    SPINNER=0, INPUT_FILE_MODE=0, ENABLE_GHOST=0, GHOST_RANGE_M=0.0, GHOST_INTENSITY=0,
    ENABLE_WALL=0, WALL_RANGE_M=0.0, ENABLE_AVERAGE=0, NUM_AVERAGED=1, COMBINED=0, OUT_FOLDERS=0,
    FILTER_UNITS=0, FILE_TX_CLIENT=1, SERVER_IP_ADDRESS="127.0.0.1", CLIENT_IP_ADDRESS="127.0.0.1",
    CLIENT_UDP_TLM_PORT=2015, CLIENT_UDP_CMD_PORT=2016, SERVER_UDP_TLM_PORT=2016,
    SERVER_UDP_CMD_PORT=2015, PACKET_SIZE_BYTES=6000, MILLIS_PER_PACKET=150, AUTO_RESET=1,
    ZIP_FILES=1, UNZIP_FILES=1, FILE_TYPES="*.7z", BY_SCAN_LINE=0, SCAN_LINE_IIR_FILTER=1,
    ENABLE_SRIAT=0, START_ANGLE_DEG=0.0, END_ANGLE_DEG=360.0, THERMAL_START_DEG=0.0,
    THERMAL_STOP_DEG=360.0, THERM_SNR_MIN=0, THERM_SNR_MAX=2048, THERM_R0_MIN=0, THERM_R0_MAX=2048,
    THERM_RATIO_MIN=0.0, THERM_RATIO_MAX=1.0,
)

# The unusual record of ConfigDumpTest.cpp (UnusualRecord there).
UNUSUAL = dict(DEFAULTS)
UNUSUAL.update(
    CFG_FILE_NAME="C:\\KW\\CFG\\BrinemapRemote.bin", SOURCE="D:\\scans in\\2025",
    TARGET="E:\\out, ready", SUFFIX="_x", XPF="/mnt/nav", ENABLE_LAS=1, ENABLE_E57=2,
    ENABLE_CSV=255, ENABLE_RIAAT=1, DATA_TYPE=-7, MIN_RANGE_M=0.5, MAX_RANGE_M=123.456,
    ENABLE_CLUTTER=1, CLUTTER_LVL=3, AUTO_INTENSITY=1, CLUSTER_MIN_SIZE=-1, CLUTTER_BIN=100,
    CLUTTER_HOOD=3, CLUTTER_NEXT=49, CLUTTER_PTCNT=40, CLUTTER_RANGE_M=0.0015, SNR=12,
    SNR_MAX=4095, POINTS_PER_PULSE=3, INS_FACTORY_R_X1X=-0.0, MOUNT_SELECTION=0,
    ORIGIN_LATITUDE_DEG=-33.8567844, ORIGIN_LONGITUDE_DEG=151.2152967, ORIGIN_DEPTH_M=1e20,
    PHINS_POSITION_TYPE=5, XPF_CHANNEL=-2, TIME_SHIFT_SEC=-5e-7, CONST_MOTION_ENABLE=3,
    CONST_MOTION_M_SCANLINE=0.0125, UTM_ZONE_ENABLE=1, STATIC_PROCESSING=0, TZERO_PROCESSING=0,
    GRAVITY_ALIGN=0, PAN_TILT_TYPE=2, COLLAR_M=1.75, TQ_TYPE=9, DIRECTION_SEL=7, INS_TYPE=1,
    UPSAMPLE=4, UTM_ZONE=56, UTM_BAND=-3, SCALE_AZ=1.0001, SCALE_EL=0.9999, TQ_LETTER=ord('M'),
    SPINNER=1, INPUT_FILE_MODE=2, ENABLE_GHOST=1, GHOST_RANGE_M=0.25, GHOST_INTENSITY=300,
    ENABLE_WALL=1, WALL_RANGE_M=30.0, ENABLE_AVERAGE=1, NUM_AVERAGED=4, COMBINED=1,
    OUT_FOLDERS=1, FILTER_UNITS=7, FILE_TX_CLIENT=0, SERVER_IP_ADDRESS="10.0.0.2",
    CLIENT_IP_ADDRESS="10.0.0.1", CLIENT_UDP_TLM_PORT=40000, CLIENT_UDP_CMD_PORT=40001,
    SERVER_UDP_TLM_PORT=-1, SERVER_UDP_CMD_PORT=65536, PACKET_SIZE_BYTES=65535,
    MILLIS_PER_PACKET=10000, AUTO_RESET=0, ZIP_FILES=0, UNZIP_FILES=0,
    FILE_TYPES="*.7z,*.sriat", BY_SCAN_LINE=1, SCAN_LINE_IIR_FILTER=8, ENABLE_SRIAT=1,
    START_ANGLE_DEG=-45.5, END_ANGLE_DEG=405.0, THERMAL_START_DEG=10.0, THERMAL_STOP_DEG=20.0,
    THERM_SNR_MIN=-5, THERM_SNR_MAX=4096, THERM_R0_MIN=1, THERM_R0_MAX=2,
    THERM_RATIO_MIN=0.1, THERM_RATIO_MAX=3.4e38,
)


def render(kind, v):
    if kind in ("s", "d", "F"):
        return v
    if kind == "f":
        return f32(v)
    if kind == "b":
        return "true" if v else "false"
    if kind == "c":
        return chr(v)
    if kind == "pan":
        return PAN_TILT[v] if v < len(PAN_TILT) else str(v)
    if kind == "model":
        return MODELS[v] if 0 <= v < len(MODELS) else str(v)
    if kind == "units":
        return UNITS[v] if v < len(UNITS) else UNITS[0]
    raise ValueError(kind)


def dump(rec):
    text = "Brinemap Version, %d.%02d.%02d.%03d Configuration Parameters:\n" % (7, 1, 2, 9)
    for fmt, field, kind in LINES:
        text += fmt % render(kind, rec[field])
    return text


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, rec in (("config_dump_defaults.txt", DEFAULTS), ("config_dump_unusual.txt", UNUSUAL)):
        with open(os.path.join(here, name), "w", newline="") as f:
            f.write(dump(rec))
