# Volumes whose voxels name themselves (1000 t + 100 i + 10 j + k, stored indices), written with
# nibabel, and nibabel's canonical (RAS+) arrays of each beside them, for the planes' tests.
# Made with /usr/bin/python3 (nibabel 5.0, numpy): python3 make_planes.py
import numpy as np
import nibabel as nib

def volume(shape):
    i, j, k = np.indices(shape[:3])
    v = 100 * i + 10 * j + k
    if len(shape) == 4:
        v = np.stack([v + 1000 * t for t in range(shape[3])], axis=3)
    return v.astype(np.int16)

angle = np.radians(20)
cases = {
    # FSL's radiological order, anisotropic voxels, two time points.
    "las_aniso_4d": ((5, 4, 3, 2), np.diag([-0.5, 0.5, 1.25, 1])),
    # A sagittal acquisition: columns towards posterior, rows towards inferior, slices towards right.
    "sagittal": ((4, 3, 5), np.array([[0, 0, 2, 0], [-1, 0, 0, 0], [0, -1.5, 0, 0], [0, 0, 0, 1.0]])),
    # An axial volume turned 20 degrees about the patient's long axis.
    "oblique": ((4, 4, 3), np.array([[np.cos(angle), -np.sin(angle), 0, 0],
                                     [np.sin(angle), np.cos(angle), 0, 0], [0, 0, 3, 0], [0, 0, 0, 1]])),
}
with open("expected.txt", "w") as out:
    for name, (shape, affine) in cases.items():
        image = nib.Nifti1Image(volume(shape), affine)
        image.set_qform(affine, code=1)
        image.set_sform(affine, code=1)
        nib.save(image, name + ".nii")
        canonical = np.asarray(nib.as_closest_canonical(nib.load(name + ".nii")).dataobj)
        volumes = canonical.shape[3] if canonical.ndim == 4 else 1
        for t in range(volumes):
            array = canonical[..., t] if canonical.ndim == 4 else canonical
            out.write("%s %d %d %d %d\n" % (name, t + 1, *array.shape))
            out.write(" ".join(str(int(x)) for x in array.ravel(order="F")) + "\n")
