#!/usr/bin/python3
"""Writes the ECAT 7 fixtures of this folder from the format's layout (no peer writes ECAT 7).

Run from this folder: /usr/bin/python3 make_fixtures.py

An ECAT 7 file is made of 512-byte blocks numbered from 1: block 1 is the main header, block 2
the first matrix directory block; each matrix is a subheader block followed by its 16-bit planes.
Pixel value of plane p (from 0), index i (row-major, from 0) of matrix m (from 0):
1000 * m + 100 * p + i.
"""
import struct

BLOCK = 512


def main_header(order, file_type, planes, frames, gates):
    block = bytearray(BLOCK)
    block[0:14] = b"MATRIX72v\0\0\0\0\0"
    struct.pack_into(order + "H", block, 50, file_type)
    struct.pack_into(order + "HHH", block, 352, planes, frames, gates)
    return block


def directory(order, next_block, entries):
    """entries: (first block, last block) of matrices holding data."""
    block = bytearray(BLOCK)
    struct.pack_into(order + "iiii", block, 0, 31 - len(entries), next_block, 0, len(entries))
    for k, (first, last) in enumerate(entries, start=1):
        # matrix identifier: frame number (here the first block, rising) in the low bits
        struct.pack_into(order + "iiii", block, 16 * k, 0x01010000 + first, first, last, 1)
    return block


def matrix(order, index, width, height, planes, sizes_cm):
    sub = bytearray(BLOCK)
    # data type: 6 big-endian 16-bit, 2 little-endian 16-bit; three dimensions
    struct.pack_into(order + "HHHHH", sub, 0, 6 if order == ">" else 2, 3, width, height, planes)
    struct.pack_into(order + "f", sub, 26, 1.0)  # scale factor
    struct.pack_into(order + "fff", sub, 34, *sizes_cm)
    count = width * height
    data = b"".join(
        struct.pack(order + "h", 1000 * index + 100 * p + i) for p in range(planes) for i in range(count)
    )
    data += bytes(-len(data) % BLOCK)
    return sub + data


def write(name, blocks):
    with open(name, "wb") as f:
        for b in blocks:
            f.write(b)


# One frame of 47 planes of 8 x 8; its last block is the file's last block.
m = matrix(">", 0, 8, 8, 47, (0.25, 0.125, 0.5))
write("single.v", [main_header(">", 7, 47, 1, 1), directory(">", 2, [(3, 2 + len(m) // BLOCK)]), m])

# Three frames of 5 planes of 8 x 8, each with its own subheader block (staggered planes).
# Directory block 2 lists frames 1 and 2 and chains to block 12, which lists frame 3 and points
# back to block 2.
f = [matrix(">", k, 8, 8, 5, (0.25, 0.25, 0.5)) for k in range(3)]
write("dynamic.v", [
    main_header(">", 7, 5, 3, 1),
    directory(">", 12, [(3, 5), (6, 8)]),
    f[0], f[1], f[2],
    directory(">", 2, [(9, 11)]),
])

# Little-endian: the file type word 7 reads 1792 big-endian. Two planes of 8 x 8; 2048 bytes.
write("little.v", [
    main_header("<", 7, 2, 1, 1),
    directory("<", 2, [(3, 4)]),
    matrix("<", 0, 8, 8, 2, (0.25, 0.25, 0.5)),
])
