#!/usr/bin/python3
"""Writes the MINC 1 fixtures of this folder with nibabel's netCDF classic writer
(nibabel.externals.netcdf, Debian package python3-nibabel).

Run from this folder: /usr/bin/python3 make_fixtures.py

Voxel value at index i of the image variable's data (C order) is i.
"""
import numpy as np
from nibabel.externals.netcdf import netcdf_file

SPATIAL = {"xspace", "yspace", "zspace"}


def write(name, dims, image_type, axes, global_history=True):
    """dims: (name, length) slowest first; axes: variable name -> attributes, in file order."""
    f = netcdf_file(name, "w", version=1)
    if global_history:
        f.history = b"made by make_fixtures.py"
    for dim, length in dims:
        f.createDimension(dim, length)
    for axis, attributes in axes.items():
        v = f.createVariable(axis, "i", ())
        v.assignValue(0)  # else the writer stores whatever memory held
        for key, value in attributes.items():
            # the writer stores a plain Python float as a 32-bit float; MINC stores doubles
            setattr(v, key, np.array([value]) if isinstance(value, float) else value)
        if axis in SPATIAL:
            v.spacing = b"regular__"
    image = f.createVariable("image", image_type, tuple(d for d, _ in dims))
    shape = tuple(length for _, length in dims)
    image[:] = np.arange(int(np.prod(shape))).reshape(shape).astype(image.data.dtype)
    image.signtype = b"signed__"
    f.close()


# The usual layout: (zspace, yspace, xspace), 16-bit; starts give origins 46, 0 and 21.
write("zyx_short.mnc", [("zspace", 3), ("yspace", 4), ("xspace", 5)], "h", {
    "zspace": {"step": 2.0, "start": -90.0},
    "yspace": {"step": 0.9375, "start": 0.0},
    "xspace": {"step": 0.5, "start": -10.0},
})
# zspace fastest: (xspace, yspace, zspace), 32-bit float, no global attributes (absent list).
write("xyz_float_noglobals.mnc", [("xspace", 2), ("yspace", 3), ("zspace", 4)], "f", {
    "xspace": {"step": 1.5, "start": 3.0},
    "yspace": {"step": 2.5, "start": -5.0},
    "zspace": {"step": 4.0, "start": -8.0},
}, global_history=False)
# Four dimensions (time, zspace, yspace, xspace) of doubles: the three fastest are the image.
write("tzyx_double.mnc", [("time", 2), ("zspace", 2), ("yspace", 3), ("xspace", 4)], "d", {
    "time": {"step": 10.0, "start": 0.0},
    "zspace": {"step": 3.0, "start": 0.0},
    "yspace": {"step": 2.0, "start": 0.0},
    "xspace": {"step": 1.0, "start": 0.0},
})
# A 2D byte image whose xspace step is a 32-bit float (not a double).
write("yx_byte_floatstep.mnc", [("yspace", 3), ("xspace", 4)], "b", {
    "yspace": {"step": 0.75, "start": 0.0},
    "xspace": {"step": np.array([0.25], dtype=np.float32), "start": 0.0},
})
