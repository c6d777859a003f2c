#!/usr/bin/python3
# Sun VFF fixture written from the format's description. Run from this folder:
# /usr/bin/python3 make_fixtures.py
#   volume.vff: 6 x 5 x 4 voxels of 16 bits, big-endian, aspect 1.0 1.0 1.5; voxel i holds
#               i * 100 - 3000.
import numpy as np

header = ("ncaa\nrank=3;\ntype=raster;\nformat=slice;\nbits=16;\nbands=1;\nsize=6 5 4;\n"
          "origin=0.0 0.0 0.0;\naspect=1.0 1.0 1.5;\ntitle=phantom;\n")
voxels = (np.arange(6 * 5 * 4) * 100 - 3000).astype(">i2").tobytes()
with open("volume.vff", "wb") as f:
    f.write(header.encode() + b"\f\n" + voxels)
