#!/usr/bin/python3
"""Writes the Modality LUT and 32-bit RGB fixtures and prints what pydicom makes of them: the
values that tests/app/CalibratedValuesTest.cpp and tests/tools/DiExportTest.cpp keep.

Run from this folder: /usr/bin/python3 make_lut_rgb_fixtures.py ../../../../shared/corpus
(pydicom 2.3.1 from Debian's python3-pydicom; dcmcrle from Debian's dcmtk.)

ct_modality_lut.dcm: the corpus's CT_small.dcm (signed, stored 128..2191) with a Modality LUT
  Sequence of 4096 16-bit entries from stored value 200, entry i = min(i * i // 64, 65535); its
  Rescale Slope and Intercept stay, and the table takes precedence over them.
mono8_modality_lut.dcm: an 8 x 2 8-bit image in implicit VR with a sequence and item of
  undefined length, 200 16-bit entries from stored value 10, entry i = 3000 + 7 * i.
signed16_be_modality_lut.dcm: a 4 x 2 signed 16-bit image in explicit VR big endian, 100 entries
  from stored value -50 (descriptor SS), entry i = 40000 - 300 * i.
rgb32.dcm: a 4 x 3 RGB image of unsigned 32-bit samples, interleaved, 7 .. 4,000,000,000.
rgb32_planar.dcm: a 3 x 2 RGB image of unsigned 32-bit samples, one plane a colour, 1000..1200.
rgb32_rle.dcm: rgb32.dcm RLE-coded by DCMTK's dcmcrle (pydicom's encoder refuses 32-bit colour),
  twelve segments a frame.
"""
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.pixel_data_handlers.util import apply_modality_lut
from pydicom.sequence import Sequence
from pydicom.uid import (ExplicitVRBigEndian, ExplicitVRLittleEndian,
                         ImplicitVRLittleEndian)


def lut_item(count, first, bits, entries, first_vr="US"):
    item = Dataset()
    item.add_new(0x00283002, first_vr, [count % 65536, first, bits])
    item.add_new(0x00283004, "LO", "HU")
    item.add_new(0x00283006, "OW", np.array(entries, dtype="<u2").tobytes())
    return item


def new_image(name, syntax, rows, columns, bits, signed, samples=1):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = "1.2.3.4.5.6.7." + str(len(name))
    meta.TransferSyntaxUID = syntax
    ds = FileDataset(name, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.Rows, ds.Columns = rows, columns
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = "MONOCHROME2" if samples == 1 else "RGB"
    if samples == 3:
        ds.PlanarConfiguration = 0
    ds.BitsAllocated = ds.BitsStored = bits
    ds.HighBit = bits - 1
    ds.PixelRepresentation = 1 if signed else 0
    ds.is_little_endian = syntax != ExplicitVRBigEndian
    ds.is_implicit_VR = syntax == ImplicitVRLittleEndian
    return ds


def write_ct(corpus):
    ds = pydicom.dcmread(corpus + "/dicom/CT_small.dcm")
    entries = [min(i * i // 64, 65535) for i in range(4096)]
    ds.ModalityLUTSequence = Sequence([lut_item(4096, 200, 16, entries)])
    ds.save_as("ct_modality_lut.dcm")


def write_mono8():
    ds = new_image("mono8_modality_lut.dcm", ImplicitVRLittleEndian, 2, 8, 8, False)
    ds.PixelData = bytes([0, 9, 10, 11, 100, 209, 210, 255, 50, 60, 70, 80, 90, 150, 200, 5])
    ds.ModalityLUTSequence = Sequence([lut_item(200, 10, 16, [3000 + 7 * i for i in range(200)])])
    ds[0x00283000].is_undefined_length = True
    ds.save_as("mono8_modality_lut.dcm", write_like_original=False)


def write_signed16_be():
    ds = new_image("signed16_be_modality_lut.dcm", ExplicitVRBigEndian, 2, 4, 16, True)
    samples = [-300, -51, -50, -49, 0, 49, 50, 1000]
    ds.PixelData = np.array(samples, dtype=">i2").tobytes()
    item = lut_item(100, -50, 16, [40000 - 300 * i for i in range(100)], first_vr="SS")
    item[0x00283006].value = np.array([40000 - 300 * i for i in range(100)], ">u2").tobytes()
    ds.ModalityLUTSequence = Sequence([item])
    ds.save_as("signed16_be_modality_lut.dcm", write_like_original=False)


def write_rgb32(name, rows, columns, planar, values):
    ds = new_image(name, ExplicitVRLittleEndian, rows, columns, 32, False, samples=3)
    ds.PlanarConfiguration = planar
    ds.PixelData = np.array(values, dtype="<u4").tobytes()
    ds.save_as(name, write_like_original=False)


def main(corpus):
    write_ct(corpus)
    write_mono8()
    write_signed16_be()
    write_rgb32("rgb32.dcm", 3, 4, 0,
                [(7 + 333333331 * i) % 4000000001 for i in range(35)] + [4000000000])
    write_rgb32("rgb32_planar.dcm", 2, 3, 1, [1000 + 11 * i for i in range(18)])
    subprocess.run(["dcmcrle", "rgb32.dcm", "rgb32_rle.dcm"], check=True)
    ct = pydicom.dcmread("ct_modality_lut.dcm")
    stored = ct.pixel_array
    real = apply_modality_lut(stored, ct)
    for row, column in [(0, 0), (10, 20), (64, 64), (127, 127)]:
        print("ct_modality_lut.dcm", column, row, stored[row, column], real[row, column])
    low = np.unravel_index(stored.argmin(), stored.shape)
    high = np.unravel_index(stored.argmax(), stored.shape)
    print("ct_modality_lut.dcm lowest", stored[low], real[low], "highest", stored[high],
          real[high])
    for name in ["mono8_modality_lut.dcm", "signed16_be_modality_lut.dcm"]:
        ds = pydicom.dcmread(name)
        print(name, list(ds.pixel_array.ravel()),
              list(apply_modality_lut(ds.pixel_array, ds).ravel()))
    for name in ["rgb32.dcm", "rgb32_planar.dcm", "rgb32_rle.dcm"]:
        print(name, pydicom.dcmread(name).pixel_array.reshape(-1, 3).tolist())


if __name__ == "__main__":
    main(sys.argv[1])
