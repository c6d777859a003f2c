#!/usr/bin/python3
"""GE Genesis Signa fixtures, written from the format's description.

Each image is a 32 x 32 phantom: a disc with a gradient and some noise (MR: blank outside,
CT: air at -1000 outside). Every number in these files
is big-endian. Beside each fixture <name>.samples holds the samples the viewer must show: 32 x 32
signed 16-bit values, little-endian, row after row. The compressed fixtures are encoded from those
samples; the test compares what the decoder makes with them.

Run from this folder: python3 make_fixtures.py
"""
import struct

import numpy as np

SIDE = 32


def phantom(seed, background, base):
    rng = np.random.RandomState(seed)
    y, x = np.mgrid[0:SIDE, 0:SIDE]
    disc = (x - 15.5) ** 2 + (y - 16.5) ** 2 <= 12.5 ** 2
    values = base + 18 * x + 9 * y + np.rint(rng.normal(0, 6, (SIDE, SIDE)))
    return np.where(disc, values, background).astype(np.int16)


def put(data, offset, fmt, value):
    struct.pack_into(">" + fmt, data, offset, value)


def imgf(data, h, pixel_offset, compression=1, row_table=0, exam_length=0,
         image_header_at=0, image_header_length=0):
    data[h:h + 4] = b"IMGF"
    put(data, h + 4, "i", pixel_offset)
    put(data, h + 8, "i", SIDE)
    put(data, h + 12, "i", SIDE)
    put(data, h + 16, "i", 16)
    put(data, h + 20, "i", compression)
    put(data, h + 64, "i", row_table)
    put(data, h + 136, "i", exam_length)
    put(data, h + 148, "i", image_header_at)
    put(data, h + 152, "i", image_header_length)


def geometry(data, number_at, thickness_at, x_at, y_at, gap_at, number, thickness, pixel, gap):
    put(data, number_at, "h", number)
    put(data, thickness_at, "f", thickness)
    put(data, x_at, "f", pixel)
    put(data, y_at, "f", pixel)
    put(data, gap_at, "f", gap)


def image_header(data, i, number, thickness, pixel, gap):
    geometry(data, i + 10, i + 26, i + 50, i + 54, i + 118, number, thickness, pixel, gap)


def packed_rows(image):
    """Each row's coded run: the disc's extent with one blank pixel on either side (the first
    coded pixel of the image is then blank, as the code's first byte counts as a zero
    difference); rows without the disc are all blank."""
    rows = []
    for row in image:
        columns = np.nonzero(row)[0]
        if len(columns) == 0:
            rows.append((SIDE, 0))
            continue
        left = max(int(columns[0]) - 1, 0)
        end = min(int(columns[-1]) + 2, SIDE)
        rows.append((left, end - left))
    return rows


def encode(image, rows):
    """The difference code over the coded pixels, row after row: 7-bit differences within the
    noise, 14-bit ones at the disc's edge, and the value itself at the start of every row. The
    first byte stands for the first coded pixel, which is blank."""
    out = bytearray()
    running = 0
    first = True
    for row, (left, count) in zip(image, rows):
        for k in range(count):
            value = int(row[left + k]) & 0xFFFF
            delta = ((value - running + 0x8000) & 0xFFFF) - 0x8000
            if first:
                assert value == 0
                out.append(0)
                first = False
            elif k > 0 and -64 <= delta <= 63:
                out.append(delta & 0x7F)
            elif k > 0 and -8192 <= delta <= 8191:
                out += bytes([0x80 | ((delta >> 8) & 0x3F), delta & 0xFF])
            else:
                out += bytes([0xC0, value >> 8, value & 0xFF])
            running = value
    return bytes(out)


def code_kinds(code):
    kinds = set()
    i = 1
    while i < len(code):
        kind = code[i] >> 6
        kinds.add("absolute" if kind == 3 else "14-bit" if kind == 2 else "7-bit")
        i += 3 if kind == 3 else 2 if kind == 2 else 1
    return kinds


def write(name, data, image):
    with open(name, "wb") as f:
        f.write(data)
    with open(name.rsplit(".", 1)[0] + ".samples", "wb") as f:
        f.write(image.astype("<i2").tobytes())


def big_endian(image):
    return image.astype(">i2").tobytes()


def main():
    mr = phantom(1, 0, 1200)
    ct = phantom(2, -1000, 20)
    full = [(0, SIDE)] * SIDE

    # IMGF at 0 with exam and image headers; image number 7, 5 mm slices 1 mm apart.
    data = bytearray(6144)
    imgf(data, 0, 6144, exam_length=1040, image_header_at=4096, image_header_length=1022)
    image_header(data, 4096, 7, 5.0, 0.9375, 1.0)
    write("mr_plain.MR", data + big_endian(mr), mr)

    # IMGF at 3228 behind other data: the image header is read at 2186; an overlap (negative
    # gap) leaves the slice distance at the thickness.
    data = bytearray(6144)
    imgf(data, 3228, 6144 - 3228, image_header_length=1022)
    image_header(data, 2186, 12, 3.0, 0.78125, -1.5)
    write("mr_at3228.MR", data + big_endian(mr), mr)

    # IMGF at 3240 without an image header and pixels at 8432: geometry at 2320.
    data = bytearray(8432)
    imgf(data, 3240, 8432 - 3240)
    geometry(data, 2320, 2336, 2360, 2364, 118, 21, 2.5, 0.5, 0.5)
    write("ct_at3240.CT", data + big_endian(ct), ct)

    # DAT tape records: modality at 419, geometry at 2168, the image header at 3180 (MR) or
    # 3178 (CT); the pixel data offset counts from just past the label.
    for name, h, modality, image, number, gap in (("mr_tape.MR", 3180, b"MR ", mr, 3, 0.5),
                                                  ("ct_tape.CT", 3178, b"CT ", ct, 44, 0.0)):
        data = bytearray(6144)
        data[419:422] = modality
        imgf(data, h, 6144 - h - 4)
        geometry(data, 2168, 2184, 2208, 2212, 118, number, 4.0, 0.625, gap)
        write(name, data + big_endian(image), image)

    # Compressed (3), packed (2), compressed and packed (4); row table at 5120.
    rows = packed_rows(mr)
    table = b"".join(struct.pack(">HH", left, count) for left, count in rows)
    for name, kind, payload in (
            ("mr_compressed.MR", 3, encode(mr, full)),
            ("mr_packed.MR", 2,
             b"".join(big_endian(mr[r, left:left + count]) for r, (left, count) in enumerate(rows))),
            ("mr_compressed_packed.MR", 4, encode(mr, rows))):
        data = bytearray(6144)
        imgf(data, 0, 6144, compression=kind, row_table=5120 if kind != 3 else 0)
        data[5120:5120 + len(table)] = table
        write(name, data + payload, mr)
        if kind != 2:
            assert code_kinds(payload) == {"7-bit", "14-bit", "absolute"}, name


if __name__ == "__main__":
    main()
