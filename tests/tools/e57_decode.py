#!/usr/bin/env python3
"""Independent decoder of ASTM E57 (E2807, version 1.0) files.

Written from the format standard alone, with the Python standard library:
  * physical pages of 1024 bytes: 1020 bytes of payload, then the CRC-32C
    (Castagnoli) of the payload, big-endian;
  * the 48-byte file header at the start of page 0;
  * the XML section (E57 element tree);
  * the binary section of every CompressedVector: section header, data
    packets with one bytestream per prototype field (depth-first order),
    bit-packed integers and scaled integers, raw little-endian floats.

Usage:
  e57_decode.py FILE                 print header, tree and every field value
  e57_decode.py FILE --expect DUMP   also compare the values with DUMP, a file
                                     of lines "FIELD <cv path> <field> v1 v2 ..."
  e57_decode.py FILE --bounds        also require every valid point of a scan
                                     (cartesianInvalidState 0 or absent) to lie
                                     within the scan's cartesianBounds, as a
                                     strict reader does
Exit status 0 when the file is sound (and matches DUMP), 1 otherwise.
"""

import struct
import sys
import xml.parsers.expat

PAGE = 1024
PAYLOAD = 1020
E57_NS = "http://www.astm.org/COMMIT/E57/2010-e57-v1.0"


class DecodeError(Exception):
    pass


_TABLE = []
for _b in range(256):
    _c = _b
    for _ in range(8):
        _c = (_c >> 1) ^ (0x82F63B78 if _c & 1 else 0)
    _TABLE.append(_c)


def crc32c(data):
    crc = 0xFFFFFFFF
    table = _TABLE
    for b in data:
        crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF]
    return crc ^ 0xFFFFFFFF


class PagedFile:
    """The logical byte stream of a file: pages checked, CRC bytes removed."""

    def __init__(self, raw):
        if len(raw) == 0 or len(raw) % PAGE:
            raise DecodeError("file length %d is not a whole number of pages" % len(raw))
        parts = []
        for page in range(len(raw) // PAGE):
            body = raw[page * PAGE: page * PAGE + PAYLOAD]
            stored = struct.unpack(">I", raw[page * PAGE + PAYLOAD: (page + 1) * PAGE])[0]
            computed = crc32c(body)
            if stored != computed:
                raise DecodeError("page %d: CRC stored %08X, computed %08X" % (page, stored, computed))
            parts.append(body)
        self.logical = b"".join(parts)
        self.physical_length = len(raw)

    @staticmethod
    def to_logical(physical):
        if physical % PAGE >= PAYLOAD:
            raise DecodeError("physical offset %d points into a checksum" % physical)
        return physical // PAGE * PAYLOAD + physical % PAGE

    def read(self, logical, n):
        if logical < 0 or logical + n > len(self.logical):
            raise DecodeError("read of %d bytes at %d past the end" % (n, logical))
        return self.logical[logical: logical + n]


class Element:
    def __init__(self, tag, attrs):
        self.tag = tag
        self.attrs = attrs
        self.type = attrs.get("type")
        self.children = []
        self.text = ""


def parse_xml(text):
    root_holder = []
    stack = []
    parser = xml.parsers.expat.ParserCreate("UTF-8")

    def start(tag, attrs):
        if "type" not in attrs:
            raise DecodeError("element %s has no type" % tag)
        e = Element(tag, attrs)
        if stack:
            stack[-1].children.append(e)
        else:
            root_holder.append(e)
        stack.append(e)

    def end(tag):
        stack.pop()

    def chars(data):
        if stack:
            stack[-1].text += data

    def doctype(*args):
        raise DecodeError("DOCTYPE in the XML section")

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = chars
    parser.StartDoctypeDeclHandler = doctype
    try:
        parser.Parse(text, True)
    except xml.parsers.expat.ExpatError as e:
        raise DecodeError("XML: %s" % e)
    if not root_holder:
        raise DecodeError("XML has no root")
    root = root_holder[0]
    if root.tag != "e57Root" or root.type != "Structure":
        raise DecodeError("root element is not an e57Root structure")
    if root.attrs.get("xmlns") != E57_NS:
        raise DecodeError("root lacks the E57 namespace")
    return root


def int_attr(e, name, default):
    v = e.attrs.get(name)
    return default if v is None else int(v)


def float_attr(e, name, default):
    v = e.attrs.get(name)
    return default if v is None else float(v)


def leaf_value(e):
    t = e.text.strip()
    if e.type in ("Integer", "ScaledInteger"):
        v = int(t) if t else 0
        lo = int_attr(e, "minimum", -(1 << 63))
        hi = int_attr(e, "maximum", (1 << 63) - 1)
        if t and not lo <= v <= hi:
            raise DecodeError("%s: value %d outside %d..%d" % (e.tag, v, lo, hi))
        return v
    if e.type == "Float":
        v = float(t) if t else 0.0
        lo = float_attr(e, "minimum", None)
        hi = float_attr(e, "maximum", None)
        if (lo is not None and v < lo) or (hi is not None and v > hi):
            raise DecodeError("%s: value %r outside %r..%r" % (e.tag, v, lo, hi))
        return v
    if e.type == "String":
        return e.text
    return None


def fields_of(proto, path=""):
    """Terminal elements of a prototype in depth-first order."""
    if proto.type in ("Structure", "Vector"):
        out = []
        for i, c in enumerate(proto.children):
            name = c.tag if proto.type == "Structure" else str(i)
            out += fields_of(c, name if not path else path + "/" + name)
        return out
    if proto.type in ("Integer", "ScaledInteger", "Float"):
        return [(path, proto)]
    raise DecodeError("prototype field %s of type %s cannot be decoded" % (path, proto.type))


class BitReader:
    def __init__(self):
        self.data = bytearray()
        self.pos = 0  # bit position

    def available_bits(self):
        return len(self.data) * 8 - self.pos

    def take(self, bits):
        byte = self.pos // 8
        shift = self.pos % 8
        nbytes = (shift + bits + 7) // 8
        chunk = int.from_bytes(self.data[byte: byte + nbytes], "little")
        self.pos += bits
        return (chunk >> shift) & ((1 << bits) - 1)


def decode_cv(pf, cv, path):
    records = int_attr(cv, "recordCount", 0)
    offset = int_attr(cv, "fileOffset", -1)
    protos = [c for c in cv.children if c.tag == "prototype"]
    if len(protos) != 1:
        raise DecodeError("%s: needs one prototype" % path)
    fields = fields_of(protos[0])
    for name, f in fields:
        leaf_value(f)  # a prototype's own value lies within its bounds
    start = pf.to_logical(offset)
    head = pf.read(start, 32)
    section_id = head[0]
    length, data_phys, index_phys = struct.unpack("<QQQ", head[8:32])
    if section_id != 1:
        raise DecodeError("%s: section id %d is not 1" % (path, section_id))
    end = start + length
    if length < 32 or end > len(pf.logical):
        raise DecodeError("%s: section length %d does not fit" % (path, length))
    streams = [BitReader() for _ in fields]
    widths = []
    for name, f in fields:
        if f.type == "Float":
            widths.append(32 if f.attrs.get("precision") == "single" else 64)
        else:
            lo = int_attr(f, "minimum", -(1 << 63))
            hi = int_attr(f, "maximum", (1 << 63) - 1)
            if lo > hi:
                raise DecodeError("%s/%s: minimum above maximum" % (path, name))
            widths.append((hi - lo).bit_length())
    packets = 0
    if records:
        pos = pf.to_logical(data_phys)
        if not start + 32 <= pos < end:
            raise DecodeError("%s: data offset outside the section" % path)
        while pos < end:
            ptype = pf.read(pos, 1)[0]
            plen = struct.unpack("<H", pf.read(pos + 2, 2))[0] + 1
            if plen % 4 or pos + plen > end:
                raise DecodeError("%s: packet at %d has bad length %d" % (path, pos, plen))
            if ptype == 1:
                packet = pf.read(pos, plen)
                count = struct.unpack("<H", packet[4:6])[0]
                if count != len(fields):
                    raise DecodeError("%s: packet has %d bytestreams for %d fields" % (path, count, len(fields)))
                lengths = struct.unpack("<%dH" % count, packet[6:6 + 2 * count])
                p = 6 + 2 * count
                if p + sum(lengths) > plen:
                    raise DecodeError("%s: bytestreams overrun packet at %d" % (path, pos))
                for s, n in zip(streams, lengths):
                    s.data += packet[p:p + n]
                    p += n
                packets += 1
            elif ptype not in (0, 2):
                raise DecodeError("%s: packet type %d at %d" % (path, ptype, pos))
            pos += plen
    values = {}
    for (name, f), s, w in zip(fields, streams, widths):
        out = []
        if f.type == "Float":
            fmt = "<f" if w == 32 else "<d"
            size = w // 8
            if len(s.data) < records * size:
                raise DecodeError("%s/%s: bytestream ends early" % (path, name))
            out = [struct.unpack_from(fmt, s.data, i * size)[0] for i in range(records)]
        else:
            lo = int_attr(f, "minimum", -(1 << 63))
            hi = int_attr(f, "maximum", (1 << 63) - 1)
            if s.available_bits() < records * w:
                raise DecodeError("%s/%s: bytestream ends early" % (path, name))
            for _ in range(records):
                v = lo + (s.take(w) if w else 0)
                if v > hi:
                    raise DecodeError("%s/%s: value %d above maximum %d" % (path, name, v, hi))
                out.append(v)
        values[name] = out
    return records, packets, fields, values


def walk(e, path, visit):
    visit(e, path)
    if e.type in ("Structure", "Vector"):
        for i, c in enumerate(e.children):
            name = c.tag if e.type == "Structure" else str(i)
            walk(c, path.rstrip("/") + "/" + name, visit)


def fmt(v):
    return repr(v)


def check_bounds(leaves, dumped):
    """Every valid point of each scan within its cartesianBounds."""
    scans = sorted({p.rsplit("/cartesianBounds/", 1)[0] for p in leaves if "/cartesianBounds/" in p})
    for scan in scans:
        points = scan + "/points"
        state = dumped.get((points, "cartesianInvalidState"))
        for axis in "XYZ":
            low = leaves.get("%s/cartesianBounds/%sMinimum" % (scan, axis.lower()))
            high = leaves.get("%s/cartesianBounds/%sMaximum" % (scan, axis.lower()))
            values = dumped.get((points, "cartesian" + axis))
            if low is None or high is None or values is None:
                continue
            for i, v in enumerate(values):
                if state is not None and state[i] != 0:
                    continue
                if not low <= v <= high:
                    raise DecodeError("%s record %d: data outside header bounds, cartesian%s %r not in [%r, %r]"
                                      % (points, i, axis, v, low, high))
        print("bounds hold the points of %s" % scan)


def decode(path, expect=None, bounds=False):
    with open(path, "rb") as fh:
        raw = fh.read()
    pf = PagedFile(raw)
    sig = pf.read(0, 8)
    if sig != b"ASTM-E57":
        raise DecodeError("bad signature %r" % sig)
    major, minor, phys_len, xml_off, xml_len, page_size = struct.unpack("<IIQQQQ", pf.read(8, 40))
    print("header: version %d.%d physicalLength %d xmlOffset %d xmlLength %d pageSize %d"
          % (major, minor, phys_len, xml_off, xml_len, page_size))
    if major != 1 or page_size != PAGE:
        raise DecodeError("unsupported version or page size")
    if phys_len != pf.physical_length:
        raise DecodeError("header length %d, file length %d" % (phys_len, pf.physical_length))
    xml_text = pf.read(pf.to_logical(xml_off), xml_len)
    root = parse_xml(xml_text)
    print("pages: %d, all CRCs good" % (phys_len // PAGE))
    ext = {k[6:]: v for k, v in root.attrs.items() if k.startswith("xmlns:")}
    for prefix, uri in sorted(ext.items()):
        print("extension %s = %s" % (prefix, uri))
    dumped = {}
    leaves = {}

    def visit(e, p):
        if e.type == "CompressedVector":
            records, packets, fields, values = decode_cv(pf, e, p)
            print("%s CompressedVector records=%d packets=%d" % (p, records, packets))
            for name, _ in fields:
                print("FIELD %s %s %s" % (p, name, " ".join(fmt(v) for v in values[name])))
                dumped[(p, name)] = values[name]
        elif e.type in ("Structure", "Vector"):
            print("%s %s children=%d" % (p, e.type, len(e.children)))
        elif e.type == "Blob":
            print("%s Blob length=%s" % (p, e.attrs.get("length")))
        else:
            leaves[p] = leaf_value(e)
            print("%s %s %s" % (p, e.type, fmt(leaves[p])))

    walk(root, "/", visit)
    if expect:
        compare(expect, dumped)
    if bounds:
        check_bounds(leaves, dumped)


def compare(expect_path, dumped):
    with open(expect_path) as fh:
        for line in fh:
            parts = line.split()
            if not parts or parts[0] != "FIELD":
                continue
            key = (parts[1], parts[2])
            if key not in dumped:
                raise DecodeError("expected field %s %s not in file" % key)
            want = [float(x) for x in parts[3:]]
            got = [float(x) for x in dumped[key]]
            if len(want) != len(got):
                raise DecodeError("%s %s: %d values expected, %d decoded" % (key + (len(want), len(got))))
            for i, (a, b) in enumerate(zip(want, got)):
                if a != b:
                    raise DecodeError("%s %s record %d: expected %r, decoded %r" % (key + (i, a, b)))
            print("match %s %s: %d values" % (key + (len(want),)))


def main(argv):
    bounds = len(argv) == 3 and argv[2] == "--bounds"
    if not bounds and (len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--expect")):
        print(__doc__)
        return 2
    try:
        decode(argv[1], argv[3] if len(argv) == 4 else None, bounds)
    except (DecodeError, struct.error, ValueError) as e:
        print("E57 DECODE ERROR: %s" % e)
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
