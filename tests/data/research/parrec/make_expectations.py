#!/usr/bin/python3
"""What nibabel 5.0 (Debian python3-nibabel) reads from the corpus PAR/REC pair.

Run: /usr/bin/python3 make_expectations.py ../../../../../shared/corpus/research > expectations.txt
"""
import sys

import nibabel as nib
import numpy as np

folder = sys.argv[1]
image = nib.load(f"{folder}/phantom_EPI_asc_CLEAR_2_1.PAR")
header = image.header
x, y, slices, dynamics = header.get_data_shape()
zooms = header.get_zooms()
slopes, intercepts = header.get_data_scaling()  # "dv": displayed value = stored * RS + RI
dtype = header.get_data_dtype()
stored = np.asarray(image.dataobj.get_unscaled())
first = stored[:, :, 0, 0].T  # row-major, as the REC file holds it: x runs fastest
print(f"xDim {x}")
print(f"yDim {y}")
print(f"slices {slices}")
print(f"dynamics {dynamics}")
print(f"storedImages {slices * dynamics}")
print(f"xMM {zooms[0]}")
print(f"yMM {zooms[1]}")
print(f"zMM {zooms[2]}")
print(f"bits {dtype.itemsize * 8}")
print(f"littleEndian {1 if dtype.byteorder in '<=' else 0}")
print(f"slope {float(np.unique(slopes)[0])}")
print(f"intercept {float(np.unique(intercepts)[0])}")
print(f"dataOffset {header.get_data_offset()}")
print(f"firstImageSum {int(first.astype(np.int64).sum())}")
for row, column in [(0, 7), (32, 32), (63, 63)]:
    print(f"firstImage[{row}][{column}] {int(first[row, column])}")
