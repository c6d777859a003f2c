#!/usr/bin/python3
"""TIFF and Zeiss LSM fixtures. Run here: /usr/bin/python3 make_fixtures.py
Needs Pillow and tiffcp (Debian python3-pil, libtiff-tools).

Pillow and tiffcp write the real-encoder files; the stacks whose layout matters (pages back to
back, LSM planes with thumbnails, 16-bit RGB) are written from the TIFF 6.0 description below.
Every plane k (from 0) of a stack holds the value 10 * (k + 1) + column at each pixel, so a
test can tell which plane an offset points at.
"""
import struct
import subprocess

import numpy as np
from PIL import Image


def plane(width, height, k, dtype):
    row = np.arange(width, dtype=dtype) + dtype(10 * (k + 1))
    return np.tile(row, (height, 1))


def pillow_files():
    Image.fromarray(plane(16, 12, 0, np.uint8)).save("gray8_le.tif", dpi=(72, 72))
    pages = [Image.fromarray(plane(10, 6, k, np.uint16)) for k in range(3)]
    pages[0].save("stack16_pillow.tif", save_all=True, append_images=pages[1:])
    Image.fromarray(np.dstack([plane(8, 4, 0, np.uint8)] * 3), "RGB").save("rgb8.tif")
    # tiffcp -B writes big-endian; each page's directory then stands between the planes.
    subprocess.run(["tiffcp", "-B", "stack16_pillow.tif", "stack16_be.tif"], check=True)
    subprocess.run(["tiffcp", "-c", "lzw", "gray8_le.tif", "gray8_lzw.tif"], check=True)
    subprocess.run(["rm", "stack16_pillow.tif"], check=True)


class Writer:
    """A TIFF written from the description: header, then data and directories as added."""

    def __init__(self, order):
        self.order = order  # "<" little-endian ("II"), ">" big-endian ("MM")
        self.data = bytearray(b"II" if order == "<" else b"MM")
        self.data += struct.pack(order + "HI", 42, 0)
        self.link = 4  # where the offset of the next directory goes

    def add(self, raw):
        if len(self.data) % 2:
            self.data += b"\0"
        offset = len(self.data)
        self.data += raw
        return offset

    def directory(self, entries):
        """entries: (tag, type, values) with type 3 short, 4 long, 5 rational, 1 byte."""
        fmt = {1: "B", 3: "H", 4: "I", 5: "II"}
        size = {1: 1, 3: 2, 4: 4, 5: 8}
        fields = []
        for tag, kind, values in sorted(entries):
            if kind == 5:
                packed = b"".join(struct.pack(self.order + "II", *v) for v in values)
            elif kind == 1 and isinstance(values, (bytes, bytearray)):
                packed = bytes(values)
            else:
                packed = struct.pack(self.order + fmt[kind] * len(values), *values)
            count = len(packed) // size[kind]
            if len(packed) <= 4:
                field = packed.ljust(4, b"\0")
            else:
                field = struct.pack(self.order + "I", self.add(packed))
            fields.append(struct.pack(self.order + "HHI", tag, kind, count) + field)
        offset = self.add(struct.pack(self.order + "H", len(fields)) + b"".join(fields) + b"\0" * 4)
        struct.pack_into(self.order + "I", self.data, self.link, offset)
        self.link = offset + 2 + 12 * len(fields)
        return offset

    def save(self, name):
        with open(name, "wb") as f:
            f.write(self.data)


def page_entries(width, height, bits, offset, byte_count, samples=1, extra=()):
    return [
        (256, 3, [width]),
        (257, 3, [height]),
        (258, 3, [bits] * samples),
        (259, 3, [1]),
        (262, 3, [1 if samples == 1 else 2]),
        (273, 4, [offset]),
        (277, 3, [samples]),
        (279, 4, [byte_count]),
        (284, 3, [1]),
        *extra,
    ]


def contiguous_stack():
    """Three 16-bit big-endian planes back to back, the directories after them."""
    w = Writer(">")
    planes = [plane(6, 4, k, np.uint16).astype(">u2").tobytes() for k in range(3)]
    offsets = [w.add(p) for p in planes]
    for offset, p in zip(offsets, planes):
        w.directory(page_entries(6, 4, 16, offset, len(p)))
    w.save("stack16_contiguous_be.tif")


def lsm_stack():
    """Four 8-bit planes of 12 x 8, each followed by a 4 x 3 thumbnail, their data back to back
    as a Zeiss LSM file stores them, then the directories; the first directory carries the
    CZ_LSMINFO block (voxel size in metres: 0.2, 0.25 and 1.5 micrometres)."""
    w = Writer("<")
    info = bytearray(512)
    struct.pack_into("<Ii", info, 0, 0x0400494C, len(info))
    struct.pack_into("<iii", info, 8, 12, 8, 4)
    struct.pack_into("<ddd", info, 40, 0.2e-6, 0.25e-6, 1.5e-6)
    thumb = np.full((3, 4), 255, np.uint8).tobytes()
    planes = [plane(12, 8, k, np.uint8).tobytes() for k in range(4)]
    stored = [(w.add(data), w.add(thumb)) for data in planes]
    for k, (data_offset, thumb_offset) in enumerate(stored):
        extra = [(34412, 1, bytes(info))] if k == 0 else []
        w.directory(page_entries(12, 8, 8, data_offset, len(planes[k]), extra=extra))
        w.directory(page_entries(4, 3, 8, thumb_offset, len(thumb)))
    w.save("lsm_thumbnails.lsm")


def stack_with_preview():
    """Four 8-bit 12 x 8 planes and, between the second and third, a 4 x 3 preview page; all
    data back to back, then the directories."""
    w = Writer("<")
    planes = [plane(12, 8, k, np.uint8).tobytes() for k in range(4)]
    preview = np.full((3, 4), 255, np.uint8).tobytes()
    offsets = [w.add(planes[0]), w.add(planes[1]), w.add(preview), w.add(planes[2]), w.add(planes[3])]
    sizes = [len(planes[0]), len(planes[1]), len(preview), len(planes[2]), len(planes[3])]
    for index, (offset, size) in enumerate(zip(offsets, sizes)):
        width, height = (4, 3) if index == 2 else (12, 8)
        w.directory(page_entries(width, height, 8, offset, size))
    w.save("stack_with_preview.tif")


def thumbnail_first():
    """A 4 x 3 thumbnail page before two 12 x 8 planes stored apart."""
    w = Writer("<")
    thumb = np.full((3, 4), 255, np.uint8).tobytes()
    w.directory(page_entries(4, 3, 8, w.add(thumb), len(thumb)))
    for k in range(2):
        data = plane(12, 8, k, np.uint8).tobytes()
        w.directory(page_entries(12, 8, 8, w.add(data), len(data)))
    w.save("thumbnail_first.tif")


def rgb16():
    w = Writer("<")
    data = np.zeros((2, 3, 3), "<u2").tobytes()
    w.directory(page_entries(3, 2, 16, w.add(data), len(data), samples=3))
    w.save("rgb16.tif")


pillow_files()
contiguous_stack()
lsm_stack()
stack_with_preview()
thumbnail_first()
rgb16()
