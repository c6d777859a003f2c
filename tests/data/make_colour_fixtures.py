#!/usr/bin/python3
"""Baseline JPEG colour streams for the colour tests, made with libjpeg's cjpeg (Debian's
libjpeg-turbo-progs) from one 64 x 16 picture of four flat 16 x 16 blocks: white, red, green
and blue (the colours in SOURCE). The tests wrap each stream in a DICOM file.

Streams that hold RGB components (cjpeg -rgb):
  rgb_adobe.jpg        as cjpeg writes it: an Adobe marker with transform 0, component ids R, G, B
  rgb_bare.jpg         no Adobe marker, component ids 0, 1, 2
  rgb_short_adobe.jpg  an Adobe segment too short to hold a transform, component ids 0, 1, 2
Streams that hold YCbCr components (cjpeg):
  ycc_jfif.jpg         as cjpeg writes it with -sample 1x1: a JFIF marker, ids 1, 2, 3
  ycc_adobe.jpg        -sample 1x1, the JFIF marker replaced by an Adobe marker with transform 1,
                       component ids 0, 1, 2
  ycc_subsampled.jpg   -sample 2x2, no JFIF marker, component ids R, G, B

Run from tests/data: /usr/bin/python3 make_colour_fixtures.py
"""
import os
import subprocess
import tempfile

SOURCE = [(255, 255, 255), (200, 30, 30), (30, 160, 60), (40, 60, 220)]
WIDTH, HEIGHT, BLOCK = 64, 16, 16


def picture():
    rows = bytearray()
    for _ in range(HEIGHT):
        for x in range(WIDTH):
            rows += bytes(SOURCE[x // BLOCK])
    return b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT) + bytes(rows)


def cjpeg(source, *options):
    return subprocess.run(["cjpeg", "-quality", "100", *options, source], check=True,
                          capture_output=True).stdout


def segments(stream):
    """(marker, start, end) of every segment from SOI up to and including SOS."""
    found, at = [], 2
    while True:
        marker = stream[at + 1]
        end = at + 2 + int.from_bytes(stream[at + 2:at + 4], "big")
        found.append((marker, at, end))
        if marker == 0xDA:
            return found
        at = end


def without(stream, marker):
    for code, start, end in segments(stream):
        if code == marker:
            return stream[:start] + stream[end:]
    return stream


def after_soi(stream, segment):
    return stream[:2] + segment + stream[2:]


def adobe(transform):
    body = b"Adobe" + (100).to_bytes(2, "big") + bytes(4) + bytes([transform])
    return b"\xff\xee" + (len(body) + 2).to_bytes(2, "big") + body


SHORT_ADOBE = b"\xff\xee\x00\x0c" + b"Adobe" + bytes(5)


def with_ids(stream, ids):
    """Component ids of the frame header and the scan header replaced by ids."""
    data = bytearray(stream)
    for code, start, _ in segments(stream):
        if code == 0xC0:
            for k, component in enumerate(ids):
                data[start + 10 + 3 * k] = component
        if code == 0xDA:
            for k, component in enumerate(ids):
                data[start + 5 + 2 * k] = component
    return bytes(data)


work = tempfile.mkdtemp()
source = os.path.join(work, "source.ppm")
open(source, "wb").write(picture())
rgb = cjpeg(source, "-rgb")
full = cjpeg(source, "-sample", "1x1")
half = cjpeg(source, "-sample", "2x2")
streams = {
    "rgb_adobe": rgb,
    "rgb_bare": with_ids(without(rgb, 0xEE), [0, 1, 2]),
    "rgb_short_adobe": after_soi(with_ids(without(rgb, 0xEE), [0, 1, 2]), SHORT_ADOBE),
    "ycc_jfif": full,
    "ycc_adobe": after_soi(with_ids(without(full, 0xE0), [0, 1, 2]), adobe(1)),
    "ycc_subsampled": with_ids(without(half, 0xE0), [82, 71, 66]),
}
for name, stream in streams.items():
    open(f"colour/{name}.jpg", "wb").write(stream)
