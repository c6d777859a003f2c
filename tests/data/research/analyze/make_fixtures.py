#!/usr/bin/python3
"""Writes the Analyze 7.5 fixtures of this folder with nibabel's AnalyzeImage (Debian package
python3-nibabel 5.0).

Run from this folder: /usr/bin/python3 make_fixtures.py

fourd.hdr / fourd.img: 5 x 4 x 3 voxels in 2 volumes, signed 16-bit, little-endian; the voxel
(x, y, z) of volume t (all from 0) holds 1000 t + 100 z + 10 y + x.
"""
import nibabel as nib
import numpy as np

x, y, z, t = np.meshgrid(np.arange(5), np.arange(4), np.arange(3), np.arange(2), indexing="ij")
data = (1000 * t + 100 * z + 10 * y + x).astype("<i2")
image = nib.AnalyzeImage(data, np.diag([1.5, 2.0, 2.5, 1.0]))
image.header.set_zooms((1.5, 2.0, 2.5, 3.0))
image.to_filename("fourd.hdr")
