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
from PIL import Image, ImageSequence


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


# Sample kinds beyond 8 and 16 bits: bilevel masks, signed integers, floats, and grey planes
# that leave SamplesPerPixel out (as Pillow writes them) between RGB thumbnails. Pillow writes
# what it can; the rest is written from the description. pillow_values.txt keeps, for every
# slice, the values Pillow reads back from the file, row after row: what the viewer must show.
# Pillow 9.4 reads no signed bytes and no doubles, and reads unsigned 32-bit samples as signed:
# for those three the values are the arrays written here.
WRITTEN = {}

def values(shape, low, high, dtype):
    """Every value of the range once in a while, in a pattern a wrong row length would break."""
    count = shape[0] * shape[1]
    ramp = np.linspace(low, high, count)
    return np.roll(ramp, shape[1] // 2).reshape(shape).astype(dtype)


def bilevel(shape, k):
    rows, columns = np.indices(shape)
    return ((rows * 3 + columns * (k + 2)) % 5 < 2)


def pillow_kinds():
    greys = [Image.fromarray(((np.indices((6, 8)).sum(0) * 5 + 7 * k) % 256).astype(np.uint8))
             for k in range(30)]
    thumbs = [Image.fromarray(np.full((3, 4, 3), 200, np.uint8), "RGB") for _ in range(30)]
    pages = [page for pair in zip(greys, thumbs) for page in pair]
    pages[0].save("stack30_thumbnails.tif", save_all=True, append_images=pages[1:])
    masks = [Image.fromarray(bilevel((5, 13), k)).convert("1") for k in range(2)]
    masks[0].save("bilevel.tif", save_all=True, append_images=masks[1:])
    Image.fromarray(values((6, 8), -2.5, 3.75, np.float32)).save("float32.tif")
    Image.fromarray(values((6, 8), -30000, 30000, np.int32)).save("int32.tif")


def bilevel_entries(width, height, offset, byte_count, photometric):
    """What Pillow leaves out of a bilevel page: BitsPerSample and SamplesPerPixel."""
    return [(256, 3, [width]), (257, 3, [height]), (259, 3, [1]), (262, 3, [photometric]),
            (273, 4, [offset]), (279, 4, [byte_count])]


def described_kinds():
    # Two white-is-zero masks of 11 x 4 back to back: rows of 2 bytes, frames of 8.
    w = Writer("<")
    masks = [np.packbits(~bilevel((4, 11), k), axis=1).tobytes() for k in range(2)]
    offsets = [w.add(mask) for mask in masks]
    for offset, mask in zip(offsets, masks):
        w.directory(bilevel_entries(11, 4, offset, len(mask), 0))
    w.save("bilevel_miniswhite_contiguous.tif")

    def typed(name, order, array, bits, sample_format, pages=1):
        w = Writer(order)
        planes = [(array + k).astype(array.dtype.newbyteorder(order)).tobytes()
                  for k in range(pages)]
        offsets = [w.add(p) for p in planes]
        height, width = array.shape
        for offset, p in zip(offsets, planes):
            w.directory(page_entries(width, height, bits, offset, len(p),
                                     extra=[(339, 3, [sample_format])]))
        w.save(name)
        WRITTEN[name] = [array + k for k in range(pages)]

    typed("int8_signed.tif", "<", values((6, 8), -128, 127, np.int8), 8, 2)
    typed("int16_signed_be.tif", ">", values((6, 8), -32768, 32767, np.int16), 16, 2)
    typed("uint32.tif", "<", values((6, 8), 0, 4000000000, np.uint32), 32, 1)
    typed("uint16_high.tif", "<", values((6, 8), 0, 65535, np.uint16), 16, 1)
    typed("float64_be.tif", ">", values((6, 8), -1e6, 2.5e6, np.float64), 64, 3, pages=2)


def pillow_values():
    names = ["stack30_thumbnails.tif", "bilevel.tif", "bilevel_miniswhite_contiguous.tif",
             "float32.tif", "int32.tif", "int8_signed.tif", "int16_signed_be.tif",
             "uint32.tif", "uint16_high.tif", "float64_be.tif"]
    with open("pillow_values.txt", "w") as out:
        for name in names:
            if name in WRITTEN:
                for number, array in enumerate(WRITTEN[name], 1):
                    write_slice(out, name, number, array)
                continue
            image = Image.open(name)
            largest = max((frame.size for frame in ImageSequence.Iterator(image)),
                          key=lambda size: size[0] * size[1])
            slice_number = 0
            for frame in ImageSequence.Iterator(image):
                if frame.size != largest:
                    continue  # a thumbnail
                slice_number += 1
                array = np.array(frame)
                if array.dtype == bool:
                    array = array.astype(np.uint8) * 255
                write_slice(out, name, slice_number, array)


def write_slice(out, name, number, array):
    text = " ".join(repr(float(v)) if array.dtype.kind == "f" else str(int(v))
                    for v in array.ravel())
    out.write(f"{name} {number} {text}\n")


pillow_kinds()
described_kinds()
pillow_values()
