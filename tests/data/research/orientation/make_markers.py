#!/usr/bin/python3
"""Writes a marker phantom of each research format placed in the patient, and nibabel's reading
of each (Debian package python3-nibabel 5.0.0) in expectations.txt.

Run from this folder: /usr/bin/python3 make_markers.py

Every phantom stores 8 columns, 10 rows and 12 slices in an orientation other than axial. Voxel
(c, r, k) holds 1 + c + 8 r + 80 k, but for one bright voxel at the patient's right-anterior-
superior corner. nibabel writes none of these formats but MINC's netCDF; the PAR/REC and AFNI
files are written here by hand, then read back by nibabel.

- marker_sag.PAR/.REC: version 4.2, sagittal slices (columns towards posterior, rows towards
  inferior, slices towards the right), angulated 10 degrees about fh and moved off-centre; two
  dynamics whose images the REC holds slice by slice (both dynamics of slice 1, then of slice 2,
  ...), so that the reader must put them in order. The marker is voxel (0, 0, 11).
- marker_sag.mnc: MINC 1 of 16-bit samples, dimensions (xspace, zspace, yspace): sagittal slices
  towards the right, rows (zspace, step -2.5) towards inferior, columns (yspace, step -2)
  towards posterior; image-min and image-max per slice, so each slice has its own rescale. The
  marker is voxel (0, 0, 11).
- marker_cor+orig.HEAD/.BRIK: AFNI, ORIENT_SPECIFIC L2R S2I A2P (coronal slices towards
  posterior), with IJK_TO_DICOM_REAL; two sub-bricks, the second with the factor 2. The marker
  is voxel (7, 0, 0).

expectations.txt holds a line per phantom: its name, the stored columns, rows, slices and
volumes, nibabel's affine (3 rows, with MINC's columns reversed to index columns first), then
nibabel's real values of every voxel in the stored order (columns fastest, then rows, slices,
volumes).
"""
import numpy as np
import nibabel as nib
from nibabel.externals.netcdf import netcdf_file

COLUMNS, ROWS, SLICES = 8, 10, 12
MARKER = 30000


def ramp(marker):
    """Voxel values indexed [c, r, k], the marker at marker."""
    c, r, k = np.meshgrid(range(COLUMNS), range(ROWS), range(SLICES), indexing="ij")
    values = (1 + c + 8 * r + 80 * k).astype(np.int16)
    values[marker] = MARKER
    return values


def write_par():
    angulation, offcentre = (0.0, 10.0, 0.0), (5.0, -3.0, 2.0)
    general = [
        ("Patient name", "Marker"), ("Examination name", "Orientation"),
        ("Protocol name", "marker sag"), ("Examination date/time", "2026.01.01 / 00:00:00"),
        ("Series Type", "Image   MRSERIES"), ("Acquisition nr", "1"), ("Reconstruction nr", "1"),
        ("Scan Duration [sec]", "1"), ("Max. number of cardiac phases", "1"),
        ("Max. number of echoes", "1"), ("Max. number of slices/locations", str(SLICES)),
        ("Max. number of dynamics", "2"), ("Max. number of mixes", "1"),
        ("Patient position", "Head First Supine"),
        ("Preparation direction", "Anterior-Posterior"), ("Technique", "FEEPI"),
        ("Scan resolution  (x, y)", f"{COLUMNS}  {ROWS}"), ("Scan mode", "MS"),
        ("Repetition time [ms]", "2000.000"), ("FOV (ap,fh,rl) [mm]", "24.000  30.000  39.600"),
        ("Water Fat shift [pixels]", "8.263"),
        ("Angulation midslice(ap,fh,rl)[degr]", "  ".join(f"{a:.3f}" for a in angulation)),
        ("Off Centre midslice(ap,fh,rl) [mm]", "  ".join(f"{o:.3f}" for o in offcentre)),
        ("Flow compensation <0=no 1=yes> ?", "0"), ("Presaturation     <0=no 1=yes> ?", "0"),
        ("Phase encoding velocity [cm/sec]", "0.000000  0.000000  0.000000"),
        ("MTC               <0=no 1=yes> ?", "0"), ("SPIR              <0=no 1=yes> ?", "0"),
        ("EPI factor        <0,1=no EPI>", "1"), ("Dynamic scan      <0=no 1=yes> ?", "1"),
        ("Diffusion         <0=no 1=yes> ?", "0"), ("Diffusion echo time [ms]", "0.0000"),
        ("Max. number of diffusion values", "1"), ("Max. number of gradient orients", "1"),
        ("Number of label types   <0=no ASL>", "0"),
    ]
    lines = ["# === DATA DESCRIPTION FILE ===", "#",
             "# CLINICAL TRYOUT             Research image export tool     V4.2", "#",
             "# === GENERAL INFORMATION ==="]
    lines += [f".    {key:<35}:   {value}" for key, value in general]
    lines += ["#", "# === IMAGE INFORMATION ==="]
    volume = ramp((0, 0, SLICES - 1))
    rec = []
    for k in range(SLICES):  # the REC holds both dynamics of a slice together
        for dynamic in (1, 2):
            lines.append(
                f" {k + 1} 1 {dynamic} 1 0 2 {len(rec)} 16 100 {COLUMNS} {ROWS} 0.00000 1.00000 "
                f"1.00000 500 1000 {angulation[0]:.2f} {angulation[1]:.2f} {angulation[2]:.2f} "
                f"{offcentre[0]:.2f} {offcentre[1]:.2f} {offcentre[2]:.2f} 3.000 0.300 0 2 0 2 "
                f"2.000 2.500 10.82 0.00 0.00 0.00 1 90.00 0 0 0 1 0.0 1 1 4 0 0.000 0.000 "
                f"0.000 1")
            rec.append(volume[:, :, k] + (0 if dynamic == 1 else 1000) * (volume[:, :, k] < MARKER))
    lines += ["", "# === END OF DATA DESCRIPTION FILE ==="]
    with open("marker_sag.PAR", "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    with open("marker_sag.REC", "wb") as f:
        for image in rec:
            f.write(image.astype("<i2").tobytes(order="F"))


def write_minc():
    f = netcdf_file("marker_sag.mnc", "w", version=1)
    dims = [("xspace", SLICES), ("zspace", ROWS), ("yspace", COLUMNS)]
    for name, length in dims:
        f.createDimension(name, length)
    axes = {"xspace": (1.5, -10.0, [1.0, 0.0, 0.0]), "zspace": (-2.5, 40.0, [0.0, 0.0, 1.0]),
            "yspace": (-2.0, 30.0, [0.0, 1.0, 0.0])}
    for name, (step, start, cosines) in axes.items():
        v = f.createVariable(name, "i", ())
        v.assignValue(0)
        v.step = np.array([step])
        v.start = np.array([start])
        v.direction_cosines = np.array(cosines)
        v.spacing = b"regular__"
    stored = ramp((0, 0, SLICES - 1))
    stored[stored < MARKER] %= 200
    stored[stored == MARKER] = 4000
    image = f.createVariable("image", "h", tuple(name for name, _ in dims))
    image[:] = np.transpose(stored, (2, 1, 0))  # [k, r, c]
    image.signtype = b"signed__"
    image.valid_range = np.array([0.0, 4000.0])
    image_min = f.createVariable("image-min", "d", ("xspace",))
    image_max = f.createVariable("image-max", "d", ("xspace",))
    image_min[:] = np.zeros(SLICES)
    image_max[:] = 1000.0 + 100.0 * np.arange(SLICES)
    f.close()


def attribute(kind, name, values):
    text = " ".join(str(v) for v in values) if kind != "string" else "'" + values + "~"
    count = len(values) + (1 if kind == "string" else 0)
    return f"\ntype = {kind}-attribute\nname = {name}\ncount = {count}\n{text}\n"


def write_afni():
    head = (attribute("string", "TYPESTRING", "3DIM_HEAD_ANAT")
            + attribute("integer", "SCENE_DATA", [0, 0, 0])
            + attribute("integer", "DATASET_RANK", [3, 2, 0, 0, 0, 0, 0, 0])
            + attribute("integer", "DATASET_DIMENSIONS", [COLUMNS, ROWS, SLICES, 0, 0])
            + attribute("integer", "BRICK_TYPES", [1, 1])
            + attribute("float", "BRICK_FLOAT_FACS", [0, 2])
            + attribute("string", "BYTEORDER_STRING", "LSB_FIRST")
            + attribute("integer", "ORIENT_SPECIFIC", [1, 5, 3])
            + attribute("float", "ORIGIN", [10, -20, 40])
            + attribute("float", "DELTA", [-2, -2.5, 3])
            + attribute("float", "IJK_TO_DICOM_REAL", [-2, 0, 0, 10, 0, 0, 3, -20, 0, -2.5, 0, 40]))
    with open("marker_cor+orig.HEAD", "w") as f:
        f.write(head)
    volume = ramp((COLUMNS - 1, 0, 0))
    with open("marker_cor+orig.BRIK", "wb") as f:
        for _ in range(2):
            f.write(volume.astype("<i2").tobytes(order="F"))


def expectation(name, path, minc=False):
    image = nib.load(path)
    affine = image.affine[:3].copy()
    data = np.asarray(image.get_fdata())
    if minc:
        affine[:, :3] = affine[:, 2::-1]
        data = np.transpose(data)  # [k, r, c] to [c, r, k]
    if data.ndim == 3:
        data = data[..., np.newaxis]
    values = data.ravel(order="F")
    fields = [name, *map(str, data.shape)] + [repr(float(v)) for v in affine.ravel()]
    return " ".join(fields + [repr(float(v)) for v in values])


write_par()
write_minc()
write_afni()
with open("expectations.txt", "w") as out:
    out.write(expectation("marker_sag.PAR", "marker_sag.PAR") + "\n")
    out.write(expectation("marker_sag.mnc", "marker_sag.mnc", minc=True) + "\n")
    out.write(expectation("marker_cor+orig.HEAD", "marker_cor+orig.HEAD") + "\n")
