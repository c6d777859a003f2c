#!/usr/bin/python3
"""Reference pixels of the corpus files, decoded by pydicom (Debian's python3-pydicom) after
the peers' decoders (dcmdrle, dcmdjpeg, gdcmconv --raw) have decompressed the compressed ones:
the FNV-1a 64-bit hash of the first and the last frame as stored values (16-bit samples
little-endian, bytes, or red-green-blue triples; one-bit pixels as bytes of 0 and 255, as the
viewer unpacks them), printed as C++ table rows.
The YBR_FULL_422 file is also converted to RGB by pydicom and written whole, since colour
conversions may differ by a level.

Run: /usr/bin/python3 tests/data/make_pixel_references.py ../shared/corpus/dicom tests/data
"""
import os
import subprocess
import sys
import tempfile
import numpy
import pydicom
from pydicom.pixel_data_handlers.util import convert_color_space

FILES = ["CT_small.dcm", "ExplVR_BigEnd.dcm", "MR_small.dcm", "MR_small_bigendian.dcm",
         "MR_small_expb.dcm", "MR_small_implicit.dcm", "SC_rgb_small_odd.dcm", "liver_1frame.dcm"]
DECODERS = {"MR_small_RLE.dcm": ["dcmdrle"], "SC_rgb_rle.dcm": ["dcmdrle"],
            "SC_rgb_rle_2frame.dcm": ["dcmdrle"], "MR_small_jp2klossless.dcm": ["gdcmconv", "--raw"],
            "JPEG2000.dcm": ["gdcmconv", "--raw"], "SC_rgb_jpeg_dcmtk.dcm": ["dcmdjpeg"],
            "SC_rgb_dcmtk_+eb+cy+np.dcm": ["dcmdjpeg"]}


def fnv1a64(data: bytes) -> int:
    value = 0xcbf29ce484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return value


def frame_bytes(frame: numpy.ndarray) -> bytes:
    if frame.dtype.itemsize == 2:
        return frame.astype(frame.dtype.newbyteorder("<")).tobytes()
    return frame.tobytes()


corpus, output = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp()
for name in FILES + list(DECODERS):
    path = f"{corpus}/{name}"
    if name in DECODERS:
        path = os.path.join(work, name)
        subprocess.run(DECODERS[name] + [f"{corpus}/{name}", path], check=True)
    ds = pydicom.dcmread(path, force=True)
    if "BitsAllocated" not in ds:  # a bare 1 x 1 pixel data element: 16-bit by default
        ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, 16, 15
        ds.Rows = ds.Columns = ds.SamplesPerPixel = 1
        ds.PixelRepresentation = 0
        ds.PhotometricInterpretation = "MONOCHROME2"
    pixels = ds.pixel_array
    if ds.BitsAllocated == 1:
        pixels = pixels.astype(numpy.uint8) * 255
    frames = int(getattr(ds, "NumberOfFrames", 1) or 1)
    first, last = (pixels[0], pixels[-1]) if frames > 1 else (pixels, pixels)
    print(f'    {{"{name}", 1, 0x{fnv1a64(frame_bytes(first)):016x}u}},')
    if frames > 1:
        print(f'    {{"{name}", {frames}, 0x{fnv1a64(frame_bytes(last)):016x}u}},')

ybr = pydicom.dcmread(f"{corpus}/SC_ybr_full_422_uncompressed.dcm")
rgb = convert_color_space(ybr.pixel_array, "YBR_FULL", "RGB")
open(f"{output}/SC_ybr_full_422_uncompressed.rgb", "wb").write(rgb.astype(numpy.uint8).tobytes())
