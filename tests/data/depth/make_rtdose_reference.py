#!/usr/bin/python3
"""pydicom's dose values of the corpus file rtdose.dcm, frames 1 and 5 (each slice has its own
range): pixel_array x DoseGridScaling, one value a line in row order, in Gy.

Run from the project root: /usr/bin/python3 tests/data/depth/make_rtdose_reference.py
"""
import os
import pydicom

corpus = os.environ.get("DIB_CORPUS", "../shared/corpus")
ds = pydicom.dcmread(os.path.join(corpus, "dicom", "rtdose.dcm"))
for frame in [1, 5]:
    dose = ds.pixel_array[frame - 1] * float(ds.DoseGridScaling)
    with open(f"tests/data/depth/rtdose_frame{frame}_gy.txt", "w") as out:
        out.writelines(f"{value!r}\n" for value in dose.ravel())
