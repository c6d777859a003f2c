#!/usr/bin/python3
"""Writes the NIfTI fixtures of this folder with nibabel (Debian package python3-nibabel 5.0),
copies nibabel's own NIfTI test files beside them, and writes expectations.txt: what nibabel
reads from every file, for tests/readers/NiftiReaderTest.cpp: dimensions, voxel sizes and voxels
in the layout the reader shows (the nearest axes, columns towards the patient's left, rows
towards posterior, slices towards superior), the transform as stored.

Run from this folder: /usr/bin/python3 make_fixtures.py

Written fixtures hold 4 x 3 x 2 voxels (x, y, z) where voxel (x, y, z) of volume t holds
1000 t + 100 z + 10 y + x (less for the 8-bit types), with voxel sizes 1.5, 2, 2.5 mm:
- type_<dtype>.nii: one file per data type nibabel writes, little-endian, sform = diag(zooms);
  the unsigned ones hold values beyond the signed range (uint16 plus 40000, uint32 plus 3 x 10^9),
  type_int64.nii and type_uint64.nii values beyond 32 bits (plus 2^40).
- type_rgb24.nii, type_rgba32.nii: colour, red = 10 x + y, green = 20 z + 1, blue = 30 + x
  (alpha 77).
- complex64.nii: complex values (refused).
- bigendian_int16.nii, bigendian_float32.nii: big-endian headers and voxels.
- pair.hdr + Pair.IMG: a NIfTI-1 pair ("ni1"), the data file named in another case.
- rgba_pair.hdr + rgba_pair.img: the RGBA voxels of type_rgba32.nii as a pair.
- gzip_float32.nii.gz: float32, compressed, two volumes.
- scaled_int16.nii: scl_slope 0.5, scl_inter -10 (patched into the header after writing, as
  nibabel rescales arrays it writes), cal_min 20, cal_max 300.
- scaled_uint8.nii: scl_slope 2, scl_inter 1 (patched likewise).
- window_float32.nii: float32 in 0..0.11, cal_min 0.02, cal_max 0.08.
- qform_only.nii: a rotated qform (code 1, qfac -1), sform code 0.
- no_transform.nii: both codes 0; the affine expected is then nibabel's base affine, the voxel
  sizes alone with x reversed (Analyze's radiological order) about the volume's centre.
- sagittal.nii: an sform whose voxel axes run anterior, superior and left (a sagittal
  acquisition).
- fived.nii: 4 x 3 x 2 x 2 x 3 voxels (dim[5] = 3): six volumes.
- nifti2_4d.nii: NIfTI-2, int16, two volumes, descrip "NIfTI-2 fixture", units mm and s.

expectations.txt lines (numbers locale-free):
  F file xDim yDim zDim volumes xMM yMM zMM source m00 .. m23 slope intercept
  S file volume slice sum value(row 0, column 0) value(row 1, column 2) value(last row, last column)
  C file volume slice sum-of-bytes red green blue (of row 1, column 2)
where a slice's row r, column c is voxel (x = c, y = r) as stored.
"""
import os
import shutil
import struct

import nibabel as nib
import numpy as np
from nibabel.orientations import apply_orientation, axcodes2ornt, io_orientation, ornt_transform

NIBABEL_DATA = os.path.join(os.path.dirname(nib.__file__), "tests", "data")
COPIED = ["anatomical.nii", "functional.nii", "example4d.nii.gz", "example_nifti2.nii.gz",
          "standard.nii.gz", "reoriented_anat_moved.nii"]
ZOOMS = (1.5, 2.0, 2.5)
AFFINE = np.diag(list(ZOOMS) + [1.0])


def voxels(volumes=1, base=1000):
    x, y, z, t = np.meshgrid(np.arange(4), np.arange(3), np.arange(2), np.arange(volumes),
                             indexing="ij")
    data = base * t + 100 * z + 10 * y + x
    return data[..., 0] if volumes == 1 else data


def save(image, name, zooms=ZOOMS):
    image.header.set_zooms(tuple(zooms) + image.header.get_zooms()[3:])
    image.header.set_xyzt_units("mm", "sec")
    image.to_filename(name)


def patch(name, fields):
    """Writes float32 header fields (offset: value) into a little-endian NIfTI-1 file."""
    with open(name, "r+b") as f:
        for offset, value in fields.items():
            f.seek(offset)
            f.write(struct.pack("<f", value))


def write_fixtures():
    for dtype in ["uint8", "int8", "int16", "uint16", "int32", "uint32", "int64", "uint64",
                  "float32", "float64"]:
        data = voxels(base=0 if dtype.endswith("int8") else 1000)
        if dtype == "int8":
            data = data - 60
        elif dtype == "uint16":
            data = data + 40000
        elif dtype == "uint32":
            data = data + 3_000_000_000
        elif dtype in ("int64", "uint64"):
            data = data + 2**40
        elif dtype.startswith("float"):
            data = data * 0.25 - 3
        image = nib.Nifti1Image(data.astype(dtype), AFFINE, dtype=dtype)
        save(image, f"type_{dtype}.nii")
    x, y, z = np.meshgrid(np.arange(4), np.arange(3), np.arange(2), indexing="ij")
    rgb = np.zeros((4, 3, 2), dtype=[("R", "u1"), ("G", "u1"), ("B", "u1")])
    rgb["R"], rgb["G"], rgb["B"] = 10 * x + y, 20 * z + 1, 30 + x
    save(nib.Nifti1Image(rgb, AFFINE), "type_rgb24.nii")
    rgba = np.zeros((4, 3, 2), dtype=[("R", "u1"), ("G", "u1"), ("B", "u1"), ("A", "u1")])
    rgba["R"], rgba["G"], rgba["B"], rgba["A"] = 10 * x + y, 20 * z + 1, 30 + x, 77
    save(nib.Nifti1Image(rgba, AFFINE), "type_rgba32.nii")
    save(nib.Nifti1Pair(rgba, AFFINE), "rgba_pair.img")
    save(nib.Nifti1Image(voxels().astype(np.complex64), AFFINE), "complex64.nii")
    for dtype, name in [(">i2", "bigendian_int16.nii"), (">f4", "bigendian_float32.nii")]:
        data = voxels().astype(dtype) * (1 if dtype == ">i2" else 0.5)
        image = nib.Nifti1Image(data.astype(dtype), AFFINE,
                                header=nib.Nifti1Header(endianness=">"))
        image.set_data_dtype(dtype)
        save(image, name)
    pair = nib.Nifti1Pair(voxels().astype(np.int16), AFFINE)
    pair.set_data_dtype(np.int16)
    save(pair, "pair.img")
    gz = nib.Nifti1Image((voxels(2) * 0.125).astype(np.float32), AFFINE)
    gz.set_data_dtype(np.float32)
    save(gz, "gzip_float32.nii.gz")
    scaled = nib.Nifti1Image(voxels().astype(np.int16), AFFINE)
    scaled.set_data_dtype(np.int16)
    scaled.header["cal_min"], scaled.header["cal_max"] = 20, 300
    save(scaled, "scaled_int16.nii")
    patch("scaled_int16.nii", {112: 0.5, 116: -10.0})
    scaled8 = nib.Nifti1Image(voxels(base=0).astype(np.uint8), AFFINE)
    scaled8.set_data_dtype(np.uint8)
    save(scaled8, "scaled_uint8.nii")
    patch("scaled_uint8.nii", {112: 2.0, 116: 1.0})
    window = nib.Nifti1Image((voxels(base=0) / 1000).astype(np.float32), AFFINE)
    window.set_data_dtype(np.float32)
    window.header["cal_min"], window.header["cal_max"] = 0.02, 0.08
    save(window, "window_float32.nii")
    rotated = np.array([[0.0, -2.0, 0.0, 10.0], [1.5, 0.0, 0.0, -20.0], [0.0, 0.0, -2.5, 30.0],
                        [0.0, 0.0, 0.0, 1.0]])
    qform = nib.Nifti1Image(voxels().astype(np.int16), None)
    qform.set_data_dtype(np.int16)
    qform.header.set_qform(rotated, code=1)
    qform.header.set_sform(None, code=0)
    save(qform, "qform_only.nii", zooms=(1.5, 2.0, 2.5))
    bare = nib.Nifti1Image(voxels().astype(np.int16), None)
    bare.set_data_dtype(np.int16)
    bare.header.set_qform(None, code=0)
    bare.header.set_sform(None, code=0)
    save(bare, "no_transform.nii")
    sagittal_affine = np.array([[0.0, 0.0, -2.5, 40.0], [1.5, 0.0, 0.0, -50.0],
                                [0.0, 2.0, 0.0, -10.0], [0.0, 0.0, 0.0, 1.0]])
    sagittal = nib.Nifti1Image(voxels().astype(np.int16), sagittal_affine)
    sagittal.set_data_dtype(np.int16)
    save(sagittal, "sagittal.nii")
    five = voxels(2)[..., np.newaxis] + 10000 * np.arange(3)
    fived = nib.Nifti1Image(five.astype(np.int32), AFFINE)
    fived.set_data_dtype(np.int32)
    save(fived, "fived.nii")
    two = nib.Nifti2Image(voxels(2).astype(np.int16), AFFINE)
    two.set_data_dtype(np.int16)
    two.header["descrip"] = b"NIfTI-2 fixture"
    save(two, "nifti2_4d.nii")


def source_and_affine(image):
    header = image.header
    if header["sform_code"] > 0:
        return "sform", header.get_sform()
    if header["qform_code"] > 0:
        return "qform", header.get_qform()
    return "none", header.get_base_affine()


def number(value):
    return repr(float(value))


def expectations(name, out):
    image = nib.load(name)
    header = image.header
    shape = header.get_data_shape()
    dims = list(shape[:3]) + [1] * (3 - len(shape[:3]))
    volumes = int(np.prod(shape[3:])) if len(shape) > 3 else 1
    zooms = [abs(float(z)) for z in header.get_zooms()[:3]]
    source, affine = source_and_affine(image)
    # The image's header has its scaling taken out into the data proxy.
    colour = header.get_data_dtype().names is not None
    slope = 1.0 if colour else float(image.dataobj.slope)
    inter = 0.0 if colour else float(image.dataobj.inter)
    # The reader shows the volume on its nearest axes as DICOM shows axial slices: columns
    # towards the patient's left, rows towards posterior, slices towards superior.
    to_display = ornt_transform(io_orientation(affine), axcodes2ornt(("L", "P", "S")))
    shown_dims, shown_zooms = [0] * 3, [0.0] * 3
    for axis in range(3):
        shown_dims[int(to_display[axis, 0])] = dims[axis]
        shown_zooms[int(to_display[axis, 0])] = zooms[axis]
    fields = [name] + [str(d) for d in shown_dims] + [str(volumes)] + [number(z) for z in shown_zooms]
    fields += [source] + [number(v) for v in affine[:3].ravel()] + [number(slope), number(inter)]
    out.write("F " + " ".join(fields) + "\n")
    if header.get_data_dtype().kind == "c":
        return
    data = np.asanyarray(image.dataobj) if colour else image.get_fdata()
    data = apply_orientation(data.reshape(dims + [volumes], order="F"), to_display)
    dims = shown_dims
    for v in range(volumes):
        for k in range(dims[2]):
            plane = data[:, :, k, v].T  # rows are y, columns x
            if colour:
                channels = np.stack([plane[c].astype(np.int64) for c in "RGB"])
                pixel = plane[1, 2] if plane.shape[0] > 1 else plane[0, 0]
                out.write(f"C {name} {v + 1} {k + 1} {int(channels.sum())} "
                          f"{int(pixel['R'])} {int(pixel['G'])} {int(pixel['B'])}\n")
                continue
            middle = plane[1, 2] if plane.shape[0] > 1 and plane.shape[1] > 2 else plane[0, 0]
            out.write(f"S {name} {v + 1} {k + 1} {number(plane.sum())} {number(plane[0, 0])} "
                      f"{number(middle)} {number(plane[-1, -1])}\n")


def main():
    for name in COPIED:
        shutil.copy(os.path.join(NIBABEL_DATA, name), name)
    write_fixtures()
    names = sorted(n for n in os.listdir(".") if n.endswith((".nii", ".nii.gz", ".hdr")))
    with open("expectations.txt", "w") as out:
        for name in names:
            expectations(name, out)
    os.replace("pair.img", "Pair.IMG")


if __name__ == "__main__":
    main()
