#!/usr/bin/python3
# Makes the NIfTI files of the world-coordinate tests with nibabel (Debian's python3-nibabel):
#   cd tests/data/world && /usr/bin/python3 make_world_fixtures.py
# Each voxel holds its stored index, i + 10 j + 100 k, so a test can tell which stored voxel a
# displayed pixel is; the affines put the stored axes in other orders and directions.
import nibabel as nib
import numpy as np

shape = (6, 5, 4)
i, j, k = np.indices(shape)
voxels = (i + 10 * j + 100 * k).astype(np.int16)
affines = {
    # A sagittal acquisition: i towards posterior, j towards inferior, k towards the right.
    "sagittal_psl.nii": [[0, 0, 1.5, -20], [-2, 0, 0, 30], [0, -2.5, 0, 40], [0, 0, 0, 1]],
    # FSL's radiological order with an offset.
    "axial_las.nii": [[-2, 0, 0, 50], [0, 3, 0, -60], [0, 0, 4, -70], [0, 0, 0, 1]],
}
for name, affine in affines.items():
    image = nib.Nifti1Image(voxels, np.array(affine, dtype=float))
    image.set_qform(np.array(affine, dtype=float), code=1)
    image.set_sform(np.array(affine, dtype=float), code=1)
    nib.save(image, name)
