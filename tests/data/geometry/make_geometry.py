#!/usr/bin/python3
"""Geometry fixtures written by pydicom, with their reference geometry computed here from the
tags as PS3.3 C.7.6.2.1.1 defines it (references.txt). Every frame or file is 16 x 16 16-bit
samples of one value: its slice number from 1 along the stack as stored.

Enhanced multi-frame files, each opened alone:
  overlap_ct.dcm      Enhanced CT, 12 axial frames in order, 1.25 mm thick every 0.625 mm
                      (Slice Thickness 1.25 in the shared Pixel Measures and at the top level,
                      no Spacing Between Slices), pixel spacing 0.5 x 0.5
  sagittal_mr.dcm     Enhanced MR, 12 sagittal frames in order, 3 mm apart, the orientation
                      shared, pixel spacing 0.8 (rows) x 0.9 (columns), Slice Thickness 5
  undefined_mr.dcm    Enhanced MR, 12 coronal frames in order, 2 mm apart, implicit VR with
                      every sequence and item of undefined length; Pixel Measures in every
                      frame's own groups (0.7 x 0.6) over shared ones (9 x 9), which they override
  reversed_ct.dcm     overlap_ct.dcm's frames stored from head to feet
Series of single-frame files, one Series Instance UID each, one orientation and matrix:
  two_spacings/       4 axial slices of pixel spacing 0.5 and 4 of 0.8, interleaved along z
  two_positions/      4 axial slices with their first pixel at x, y = -100, -120 and 4 at
                      -40, -120 (two stations), interleaved along z
  one_stack/          8 axial slices whose in-plane position and spacing differ by less than
                      the tolerance (1e-3 of the spacing): one stack

references.txt: one line a file, "name key=value ...": slices, the slice step (mm), the voxel
sizes (x, y, z mm) and the voxel-to-LPS affine (3 x 4, row after row) of the first stack;
for the series, the number of stacks and the slices of each.

Run from tests/data/geometry: /usr/bin/python3 make_geometry.py
"""
import os
import shutil
import sys
import zlib

import numpy as np
from pydicom.dataset import Dataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, ImplicitVRLittleEndian

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "enhanced"))
from make_enhanced import group, grey16, undefine_lengths  # noqa: E402

ENHANCED_CT = "1.2.840.10008.5.1.4.1.1.2.1"
ENHANCED_MR = "1.2.840.10008.5.1.4.1.1.4.1"
CT = "1.2.840.10008.5.1.4.1.1.2"
AXIAL = [1, 0, 0, 0, 1, 0]
SAGITTAL = [0, 1, 0, 0, 0, -1]
CORONAL = [1, 0, 0, 0, 0, -1]
SIZE = 16
references = []


def base(name, sop_class, implicit=False):
    syntax = ImplicitVRLittleEndian if implicit else ExplicitVRLittleEndian
    return grey16(name, sop_class, "1.2.826.0.1.3680043.10.3", syntax, SIZE)


def affine(orientation, first, last, slices, spacing):
    """The voxel (column, row, slice) to LPS transform: columns step along the row direction
    by the column spacing, rows along the column direction by the row spacing, slices from the
    first position to the last."""
    row = np.array(orientation[:3], float)
    column = np.array(orientation[3:], float)
    step = (np.array(last, float) - np.array(first, float)) / (slices - 1)
    return np.column_stack([row * spacing[1], column * spacing[0], step, np.array(first, float)])


def reference(name, slices, orientation, positions, spacing):
    matrix = affine(orientation, positions[0], positions[-1], slices, spacing)
    normal = np.cross(orientation[:3], orientation[3:])
    step = abs(np.dot(np.array(positions[1]) - np.array(positions[0]), normal))
    text = " ".join("%g" % v for v in matrix.flatten())
    references.append("%s slices=%d step=%g voxel=%g,%g,%g affine=%s" % (
        name, slices, step, spacing[1], spacing[0], step, text.replace(" ", ",")))


def enhanced(name, sop_class, orientation, positions, spacing, thickness, implicit=False,
             undefined=False, per_frame_measures=False, order=None):
    ds = base(name, sop_class, implicit)
    ds.Modality = "CT" if sop_class == ENHANCED_CT else "MR"
    ds.SeriesInstanceUID = "1.2.826.0.1.3680043.10.4.%d" % zlib.crc32(name.encode())
    ds.SeriesDescription = name
    ds.NumberOfFrames = len(positions)
    if sop_class == ENHANCED_CT:
        ds.SliceThickness = thickness  # what a reader of the top level alone would take
    stored = order or list(range(len(positions)))
    shared = Dataset()
    shared.PlaneOrientationSequence = group(ImageOrientationPatient=orientation)
    if per_frame_measures:
        shared.PixelMeasuresSequence = group(PixelSpacing=[9, 9], SliceThickness=9)
    else:
        shared.PixelMeasuresSequence = group(PixelSpacing=spacing, SliceThickness=thickness)
    ds.SharedFunctionalGroupsSequence = Sequence([shared])
    frames = []
    for k in stored:
        item = Dataset()
        item.PlanePositionSequence = group(ImagePositionPatient=positions[k])
        item.FrameContentSequence = group(InStackPositionNumber=k + 1, StackID="1")
        if per_frame_measures:
            item.PixelMeasuresSequence = group(PixelSpacing=spacing, SliceThickness=thickness)
        frames.append(item)
    ds.PerFrameFunctionalGroupsSequence = Sequence(frames)
    ds.PixelData = np.stack([np.full((SIZE, SIZE), k + 1, "<u2") for k in stored]).tobytes()
    if undefined:
        undefine_lengths(ds)
    ds.save_as(name, write_like_original=False)
    reference(name, len(positions), orientation, positions, spacing)


def single(folder, index, position, spacing):
    name = os.path.join(folder, "IM%02d.dcm" % index)
    ds = base(name, CT)
    ds.Modality = "CT"
    ds.SeriesInstanceUID = "1.2.826.0.1.3680043.10.5.%d" % zlib.crc32(folder.encode())
    ds.InstanceNumber = index + 1
    ds.ImagePositionPatient = position
    ds.ImageOrientationPatient = AXIAL
    ds.PixelSpacing = spacing
    ds.SliceThickness = 2
    ds.PixelData = np.full((SIZE, SIZE), index + 1, "<u2").tobytes()
    ds.save_as(name, write_like_original=False)


def series(folder, variants, stacks):
    """8 slices 2 mm apart, slice k of variant k % 2: (x, y of the first pixel, spacing);
    stacks: how many the variants make."""
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    for k in range(8):
        x, y, spacing = variants[k % 2]
        single(folder, k, [x, y, 2.0 * k], [spacing, spacing])
    references.append("%s/ stacks=%d slices=%s" % (
        folder, stacks, ",".join([str(8 // stacks)] * stacks)))


if __name__ == "__main__":
    axial = [[-40.0, -40.0, -20.0 + 0.625 * k] for k in range(12)]
    enhanced("overlap_ct.dcm", ENHANCED_CT, AXIAL, axial, [0.5, 0.5], 1.25)
    enhanced("reversed_ct.dcm", ENHANCED_CT, AXIAL, axial, [0.5, 0.5], 1.25,
             order=list(reversed(range(12))))
    sagittal = [[-16.5 + 3.0 * k, -60.0, 70.0] for k in range(12)]
    enhanced("sagittal_mr.dcm", ENHANCED_MR, SAGITTAL, sagittal, [0.8, 0.9], 5.0)
    coronal = [[-50.0, -10.0 + 2.0 * k, 30.0] for k in range(12)]
    enhanced("undefined_mr.dcm", ENHANCED_MR, CORONAL, coronal, [0.7, 0.6], 2.0,
             implicit=True, undefined=True, per_frame_measures=True)
    series("two_spacings", [(-100.0, -120.0, 0.5), (-100.0, -120.0, 0.8)], 2)
    series("two_positions", [(-100.0, -120.0, 0.5), (-40.0, -120.0, 0.5)], 2)
    series("one_stack", [(-100.0, -120.0, 0.5), (-100.0002, -120.0001, 0.50002)], 1)
    with open("references.txt", "w") as out:
        out.write("\n".join(references) + "\n")
