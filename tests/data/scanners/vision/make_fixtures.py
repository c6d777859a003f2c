#!/usr/bin/python3
"""Writes the Siemens Magnetom Vision fixtures of this folder from the format's layout.

Run from this folder: /usr/bin/python3 make_fixtures.py

A Vision file is a 6144-byte header of big-endian numbers (manufacturer text at 96, slice
thickness double at 1544, matrix int32 at 2864, image index int32 at 3212, fields of view
doubles at 3744 (rows) and 3752 (columns), mosaic slice count int32 at 4004, slice gap as a
fraction of the thickness double at 4136, -1.0 or -19222.0 for none), then 16-bit big-endian
samples: one matrix x matrix image, or a square mosaic of them (slice r * side + c in tile row r,
column c; tiles past the slice count are blank).

The pixels are an MR phantom: a disc whose radius follows a sphere through the slices, brighter
towards its lower right, over a dark background, with Gaussian noise (seeded).
"""
import struct

import numpy as np

rng = np.random.default_rng(5)


def phantom(matrix, slice_index, slices):
    y, x = np.mgrid[0:matrix, 0:matrix] + 0.5
    centre = matrix / 2
    depth = (slice_index + 0.5) / slices * 2 - 1
    radius = 0.42 * matrix * np.sqrt(max(0.0, 1 - 0.8 * depth * depth))
    inside = (x - centre) ** 2 + (y - centre) ** 2 <= radius ** 2
    values = np.where(inside, 500 + 400 * (x + y) / (2 * matrix), 30.0)
    values += rng.normal(0, 12, values.shape)
    return np.clip(values, 0, 4095).astype(">u2")


def header(matrix, thickness, index, fov_rows, fov_columns, mosaic_slices, gap):
    h = bytearray(6144)
    h[96:103] = b"SIEMENS"
    h[105:118] = b"MAGNETOM VISI"
    struct.pack_into(">d", h, 1544, thickness)
    struct.pack_into(">i", h, 2864, matrix)
    struct.pack_into(">i", h, 3212, index)
    struct.pack_into(">dd", h, 3744, fov_rows, fov_columns)
    struct.pack_into(">i", h, 4004, mosaic_slices)
    struct.pack_into(">d", h, 4136, gap)
    return h


def write(name, matrix, side, slices, thickness, index, fov_rows, fov_columns, gap):
    picture = np.zeros((matrix * side, matrix * side), ">u2")
    for s in range(slices):
        r, c = divmod(s, side)
        picture[r * matrix:(r + 1) * matrix, c * matrix:(c + 1) * matrix] = phantom(
            matrix, s, slices)
    mosaic_slices = slices if side > 1 else 0
    with open(name, "wb") as f:
        f.write(header(matrix, thickness, index, fov_rows, fov_columns, mosaic_slices, gap))
        f.write(picture.tobytes())


write("single.ima", 32, 1, 1, 4.0, 7, 240.0, 220.0, 0.5)
write("mosaic2x2.ima", 16, 2, 4, 3.0, 12, 200.0, 200.0, -1.0)
write("mosaic3x3.ima", 16, 3, 8, 5.0, 3, 192.0, 176.0, -19222.0)
