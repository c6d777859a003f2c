#!/usr/bin/python3
"""Frames of the compressed fixtures, encapsulated again with each frame split into several
fragments (DICOM PS3.5 A.4), and manifest.txt naming, for each file written, its source, its
frame count and the fragment count of its first frame.

The frames are the peers' code streams as compressed/ and htj2k/ hold them (one fragment a
frame); only the encapsulation changes: 3 fragments without a Basic Offset Table, 17 with one, an
Extended Offset Table over 3 fragments a frame, and awkward cuts (a 1-byte fragment, a cut inside
the first marker segment, a 1023-byte fragment, a cut right after an 0xFF byte, odd lengths).

Run from tests/data/fragments: /usr/bin/python3 reencapsulate.py
"""
import os
import struct

import pydicom
from pydicom.encaps import generate_pixel_data_frame

SOURCES = [
    "compressed/lossless16_sv1", "compressed/lossless8_sv5", "compressed/lossless12_sv1",
    "compressed/lossless_rgb", "compressed/lossless16_2frame",
    "compressed/jpegls12", "compressed/jpegls_near8", "compressed/jpegls_rgb_il",
    "compressed/jpegls16_2frame", "compressed/gdcm_jpegls_rgb",
    "compressed/j2k_lossless16", "compressed/j2k_lossy8", "compressed/j2k_lossless_rgb",
    "htj2k/ht_signed16_lossless", "htj2k/ht_rgb8_lossy", "htj2k/ht_unsigned12_rpcl",
    "compressed/baseline8", "compressed/baseline_rgb", "compressed/extended12",
    "compressed/rle8", "compressed/rle16", "compressed/rle_rgb", "compressed/rle16_2frame",
]


def even_cuts(length, pieces):
    """Cut points splitting length bytes into pieces of nearly equal size."""
    return [length * i // pieces for i in range(1, pieces)]


def awkward_cuts(frame):
    cuts = [1, 5]  # a 1-byte fragment; then a cut inside the first marker segment or header
    if len(frame) > 5 + 1023 + 64:
        cuts.append(5 + 1023)
    after_ff = frame.find(b"\xff", cuts[-1] + 1)
    if 0 <= after_ff < len(frame) - 2:
        cuts.append(after_ff + 1)
    if cuts[-1] + 7 < len(frame) - 1:
        cuts.append(cuts[-1] + 7)
    return cuts


def item(value):
    return struct.pack("<HHI", 0xFFFE, 0xE000, len(value)) + value


def encapsulate(frames, cuts_of, basic_table):
    """The encapsulated value, and each frame's offset and length for the offset tables."""
    fragments, offsets, lengths, position = [], [], [], 0
    for frame in frames:
        offsets.append(position)
        lengths.append(len(frame))
        bounds = [0] + cuts_of(frame) + [len(frame)]
        for start, end in zip(bounds, bounds[1:]):
            fragments.append(item(frame[start:end]))
            position += len(fragments[-1])
    table = b"".join(struct.pack("<I", o) for o in offsets) if basic_table else b""
    return item(table) + b"".join(fragments) + struct.pack("<HHI", 0xFFFE, 0xE0DD, 0), offsets, lengths


def element(group, number, vr, value):
    return struct.pack("<HH2sHI", group, number, vr, 0, len(value)) + value


def write(source, name, frames, cuts_of, basic_table=True, extended_table=False):
    """The source file with its pixel data, the last element, encapsulated anew. The bytes are
    written as they are: the items of odd length stay odd."""
    data = open(f"../{source}.dcm", "rb").read()
    header = struct.pack("<HH2sHI", 0x7FE0, 0x0010, b"OB", 0, 0xFFFFFFFF)
    start = data.rindex(header)
    value, offsets, lengths = encapsulate(frames, cuts_of, basic_table)
    tables = b""
    if extended_table:
        tables = element(0x7FE0, 0x0001, b"OV", b"".join(struct.pack("<Q", o) for o in offsets))
        tables += element(0x7FE0, 0x0002, b"OV", b"".join(struct.pack("<Q", n) for n in lengths))
    with open(f"{name}.dcm", "wb") as out:
        out.write(data[:start] + tables + header + value)
    first = len(cuts_of(frames[0])) + 1
    return f"{name} {source} {len(frames)} {first}"


def main():
    lines = []
    for source in SOURCES:
        ds = pydicom.dcmread(f"../{source}.dcm")
        count = int(getattr(ds, "NumberOfFrames", 1) or 1)
        frames = list(generate_pixel_data_frame(ds.PixelData, count))
        base = os.path.basename(source)
        lines.append(write(source, f"{base}.split3_nobot", frames,
                           lambda f: even_cuts(len(f), 3), basic_table=False))
        lines.append(write(source, f"{base}.split17", frames, lambda f: even_cuts(len(f), 17)))
        lines.append(write(source, f"{base}.awkward", frames, awkward_cuts, basic_table=count > 1))
        if count > 1:
            lines.append(write(source, f"{base}.awkward_nobot", frames, awkward_cuts,
                               basic_table=False))
            lines.append(write(source, f"{base}.extended", frames,
                               lambda f: even_cuts(len(f), 3), basic_table=False,
                               extended_table=True))
    with open("manifest.txt", "w") as manifest:
        manifest.write("\n".join(lines) + "\n")


main()
