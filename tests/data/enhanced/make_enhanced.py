#!/usr/bin/python3
"""Enhanced MR images (PS3.3 C.7.6.16, multi-frame functional groups) for the volume tests,
written by pydicom. Every frame is 8 x 8 16-bit samples of one value that tells where the
frame belongs: 10 x (volume + 1) + (slice + 1), slices counted along the slice normal.

  four_d.dcm             3 slices x 2 temporal positions, stored in shuffled order; explicit VR
                         little endian, sequences and items of defined length; each frame its
                         own Plane Orientation, Frame Content (Temporal Position Index, Stack ID,
                         In-Stack Position Number) and MR Echo; Pixel Measures shared
  shared_orientation.dcm 4 slices stored against the normal; implicit VR little endian,
                         sequences and items of undefined length; the orientation shared, each
                         frame a Plane Position alone
  two_echoes.dcm         2 slices x 2 echoes (Effective Echo Time 5 and 20 ms) interleaved, no
                         temporal position; the orientation shared
  damaged.dcm            2 frames, but 4 per-frame items; frame 2's position is NaN
  deflated.dcm           four_d.dcm in deflated explicit VR little endian

Run from tests/data/enhanced: /usr/bin/python3 make_enhanced.py
"""
import random
import zlib

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import DeflatedExplicitVRLittleEndian, ExplicitVRLittleEndian, ImplicitVRLittleEndian

ENHANCED_MR = "1.2.840.10008.5.1.4.1.1.4.1"
SAGITTAL = [0, 1, 0, 0, 0, -1]  # normal along -x: a slice's place is -x
AXIAL = [1, 0, 0, 0, 1, 0]


def content(volume, slice_):
    return 10 * (volume + 1) + slice_ + 1


def group(**values):
    item = Dataset()
    for name, value in values.items():
        setattr(item, name, value)
    return Sequence([item])


def grey16(name, sop_class, uid_root, syntax, size):
    """A data set of one sample of 16 bits a pixel, size x size, under a file meta header;
    its SOP Instance UID made from uid_root and the name."""
    implicit = syntax == ImplicitVRLittleEndian
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = sop_class
    meta.MediaStorageSOPInstanceUID = "%s.%d" % (uid_root, zlib.crc32(name.encode()))
    meta.TransferSyntaxUID = syntax
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = implicit
    ds.SOPClassUID = sop_class
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows = ds.Columns = size
    ds.BitsAllocated = ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    return ds


def image(name, frames, shared, implicit=False, undefined=False, number_of_frames=None,
          syntax=None):
    """frames: (per-frame functional group item, pixel value) in stored order."""
    syntax = syntax or (ImplicitVRLittleEndian if implicit else ExplicitVRLittleEndian)
    ds = grey16(name, ENHANCED_MR, "1.2.826.0.1.3680043.10.1", syntax, 8)
    ds.Modality = "MR"
    ds.SeriesDescription = name
    ds.SeriesInstanceUID = "1.2.826.0.1.3680043.10.2." + str(len(name))
    ds.InstanceNumber = 1
    ds.NumberOfFrames = number_of_frames or len(frames)
    ds.SharedFunctionalGroupsSequence = Sequence([shared])
    ds.PerFrameFunctionalGroupsSequence = Sequence([item for item, _ in frames])
    pixels = np.stack([np.full((8, 8), value, "<u2") for _, value in frames[:ds.NumberOfFrames]])
    ds.PixelData = pixels.tobytes()
    if undefined:
        undefine_lengths(ds)
    ds.save_as(name, write_like_original=False)


def undefine_lengths(ds):
    """Every functional group sequence and item of undefined length."""
    for sequence in (ds["SharedFunctionalGroupsSequence"], ds["PerFrameFunctionalGroupsSequence"]):
        sequence.is_undefined_length = True
        for item in sequence.value:
            item.is_undefined_length_sequence_item = True
            for element in item:
                element.is_undefined_length = True
                for inner in element.value:
                    inner.is_undefined_length_sequence_item = True


def position(place):
    return [-place, -120.0, 40.0]  # sagittal: the place along the normal is -x


def four_d():
    order = [(v, s) for v in range(2) for s in range(3)]
    random.Random(20).shuffle(order)
    frames = []
    for volume, slice_ in order:
        item = Dataset()
        item.PlanePositionSequence = group(ImagePositionPatient=position(4.0 * slice_))
        item.PlaneOrientationSequence = group(ImageOrientationPatient=SAGITTAL)
        item.FrameContentSequence = group(TemporalPositionIndex=volume + 1, StackID="1",
                                          InStackPositionNumber=slice_ + 1,
                                          DimensionIndexValues=[volume + 1, slice_ + 1])
        item.MREchoSequence = group(EffectiveEchoTime=12.5)
        frames.append((item, content(volume, slice_)))
    shared = Dataset()
    shared.PixelMeasuresSequence = group(PixelSpacing=[0.5, 0.75], SliceThickness=4.0)
    image("four_d.dcm", frames, shared)
    image("deflated.dcm", frames, shared, syntax=DeflatedExplicitVRLittleEndian)


def shared_orientation():
    frames = []
    for slice_ in reversed(range(4)):
        item = Dataset()
        item.PlanePositionSequence = group(ImagePositionPatient=[-100.0, -120.0, 2.5 * slice_])
        frames.append((item, content(0, slice_)))
    shared = Dataset()
    shared.PlaneOrientationSequence = group(ImageOrientationPatient=AXIAL)
    image("shared_orientation.dcm", frames, shared, implicit=True, undefined=True)


def two_echoes():
    frames = []
    for slice_ in range(2):
        for echo, time in enumerate([5.0, 20.0]):
            item = Dataset()
            item.PlanePositionSequence = group(ImagePositionPatient=[0.0, 0.0, 3.0 * slice_])
            item.MREchoSequence = group(EffectiveEchoTime=time)
            frames.append((item, content(echo, slice_)))
    shared = Dataset()
    shared.PlaneOrientationSequence = group(ImageOrientationPatient=AXIAL)
    image("two_echoes.dcm", frames, shared)


def damaged():
    frames = []
    for slice_ in range(4):
        item = Dataset()
        item.PlanePositionSequence = group(ImagePositionPatient=[0.0, 0.0, 3.0 * slice_])
        frames.append((item, content(0, slice_)))
    frames[1][0].PlanePositionSequence[0].ImagePositionPatient = ["0", "NaN", "3"]
    shared = Dataset()
    shared.PlaneOrientationSequence = group(ImageOrientationPatient=AXIAL)
    image("damaged.dcm", frames, shared, number_of_frames=2)


if __name__ == "__main__":
    four_d()
    shared_orientation()
    two_echoes()
    damaged()
