#!/usr/bin/python3
# Expectations for the real AFNI dataset ../shared/corpus/research/example4d+orig.HEAD, as
# nibabel 5.0 (Debian python3-nibabel, nibabel.brikhead) reads it. Run from the project root:
#   /usr/bin/python3 tests/data/research/afni/make_expectations.py > tests/data/research/afni/expectations.txt
import sys
import numpy as np
from nibabel import brikhead

corpus = sys.argv[1] if len(sys.argv) > 1 else "../shared/corpus/research"
image = brikhead.load(corpus + "/example4d+orig.HEAD")
header = image.header
dtype = header.get_data_dtype()
first = np.asanyarray(image.dataobj.get_unscaled())[..., 0].ravel(order="F")  # x fastest, as stored
print("shape", *image.shape)
print("zooms", *header.get_zooms()[:3])
print("bits", dtype.itemsize * 8, "kind", dtype.kind)
print("byte order", "little" if dtype.str[0] == "<" else "big")
print("data offset", header.get_data_offset())
print("origin", *header.info["ORIGIN"])
print("first volume sum", int(first.astype(np.int64).sum()))
for index in (0, 1, 1000, 5000, first.size - 1):
    print("first volume voxel", index, int(first[index]))
