#!/usr/bin/python3
"""Reference pictures of the colour and palette files, in the colours the peers give: the
compressed ones decompressed by DCMTK (dcmdjpeg, dcmdrle), then read by pydicom (Debian's
python3-pydicom); RGB as stored, YBR converted to RGB once (convert_color_space), palettes
applied (apply_color_lut), 16-bit samples and entries taken by their high byte. Written as
PNG, one per frame: NAME.FRAME.png.

Run from tests/data: /usr/bin/python3 make_colour_references.py ../../../shared/corpus/dicom
"""
import os
import subprocess
import sys
import tempfile
import numpy
import pydicom
from PIL import Image
from pydicom.pixel_data_handlers.util import apply_color_lut, convert_color_space

CORPUS = ["ExplVR_BigEnd.dcm", "SC_rgb_dcmtk_+eb+cy+np.dcm", "SC_rgb_jpeg_dcmtk.dcm",
          "SC_rgb_rle.dcm", "SC_rgb_rle_16bit.dcm", "SC_rgb_rle_2frame.dcm",
          "SC_rgb_small_odd.dcm", "SC_ybr_full_422_uncompressed.dcm"]
FIXTURES = ["compressed/palette8.dcm"]
DECOMPRESSORS = {"1.2.840.10008.1.2.5": "dcmdrle", "1.2.840.10008.1.2.4.50": "dcmdjpeg",
                 "1.2.840.10008.1.2.4.51": "dcmdjpeg"}


def peers_dataset(path, work):
    syntax = pydicom.dcmread(path, stop_before_pixels=True).file_meta.TransferSyntaxUID
    if syntax not in DECOMPRESSORS:
        return pydicom.dcmread(path)
    decompressed = os.path.join(work, "decompressed.dcm")
    subprocess.run([DECOMPRESSORS[syntax], path, decompressed], check=True)
    return pydicom.dcmread(decompressed)


def colours(ds, frame):
    photometric = ds.PhotometricInterpretation
    if photometric == "PALETTE COLOR":
        frame = apply_color_lut(frame, ds)
    elif photometric.startswith("YBR"):
        frame = convert_color_space(frame, "YBR_FULL", "RGB")
    if frame.dtype.itemsize == 2:
        frame = frame >> 8
    return frame.astype(numpy.uint8)


corpus = sys.argv[1]
work = tempfile.mkdtemp()
for path in [f"{corpus}/{name}" for name in CORPUS] + FIXTURES:
    ds = peers_dataset(path, work)
    frames = int(getattr(ds, "NumberOfFrames", 1) or 1)
    pixels = ds.pixel_array if frames > 1 else ds.pixel_array[None]
    for number, frame in enumerate(pixels, 1):
        name = os.path.basename(path)[:-4]
        Image.fromarray(colours(ds, frame), "RGB").save(f"colour/references/{name}.{number}.png",
                                                       optimize=True)
