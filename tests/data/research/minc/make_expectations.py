#!/usr/bin/python3
"""Writes expectations.txt: what nibabel (python3-nibabel) reads from each MINC 1 file.

Run from this folder: /usr/bin/python3 make_expectations.py ../../../../../shared/corpus/research

One line per file: name, then the image variable's dimensions fastest first (x y z; 1 where
there are fewer than three), their steps (1 where absent), the origin voxel of each axis
(-start / step rounded half to even, plus 1; 0 when start or step is 0), bits per sample, 1 for
float samples, the byte offset of the image data in the file, and the number, sum, first and
last of the stored (raw, big-endian) values.
"""
import os
import sys

import numpy as np
from nibabel.externals.netcdf import netcdf_file

BITS = {"b": 8, "c": 8, "h": 16, "i": 32, "f": 32, "d": 64}
HERE = os.path.dirname(os.path.abspath(__file__))


def describe(path):
    nc = netcdf_file(path, "r", mmap=False)
    image = nc.variables["image"]
    names = list(image.dimensions)[::-1][:3]
    dims, steps, origins = [], [], []
    for name in names:
        dims.append(nc.dimensions[name])
        axis = nc.variables.get(name)
        attributes = axis._attributes if axis is not None else {}
        step = float(attributes["step"]) if "step" in attributes else 1.0
        start = float(attributes["start"]) if "start" in attributes else 0.0
        steps.append(step)
        origins.append(round(-start / step) + 1 if start != 0 and step != 0 else 0)
    while len(dims) < 3:
        dims.append(1), steps.append(1.0), origins.append(0)
    raw = np.asarray(image.data)
    stored = raw.astype(raw.dtype.newbyteorder(">")).tobytes()
    with open(path, "rb") as f:
        offset = f.read().find(stored)
    values = raw.ravel()
    total = float(values.sum(dtype=np.float64))
    fields = [os.path.basename(path), *dims, *("%g" % s for s in steps), *origins,
              BITS[image.typecode()], int(image.typecode() in "fd"), offset,
              values.size, "%.17g" % total, "%.17g" % values[0], "%.17g" % values[-1]]
    return " ".join(str(f) for f in fields)


corpus = sys.argv[1] if len(sys.argv) > 1 else None
files = sorted(os.path.join(HERE, f) for f in os.listdir(HERE) if f.endswith(".mnc"))
if corpus:
    files += [os.path.join(corpus, f) for f in ("tiny.mnc", "minc1_1_scale.mnc")]
with open(os.path.join(HERE, "expectations.txt"), "w") as out:
    for path in files:
        out.write(describe(path) + "\n")
