#!/usr/bin/python3
"""Writes the BioRad PIC fixtures of this folder from the format's layout (no peer writes PIC).

Run from this folder: /usr/bin/python3 make_fixtures.py

A PIC file is a 76-byte little-endian header (nx, ny, npic at 0, 2, 4; notes flag at 10; byte
format at 14, 1 for 8-bit voxels; file id 12345 at 54), the voxels, then 96-byte notes (next-note
flag at 2, 80 bytes of text at 16). Voxel value of slice z, index i: 8-bit (7 * z + i) % 256,
16-bit 1000 * z + i.
"""
import struct


def header(nx, ny, npic, notes, eight_bit):
    h = bytearray(76)
    struct.pack_into("<HHHhhi", h, 0, nx, ny, npic, 0, 255, 1 if notes else 0)
    struct.pack_into("<h", h, 14, 1 if eight_bit else 0)
    struct.pack_into("<H", h, 54, 12345)
    h[18:30] = b"fixture.pic\0"
    return h


def note(text, more):
    n = bytearray(96)
    struct.pack_into("<hi", n, 0, -1, 1 if more else 0)
    struct.pack_into("<hhhh", n, 10, 20, 0, 0, 0)  # note type 20: axis (variable) note
    n[16:16 + len(text)] = text.encode("ascii")
    return n


def write(name, nx, ny, npic, eight_bit, notes):
    count = nx * ny
    if eight_bit:
        data = bytes((7 * z + i) % 256 for z in range(npic) for i in range(count))
    else:
        data = b"".join(struct.pack("<H", 1000 * z + i) for z in range(npic) for i in range(count))
    body = b"".join(note(t, k + 1 < len(notes)) for k, t in enumerate(notes))
    with open(name, "wb") as f:
        f.write(header(nx, ny, npic, bool(notes), eight_bit) + data + body)


AXES = [
    "LENS_MAGNIFICATION = 60.0",
    "AXIS_2 001 0.000000e+00 2.000000e-01 microns",
    "AXIS_3 001 0.000000e+00 2.000000e-01 microns",
    "AXIS_4 001 0.000000e+00 1.000000e+00 microns",
]
# 8-bit, three slices of 6 x 4, with axis notes.
write("slices8.pic", 6, 4, 3, True, AXES)
# 16-bit, four slices of 5 x 3; the axis notes give other sizes.
write("slices16.pic", 5, 3, 4, False, [
    "AXIS_2 001 0.000000e+00 1.250000e-01 microns",
    "axis_3 001 0.000000e+00 2.500000e-01 microns",  # keys are compared upper-cased
    "AXIS_4 001 0.000000e+00 5.000000e-01 microns",
])
# 8-bit, two slices of 4 x 4 and no notes.
write("nonotes.pic", 4, 4, 2, True, [])
