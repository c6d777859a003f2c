#!/usr/bin/python3
"""What nibabel 5.0 (Debian python3-nibabel) reads from every volume of the 4D files the tests
open: for each volume v and slice k (from 1), the real values' sum over the slice and the
value at row 1, column 2 (from 0; rows run along y, columns along x, as the files store them).

Run from this folder:
/usr/bin/python3 make_expectations.py ../../../../../shared/corpus/research > expectations.txt
"""
import sys

import nibabel as nib
import numpy as np

corpus = sys.argv[1]


def slices_xyzt(name, path):
    """Files that nibabel gives as (x, y, z, volume)."""
    data = nib.load(path).get_fdata()
    for v in range(data.shape[3]):
        for k in range(data.shape[2]):
            yield name, v, k, data[:, :, k, v].T


def slices_tzyx(name, path):
    """MINC, which nibabel gives in the file's order, slowest first."""
    data = nib.load(path).get_fdata()
    for v in range(data.shape[0]):
        for k in range(data.shape[1]):
            yield name, v, k, data[v, k]


sources = [
    slices_xyzt("example4d+orig.HEAD", f"{corpus}/example4d+orig.HEAD"),
    slices_xyzt("phantom_EPI_asc_CLEAR_2_1.PAR", f"{corpus}/phantom_EPI_asc_CLEAR_2_1.PAR"),
    slices_xyzt("fourd.hdr", "../analyze/fourd.hdr"),
    slices_tzyx("minc1_4d.mnc", "../../values/minc1_4d.mnc"),
]
for source in sources:
    for name, v, k, plane in source:
        print(name, v + 1, k + 1, repr(float(plane.sum())), repr(float(plane[1, 2])))
