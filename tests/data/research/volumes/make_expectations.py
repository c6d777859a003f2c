#!/usr/bin/python3
"""What nibabel 5.0 (Debian python3-nibabel) reads from every volume of the 4D files the tests
open: for each volume v and slice k (from 1), the real values' sum over the slice and the
value at row 1, column 2 (from 0; rows run along y, columns along x, as the files store them;
MINC, which the viewer shows turned to its display axes, columns towards the patient's left,
rows towards posterior, slices upwards, as nibabel turns it to LPS).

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


def slices_minc(name, path):
    """MINC, which nibabel gives in the file's order, slowest first, its affine indexing the
    spatial dimensions in that order; the viewer shows it turned to LPS."""
    image = nib.load(path)
    data = np.transpose(image.get_fdata())  # (x, y, z, volume)
    affine = image.affine.copy()
    affine[:3, :3] = affine[:3, 2::-1]
    turn = nib.orientations.ornt_transform(nib.orientations.io_orientation(affine),
                                           nib.orientations.axcodes2ornt("LPS"))
    data = nib.orientations.apply_orientation(data, turn)
    for v in range(data.shape[3]):
        for k in range(data.shape[2]):
            yield name, v, k, data[:, :, k, v].T


sources = [
    slices_xyzt("example4d+orig.HEAD", f"{corpus}/example4d+orig.HEAD"),
    slices_xyzt("phantom_EPI_asc_CLEAR_2_1.PAR", f"{corpus}/phantom_EPI_asc_CLEAR_2_1.PAR"),
    slices_xyzt("fourd.hdr", "../analyze/fourd.hdr"),
    slices_minc("minc1_4d.mnc", "../../values/minc1_4d.mnc"),
]
for source in sources:
    for name, v, k, plane in source:
        print(name, v + 1, k + 1, repr(float(plane.sum())), repr(float(plane[1, 2])))
