#!/usr/bin/env python3
"""Independent check of LAS 1.3 files (point data record format 1).

Decodes the public header block and every point record as the ASPRS LAS 1.3
standard lays them out, and fails on any inconsistency between them:

  public header block (little-endian):
    0 char[4] "LASF"          94 u16 header size          131 3 x f64 scale
    4 u16 file source ID      96 u32 offset to point data 155 3 x f64 offset
    6 u16 global encoding    100 u32 number of VLRs       179 6 x f64 max X, min X,
    8 16 bytes project GUID  104 u8  point data format ID        max Y, min Y,
   24 u8, u8 version         105 u16 point record length         max Z, min Z
   26 char[32] system ID     107 u32 number of point records
   58 char[32] software      111 5 x u32 points by return 227 u64 waveform start
   90 u16 day, 92 u16 year

  point data record format 1 (28 bytes):
    0 3 x i32 X, Y, Z   12 u16 intensity   14 u8 return number (bits 0-2),
    number of returns (3-5), scan direction (6), edge (7)   15 u8 class
    16 i8 scan angle rank   17 u8 user data   18 u16 point source   20 f64 GPS time

Usage: lascheck.py FILE...            check files; exit 1 on any problem
       lascheck.py --count N FILE     also require N point records
       lascheck.py --self-test        check hand-built good and bad files
Only the Python standard library is used.
"""

import math
import os
import struct
import sys
import tempfile

HEADER_13 = 235
HEADER_12 = 227


def decode_header(data):
    if len(data) < HEADER_12:
        raise ValueError("file shorter than a public header block")
    h = {}
    h["signature"] = data[0:4]
    h["source_id"], h["encoding"] = struct.unpack_from("<HH", data, 4)
    h["version"] = (data[24], data[25])
    h["day"], h["year"], h["header_size"] = struct.unpack_from("<HHH", data, 90)
    h["data_offset"], h["vlr_count"] = struct.unpack_from("<II", data, 96)
    h["format"] = data[104]
    h["record_length"], h["count"] = struct.unpack_from("<HI", data, 105)
    h["by_return"] = list(struct.unpack_from("<5I", data, 111))
    h["scale"] = struct.unpack_from("<3d", data, 131)
    h["offset"] = struct.unpack_from("<3d", data, 155)
    mx, nx, my, ny, mz, nz = struct.unpack_from("<6d", data, 179)
    h["max"] = (mx, my, mz)
    h["min"] = (nx, ny, nz)
    if len(data) >= HEADER_13:
        h["waveform_start"] = struct.unpack_from("<Q", data, 227)[0]
    return h


def check_bytes(data, expected_count=None):
    """Returns a list of problems found in the LAS file held in data."""
    problems = []
    try:
        h = decode_header(data)
    except ValueError as e:
        return [str(e)]
    if h["signature"] != b"LASF":
        problems.append("signature is %r, not LASF" % h["signature"])
    if h["version"] != (1, 3):
        problems.append("version %d.%d, not 1.3" % h["version"])
    if h["header_size"] != HEADER_13:
        problems.append("header size %d, not %d" % (h["header_size"], HEADER_13))
    if len(data) < HEADER_13:
        problems.append("file shorter than the 1.3 header")
        return problems
    if h["data_offset"] < h["header_size"]:
        problems.append("point data offset %d inside the header" % h["data_offset"])
    if h["vlr_count"] != 0 and h["data_offset"] == h["header_size"]:
        problems.append("%d variable length records but no room for them" % h["vlr_count"])
    if h["format"] != 1:
        problems.append("point data format %d, not 1" % h["format"])
    if h["record_length"] < 28:
        problems.append("record length %d below the 28 bytes of format 1" % h["record_length"])
        return problems
    if not 1 <= h["day"] <= 366:
        problems.append("creation day of year %d" % h["day"])
    if not 1990 <= h["year"] <= 2100:
        problems.append("creation year %d" % h["year"])
    for axis, s in zip("XYZ", h["scale"]):
        if not (s > 0 and math.isfinite(s)):
            problems.append("%s scale factor %r" % (axis, s))
    if h.get("waveform_start", 0) != 0:
        problems.append("waveform data start %d without waveform records" % h["waveform_start"])

    payload = len(data) - h["data_offset"]
    expected_bytes = h["count"] * h["record_length"]
    if payload != expected_bytes:
        problems.append("%d bytes of point data for %d records of %d bytes"
                        % (payload, h["count"], h["record_length"]))
    if expected_count is not None and h["count"] != expected_count:
        problems.append("%d point records, expected %d" % (h["count"], expected_count))
    if sum(h["by_return"]) > h["count"]:
        problems.append("points by return sum to more than the point records")
    if problems:
        return problems

    by_return = [0] * 5
    lo = [math.inf] * 3
    hi = [-math.inf] * 3
    for i in range(h["count"]):
        at = h["data_offset"] + i * h["record_length"]
        x, y, z, _intensity, bits = struct.unpack_from("<iiiHB", data, at)
        gps = struct.unpack_from("<d", data, at + 20)[0]
        number = bits & 7
        returns = (bits >> 3) & 7
        if not 1 <= number <= 5:
            problems.append("record %d: return number %d" % (i, number))
        elif not 1 <= returns <= 5 or number > returns:
            problems.append("record %d: return %d of %d" % (i, number, returns))
        else:
            by_return[number - 1] += 1
        if not math.isfinite(gps):
            problems.append("record %d: GPS time %r" % (i, gps))
        for axis, stored in enumerate((x, y, z)):
            v = stored * h["scale"][axis] + h["offset"][axis]
            lo[axis] = min(lo[axis], v)
            hi[axis] = max(hi[axis], v)
        if len(problems) > 20:
            problems.append("more problems not listed")
            return problems
    if by_return != h["by_return"]:
        problems.append("points by return %s, records say %s" % (h["by_return"], by_return))
    if h["count"]:
        for axis, name in enumerate("XYZ"):
            step = h["scale"][axis]
            if lo[axis] < h["min"][axis] or hi[axis] > h["max"][axis]:
                problems.append("%s bounds [%r, %r] do not hold the points' [%r, %r]"
                                % (name, h["min"][axis], h["max"][axis], lo[axis], hi[axis]))
            elif h["min"][axis] < lo[axis] - step or h["max"][axis] > hi[axis] + step:
                problems.append("%s bounds [%r, %r] wider than the points' [%r, %r]"
                                % (name, h["min"][axis], h["max"][axis], lo[axis], hi[axis]))
    return problems


def check_file(path, expected_count=None):
    with open(path, "rb") as f:
        return check_bytes(f.read(), expected_count)


# ---------------------------------------------------------------- self-test

def build_file(points, scale=(0.001, 0.001, 0.001), offset=(0.0, 0.0, 0.0), by_return=None,
               bounds=None, count=None):
    """A LAS 1.3 file from (X, Y, Z, return byte) tuples of stored values."""
    h = bytearray(HEADER_13)
    h[0:4] = b"LASF"
    struct.pack_into("<HH", h, 4, 1, 1)
    h[24], h[25] = 1, 3
    struct.pack_into("<HHH", h, 90, 100, 2024, HEADER_13)
    struct.pack_into("<II", h, 96, HEADER_13, 0)
    h[104] = 1
    n = len(points) if count is None else count
    struct.pack_into("<HI", h, 105, 28, n)
    if by_return is None:
        by_return = [0] * 5
        for p in points:
            by_return[(p[3] & 7) - 1] += 1
    struct.pack_into("<5I", h, 111, *by_return)
    struct.pack_into("<3d", h, 131, *scale)
    struct.pack_into("<3d", h, 155, *offset)
    if bounds is None:
        real = [[p[a] * scale[a] + offset[a] for p in points] or [0.0] for a in range(3)]
        bounds = (max(real[0]), min(real[0]), max(real[1]), min(real[1]), max(real[2]), min(real[2]))
    struct.pack_into("<6d", h, 179, *bounds)
    body = bytearray()
    for x, y, z, bits in points:
        body += struct.pack("<iiiHBBbBHd", x, y, z, 100, bits, 0, 0, 0, 1, 0.0)
    return bytes(h + body)


def self_test():
    good = [(1000, -2000, 3000, 0x29), (-5, 7, 0, 0x2A), (40, 40, 40, 0x2D)]
    cases = [
        ("good file", build_file(good), True),
        ("empty file", build_file([]), True),
        ("signature", b"LASX" + build_file(good)[4:], False),
        ("short payload", build_file(good)[:-1], False),
        ("count above records", build_file(good, count=4), False),
        ("by return disagrees", build_file(good, by_return=[3, 0, 0, 0, 0]), False),
        ("return number 0", build_file(good + [(0, 0, 0, 0x28)], by_return=[1, 1, 0, 0, 1]), False),
        ("bounds miss a point", build_file(good, bounds=(1.0, -0.005, 0.007, -2.0, 3.0, 0.0)), False),
        ("bounds too wide", build_file(good, bounds=(2.0, -0.005, 0.04, -2.0, 3.0, 0.0)), False),
    ]
    failures = 0
    for name, data, ok in cases:
        problems = check_bytes(data)
        if (not problems) != ok:
            failures += 1
            print("self-test %s: expected %s, got %s" % (name, "pass" if ok else "failure", problems or "pass"))
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "good.las")
        with open(path, "wb") as f:
            f.write(build_file(good))
        if check_file(path, expected_count=3) or not check_file(path, expected_count=2):
            failures += 1
            print("self-test --count: wrong result")
    print("lascheck self-test: %d of %d cases wrong" % (failures, len(cases) + 1))
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    args = argv[1:]
    expected = None
    if len(args) >= 2 and args[0] == "--count":
        expected = int(args[1])
        args = args[2:]
    if not args:
        print(__doc__)
        return 2
    status = 0
    for path in args:
        problems = check_file(path, expected)
        for p in problems:
            print("%s: %s" % (path, p))
        if problems:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
