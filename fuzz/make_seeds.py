#!/usr/bin/python3
"""Seeds of the fuzz targets that take more than a whole file, cut from the compressed fixtures
(tests/data/compressed and tests/data/htj2k, made by the peers' encoders) or written here, and TIFF pages by Pillow.

Run from the project root: /usr/bin/python3 fuzz/make_seeds.py

Kept beside them, not written here: lossless_jpeg/restart16_long_codes.jpg and restart_rgb8.jpg,
streams with restart intervals that end inside rows, from the encoder of
tests/decode/LosslessJpegTest.cpp (16-bit, predictor 6, a marker every 7 pixels of 24 x 16, the
long-code table; 8-bit RGB, predictor 4, a marker every 5 pixels of 16 x 12, the short-code table).
"""
import io
import os
import struct
import shutil

import numpy as np
import pydicom
from PIL import Image
from pydicom.encaps import generate_pixel_data_frame

FIXTURES = "tests/data/compressed"
SEEDS = "fuzz/seeds"


def write(target, name, data):
    os.makedirs(os.path.join(SEEDS, target), exist_ok=True)
    with open(os.path.join(SEEDS, target, name), "wb") as out:
        out.write(data)


def first_frame(name, folder=FIXTURES):
    dataset = pydicom.dcmread(os.path.join(folder, name))
    return next(generate_pixel_data_frame(dataset.PixelData)), dataset


for name in ["lossless8_sv1.dcm", "lossless12_sv1.dcm", "lossless16_sv5.dcm",
             "lossless16_pt2.dcm", "lossless_rgb.dcm"]:
    frame, _ = first_frame(name)
    write("lossless_jpeg", name.replace(".dcm", ".jpg"), frame)


def segments(stream):
    """The marker segments before the scan's data, and the rest: [(marker, body)], tail."""
    out, at = [], 2
    while stream[at] == 0xFF and stream[at + 1] != 0xDA:
        length = struct.unpack(">H", stream[at + 2:at + 4])[0]
        out.append((stream[at + 1], stream[at + 4:at + 2 + length]))
        at += 2 + length
    return out, stream[at:]


def segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def table_selector_seeds(rgb):
    """DCMTK's colour stream, whose components share DC table 0, rewritten so that component c
    selects table c: the tables in one DHT segment, then in one segment each."""
    parts, scan = segments(rgb)
    dht = next(body for marker, body in parts if marker == 0xC4)
    others = [segment(marker, body) for marker, body in parts if marker != 0xC4]
    tables = [bytes([th]) + dht[1:] for th in range(3)]
    length = struct.unpack(">H", scan[2:4])[0]
    sos = bytearray(scan[4:2 + length])
    for c in range(sos[0]):
        sos[2 + 2 * c] = c << 4
    scan = segment(0xDA, bytes(sos)) + scan[2 + length:]
    head = b"\xff\xd8" + b"".join(others)
    write("lossless_jpeg", "tables_one_segment.jpg", head + segment(0xC4, b"".join(tables)) + scan)
    write("lossless_jpeg", "tables_segment_each.jpg",
          head + b"".join(segment(0xC4, t) for t in tables) + scan)


table_selector_seeds(first_frame("lossless_rgb.dcm")[0])


def enhanced_behind_un_sequence():
    """An enhanced file in explicit VR whose private sequence an archive turned into UN of
    undefined length (implicit VR inside), before the functional groups."""
    dataset = pydicom.dcmread("tests/data/enhanced/shared_orientation.dcm")
    dataset.file_meta.TransferSyntaxUID = pydicom.uid.ExplicitVRLittleEndian
    dataset.is_implicit_VR, dataset.is_little_endian = False, True
    out = io.BytesIO()
    dataset.save_as(out, write_like_original=False)
    data = out.getvalue()
    creator = struct.pack("<HH2sH", 0x0009, 0x0010, b"LO", 8) + b"ARCHIVE "
    item = struct.pack("<HHI", 0x0008, 0x0100, 4) + b"CODE"
    un = (struct.pack("<HH2sHI", 0x0009, 0x1001, b"UN", 0, 0xFFFFFFFF)
          + struct.pack("<HHI", 0xFFFE, 0xE000, 0xFFFFFFFF) + item
          + struct.pack("<HHI", 0xFFFE, 0xE00D, 0) + struct.pack("<HHI", 0xFFFE, 0xE0DD, 0))
    at = data.index(struct.pack("<HH2s", 0x0020, 0x000E, b"UI"))
    write("dicom_header", "enhanced_behind_un_sequence.dcm", data[:at] + creator + un + data[at:])


enhanced_behind_un_sequence()

for name, kind in [("rle8.dcm", 0), ("rle_rgb.dcm", 1), ("rle16.dcm", 2)]:
    frame, dataset = first_frame(name)
    pixels = min(dataset.Rows * dataset.Columns, 65535)
    write("rle", name.replace(".dcm", ".rle"), struct.pack("<HB", pixels, kind) + frame)

# Red and green discrete, blue linear; a 2-pixel RLE index image of 16-bit indices 0 and 1.
red = struct.pack("<4H", 0, 2, 0x1000, 0x2000)
green = struct.pack("<4H", 0, 2, 0x3000, 0x4000)
blue = struct.pack("<6H", 0, 1, 0x5000, 1, 1, 0x7000)
index = bytearray(64)
index[0] = 2
index[4] = 64
index[8] = 67
index += bytes([0x01, 0x00, 0x00, 0x01, 0x00, 0x01])
body = red + green + blue + bytes(index)
start = 35
places = [start, len(red), start + len(red), len(green), start + len(red) + len(green),
          len(blue), start + len(red) + len(green) + len(blue), len(index)]
# The kind byte 3: two bytes an index, RLE-coded, little-endian.
write("segmented_palette", "three_tables.bin", struct.pack("<8IHB", *places, 2, 3) + body)

# A 4 x 4 x 2 16-bit little-endian Analyze volume.
header = bytearray(348)
struct.pack_into("<i", header, 0, 348)
struct.pack_into("<8h", header, 40, 3, 4, 4, 2, 1, 0, 0, 0)
struct.pack_into("<hh", header, 70, 4, 16)
struct.pack_into("<8f", header, 76, 0, 1, 1, 2, 0, 0, 0, 0)
write("analyze_pair", "volume16.bin", bytes(header) + struct.pack("<32h", *range(32)))

for name in ["tiny.jpg", "tiny.bmp"]:
    os.makedirs(os.path.join(SEEDS, "picture"), exist_ok=True)
    shutil.copy(os.path.join("tests/data", name), os.path.join(SEEDS, "picture", name))


def pair(header, data):
    """A header and its data file as the two-file research targets take them."""
    return struct.pack("<I", len(header)) + header + data


def read(path):
    with open(path, "rb") as source:
        return source.read()


RESEARCH = "tests/data/research"
CORPUS = os.environ.get("DIB_CORPUS", "../shared/corpus")

for name, data in [("small.h33", "m000-small.i33"), ("stack.h33", "stack.i33")]:
    header = read(os.path.join(RESEARCH, "interfile", name))
    header = header.replace(b"name of data file := " + data.encode(), b"name of data file := data.img")
    write("interfile", name, pair(header, read(os.path.join(RESEARCH, "interfile", data))))

# The real pairs with their data cut to a few slices: the loader meets short data too.
write("afni", "example4d.bin", pair(read(os.path.join(CORPUS, "research/example4d+orig.HEAD")),
                                    read(os.path.join(CORPUS, "research/example4d+orig.BRIK"))[:8192]))
write("parrec", "phantom.bin",
      pair(read(os.path.join(CORPUS, "research/phantom_EPI_asc_CLEAR_2_1.PAR")),
           read(os.path.join(CORPUS, "research/phantom_EPI_asc_CLEAR_2_1.REC"))[:8192]))
for name in ["version3.PAR", "version42_slopes.PAR"]:
    write("parrec", name.replace(".PAR", ".bin"),
          pair(read(os.path.join(RESEARCH, "parrec", name)), bytes(range(256)) * 32))

# Volumes one after another: the Analyze fixture of two volumes; a PAR/REC of 2 slices x 3
# dynamics whose REC holds them slice by slice; an AFNI dataset of three 4 x 4 x 2 sub-bricks,
# each with its factor, cut inside the third.
write("analyze_pair", "fourd.bin", read(os.path.join(RESEARCH, "analyze/fourd.hdr")) +
      read(os.path.join(RESEARCH, "analyze/fourd.img")))
par = ("# === DATA DESCRIPTION FILE ===\n"
       ".    Max. number of slices/locations    :   2\n"
       ".    Max. number of dynamics            :   3\n"
       ".    Image pixel size [8 or 16 bits]    :   16\n"
       ".    Recon resolution (x, y)            :   4  2\n")
for place, (slice_number, dynamic) in enumerate((s, d) for s in (1, 2) for d in (1, 2, 3)):
    par += f"{slice_number} 1 {dynamic} 1 0 2 {place} 0 1.0 1 0 0 0 0 0 0 0 0 0 1 0 2 1 1\n"
write("parrec", "slice_by_slice.bin", pair(par.encode(), struct.pack("<48h", *range(48))))
afni = "".join(f"\ntype = {kind}-attribute\nname = {name}\ncount = {count}\n{values}\n"
               for kind, name, count, values in [
                   ("integer", "DATASET_DIMENSIONS", 5, " 4 4 2 0 0"),
                   ("integer", "DATASET_RANK", 8, " 3 3 0 0 0 0 0 0"),
                   ("integer", "BRICK_TYPES", 3, " 1 1 1"),
                   ("float", "BRICK_FLOAT_FACS", 3, " 0 0.5 2"),
                   ("string", "BYTEORDER_STRING", 10, "'LSB_FIRST~")])
write("afni", "three_sub_bricks.bin", pair(afni.encode(), struct.pack("<80h", *range(80))))
# The marker phantoms, placed in the patient and turned to the display's axes in memory.
write("parrec", "marker_sag.bin", pair(read(os.path.join(RESEARCH, "orientation/marker_sag.PAR")),
                                       read(os.path.join(RESEARCH, "orientation/marker_sag.REC"))))
write("afni", "marker_cor.bin",
      pair(read(os.path.join(RESEARCH, "orientation/marker_cor+orig.HEAD")),
           read(os.path.join(RESEARCH, "orientation/marker_cor+orig.BRIK"))))

# A 4 x 2 frame of all three codes: a byte difference, a 14-bit difference and a new value.
codes = bytes([0x05, 0x7F, 0x81, 0x00, 0xC0, 0x12, 0x34, 0x01, 0xBF, 0xFF, 0x02, 0x03])
write("genesis_decode", "coded4x2.bin", bytes([3, 1, 0]) + codes)
# The same frame packed: rows of left margin 1 and 2 coded pixels, then the codes.
table = struct.pack(">4H", 1, 2, 1, 2)
write("genesis_decode", "packed4x2.bin", bytes([3, 1, 3, 0]) + table + codes[:6])

for name in ["jpegls8.dcm", "jpegls16_2frame.dcm", "jpegls_near16.dcm", "jpegls_rgb_in.dcm",
             "jpegls_rgb_is.dcm", "gdcm_jpegls_rgb.dcm"]:
    frame, _ = first_frame(name)
    write("jpeg_ls", name.replace(".dcm", ".jls"), frame)

for name in ["ht_signed16_lossless.dcm", "ht_unsigned12_rpcl.dcm", "ht_rgb8_lossy.dcm"]:
    frame, _ = first_frame(name, "tests/data/htj2k")
    write("htj2k", name.replace(".dcm", ".j2c"), frame)

# Classic JPEG 2000 asked for one, two and six levels fewer (the last more than the streams have).
for name, levels in [("j2k_lossless16.dcm", 1), ("j2k_lossy8.dcm", 2), ("j2k_rgb16.dcm", 6)]:
    dataset = pydicom.dcmread(os.path.join(FIXTURES, name))
    frame = next(generate_pixel_data_frame(dataset.PixelData, int(dataset.get("NumberOfFrames", 1))))
    write("jpeg2000_reduced", name.replace(".dcm", ".j2c"), bytes([levels]) + frame)

frame, _ = first_frame("extended12.dcm")
write("jpeg12", "extended12.jpg", frame)

# The deflate stream of each deflated fixture: what follows its meta header.
for name in ["deflate16_2frame.dcm", "deflate_rgb.dcm"]:
    dataset = pydicom.dcmread(os.path.join(FIXTURES, name))
    data = read(os.path.join(FIXTURES, name))
    meta_end = 132 + 12 + dataset.file_meta.FileMetaInformationGroupLength
    write("deflated_header", name.replace(".dcm", ".deflate"), data[meta_end:])

# Kind byte: bit 0 doubles, bit 1 floats, bit 2 signed, bit 3 big-endian.
write("deep_samples", "floats.bin", bytes([2 | 4]) + struct.pack("<4f", -1.5, 0.0, float("nan"), 1e30))
write("deep_samples", "doubles_be.bin", bytes([1 | 2 | 8]) + struct.pack(">2d", float("inf"), 2.5))
write("deep_samples", "uint32.bin", bytes([0]) + struct.pack("<3I", 0, 70000, 4000000000))

# TIFF pages of the kinds the reader learned last, written by Pillow: a bilevel mask (no
# BitsPerSample: one bit), a float page, and grey planes that leave SamplesPerPixel out, each
# after an RGB thumbnail.

def tiff(pages):
    out = io.BytesIO()
    pages[0].save(out, format="TIFF", save_all=True, append_images=pages[1:])
    return out.getvalue()


write("tiff", "bilevel.tif", tiff([Image.fromarray(np.indices((5, 13)).sum(0) % 3 == 0).convert("1")]))
write("tiff", "float32.tif", tiff([Image.fromarray(np.linspace(-2.5, 3.75, 48, dtype=np.float32).reshape(6, 8))]))
grey = [Image.fromarray(np.full((6, 8), 40 * k, np.uint8)) for k in range(3)]
thumbs = [Image.fromarray(np.full((3, 4, 3), 200, np.uint8), "RGB")] * 3
write("tiff", "stack_thumbnails.tif", tiff([page for pair in zip(grey, thumbs) for page in pair]))

# The whole program: a format byte (the index of the names fuzz/whole_program.cpp routes by),
# seven bytes of settings, then the file in its own target's layout.
# NIfTI: a layout byte (0 a ".nii", 1 compressed by the target, 2 a pair, 3 a ".nii.gz" as it
# is), then the file, from nibabel's fixtures in tests/data/nifti.
NIFTI = "tests/data/nifti"
for layout, name in [(0, "type_int16.nii"), (0, "nifti2_4d.nii"), (0, "type_rgba32.nii"),
                     (0, "bigendian_float32.nii"), (1, "fived.nii"), (1, "scaled_uint8.nii"),
                     (3, "gzip_float32.nii.gz"), (3, "standard.nii.gz")]:
    write("nifti", name.replace(".", "_") + ".bin", bytes([layout]) + read(os.path.join(NIFTI, name)))
write("nifti", "pair.bin", bytes([2]) + read(os.path.join(NIFTI, "pair.hdr")) +
      read(os.path.join(NIFTI, "Pair.IMG")))

WHOLE_PROGRAM = [
    (0, FIXTURES, ["baseline_rgb.dcm", "j2k_lossy8.dcm", "jpegls_near8.dcm", "rle8.dcm",
                   "lossless16_2frame.dcm", "rle16_2frame.dcm", "jpegls16_2frame.dcm",
                   "deflate16_2frame.dcm", "palette8.dcm", "j2k_lossless16.dcm"]),
    (0, "tests/data/fragments", ["lossless16_2frame.awkward_nobot.dcm", "rle16_2frame.extended.dcm",
                                 "j2k_lossless16.split17.dcm", "baseline_rgb.awkward.dcm"]),
    (1, RESEARCH + "/ecat", ["dynamic.v", "single.v"]),
    (2, SEEDS + "/interfile", ["small.h33", "stack.h33"]),
    (3, SEEDS + "/afni", ["example4d.bin"]),
    (4, RESEARCH + "/voxbo", ["cube.cub"]),
    (5, RESEARCH + "/vff", ["volume.vff"]),
    (6, SEEDS + "/parrec", ["version3.bin"]),
    (7, RESEARCH + "/minc", ["zyx_short.mnc", "yx_byte_floatstep.mnc", "tzyx_double.mnc"]),
    (8, RESEARCH + "/tiff", ["stack16_be.tif", "rgb8.tif", "stack_with_preview.tif"]),
    (9, RESEARCH + "/biorad", ["slices8.pic", "slices16.pic"]),
    (10, "tests/data/scanners/genesis", ["mr_compressed.MR", "ct_at3240.CT"]),
    (11, "tests/data/scanners/vision", None),
    (14, SEEDS + "/analyze_pair", ["volume16.bin"]),
    (15, SEEDS + "/picture", ["tiny.jpg"]),
]
# Scheme, flags (smoothing, best fit, recommended window), zoom, window (0: centre -2000000000
# width 1; 1: centre -10000000 width 0.001), overlay clicks, the step and window of a change.
SETTINGS = [bytes([0, 1, 0, 0, 1, 2, 1]), bytes([1, 6, 3, 1, 2, 0, 0]), bytes([2, 3, 1, 4, 9, 1, 5])]
for index, folder, names in WHOLE_PROGRAM:
    names = names or sorted(n for n in os.listdir(folder) if not n.endswith((".py", ".samples")))
    for count, name in enumerate(names):
        settings = SETTINGS[count % len(SETTINGS)]
        write("whole_program", f"{index:02d}_{name}", bytes([index]) + settings + read(os.path.join(folder, name)))

# Folders of slices for the folder index: each file a copies byte and an explicit little-endian
# DICOM file, the files separated by "DIBSLICE".
def element(group, number, vr, value):
    if isinstance(value, str):
        value = value.encode()
    if len(value) % 2:
        value += b" "
    if vr in ("OB", "OW", "SQ", "UN"):
        return struct.pack("<HH2sHI", group, number, vr.encode(), 0, len(value)) + value
    return struct.pack("<HH2sH", group, number, vr.encode(), len(value)) + value


def slice_file(uid, position, orientation="1\\0\\0\\0\\1\\0", instance=1, echo=None,
               temporal=None, frames=None, rows=8):
    syntax = element(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1\0")
    meta = element(0x0002, 0x0000, "UL", struct.pack("<I", len(syntax))) + syntax
    body = element(0x0008, 0x0060, "CS", "CT") + element(0x0008, 0x103E, "LO", "SEED")
    if echo is not None:
        body += element(0x0018, 0x0086, "IS", str(echo))
    if uid:
        body += element(0x0020, 0x000E, "UI", uid)
    body += element(0x0020, 0x0013, "IS", str(instance))
    if position is not None:
        body += element(0x0020, 0x0032, "DS", position)
    body += element(0x0020, 0x0037, "DS", orientation)
    if temporal is not None:
        body += element(0x0020, 0x0100, "IS", str(temporal))
    if frames is not None:
        body += element(0x0028, 0x0008, "IS", str(frames))
    body += element(0x0028, 0x0010, "US", struct.pack("<H", rows))
    body += element(0x0028, 0x0011, "US", struct.pack("<H", rows))
    body += element(0x0028, 0x0100, "US", struct.pack("<H", 16))
    pixels = bytes([instance % 256, 0]) * (rows * rows * (frames or 1))
    return b"\0" * 128 + b"DICM" + meta + body + element(0x7FE0, 0x0010, "OW", pixels)


def folder(files):
    return b"DIBSLICE".join(bytes([copies]) + data for copies, data in files)


UID = "1.2.826.0.1.3680043.2.1"
write("series_index", "axial_and_localizer.bin", folder(
    [(0, slice_file(UID, "0\\0\\%g" % (2.5 * k), instance=3 - k)) for k in range(3)] +
    [(0, slice_file(UID, "0\\0\\0", "0\\1\\0\\0\\0\\-1", instance=9, rows=16))]))
write("series_index", "two_echoes.bin", folder(
    [(0, slice_file(UID, "0\\0\\%d" % k, instance=2 * k + e, echo=e + 1))
     for k in range(2) for e in range(2)]))
write("series_index", "tilted_gap_many_claims.bin", folder(
    [(0, slice_file(UID, "0\\%g\\%g" % (k * 0.8, k * 3.0), instance=k)) for k in (0, 1, 2, 5)] +
    [(255, slice_file(UID, "0\\0\\0", temporal=1))]))
write("series_index", "no_uid_multiframe.bin", folder(
    [(0, slice_file("", None, instance=k)) for k in range(2)] +
    [(3, slice_file(UID, "0\\0\\0", frames=3))]))
# Enhanced multi-frame images (tests/data/enhanced, made by pydicom): functional groups of
# defined and undefined length, explicit and implicit VR.
ENHANCED = "tests/data/enhanced"
write("series_index", "enhanced.bin", folder(
    [(0, open(os.path.join(ENHANCED, name), "rb").read())
     for name in ("four_d.dcm", "shared_orientation.dcm", "two_echoes.dcm", "damaged.dcm",
                  "deflated.dcm")]))
# One series of two pixel spacings and two fields of view (tests/data/geometry, by pydicom).
GEOMETRY = "tests/data/geometry"
write("series_index", "spacings_and_fields.bin", folder(
    [(0, open(os.path.join(GEOMETRY, stack, "IM%02d.dcm" % k), "rb").read())
     for stack in ("two_spacings", "two_positions") for k in range(0, 8, 3)]))

# The DICOMDIR target: the test disc's DICOMDIR, then its three images in the order the target
# writes them (tests/data/dicomdir, made by DCMTK).
DISC = "tests/data/dicomdir"
write("dicomdir", "disc.bin", b"DIBSLICE".join(
    open(os.path.join(DISC, name), "rb").read()
    for name in ("DICOMDIR", "Dicom/Images/im0001", "Dicom/Images/Im0002", "Dicom/Images/IM0003")))

# The tag list: private creators, a UN sequence of undefined length read as implicit VR, nested
# sequences of both lengths, AT, FL and FD values, and encapsulated pixel data.
def explicit_element(group, element, vr, value):
    if vr in ("OB", "OW", "OF", "OD", "SQ", "UN", "UT"):
        return struct.pack("<HH2sHI", group, element, vr.encode(), 0, len(value)) + value
    return struct.pack("<HH2sH", group, element, vr.encode(), len(value)) + value


def implicit_element(group, element, value):
    return struct.pack("<HHI", group, element, len(value)) + value


ITEM_START = struct.pack("<HHI", 0xFFFE, 0xE000, 0xFFFFFFFF)
ITEM_END = struct.pack("<HHI", 0xFFFE, 0xE00D, 0)
SEQUENCE_END = struct.pack("<HHI", 0xFFFE, 0xE0DD, 0)
item = explicit_element(0x0008, 0x1150, "UI", b"1.2\0")
write("tag_list", "every_kind.dcm", b"\0" * 128 + b"DICM"
      + explicit_element(0x0002, 0x0010, "UI", b"1.2.840.10008.1.2.1\0")
      + explicit_element(0x0009, 0x0010, "LO", b"GEMS_IDEN_01")
      + explicit_element(0x0009, 0x1027, "SL", struct.pack("<i", -5))
      + explicit_element(0x0028, 0x0009, "AT", struct.pack("<HH", 0x0054, 0x0010))
      + explicit_element(0x0018, 0x9087, "FD", struct.pack("<d", 0.1))
      + explicit_element(0x0018, 0x9089, "FL", struct.pack("<fff", 1.5, -2.25, 1e-7))
      + explicit_element(0x0008, 0x1115, "SQ", struct.pack("<HHI", 0xFFFE, 0xE000, len(item)) + item)
      + struct.pack("<HH2sHI", 0x4453, 0x100C, b"UN", 0, 0xFFFFFFFF) + ITEM_START
      + implicit_element(0x0008, 0x0060, b"CT") + struct.pack("<HHI", 0x0008, 0x1199, 0xFFFFFFFF)
      + ITEM_START + implicit_element(0x0008, 0x1155, b"1.3\0") + ITEM_END + SEQUENCE_END
      + ITEM_END + SEQUENCE_END
      + struct.pack("<HH2sHI", 0x7FE0, 0x0010, b"OB", 0, 0xFFFFFFFF)
      + struct.pack("<HHI", 0xFFFE, 0xE000, 0) + struct.pack("<HHI", 0xFFFE, 0xE000, 4)
      + b"\xff\xd8\xff\xd9" + SEQUENCE_END)
