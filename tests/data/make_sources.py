#!/usr/bin/python3
"""Uncompressed 64 x 64 source images for the compressed fixtures, written with pydicom:
grey 8, 12 and 16 bits, RGB of 8 and 16 bits, a two-frame 16-bit series, and an 8-bit
palette-colour image.

Run: /usr/bin/python3 make_sources.py OUTPUT_FOLDER
"""
import sys
import numpy
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

out = sys.argv[1]
y, x = numpy.mgrid[0:64, 0:64]
rng = numpy.random.default_rng(20261215)


def save(name, pixels, bits_stored, photometric="MONOCHROME2", frames=1, extra=None):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.PatientName = "Fixture^" + name
    ds.Modality = "OT"
    ds.Rows, ds.Columns = 64, 64
    ds.SamplesPerPixel = 3 if photometric == "RGB" else 1
    if photometric == "RGB":
        ds.PlanarConfiguration = 0
    ds.PhotometricInterpretation = photometric
    ds.BitsAllocated = 8 if pixels.dtype == numpy.uint8 else 16
    ds.BitsStored = bits_stored
    ds.HighBit = bits_stored - 1
    ds.PixelRepresentation = 0
    if frames > 1:
        ds.NumberOfFrames = frames
    for key, value in (extra or {}).items():
        setattr(ds, key, value)
    ds.PixelData = pixels.tobytes()
    ds.save_as(f"{out}/{name}.dcm", write_like_original=False)


smooth = (x * 37 + y * 23 + 500 * numpy.sin(x / 5.0) * numpy.cos(y / 7.0)).astype(float)
noise = rng.integers(0, 50, size=(64, 64))
save("grey16", ((smooth * 20 + noise * 13) % 65536).astype("<u2"), 16)
save("grey12", ((smooth + noise) % 4096).astype("<u2"), 12)
save("grey8", ((smooth / 8 + noise) % 256).astype(numpy.uint8), 8)
rgb = numpy.stack([(x * 4) % 256, (y * 4) % 256, ((x + y) * 2 + noise) % 256], axis=-1)
save("rgb8", rgb.astype(numpy.uint8), 8, "RGB")
save("rgb16", ((rgb * 257 + noise[..., None]) % 65536).astype("<u2"), 16, "RGB")
series = numpy.stack([(smooth * 20 + noise * 13) % 65536, (smooth * 7 + noise) % 65536])
save("series16", series.astype("<u2"), 16, frames=2)
ramp = numpy.arange(256, dtype="<u2")
palette = {"RedPaletteColorLookupTableDescriptor": [256, 0, 16],
           "GreenPaletteColorLookupTableDescriptor": [256, 0, 16],
           "BluePaletteColorLookupTableDescriptor": [256, 0, 16],
           "RedPaletteColorLookupTableData": (ramp * 257).astype("<u2").tobytes(),
           "GreenPaletteColorLookupTableData": ((255 - ramp) * 257).astype("<u2").tobytes(),
           "BluePaletteColorLookupTableData": ((ramp * 2 % 256) * 257).astype("<u2").tobytes()}
save("palette8", ((smooth / 8 + noise) % 256).astype(numpy.uint8), 8, "PALETTE COLOR", extra=palette)
