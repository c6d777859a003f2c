#!/usr/bin/python3
# VoxBo CUB1 fixtures written from the format's description (no VoxBo writer is at hand).
# Run from this folder: /usr/bin/python3 make_fixtures.py
#   cube.cub: 16 x 16 x 12 signed 16-bit voxels, lsbfirst, tab-separated values; voxel i holds
#             i - 1000; over 5820 bytes like every file the format router takes for VoxBo.
#   no_form_feed.cub: the same header whose form feed was lost, so its end cannot be found.
import numpy as np

header = ("VB98\nCUB1\nDataType:\tInteger\nVoxDims(XYZ):\t16\t16\t12\n"
          "VoxSizes(XYZ):\t3.75\t3.75\t5\nOrigin(XYZ):\t8\t8\t6\nByteOrder:\tlsbfirst\n"
          "scan_date:\t2004-06-21\n")
voxels = (np.arange(16 * 16 * 12) - 1000).astype("<i2").tobytes()
with open("cube.cub", "wb") as f:
    f.write(header.encode() + b"\f\n" + voxels)
with open("no_form_feed.cub", "wb") as f:
    f.write(header.encode() + b"\n" + voxels[:64])
