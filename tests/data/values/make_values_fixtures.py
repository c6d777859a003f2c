#!/usr/bin/python3
"""Writes unsigned16.dcm and prints the real values that the peers give for the fixtures and
corpus files that tests/decode/CalibratedValuesTest.cpp checks.

Run from this folder: /usr/bin/python3 make_values_fixtures.py ../../../../shared/corpus
(pydicom and nibabel from Debian's python3-pydicom and python3-nibabel.)

unsigned16.dcm: a 4 x 2 unsigned 16-bit CT image (Pixel Representation 0) with samples above
32767, Largest Image Pixel Value 65535, Rescale Slope 0.5 and Intercept -100.
"""
import sys

import nibabel as nib
import numpy as np
import pydicom
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.pixel_data_handlers.util import apply_modality_lut
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

SAMPLES = [0, 100, 32767, 32768, 40000, 65535, 1234, 50000]


def write_unsigned16():
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    meta.MediaStorageSOPInstanceUID = "1.2.3.4.5.6.7.8"
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset("unsigned16.dcm", {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "CT"
    ds.Rows, ds.Columns = 2, 4
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    ds.SmallestImagePixelValue = 0
    ds.LargestImagePixelValue = 65535
    ds.RescaleSlope = "0.5"
    ds.RescaleIntercept = "-100"
    ds.PixelData = np.array(SAMPLES, dtype="<u2").tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as("unsigned16.dcm", write_like_original=False)


def main(corpus):
    write_unsigned16()
    ds = pydicom.dcmread("unsigned16.dcm")
    print("unsigned16.dcm", list(apply_modality_lut(ds.pixel_array, ds).ravel()))
    # Voxel (column i, row j, slice k) of nibabel's array is [i, j, k] for AFNI and
    # [k, j, i] for MINC.
    afni = nib.load(corpus + "/research/example4d+orig.HEAD").get_fdata()
    for i, j, k in [(0, 0, 0), (16, 20, 12), (20, 30, 5), (32, 40, 24)]:
        print("example4d+orig", i, j, k, afni[i, j, k, 0])
    scaled = nib.load(nibabel_data() + "/scaled+tlrc.HEAD").get_fdata()
    for i, j, k in [(0, 0, 0), (23, 27, 21), (10, 40, 30), (46, 53, 42)]:
        print("scaled+tlrc", i, j, k, repr(scaled[i, j, k, 0]))
    for name in ["tiny.mnc", "minc1_1_scale.mnc", "minc1-no-att.mnc", "minc1_4d.mnc"]:
        data = nib.load(nibabel_data() + "/" + name).get_fdata()
        if data.ndim == 4:
            data = data[0]
        for k, j, i in [(0, 0, 0), (4, 10, 10), (9, 19, 19), (5, 3, 17)]:
            print(name, i, j, k, repr(data[k, j, i]))


def nibabel_data():
    return nib.__path__[0] + "/tests/data"


if __name__ == "__main__":
    main(sys.argv[1])
