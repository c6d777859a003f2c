#!/usr/bin/python3
"""Writes the Elscint fixtures of this folder from the format's layout.

Run from this folder: /usr/bin/python3 make_fixtures.py

An Elscint file starts with a little-endian header: signature 0xFACE at 0, study number uint16
at 38, image number uint8 at 40, slice thickness in 0.1 mm uint16 at 200, columns and rows
uint16 at 370 and 372, pixel size in 1/256 mm uint16 at 374, compression kind uint8 at 376 (0
none, 1 old, 2 2400 Elite, 22 Twin), recommended window centre and width uint16 at 398 and 400;
the pixels start at 396 as 16-bit little-endian samples.

uncompressed.els: a 256 x 256 CT phantom (stored values, water about 1024): an elliptic body
with a denser insert and a gentle gradient, over air, with Gaussian noise (seeded).
compressed.els: the same header with compression kind 22 (Twin); no decoder exists for
Elscint's schemes, so its payload is only a stand-in (the phantom's bytes, cut to 8192 bytes in
all): the file is recognised and refused, never decoded.
"""
import struct

import numpy as np

rng = np.random.default_rng(3)
side = 256


def phantom():
    y, x = np.mgrid[0:side, 0:side] + 0.5
    c = side / 2
    body = ((x - c) / (0.44 * side)) ** 2 + ((y - c) / (0.34 * side)) ** 2 <= 1
    insert = (x - 0.62 * side) ** 2 + (y - 0.45 * side) ** 2 <= (0.08 * side) ** 2
    values = np.where(body, 1010 + 30 * y / side, 24.0)
    values = np.where(insert, 1250.0, values)
    values += rng.normal(0, 6, values.shape)
    return np.clip(values, 0, 4095).astype("<u2")


def header(kind):
    h = bytearray(396)
    struct.pack_into("<H", h, 0, 0xFACE)
    struct.pack_into("<HB", h, 38, 1234, 5)
    struct.pack_into("<H", h, 200, 25)
    struct.pack_into("<HHHB", h, 370, side, side, 300, kind)
    return h


pixels = phantom().tobytes()
for name, kind, data in (("uncompressed.els", 0, pixels), ("compressed.els", 22, pixels)):
    h = header(kind)
    # The window words lie inside the pixel area: the pixels' first two samples are replaced.
    body = bytearray(h + data)
    struct.pack_into("<HH", body, 398, 1040, 400)
    if kind:
        body = body[:8192]
    with open(name, "wb") as f:
        f.write(body)
