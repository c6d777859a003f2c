#!/usr/bin/python3
"""Writes the Picker fixtures of this folder from the format's layout.

Run from this folder: /usr/bin/python3 make_fixtures.py
(with --large FOLDER it writes the 2 MiB 1024 x 1024 file picker1024.ct into FOLDER as well; it
is not kept here: the tests make their 1024 file from picker256.ct's header)

A Picker file is an 8192-byte header starting with "*** ", then one square image of 16-bit
big-endian samples: 256, 512 or 1024 pixels a side, told by the file size alone. The header's
text names a keyword database: "dbrec" marks it, and the first numbers after "recsz" and "nrecs"
give the record size and count. The record table starts at byte 280; a record holds its name in
bytes 0..6 (NUL-padded) and the offset and length of its value (big-endian 16-bit at 8 and 10),
the value lying in the data area right after the table. Numeric values count their digits only.

The pixels are a CT phantom (stored values, water about 1024): a round body with a gradient,
two denser inserts and a low-density one, over air, with Gaussian noise (seeded).
"""
import os
import struct
import sys

import numpy as np

rng = np.random.default_rng(11)
table_start = 280
record_size = 16


def phantom(side):
    y, x = (np.mgrid[0:side, 0:side] + 0.5) / side
    values = np.where((x - 0.5) ** 2 + (y - 0.5) ** 2 <= 0.42 ** 2, 1000 + 40 * y, 24.0)
    for cx, cy, r, v in ((0.35, 0.4, 0.07, 1300.0), (0.65, 0.4, 0.05, 1150.0),
                         (0.5, 0.68, 0.06, 900.0)):
        values = np.where((x - cx) ** 2 + (y - cy) ** 2 <= r * r, v, values)
    values += rng.normal(0, 8, values.shape)
    return np.clip(values, 0, 4095).astype(">u2")


def header(records):
    h = bytearray(8192)
    text = (b"*** PICKER INTERNATIONAL CT IMAGE ***\n"
            b"dbrec IMAGE HEADER DATABASE\n"
            b"recsz %d bytes\nnrecs %d records\n" % (record_size, len(records)))
    h[:len(text)] = text
    data_area = table_start + record_size * len(records)
    offset = 0
    for i, (name, value) in enumerate(records):
        record = table_start + i * record_size
        h[record:record + len(name)] = name
        struct.pack_into(">HH", h, record + 8, offset, len(value))
        h[data_area + offset:data_area + offset + len(value)] = value
        offset += len(value)
    return h


def write(name, side, field_size, thickness_number, thickness_scale):
    records = [(b"PATNAME", b"PHANTOM^WATER"), (b"SCNDATE", b"19970304"),
               (b"RCNFSIZ", field_size), (b"SCNKVP", b"130"), (b"SCNTHKN", thickness_number),
               (b"SCNTHKM", thickness_scale), (b"SCNMA", b"200")]
    with open(name, "wb") as f:
        f.write(header(records))
        f.write(phantom(side).tobytes())


write("picker256.ct", 256, b"250", b"5", b"1")
write("picker512.ct", 512, b"480", b"3", b"2")
if len(sys.argv) == 3 and sys.argv[1] == "--large":
    write(os.path.join(sys.argv[2], "picker1024.ct"), 1024, b"200", b"1", b"1")
